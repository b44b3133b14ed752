/*
 * Holds the fixed lookup data for design formats and the small functions around it: extension to
 * format case, extension to icon number, default thread colours and machine family names. A file
 * name goes through LowerExtension first, whose result keeps its dot; it matches DisplayTable as
 * it is, but ExtensionTable only once the dot is removed. The format case found there is what
 * MachineFamilyName takes. The tables are constant and the functions keep no state between calls.
 */
#include "core/format_tables.h"

namespace kavrol {

const std::array<ExtensionEntry, 34> ExtensionTable = {{
    {"10o", Case::Toyota10o}, {"blk", Case::Blk}, {"bro", Case::Bro}, {"cnd", Case::Cnd}, {"dat", Case::Dat},
    {"dsb", Case::Dsb},       {"dst", Case::Dst}, {"dsz", Case::Dsz}, {"emd", Case::Emd}, {"kof", Case::Kof},
    {"exp", Case::Exp},       {"exy", Case::Exy}, {"fxy", Case::Fxy}, {"hus", Case::Hus}, {"jef", Case::Jef},
    {"ksm", Case::Ksm},       {"pcm", Case::Pcm}, {"pcs", Case::Pcs}, {"pec", Case::Pec}, {"pes", Case::Pes},
    {"phc", Case::Phc},       {"rar", Case::Rar}, {"sew", Case::Sew}, {"shv", Case::Shv}, {"stx", Case::Stx},
    {"t01", Case::T01},       {"t03", Case::T03}, {"t04", Case::T04}, {"t05", Case::T05}, {"tap", Case::Tap},
    {"uxy", Case::Uxy},       {"vip", Case::Vip}, {"xxx", Case::Xxx}, {"zip", Case::Zip},
}};

// Every extension of ExtensionTable is here except blk, cnd, rar and zip, while kdr is only here.
// The array length is part of the type, so a new entry also needs the count in the header raised.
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
    // Entries outside 1 to 254 keep what they held. The 36 colours repeat: n = 37 takes entry 0
    // again, and n = 254 takes entry 253 % 36 = 1.
    for (std::size_t n = 1; n <= 254; ++n) palette[n] = DefaultPalette[(n - 1) % 36];
}

std::string LowerExtension(const std::filesystem::path& path) {
    // Copied, because filename() returns a temporary path and native() only refers into it.
    const auto name = path.filename().native();
    std::size_t dot = name.rfind('.');
    if (dot == name.npos) return {};
    std::string ext;
    for (std::size_t i = dot; i < name.size(); ++i) {
        auto c = name[i];
        if (c >= 'A' && c <= 'Z') c = decltype(c)(c - 'A' + 'a');
        // Code units are char or wchar_t by platform; the unsigned cast turns a negative char into
        // a large value, so it becomes '?' as well.
        ext += static_cast<unsigned long>(c) < 128 ? char(c) : '?';
    }
    return ext;
}

std::string_view MachineFamilyName(FormatCase formatCase) {
    switch (formatCase) {
    case Case::Dst: case Case::Exy: case Case::T01: return "Tajima";
    case Case::Dsz: case Case::Fxy: case Case::T05: return "ZSK";
    case Case::Exp: case Case::Cnd: return "Melco";
    case Case::Ksm: case Case::Pcs: case Case::Pcm: case Case::Vip: return "Pfaff";
    case Case::Toyota10o: return "Toyota";
    case Case::Pes: case Case::Pec: return "Babylock, Bernina, Brother";
    case Case::Sew: case Case::Jef: return "Janome";
    case Case::Tap: return "Happy";
    case Case::T04: return "Zangs";
    case Case::Xxx: return "Compucon";
    case Case::Hus: return "Viking Husqvarna";
    case Case::Zip: return "Zip";
    case Case::Bro: return "Bits & Volts";
    case Case::Shv: return "Viking Designer 1";
    case Case::Phc: return "Brother";
    case Case::Stx: return "Data-Stitch";
    case Case::Emd: return "Elna";
    case Case::Rar: return "Rar";
    case Case::Kof: return "Kavrol Outline Format";
    default: return "Barudan"; // .dsb, .uxy, .dat, .t03, .blk
    }
}

} // namespace kavrol
