// kavrol-preview as a thumbnailer and on whole folders: the PNG it writes is the engine's
// thumbnail, failures write nothing, and a folder gives the same output on any number of
// threads.
#include "program_support.h"
#include "test_support.h"

#include "cli/progress.h"
#include "engine/pipeline.h"
#include "preview/thumbnail.h"

#include <gtest/gtest.h>

#include <png.h>
#include <sys/stat.h>

namespace kavrol::test {
namespace {

// An 8-bit RGBA PNG file's size and pixels (red, green, blue, alpha); empty when the file
// is missing or of another kind.
struct RgbaPicture {
    std::uint32_t Width = 0, Height = 0;
    Bytes Pixels;
};
RgbaPicture ReadRgbaPng(const fs::path& path) {
    RgbaPicture picture;
    // libpng's simplified reader needs the struct zeroed and its version set before the first
    // call; otherwise that call fails.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return picture;
    // The file's own format has to be noted here, because the next line replaces it with the
    // wanted one. libpng would convert a plain RGB or grey file to RGBA without complaint, and the
    // caller could not tell that the file was of another kind.
    const bool rgba = image.format == PNG_FORMAT_RGBA;
    image.format = PNG_FORMAT_RGBA;
    Bytes pixels(PNG_IMAGE_SIZE(image));
    // A row stride of 0 lets libpng use tightly packed rows, matching the size reserved above. The
    // format test comes after the read in this condition because finishing the read also releases
    // libpng's reader state; returning earlier on a wrong format would leak it.
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) || !rgba) return picture;
    picture.Width = image.width;
    picture.Height = image.height;
    picture.Pixels = std::move(pixels);
    return picture;
}

// The engine's thumbnail of a design, as RGBA bytes.
RgbaPicture EngineThumbnail(const fs::path& design, std::int32_t size) {
    PreviewRequest request;
    request.DesignPath = design;
    AssignTempPaths(request);
    ThumbnailPicture thumbnail;
    RgbaPicture picture;
    // A failed run returns the picture still empty, which the caller tests for before it compares
    // anything.
    if (!RunThumbnail(request, size, thumbnail)) return picture;
    picture.Width = std::uint32_t(thumbnail.Width);
    picture.Height = std::uint32_t(thumbnail.Height);
    picture.Pixels = thumbnail.Pixels;
    // Swaps the first and third byte of each four-byte pixel, turning the engine's blue, green,
    // red, alpha order into the order ReadRgbaPng returns. Without it the pixel comparison would
    // fail on any colour whose red and blue differ.
    for (std::size_t at = 0; at + 3 < picture.Pixels.size(); at += 4) std::swap(picture.Pixels[at], picture.Pixels[at + 2]);
    return picture;
}

// A Tajima file with a blank 512-byte header and a closed right triangle: four stitches right,
// four up, four diagonally back to the start. With side 100 the legs are 400 units, or 40 mm, so
// the extent is square and a thumbnail's width equals the requested size. A record holds at most
// 121 units per axis, so side must not exceed that.
Bytes TajimaDesign(int side) {
    Bytes file(512, 0x20);
    for (int i = 0; i < 4; ++i) Append(file, DstStitch(side, 0));
    for (int i = 0; i < 4; ++i) Append(file, DstStitch(0, side));
    for (int i = 0; i < 4; ++i) Append(file, DstStitch(-side, -side));
    Append(file, DstEnd);
    return file;
}

