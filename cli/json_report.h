// One JSON object per previewed design, for scripts and tests.
#pragma once

#include "engine/pipeline.h"

#include <string>
#include <vector>

namespace kavrol::cli {

// A JSON string literal of raw bytes, each byte 0x80..0xFF written as \u00XX (the byte
// read as Latin-1), so any label text gives valid JSON in plain ASCII.
std::string JsonBytes(const std::string& bytes);

// A JSON string literal of text that is normally UTF-8 (paths): valid UTF-8 sequences
// pass unchanged, every other byte 0x80..0xFF is written as \u00XX.
std::string JsonText(const std::string& text);

struct DesignReport {
    std::string Path;
    std::string FileName;
    bool Readable = true;     // false: Error holds why the file could not be read
    bool Ok = false;          // the picture menu was shown
    std::string Error;        // empty when Ok
    const PreviewRequest* Request = nullptr; // null when the file could not be read
    bool InMillimetres = true;
    std::vector<std::string> Lines; // the menu's text lines
    std::string PngPath;      // empty when no picture was written
};

// The object on one line, without the line end.
std::string JsonReport(const DesignReport& report);

} // namespace kavrol::cli
