/*
 * Holds the constant tables behind extension, icon and colour lookups, with small helpers around
 * them. LowerExtension returns its result with the dot, which matches DisplayTable keys directly;
 * ExtensionTable keys have no dot, so it must be taken off before comparing. The case numbers in
 * ExtensionTable are those MachineFamilyName switches on.
 */
#include "preview/format_tables.h"

namespace kavrol {

const std::array<ExtensionEntry, 34> ExtensionTable = {{
    {"10o", 8},  {"blk", 24}, {"bro", 28}, {"cnd", 9},  {"dat", 19}, {"dsb", 4},  {"dst", 3},
    {"dsz", 5},  {"emd", 34}, {"kof", 36}, {"exp", 6},  {"exy", 17}, {"fxy", 18}, {"hus", 26},
    {"jef", 30}, {"ksm", 7},  {"pcm", 13}, {"pcs", 12}, {"pec", 11}, {"pes", 10}, {"phc", 31},
    {"rar", 35}, {"sew", 14}, {"shv", 29}, {"stx", 32}, {"t01", 20}, {"t03", 21}, {"t04", 22},
    {"t05", 23}, {"tap", 15}, {"uxy", 16}, {"vip", 33}, {"xxx", 25}, {"zip", 27},
}};

// blk, cnd, rar and zip have a format case but no entry here, so FallbackIconNumber gives 0 for
// them; .kdr has an icon but no format case.
const std::array<DisplayEntry, 31> DisplayTable = {{
    {".pec", 3},  {".pes", 4},  {".dat", 5},  {".exy", 6},  {".fxy", 7},  {".uxy", 8},  {".bro", 9},
    {".phc", 10}, {".xxx", 11}, {".stx", 12}, {".emd", 31}, {".kof", 32}, {".tap", 13}, {".jef", 14},
    {".sew", 15}, {".exp", 16}, {".ksm", 17}, {".pcs", 18}, {".pcm", 19}, {".vip", 30}, {".dsb", 20},
    {".dst", 21}, {".dsz", 22}, {".10o", 23}, {".shv", 29}, {".hus", 24}, {".t03", 25}, {".t01", 26},
    {".t04", 27}, {".t05", 28}, {".kdr", 2},
}};

const std::array<ColourRef, 36> DefaultPalette = {
    Rgb(0x0000FF), Rgb(0x008000), Rgb(0xFF0000), Rgb(0x800080), Rgb(0x000080), Rgb(0xFF00FF),
    Rgb(0xFFFF00), Rgb(0x00FF00), Rgb(0x800000), Rgb(0x808000), Rgb(0x00FFFF), Rgb(0x000000),
    Rgb(0x269999), Rgb(0xC00000), Rgb(0x007800), Rgb(0xB400B4), Rgb(0xD8B002), Rgb(0x0145BE),
    Rgb(0xD06800), Rgb(0x0078EE), Rgb(0xC0C000), Rgb(0xC08080), Rgb(0xD00AD8), Rgb(0xF80080),
    Rgb(0x8000F8), Rgb(0x10C010), Rgb(0x808080), Rgb(0xB0B0B0), Rgb(0xFF6000), Rgb(0xC00000),
    Rgb(0x909790), Rgb(0xFF97FF), Rgb(0x608DFF), Rgb(0x60FF90), Rgb(0xFFC82F), Rgb(0xFF605F),
};

void FillDefaultPalette(ThreadPalette& palette) {
    // Entry 0 is left alone, as pixel value 0 is the background. Entry 37 takes (37 - 1) % 36 = 0,
    // the first colour again, and entry 254 takes index 1.
    for (std::size_t n = 1; n <= 254; ++n) palette[n] = DefaultPalette[(n - 1) % 36];
}

std::string LowerExtension(const std::filesystem::path& path) {
    // Wide characters on Windows, bytes elsewhere; the loop below handles both. "A.B.PES" gives
    // ".pes", and a file named just ".pes" gives ".pes" too, where path::extension() would give
    // nothing.
    const auto name = path.filename().native();
    std::size_t dot = name.rfind('.');
    if (dot == name.npos) return {};
    std::string ext;
    for (std::size_t i = dot; i < name.size(); ++i) {
        auto c = name[i];
        if (c >= 'A' && c <= 'Z') c = decltype(c)(c - 'A' + 'a');
        // A negative char turns into a huge unsigned value, so it fails the test as well.
        ext += static_cast<unsigned long>(c) < 128 ? char(c) : '?';
    }
    return ext;
}

std::string_view MachineFamilyName(FormatCase formatCase) {
    switch (formatCase) {
    case 3: case 17: case 20: return "Tajima";
    case 5: case 18: case 23: return "ZSK";
    case 6: case 9: return "Melco";
    case 7: case 12: case 13: case 33: return "Pfaff";
    case 8: return "Toyota";
    case 10: case 11: return "Babylock, Bernina, Brother";
    case 14: case 30: return "Janome";
    case 15: return "Happy";
    case 22: return "Zangs";
    case 25: return "Compucon";
    case 26: return "Viking Husqvarna";
    case 27: return "Zip";
    case 28: return "Bits & Volts";
    case 29: return "Viking Designer 1";
    case 31: return "Brother";
    case 32: return "Data-Stitch";
    case 34: return "Elna";
    case 35: return "Rar";
    case 36: return "Kavrol Outline Format";
    // Also the regular answer for cases 4, 16, 19, 21 and 24, which ExtensionTable gives to dsb,
    // uxy, dat, t03 and blk.
    default: return "Barudan";
    }
}

} // namespace kavrol