TEST(ThumbnailProgram, WritesTheEnginesThumbnailAsRgbaPng) {
    TempDir dir;
    const char* designs[] = {"pes/cew2023__Example_Demo.pes", "dst/aabbas__A001.dst", "pec/emm__Embroidermodder.pec",
                             "phc/emm__Star.phc"};
    for (const char* name : designs) {
        const fs::path design = fs::path(KAVROL_CORPUS_DIR) / name;
        // The skip leaves the whole test, so one absent design also drops the designs listed after
        // it.
        if (!fs::exists(design)) GTEST_SKIP() << "corpus design missing: " << design;
        for (std::int32_t size : {32, 128, 256}) {
            SCOPED_TRACE(testing::Message() << name << " at " << size);
            const fs::path png = dir / "thumbnail.png";
            // The path is reused for each size and design; a picture left from the previous round
            // would hide a run that wrote nothing.
            fs::remove(png);
            Outcome o = RunProgram(PreviewProgram, "--thumbnail " + std::to_string(size) + " -o " + Quote(png.string()) +
                                                       " " + Quote(design.string()), dir.Path());
            ASSERT_EQ(o.Status, 0) << o.Err;
            EXPECT_EQ(o.Err, "");
            EXPECT_EQ(o.Out, "");
            const RgbaPicture written = ReadRgbaPng(png), engine = EngineThumbnail(design, size);
            ASSERT_FALSE(engine.Pixels.empty());
            // The longer side has exactly the requested size; the shorter one follows the design's
            // shape and is checked only against the engine's result.
            EXPECT_EQ(std::max(written.Width, written.Height), std::uint32_t(size));
            EXPECT_EQ(written.Width, engine.Width);
            EXPECT_EQ(written.Height, engine.Height);
            EXPECT_TRUE(written.Pixels == engine.Pixels);
            // A transparent background around the stitches.
            std::size_t transparent = 0, drawn = 0;
            // Starts at 3 and steps by 4 to visit the alpha bytes alone. The conditional yields
            // one of the two counters, and the increment applies to that one.
            for (std::size_t at = 3; at < written.Pixels.size(); at += 4) (written.Pixels[at] == 0 ? transparent : drawn)++;
            EXPECT_GT(transparent, 0u);
            EXPECT_GT(drawn, 0u);
        }
    }
}

// A design that cannot be displayed, whatever it is, gets no thumbnail: the file manager
// keeps its icon. So does a design with nothing to draw (jumps only), which would give a
// blank picture. A FIFO or a device is not even opened.
TEST(ThumbnailProgram, NothingIsWrittenForWhatCannotBeDisplayed) {
    TempDir dir;
    WriteBytes(dir / "broken.dst", Bytes(600, 0));
    // With no writer, an ordinary open of a FIFO for reading blocks, so a program that opened it
    // that way would hang here instead of returning status 1.
    ASSERT_EQ(::mkfifo((dir / "fifo.dst").c_str(), 0644), 0);
    fs::create_symlink("/dev/zero", dir / "zero.dst");
    fs::create_directory(dir / "folder.dst");
    WriteBytes(dir / "text.dst", Bytes{'h', 'i'});
    Bytes jumps(512, 0x20);
    // The x steps run to 400 and back to 0, while y goes up to 200 and down to 0 twice. The extent
    // is 400 by 200 units, which is the 40.0x20.0 mm expected of the menu picture below.
    for (int i = 0; i < 8; ++i) Append(jumps, DstJump(i < 4 ? 100 : -100, i % 4 < 2 ? 100 : -100));
    Append(jumps, DstEnd);
    WriteBytes(dir / "jumps.dst", jumps);
    std::vector<fs::path> designs;
    for (const char* name : {"broken.dst", "fifo.dst", "zero.dst", "folder.dst", "text.dst", "jumps.dst"})
        designs.push_back(dir / name);
    const fs::path jumpsOnly = fs::path(KAVROL_CORPUS_DIR) / "pec/epysamples__random1-me.pec";
    // This design is optional, so the written files are still tested when the corpus lacks it.
    if (fs::exists(jumpsOnly)) designs.push_back(jumpsOnly);
    for (const fs::path& design : designs) {
        for (int size : {32, 256}) {
            SCOPED_TRACE(testing::Message() << design << " at " << size);
            const fs::path png = dir / "out.png";
            Outcome o = RunProgram(PreviewProgram, "--thumbnail " + std::to_string(size) + " -o " + Quote(png.string()) +
                                                       " " + Quote(design.string()), dir.Path());
            EXPECT_EQ(o.Status, 1) << o.Err;
            EXPECT_EQ(o.Out, "");
            // The output path is shared and not cleared between runs, so once a run writes a
            // picture, the later rounds fail here too; the first failure is the telling one.
            EXPECT_FALSE(fs::exists(png));
        }
    }
    // The menu picture of the jumps is still drawn.
    Outcome menu = RunProgram(PreviewProgram, "-o " + Quote((dir / "menu.png").string()) + " " +
                                                  Quote((dir / "jumps.dst").string()), dir.Path());
    EXPECT_EQ(menu.Status, 0) << menu.Err;
    EXPECT_EQ(menu.Out, "jumps.dst\n40.0x20.0 mm, 9 stitches\n1 thread changes, 1 colors\n");
    EXPECT_TRUE(fs::exists(dir / "menu.png"));
}

