// Display settings from the main application's settings file.
#include "preview/settings.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace kavrol {
namespace {

using namespace kavrol::test;

// Checks how settings text becomes display settings, first from strings in memory and then from
// files in a temporary folder. A value of this type starts out as the defaults, so an empty brace
// list stands for "nothing usable was read" and a case names just what differs. The table tests
// hand each text to the parser or the file reader and compare the result field by field. The file
// tests add the missing file, the unreadable one and the size limit.
struct Expected {
    std::int32_t calibWidth = 60, calibHeight = 60, imageWidth = 200, imageHeight = 100;
    bool unitsMm = true;
};

void ExpectSettings(const DisplaySettings& s, const Expected& e) {
    EXPECT_EQ(s.CalibWidth, e.calibWidth);
    EXPECT_EQ(s.CalibHeight, e.calibHeight);
    EXPECT_EQ(s.ImageWidth, e.imageWidth);
    EXPECT_EQ(s.ImageHeight, e.imageHeight);
    EXPECT_EQ(s.UnitsMm, e.unitsMm);
}

// Starts from the defaults and lets the case change single fields. The parameter is a plain
// function pointer, so the lambdas passed in cannot capture anything.
Expected With(void (*change)(Expected&)) {
    Expected e;
    change(e);
    return e;
}

TEST(DisplaySettings, ParsingRules) {
    struct Case {
        const char* name;
        std::string text;
        Expected expected;
    };
    // Hexadecimal values work out as 0x40 = 64, 0X1f = 31 and 0x12C = 300. A calibration of 0
    // falls back to 60 in either notation, while -10 is kept. Keys count only below their own
    // section line, and CALIB must not be taken for the start of CALIB_WIDTH.
    const Case cases[] = {
        {"empty file", "", {}},
        {"all keys",
         "[KAVROLForm]\nCALIB_WIDTH=55\nCALIB_HEIGHT=65\nCONTEXTMENU_IMAGEWIDTH=300\nCONTEXTMENU_IMAGEHEIGHT=150\n"
         "UNITS_MMS=0\n",
         {55, 65, 300, 150, false}},
        {"Windows line ends", "[KAVROLForm]\r\nCALIB_WIDTH=48\r\nUNITS_MMS=0\r\n",
         With([](Expected& e) { e.calibWidth = 48, e.unitsMm = false; })},
        {"calibration 0 counts as 60", "[KAVROLForm]\nCALIB_WIDTH=0\nCALIB_HEIGHT=0x0\n", {}},
        {"not a number gives the default",
         "[KAVROLForm]\nCALIB_WIDTH=abc\nCALIB_HEIGHT=\nCONTEXTMENU_IMAGEWIDTH=12x\nCONTEXTMENU_IMAGEHEIGHT=0x\n"
         "UNITS_MMS=yes\n",
         {}},
        {"hexadecimal", "[KAVROLForm]\nCALIB_WIDTH=0x40\nCALIB_HEIGHT=0X1f\nCONTEXTMENU_IMAGEWIDTH=0x12C\n",
         With([](Expected& e) { e.calibWidth = 64, e.calibHeight = 31, e.imageWidth = 300; })},
        {"UNITS_MMS 2 is true", "[KAVROLForm]\nUNITS_MMS=2\n", {}},
        {"UNITS_MMS -1 is true", "[KAVROLForm]\nUNITS_MMS=-1\n", {}},
        {"negative values are passed on as read", "[KAVROLForm]\nCALIB_WIDTH=-10\nCONTEXTMENU_IMAGEWIDTH=-5\n",
         With([](Expected& e) { e.calibWidth = -10, e.imageWidth = -5; })},
        {"keys of another section", "[Other]\nCALIB_WIDTH=50\nUNITS_MMS=0\n[KAVROLForm]\nCALIB_HEIGHT=70\n",
         With([](Expected& e) { e.calibHeight = 70; })},
        {"section missing", "CALIB_WIDTH=50\nUNITS_MMS=0\n", {}},
        {"other keys only", "[KAVROLForm]\nWINDOW_LEFT=5\nCALIB=7\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectSettings(ParseDisplaySettings(c.text), c.expected);
    }
}

TEST(DisplaySettings, CalibrationGivesPixelsPerMillimetre) {
    const DisplaySettings defaults = ParseDisplaySettings("");
    EXPECT_DOUBLE_EQ(defaults.PixelsPerMmX(), 200.0 / 60.0);
    EXPECT_DOUBLE_EQ(defaults.PixelsPerMmY(), 200.0 / 60.0);
    // Each axis divides 200 pixels by its own calibration length: 200 / 50 = 4.0 and 200 / 80 =
    // 2.5.
    const DisplaySettings s = ParseDisplaySettings("[KAVROLForm]\nCALIB_WIDTH=50\nCALIB_HEIGHT=80\n");
    EXPECT_DOUBLE_EQ(s.PixelsPerMmX(), 4.0);
    EXPECT_DOUBLE_EQ(s.PixelsPerMmY(), 2.5);
}

TEST(DisplaySettings, ReadsTheFileInAFolder) {
    TempDir dir;
    EXPECT_EQ(SettingsFilePath(dir.Path()), dir.Path() / "KAVROL.INI");
    ExpectSettings(ReadDisplaySettings(SettingsFilePath(dir.Path())), {}); // no file

    const std::string text = "[KAVROLForm]\nCALIB_WIDTH=56\nCONTEXTMENU_IMAGEHEIGHT=120\nUNITS_MMS=0\n";
    WriteBytes(SettingsFilePath(dir.Path()), Bytes(text.begin(), text.end()));
    // The two keys left out of the file, CALIB_HEIGHT and CONTEXTMENU_IMAGEWIDTH, keep their
    // defaults 60 and 200.
    ExpectSettings(ReadDisplaySettings(SettingsFilePath(dir.Path())), {56, 60, 200, 120, false});

    // A folder in place of the file is an unreadable file: defaults.
    ExpectSettings(ReadDisplaySettings(dir.Path()), {});
}

// Only the first 64 KB are read: what lies past them is absent, and so is the line the limit
// cuts ("CALIB_WIDTH=12|0" must not read as 12). A file within the limit is read whole.
TEST(DisplaySettings, ReadsNoFurtherThanTheLimit) {
    TempDir dir;
    // Pads with a comment line so that CALIB_WIDTH=120 starts exactly at byte cutLineAt. The 4
    // taken off are the "; " and the line end around the padding; cutLineAt must leave room for
    // them, or the unsigned length wraps.
    const auto settingsWith = [](std::size_t cutLineAt, const std::string& tail) {
        std::string text = "[KAVROLForm]\r\nCONTEXTMENU_IMAGEWIDTH=150\r\n";
        text += "; " + std::string(cutLineAt - text.size() - 4, 'x') + "\r\n";
        return text + "CALIB_WIDTH=120\r\n" + tail;
    };
    const std::string far = std::string(200000, ';') + "\r\nCONTEXTMENU_IMAGEHEIGHT=40\r\n";
    // The CALIB_WIDTH line is 17 bytes long with its line end. Starting 17 before the limit it
    // fits whole; starting 14 before, the limit falls after "CALIB_WIDTH=12" and the width stays
    // 60.
    const struct {
        std::size_t cutLineAt;
        std::string tail;
        Expected expected;
    } cases[] = {
        {MaxSettingsFileSize - 14, far, {60, 60, 150, 100, true}},
        {MaxSettingsFileSize - 17, "", {120, 60, 150, 100, true}},  // ends exactly at the limit
        {MaxSettingsFileSize - 17, "x", {120, 60, 150, 100, true}}, // the limit falls just after the line
        {MaxSettingsFileSize - 17, far, {120, 60, 150, 100, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cutLineAt);
        const std::string text = settingsWith(c.cutLineAt, c.tail);
        WriteBytes(SettingsFilePath(dir.Path()), Bytes(text.begin(), text.end()));
        ExpectSettings(ReadDisplaySettings(SettingsFilePath(dir.Path())), c.expected);
    }
}

} // namespace
} // namespace kavrol
