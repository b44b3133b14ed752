/*
 * Turns the outcome of one preview into a single-line JSON object with a fixed set of keys, where
 * a value that does not apply is written as null or an empty array. JsonReport appends the fields
 * in order and decides from the request pointer and the success flag which values exist. Text
 * reaches the output through JsonText, which keeps valid UTF-8, or JsonBytes, which escapes every
 * high byte; both share one escaping routine for single bytes.
 */
#include "cli/json_report.h"

#include "preview/menu_text.h"

#include <cstdio>

namespace kavrol::cli {

namespace {

void AppendEscaped(std::string& out, unsigned char c) {
    switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: break;
    }
    if (c < 0x20 || c >= 0x80) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\u%04X", unsigned(c));
        out += hex;
    } else {
        out += char(c);
    }
}

// Length of the well-formed UTF-8 sequence at text[at], 0 when there is none.
std::size_t Utf8SequenceLength(const std::string& text, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    // C0 and C1 are left out because they could only start overlong forms, and 80 to BF because
    // they only continue a sequence. E2 82 AC gives 3, while E0 80 80 passes the lead test and
    // fails the check on the second byte.
    std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                       : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    // This has to come before the reads below, which would otherwise run past a sequence cut off
    // at the end of the text.
    if (length == 0 || at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i)
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
    unsigned char second = byte(at + 1);
    // No overlong forms, no surrogates, nothing beyond U+10FFFF.
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90) ||
        (lead == 0xF4 && second > 0x8F))
        return 0;
    return length;
}

std::string Number(long long value) { return std::to_string(value); }

// "RRGGBB", red first, as thread charts write colours.
std::string RgbHex(ColourRef colour) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02X%02X%02X", unsigned(RedOf(colour)), unsigned(GreenOf(colour)),
                  unsigned(BlueOf(colour)));
    return std::string("\"") + hex + "\"";
}

// The colour numbers the design file gives its colour sections, in order.
std::string ColourListArray(const std::string& list) {
    std::string out = "[";
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) out += ',';
        // Without the cast, a byte of 200 would print as -56 where char is signed.
        out += Number(static_cast<unsigned char>(list[i]));
    }
    return out + "]";
}

// The palette entries the picture was drawn with, in entry order, with their colours.
std::string ThreadsArray(const PreviewRequest& r) {
    std::string out = "[";
    for (std::size_t n = 1; n <= 254; ++n) {
        if (!r.UsedColourEntries[n]) continue;
        // Unused entries are skipped, so the length of the output, not n, tells whether an object
        // precedes this one.
        if (out.size() > 1) out += ',';
        out += "{\"entry\":" + Number(static_cast<long long>(n)) + ",\"rgb\":" + RgbHex(r.ThreadPalette[n]) + "}";
    }
    return out + "]";
}

} // namespace

std::string JsonBytes(const std::string& bytes) {
    std::string out = "\"";
    for (char c : bytes) AppendEscaped(out, static_cast<unsigned char>(c));
    return out + "\"";
}

std::string JsonText(const std::string& text) {
    std::string out = "\"";
    for (std::size_t at = 0; at < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[at]);
        std::size_t length = c >= 0x80 ? Utf8SequenceLength(text, at) : 0;
        if (length > 0) {
            out.append(text, at, length);
            at += length;
        } else {
            AppendEscaped(out, c);
            ++at;
        }
    }
    return out + "\"";
}

std::string JsonReport(const DesignReport& report) {
    const PreviewRequest* r = report.Request;
    // Extents, counts and colours are reported only for a successful preview that also has its
    // request; this flag guards the dereferences of r below.
    const bool figures = report.Ok && r != nullptr;
    const char* null = "null";
    // Each field brings its own leading comma, so the path has to be written first, without this
    // helper. The value must already be valid JSON, since nothing is escaped here.
    auto field = [](const char* name, const std::string& value) { return std::string(",\"") + name + "\":" + value; };

    std::string out = "{\"path\":" + JsonText(report.Path);
    out += field("file_name", JsonText(report.FileName));
    out += field("ok", report.Ok ? "true" : "false");
    out += field("error", report.Ok ? null : JsonBytes(report.Error));
    const bool known = r != nullptr && r->FormatCase != 0;
    out += field("format_case", known ? Number(r->FormatCase) : null);
    out += field("machine_family", known && !r->MachineFamily.empty() ? JsonBytes(r->MachineFamily) : null);
    // Needs only the request, so a failed preview still reports its label, and an empty label is
    // "" where an empty machine family is null.
    out += field("design_label", r != nullptr ? JsonBytes(r->DesignLabel) : null);
    out += field("hoop_code", r != nullptr ? Number(r->HoopCode) : null);
    out += field("stitch_count", figures ? Number(r->StitchCount) : null);
    out += field("min_x", figures ? Number(r->MinX) : null);
    out += field("max_x", figures ? Number(r->MaxX) : null);
    out += field("min_y", figures ? Number(r->MinY) : null);
    out += field("max_y", figures ? Number(r->MaxY) : null);
    // Widened before subtracting, so that extremes far apart do not overflow; -300 to 500 gives
    // 800.
    const long long width = figures ? (long long)r->MaxX - r->MinX : 0;
    const long long height = figures ? (long long)r->MaxY - r->MinY : 0;
    out += field("width", figures ? Number(width) : null);
    out += field("height", figures ? Number(height) : null);
    out += field("thread_changes", figures ? Number(r->ThreadChanges) : null);
    out += field("colours", figures ? Number(r->Colours) : null);
    out += field("width_text",
                 figures ? JsonBytes(FormatLength(true, report.InMillimetres, std::int32_t(width))) : null);
    out += field("height_text",
                 figures ? JsonBytes(FormatLength(true, report.InMillimetres, std::int32_t(height))) : null);
    out += field("colour_list", r != nullptr ? ColourListArray(r->ColourIndexList) : null);
    out += field("threads", figures ? ThreadsArray(*r) : null);
    out += field("background", figures ? RgbHex(r->BackgroundColour) : null);
    std::string lines = "[";
    for (std::size_t i = 0; i < report.Lines.size(); ++i) {
        if (i) lines += ',';
        lines += JsonText(report.Lines[i]);
    }
    out += field("lines", lines + "]");
    // Depends on the path alone, not on the success flag.
    out += field("png", report.PngPath.empty() ? null : JsonText(report.PngPath));
    return out + "}";
}

} // namespace kavrol::cli
