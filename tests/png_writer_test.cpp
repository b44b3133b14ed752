// The PNG writer: every picture reads back through libpng as exactly its pixels, in the
// colour type of its kind (RGB for menu pictures, RGBA for thumbnails).
#include "cli/png_writer.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <png.h>

#include <random>

namespace kavrol::test {
namespace {

// A PNG file's pixels in the engine's byte order (blue, green, red, and alpha when the file
// has it), with its size and whether it has alpha; Width 0 when libpng cannot read it.
struct ReadBack {
    std::uint32_t Width = 0, Height = 0;
    bool Alpha = false;
    Bytes Pixels;
};
ReadBack ReadPng(const fs::path& path) {
    ReadBack picture;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return picture;
    picture.Alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    image.format = picture.Alpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
    Bytes pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return picture;
    picture.Width = image.width;
    picture.Height = image.height;
    picture.Pixels = std::move(pixels);
    return picture;
}

// width x height pixels of channels bytes: "flat" white, "noise", "stripes" (every row the
// same), or "mixed" (noise on a quarter of the bytes, a pattern elsewhere).
Bytes MakePixels(std::int32_t width, std::int32_t height, std::size_t channels, const std::string& kind) {
    Bytes pixels(std::size_t(width) * std::size_t(height) * channels);
    std::mt19937 random(7);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const std::size_t x = i % (std::size_t(width) * channels);
        if (kind == "flat") pixels[i] = 0xFF;
        else if (kind == "noise") pixels[i] = std::uint8_t(random());
        else if (kind == "stripes") pixels[i] = std::uint8_t((x / channels / 5) * 40 + i % channels);
        else pixels[i] = random() % 4 == 0 ? std::uint8_t(random()) : std::uint8_t(x % 7 * 30);
    }
    return pixels;
}

TEST(PngWriter, PicturesReadBackAsTheirPixels) {
    struct Case {
        std::int32_t Width, Height;
        bool Thumbnail;
        const char* Kind;
    };
    const Case cases[] = {
        {1, 1, false, "noise"},    {1, 1, true, "noise"},       {202, 102, false, "flat"}, {202, 102, false, "noise"},
        {202, 102, false, "mixed"}, {256, 256, true, "mixed"},  {190, 256, true, "stripes"}, {97, 3, true, "flat"},
        // Rows longer than deflate's 32 KB window: the row above is out of its reach.
        {11000, 3, false, "stripes"}, {10922, 4, true, "mixed"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Width << "x" << c.Height << (c.Thumbnail ? " thumbnail " : " picture ")
                                        << c.Kind);
        const fs::path path = dir / "picture.png";
        const Bytes pixels = MakePixels(c.Width, c.Height, c.Thumbnail ? 4 : 3, c.Kind);
        std::string reason;
        bool written = false;
        if (c.Thumbnail) {
            written = cli::WritePng(path, ThumbnailPicture{c.Width, c.Height, pixels}, reason);
        } else {
            written = cli::WritePng(path, Bitmap24{c.Width, c.Height, pixels}, reason);
        }
        ASSERT_TRUE(written) << reason;
        const ReadBack back = ReadPng(path);
        EXPECT_EQ(back.Width, std::uint32_t(c.Width));
        EXPECT_EQ(back.Height, std::uint32_t(c.Height));
        EXPECT_EQ(back.Alpha, c.Thumbnail);
        EXPECT_TRUE(back.Pixels == pixels);
        // Flat pictures, and rows that repeat within deflate's reach, shrink to a small part.
        const std::string kind = c.Kind;
        if (kind == "flat" || (kind == "stripes" && c.Width < 8000)) {
            EXPECT_LT(fs::file_size(path), pixels.size() / 20 + 100);
        }
    }
}

TEST(PngWriter, NoPictureIsRefused) {
    TempDir dir;
    std::string reason;
    EXPECT_FALSE(cli::WritePng(dir / "empty.png", Bitmap24{}, reason));
    EXPECT_EQ(reason, "no picture to write");
    // Pixels that do not fill the stated size are refused too.
    EXPECT_FALSE(cli::WritePng(dir / "short.png", ThumbnailPicture{4, 4, Bytes(4 * 4 * 3)}, reason));
    EXPECT_FALSE(fs::exists(dir / "empty.png"));
    EXPECT_FALSE(fs::exists(dir / "short.png"));
}

} // namespace
} // namespace kavrol::test
