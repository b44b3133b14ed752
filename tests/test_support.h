// Helpers shared by the engine tests: scratch folders, byte files, stitch records and
// Tajima records built from their field layout.
#pragma once

#include "core/types.h"
#include "tools/dst_writer.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace kavrol::test {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// A fresh folder under the system temp folder, removed with everything in it at the end.
class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "kavrol-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        // Read-only files and folders left by a test must not block the removal.
        for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator();
             it.increment(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& Path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

inline void WriteBytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot create " + path.string());
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

inline Bytes ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void Append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

// ---- Stitch files ---------------------------------------------------------------------

struct Rec {
    std::uint8_t flags = 0x80, v = 0, h = 0;
    bool operator==(const Rec&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Rec& r) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X %02X %02X", r.flags, r.v, r.h);
    return os << text;
}

// A stitch-file record for a move (dx to the right, dy upwards) with a command code;
// the sign bit of a zero magnitude is left clear.
inline Rec Move(std::uint8_t code, int dx, int dy) {
    Rec r;
    r.flags = std::uint8_t(code | (dy < 0 ? 0x40 : 0) | (dx < 0 ? 0x20 : 0));
    r.v = std::uint8_t(dy < 0 ? -dy : dy);
    r.h = std::uint8_t(dx < 0 ? -dx : dx);
    return r;
}
inline Rec Stitch(int dx, int dy) { return Move(0x80, dx, dy); }
inline Rec Jump(int dx, int dy) { return Move(0x81, dx, dy); }
inline Rec ColourChange(int dx = 0, int dy = 0) { return Move(0x88, dx, dy); }
inline const Rec EndRec{0xF8, 0, 0};
inline const Rec TrimRec{0xE7, 0, 0};

inline Bytes RecordBytes(const std::vector<Rec>& records) {
    Bytes bytes;
    for (const Rec& r : records) bytes.insert(bytes.end(), {r.flags, r.v, r.h});
    return bytes;
}

// 126 zero header bytes followed by the records.
inline Bytes StitchFileBytes(const std::vector<Rec>& records) {
    Bytes bytes(126, 0);
    Append(bytes, RecordBytes(records));
    return bytes;
}

// The records of a stitch file (from byte 126; a trailing partial record is ignored).
inline std::vector<Rec> RecordsOf(const Bytes& file) {
    std::vector<Rec> records;
    for (std::size_t at = 126; at + 3 <= file.size(); at += 3) records.push_back({file[at], file[at + 1], file[at + 2]});
    return records;
}

inline std::int32_t LittleEndian(const Bytes& b, std::size_t at, int width) {
    std::uint32_t v = 0;
    for (int i = 0; i < width; ++i) v |= std::uint32_t(b.at(at + std::size_t(i))) << (8 * i);
    if (width == 2) return std::int16_t(std::uint16_t(v));
    return std::int32_t(v);
}

// A record as the reference record writer stores it: the sign bit of a zero magnitude set.
inline Rec RefMove(std::uint8_t code, int dx, int dy) {
    Rec r = Move(code, dx, dy);
    if (dx == 0) r.flags |= 0x20;
    if (dy == 0) r.flags |= 0x40;
    return r;
}

inline std::vector<Rec> WithEnd(std::vector<Rec> records) {
    records.push_back(EndRec);
    return records;
}

// What a converter left at its output path.
struct ConverterOutput {
    bool Exists = false;
    Bytes File;
    std::vector<Rec> Records;
};

// Writes source to a scratch design file (of the given name) and runs
// convert(design, output, work).
template <typename Convert>
ConverterOutput RunConverter(const Bytes& source, Convert&& convert, const std::string& name = "design") {
    TempDir dir;
    const fs::path in = dir / name, out = dir / "stitch.tmp";
    WriteBytes(in, source);
    auto work = std::make_unique<WorkBuffer>();
    convert(in, out, *work);
    ConverterOutput result;
    result.Exists = fs::exists(out);
    if (result.Exists) {
        result.File = ReadBytes(out);
        result.Records = RecordsOf(result.File);
    }
    return result;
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
    ConvertedFile c;
    c.error = error;
    const ConverterOutput out = RunConverter(
        source, [&](const fs::path& in, const fs::path& output, WorkBuffer&) { run(in, output, c.error); }, name);
    c.exists = out.Exists;
    c.records = out.Records;
    return c;
}

// ---- Tajima records ------------------------------------------------------------------------

// The three bytes of a Tajima record for a displacement (x right, y up) with the two
// control bits of b2 (0 stitch, 1 stitch "dropped when empty", 2 jump, 3 colour change).
inline Bytes Dst(int x, int y, int control = 0) {
    std::uint8_t record[3];
    tools::EncodeRecord(x, y, std::uint8_t(control << 6), record);
    return {record[0], record[1], record[2]};
}
inline Bytes DstStitch(int x, int y) { return Dst(x, y, 0); }
inline Bytes DstJump(int x, int y) { return Dst(x, y, 2); }
inline Bytes DstColour(int x = 0, int y = 0) { return Dst(x, y, 3); }
inline const Bytes DstEnd{0x00, 0x00, 0xF3};

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) Append(all, p);
    return all;
}

// Names in a folder that start with a prefix (for leftover temporary files).
inline std::set<std::string> NamesWithPrefix(const fs::path& folder, const std::string& prefix) {
    std::set<std::string> names;
    std::error_code ignored;
    for (auto it = fs::directory_iterator(folder, ignored); it != fs::directory_iterator(); it.increment(ignored)) {
        std::string name = it->path().filename().string();
        if (name.rfind(prefix, 0) == 0) names.insert(name);
    }
    return names;
}

} // namespace kavrol::test
