// The Linux desktop files: a MIME type with both globs for every design kind that can be
// drawn, and a thumbnailer entry that runs kavrol-preview for exactly those types.
#include "core/format_tables.h"
#include "program_support.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace kavrol::test {
namespace {

// Checks two hand-off points to the Linux desktop, the MIME type XML and the thumbnailer entry, as
// plain text. The display table is the reference for the XML, and the XML is then the reference
// for the thumbnailer's type list. Both comparisons use whole sets, so an extra type fails just as
// a missing one does.
const fs::path Desktop = fs::path(KAVROL_SOURCE_DIR) / "desktop";

std::set<std::string> DeclaredTypes(const std::string& xml) {
    std::set<std::string> types;
    const std::regex type("<mime-type type=\"([^\"]+)\">");
    // The iterator refers to both the text and the regex, so both must outlive the loop; a
    // temporary regex would dangle.
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), type); it != std::sregex_iterator(); ++it)
        types.insert((*it)[1]);
    return types;
}

TEST(DesktopFiles, EveryDrawableKindHasItsTypeAndGlobs) {
    const std::string xml = ReadText(Desktop / "kavrol-embroidery.xml");
    std::set<std::string> expected;
    for (const DisplayEntry& entry : DisplayTable) {
        // Colour files hold no design to draw, so they must not be declared.
        if (entry.IconNumber == ColourFileIconNumber) continue;
        // The table's extensions start with a dot, which is dropped here.
        const std::string ext(entry.Extension.substr(1));
        std::string upper = ext;
        for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
        const std::string type = "application/x-embroidery-" + ext;
        expected.insert(type);
        SCOPED_TRACE(type);
        const std::size_t at = xml.find("<mime-type type=\"" + type + "\">");
        ASSERT_NE(at, std::string::npos);
        // Cutting out this type's own element keeps another type's glob from satisfying the checks
        // below.
        const std::string block = xml.substr(at, xml.find("</mime-type>", at) - at);
        EXPECT_NE(block.find("<glob pattern=\"*." + ext + "\""), std::string::npos);
        EXPECT_NE(block.find("<glob pattern=\"*." + upper + "\""), std::string::npos);
    }
    EXPECT_EQ(DeclaredTypes(xml), expected);
    // The signatures of the Brother kinds.
    for (const char* magic : {"value=\"#PES\"", "value=\"#PEC0001\"", "value=\"#PHC\""})
        EXPECT_NE(xml.find(magic), std::string::npos) << magic;
}

TEST(DesktopFiles, TheThumbnailerRunsKavrolPreviewForEveryType) {
    const std::string entry = ReadText(Desktop / "kavrol.thumbnailer");
    EXPECT_EQ(entry.rfind("[Thumbnailer Entry]\n", 0), 0u);
    EXPECT_NE(entry.find("\nTryExec=kavrol-preview\n"), std::string::npos);
    // The leading and trailing line breaks pin the match to a whole line, so neither a longer key
    // nor extra arguments pass.
    EXPECT_NE(entry.find("\nExec=kavrol-preview --thumbnail %s -o %o %i\n"), std::string::npos);
    std::smatch line;
    ASSERT_TRUE(std::regex_search(entry, line, std::regex("\nMimeType=([^\n]*)\n")));
    std::set<std::string> types;
    std::string list = line[1];
    for (std::size_t at = 0, end; at < list.size(); at = end + 1) {
        end = list.find(';', at);
        if (end == std::string::npos) end = list.size();
        // Empty pieces are skipped, so a closing semicolon adds no type: "a;b;" gives a and b.
        if (end > at) types.insert(list.substr(at, end - at));
    }
    EXPECT_EQ(types, DeclaredTypes(ReadText(Desktop / "kavrol-embroidery.xml")));
}

} // namespace
} // namespace kavrol::test
