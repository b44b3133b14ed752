// Helpers of the tests that run the shared corpus of real designs and of the tests that
// preview whole files.
#pragma once

#include "corpus_support.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

namespace kavrol::test {

// Cuts a suffix off the end of a name, if the name ends with it.
inline void DropSuffix(std::string& name, const std::string& suffix) {
    if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        name.resize(name.size() - suffix.size());
}

// What the name of a corpus design shares with its twins in other formats at the least:
// the name without the extension, the "~commit" of an older revision and the ".DST" of a
// doubled extension.
inline std::string TwinStem(const fs::path& file) {
    std::string name = file.stem().string();
    name = name.substr(0, name.find('~'));
    DropSuffix(name, ".DST");
    return name;
}

// A converter run on source bytes written to a scratch file with the given name: the
// error flag afterwards and the records of the output, if one was left.
struct ConvertedFile {
    ErrorFlag error = 0;
    bool exists = false;
    std::vector<Rec> records;
};

template <typename Run> // void(const fs::path& source, const fs::path& output, ErrorFlag& error)
ConvertedFile ConvertBytes(const Bytes& source, const std::string& name, ErrorFlag error, Run run) {
    TempDir dir;
    const auto in = dir / name, out = dir / "stitch.tmp";
    WriteBytes(in, source);
    ConvertedFile c;
    c.error = error;
    run(in, out, c.error);
    c.exists = fs::exists(out);
    if (c.exists) c.records = RecordsOf(ReadBytes(out));
    return c;
}

} // namespace kavrol::test