TEST(ThumbnailProgram, SizesOutsideTheRangeAreUsageErrors) {
    TempDir dir;
    WriteBytes(dir / "d.dst", TajimaDesign(100));
    // Each entry is placed before "-o", so the bare "--thumbnail" is followed by "-o" where its
    // size should be.
    for (const char* arguments : {"--thumbnail 15", "--thumbnail 2561", "--thumbnail x", "--thumbnail",
                                  "--thumbnail 64 --size 10x10", "-j 0", "-j x"}) {
        SCOPED_TRACE(arguments);
        Outcome o = RunProgram(PreviewProgram, std::string(arguments) + " -o " + Quote((dir / "o.png").string()) +
                                                   " " + Quote((dir / "d.dst").string()), dir.Path());
        // Status 2 marks a wrong command line, as distinct from the 1 given for a design that
        // cannot be displayed.
        EXPECT_EQ(o.Status, 2);
        EXPECT_NE(o.Err.find("kavrol-preview: "), std::string::npos);
        EXPECT_FALSE(fs::exists(dir / "o.png"));
    }
    // Both limits are themselves accepted. The second run must replace the first picture, or the
    // width check would see the old size.
    for (std::int32_t size : {MinThumbnailSize, MaxThumbnailSize}) {
        Outcome o = RunProgram(PreviewProgram, "--thumbnail " + std::to_string(size) + " -o " +
                                                   Quote((dir / "o.png").string()) + " " + Quote((dir / "d.dst").string()),
                               dir.Path());
        EXPECT_EQ(o.Status, 0);
        EXPECT_EQ(ReadRgbaPng(dir / "o.png").Width, std::uint32_t(size));
    }
}

// As in the sandbox file managers run thumbnailers in: no temp folder to write to.
TEST(ThumbnailProgram, NeedsNoWritableTempFolder) {
    TempDir dir;
    WriteBytes(dir / "d.dst", TajimaDesign(100));
    // The design has to be written before the folder becomes read-only. TempDir's destructor adds
    // the owner's permissions back, so the folder can still be removed.
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0555), 0); // only the picture's folder is writable
    TempDir out;
    // Setting TMPDIR through env affects the program alone; the test's own scratch folders stay in
    // the usual place.
    Outcome o = RunProgram("env", "TMPDIR=/proc/no-such-folder " + Quote(PreviewProgram) + " --thumbnail 256 -o " +
                                      Quote((out / "d.png").string()) + " " + Quote((dir / "d.dst").string()),
                           out.Path());
    EXPECT_EQ(o.Status, 0) << o.Err;
    EXPECT_EQ(ReadRgbaPng(out / "d.png").Width, 256u);
    // An empty prefix matches every name, so this shows that nothing was added beside the design,
    // even where the user's rights override the folder's mode.
    EXPECT_EQ(NamesWithPrefix(dir.Path(), ""), std::set<std::string>{"d.dst"});
}

// A small library: designs at three levels, a broken one, and files of other kinds.
class FolderMode : public testing::Test {
protected:
    // The tests count these files: three good designs, one broken and two of other kinds, with one
    // of each directly in lib. Adding a file here changes the expected summaries. B.DST has an
    // upper-case extension and must still be taken as a design.
    void SetUp() override {
        fs::create_directories(dir_ / "lib" / "sub" / "deeper");
        WriteBytes(dir_ / "lib" / "a.dst", TajimaDesign(100));
        WriteBytes(dir_ / "lib" / "broken.dst", Bytes(600, 0));
        WriteBytes(dir_ / "lib" / "notes.txt", Bytes{'x'});
        WriteBytes(dir_ / "lib" / "sub" / "B.DST", TajimaDesign(50));
        WriteBytes(dir_ / "lib" / "sub" / "picture.png", Bytes{'x'});
        WriteBytes(dir_ / "lib" / "sub" / "deeper" / "c.dst", TajimaDesign(120));
    }
    Outcome Run(const std::string& arguments) { return RunProgram(PreviewProgram, arguments, dir_.Path()); }
    std::string Lib() const { return Quote((dir_ / "lib").string()); }
    TempDir dir_;
};

