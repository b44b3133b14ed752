// The size and thread lines of the context menu.
#include "preview/menu_text.h"

#include <gtest/gtest.h>

namespace kavrol {
namespace {

TEST(FormatLength, MillimetresAndInches) {
    struct Case {
        bool withUnit, inMillimetres;
        // Always in tenths of a millimetre, whichever unit is printed: inches are value / 254, so
        // 1234 gives 4.858 and prints as "4.86".
        std::int32_t value;
        const char* text;
    };
    // The smallest inch values pin rounding to nearest rather than truncation: 1 is 0.0039 and
    // prints "0.00", while 2 is 0.0079 and already prints "0.01".
    const Case cases[] = {
        {false, true, 1234, "123.4"},    {true, true, 56, "5.6 mm"},        {false, false, 1234, "4.86"},
        {true, false, 56, "0.22 inches"}, {false, true, 1000, "100.0"},      {true, true, 500, "50.0 mm"},
        {false, false, 1000, "3.94"},    {true, false, 500, "1.97 inches"}, {true, true, 0, "0.0 mm"},
        {true, false, 0, "0.00 inches"}, {false, false, 127, "0.50"},       {false, false, 1, "0.00"},
        {false, false, 2, "0.01"},       {false, false, 3, "0.01"},         {false, false, 254, "1.00"},
        {false, true, 10000, "1000.0"},  {false, false, 10000, "39.37"},    {false, true, 7, "0.7"},
    };
    for (const Case& c : cases) {
        // The suffix names the output unit; the number before it is still the raw tenths.
        SCOPED_TRACE(testing::Message() << c.value << (c.inMillimetres ? " mm" : " in"));
        EXPECT_EQ(FormatLength(c.withUnit, c.inMillimetres, c.value), c.text);
    }
}

TEST(MenuText, SizeAndThreadLines) {
    // The unit appears once, after the second length, and applies to both.
    EXPECT_EQ(SizeText(true, 1000, 500, 950), "100.0x50.0 mm, 950 stitches");
    EXPECT_EQ(SizeText(false, 1000, 500, 950), "3.94x1.97 inches, 950 stitches");
    // A count of one keeps the plural wording.
    EXPECT_EQ(SizeText(true, 1234, 56, 1), "123.4x5.6 mm, 1 stitches");
    EXPECT_EQ(SizeText(false, 1234, 56, 1), "4.86x0.22 inches, 1 stitches");
    EXPECT_EQ(ThreadText(5, 4), "5 thread changes, 4 colors");
    EXPECT_EQ(ThreadText(1, 1), "1 thread changes, 1 colors");
}

} // namespace
} // namespace kavrol