TEST_F(FolderMode, PicturesKeepTheLayoutAndTheOutputIsTheSameOnAnyNumberOfThreads) {
    Outcome first;
    // The single-threaded run has to come first, since its output and pictures are what the other
    // runs are compared with.
    for (int jobs : {1, 2, 4}) {
        SCOPED_TRACE(jobs);
        // The output folders lie beside lib, not inside it, so the pictures of one run are not
        // found as other files by the next.
        const fs::path out = dir_ / ("out" + std::to_string(jobs));
        Outcome o = Run("-r -j " + std::to_string(jobs) + " --thumbnail 64 --output-dir " + Quote(out.string()) + " " + Lib());
        EXPECT_EQ(o.Status, 1); // the broken design
        std::set<std::string> pictures;
        for (const auto& entry : fs::recursive_directory_iterator(out))
            if (entry.is_regular_file()) pictures.insert(entry.path().lexically_relative(out).string());
        EXPECT_EQ(pictures, (std::set<std::string>{"a.dst.png", "sub/B.DST.png", "sub/deeper/c.dst.png"}));
        EXPECT_EQ(o.Err.find('\r'), std::string::npos); // no progress bar when stderr is no terminal
        EXPECT_NE(o.Err.find("kavrol-preview: 3 designs drawn, 1 failed, 2 other files skipped\n"), std::string::npos)
            << o.Err;
        EXPECT_NE(o.Err.find("failed: " + (dir_ / "lib" / "broken.dst").string()), std::string::npos) << o.Err;
        if (jobs == 1) {
            first = o;
            const std::string lines = o.Out;
            EXPECT_EQ(lines.find("a.dst\n"), 0u) << lines;
            continue;
        }
        EXPECT_EQ(o.Out, first.Out);
        // Each run has its own output folder and thread count, so this equality also requires that
        // messages mention neither, nor any timing, and that they keep one order.
        EXPECT_EQ(o.Err, first.Err);
        for (const char* picture : {"a.dst.png", "sub/B.DST.png", "sub/deeper/c.dst.png"})
            EXPECT_EQ(ReadBytes(out / picture), ReadBytes(dir_ / "out1" / picture)) << picture;
    }
}

TEST_F(FolderMode, WithoutRecursionOnlyTheFolderItself) {
    Outcome o = Run("--json " + Lib());
    EXPECT_EQ(o.Status, 1);
    // The broken design gets a line of its own too, so two designs give two line ends.
    EXPECT_EQ(std::count(o.Out.begin(), o.Out.end(), '\n'), 2) << o.Out; // a.dst and broken.dst
    EXPECT_NE(o.Err.find("1 design drawn, 1 failed, 1 other file skipped"), std::string::npos) << o.Err;

    // Two designs that would write the same picture are refused before anything is drawn.
    WriteBytes(dir_ / "a.dst", TajimaDesign(100));
    // Both designs are called a.dst but come from different folders, so in one output folder they
    // would share a picture name.
    o = Run("--output-dir " + Quote((dir_ / "same").string()) + " " + Lib() + " " + Quote((dir_ / "a.dst").string()));
    EXPECT_EQ(o.Status, 2);
    EXPECT_NE(o.Err.find("two designs named a.dst"), std::string::npos) << o.Err;
}

// The arguments are designs done, total, seconds elapsed and line width. In the first case 50 in
// 10 seconds is 5.0/s, so the other 50 need 0:10, and half of the 40 bar cells are filled. A
// finished run shows the elapsed time instead, 75 seconds as 1:15, and with nothing done there is
// no rate to estimate from.
TEST(ProgressLine, TellsDoneRateAndTimeLeft) {
    EXPECT_EQ(cli::ProgressLine(50, 100, 10.0, 80), "[" + std::string(20, '#') + std::string(20, ' ') + "] 50/100  5.0/s  0:10 left");
    EXPECT_EQ(cli::ProgressLine(100, 100, 75.0, 80), "[" + std::string(40, '#') + "] 100/100  1.3/s  1:15");
    EXPECT_EQ(cli::ProgressLine(0, 7, 0.0, 80), "[" + std::string(40, ' ') + "] 0/7  0.0/s");
    // At 1/s the remaining 3999 designs take 1:06:39. That text has 12 characters, so finding it
    // 12 from the end shows that it closes the line.
    EXPECT_EQ(cli::ProgressLine(1, 4000, 1.0, 80).find("1:06:39 left"), std::string(cli::ProgressLine(1, 4000, 1.0, 80)).size() - 12);
    // The text is kept whole although its 22 characters exceed the width of 20; the remaining
    // third of a second shows as 0:00.
    EXPECT_EQ(cli::ProgressLine(3, 4, 1.0, 20), " 3/4  3.0/s  0:00 left"); // no room for a bar
}

} // namespace
} // namespace kavrol::test
