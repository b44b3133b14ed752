// kavrol-preview run as a program: its menu lines, JSON, exit status, pictures and the
// settings file, checked against the engine called in-process.
#include "program_support.h"
#include "test_support.h"

#include "cli/processors.h"
#include "engine/pipeline.h"
#include "preview/menu_text.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kavrol::test {
namespace {

// The tests start the built programs as separate processes, so both must exist before this suite
// runs. The generator's path is joined from string literals, so KAVROL_BINARY_DIR has to expand to
// a literal too.
const std::string Program = PreviewProgram;
const std::string Generator = KAVROL_BINARY_DIR "/bin/kavrol_make_samples";

// A final newline adds no entry, while an empty line in the middle is kept: "a\n\nb\n" gives "a",
// "" and "b". Comparing whole vectors therefore also notices a stray blank line at the end.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A tiny JSON syntax check: one value, nothing but ASCII, strings with valid escapes.
class JsonChecker {
public:
    // Only a reference is kept, so the text must outlive the checker.
    explicit JsonChecker(const std::string& text) : s_(text) {}
    bool Valid() {
        for (char c : s_)
            if (static_cast<unsigned char>(c) >= 0x80) return false;
        return Value() && (Blank(), at_ == s_.size());
    }

private:
    // Only spaces and newlines count as blank; a tab or carriage return between tokens makes the
    // text invalid.
    void Blank() {
        while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\n')) ++at_;
    }
    // Skips blanks before looking, and moves past the character only when it matches, so a failed
    // call can be followed by a try for another character.
    bool Eat(char c) {
        Blank();
        if (at_ < s_.size() && s_[at_] == c) return ++at_, true;
        return false;
    }
    // Leaves the position alone on a mismatch, so Value can try several words in turn. What
    // follows the word is not looked at here: in "truex" the x is left over and makes the caller
    // fail. The position must not lie beyond the end, or compare throws; Value checks that first.
    bool Word(const char* w) {
        std::size_t n = std::char_traits<char>::length(w);
        if (s_.compare(at_, n, w) != 0) return false;
        at_ += n;
        return true;
    }
    // Walks to the first quote that is not escaped. An escape is consumed together with its
    // backslash, so the quote in \" does not end the loop.
    bool String() {
        if (!Eat('"')) return false;
        while (at_ < s_.size() && s_[at_] != '"') {
            unsigned char c = static_cast<unsigned char>(s_[at_++]);
            // Control characters may stand in a JSON string only as escapes.
            if (c < 0x20) return false;
            if (c != '\\') continue;
            if (at_ >= s_.size()) return false;
            char e = s_[at_++];
            if (e == 'u') {
                for (int i = 0; i < 4; ++i, ++at_)
                    if (at_ >= s_.size() || !std::isxdigit(static_cast<unsigned char>(s_[at_]))) return false;
            } else if (std::string("\"\\/bfnrt").find(e) == std::string::npos) {
                return false;
            }
        }
        // The loop stops at a quote or at the end of the text, so this fails only for an
        // unterminated string.
        return Eat('"');
    }
    // Recursive descent: objects and arrays call back into Value for their contents. After a false
    // the position has no meaning, and each caller passes the failure straight up.
    bool Value() {
        Blank();
        if (at_ >= s_.size()) return false;
        char c = s_[at_];
        if (c == '"') return String();
        if (c == '{') {
            ++at_;
            // The empty object needs its own test, because the loop below demands a member. For
            // the same reason a trailing comma fails: after it String finds no opening quote.
            if (Eat('}')) return true;
            do {
                if (!String() || !Eat(':') || !Value()) return false;
            } while (Eat(','));
            return Eat('}');
        }
        if (c == '[') {
            ++at_;
            if (Eat(']')) return true;
            do {
                if (!Value()) return false;
            } while (Eat(','));
            return Eat(']');
        }
        if (Word("true") || Word("false") || Word("null")) return true;
        // Only whole numbers pass: an optional minus, then digits. In "1.5" the scan stops at the
        // point, which the caller then refuses. A lone "-" moves the position but ends on the
        // minus, and with nothing consumed the first test fails before the byte in front is read.
        std::size_t start = at_;
        if (s_[at_] == '-') ++at_;
        while (at_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[at_]))) ++at_;
        return at_ > start && s_[at_ - 1] != '-';
    }
    const std::string& s_;
    // Index of the next unread byte, shared by all the parsing methods.
    std::size_t at_ = 0;
};

// The width and height stored in a PNG file's IHDR chunk.
std::pair<std::uint32_t, std::uint32_t> PngSize(const fs::path& path) {
    Bytes b = ReadBytes(path);
    const Bytes signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // 24 bytes cover the 8-byte signature, the chunk's length and type (4 each), and the width and
    // height (4 each). The length test must come first, since the comparisons after it read
    // without checking. The {0, 0} returned on failure equals no size the tests expect.
    if (b.size() < 24 || !std::equal(signature.begin(), signature.end(), b.begin()) ||
        std::string(b.begin() + 12, b.begin() + 16) != "IHDR")
        return {0, 0};
    // PNG stores numbers with the highest byte first. The bytes are widened before shifting so
    // that a high first byte is not shifted into the sign of an int.
    auto big = [&](std::size_t at) {
        return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
    };
    return {big(16), big(20)};
}

// A Tajima file: a 512-byte header and the given records.
Bytes DstFile(const Bytes& records) {
    Bytes file(512, 0x20);
    const std::string label = "LA:TEST";
    std::copy(label.begin(), label.end(), file.begin());
    file[125] = 0x1A;
    Append(file, records);
    return file;
}

// Each test gets a fresh folder holding newly generated samples and one design that cannot be
// drawn, so files a test adds beside them do not reach the next one.
class CliTest : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so a broken generator shows
        // up here and not as a row of confusing mismatches.
        Outcome made = RunProgram(Generator, Quote((dir_ / "samples").string()));
        ASSERT_EQ(made.Status, 0) << made.Err;
        star_ = (dir_ / "samples" / "star.dst").string();
        flower_ = (dir_ / "samples" / "flower.dst").string();
        // Only a header and the end: no movement at all, which cannot be drawn.
        corrupt_ = (dir_ / "broken.dst").string();
        WriteBytes(corrupt_, DstFile(DstEnd));
    }

    Outcome RunProgram(const std::string& program, const std::string& arguments) {
        // The member hides the free function of the same name; without the qualifier this would
        // call itself.
        return test::RunProgram(program, arguments, dir_.Path());
    }
    Outcome Run(const std::string& arguments) { return RunProgram(Program, arguments); }

    TempDir dir_;
    std::string star_, flower_, corrupt_;
};

// The lines the context menu builds from the engine's figures for the same design.
std::vector<std::string> EngineLines(const std::string& design, bool inMillimetres) {
    auto request = std::make_unique<PreviewRequest>();
    request->DesignPath = design;
    AssignTempPaths(*request);
    // An empty result cannot equal the lines printed for a design, so a failing engine call fails
    // the comparison as well.
    if (!RunPreview(*request)) return {};
    return {fs::path(design).filename().string(),
            SizeText(inMillimetres, request->MaxX - request->MinX, request->MaxY - request->MinY, request->StitchCount),
            ThreadText(request->ThreadChanges, request->Colours)};
}

TEST_F(CliTest, PrintsTheMenuLinesOfEachDesign) {
    Outcome star = Run(Quote(star_));
    EXPECT_EQ(star.Status, 0) << star.Err;
    // Spelled out here so that an error shared by the program and the engine is noticed too; the
    // comparison with EngineLines below would let it through.
    EXPECT_EQ(star.Out, "star.dst\n58.0x55.1 mm, 2652 stitches\n3 thread changes, 3 colors\n");
    Outcome inches = Run("--inches " + Quote(star_));
    // The extents are in tenths of a millimetre: 580 / 254 = 2.28 and 551 / 254 = 2.17 inches.
    EXPECT_EQ(inches.Out, "star.dst\n2.28x2.17 inches, 2652 stitches\n3 thread changes, 3 colors\n");

    // Several designs, each exactly as the engine reports it, separated by an empty line.
    Outcome both = Run(Quote(star_) + " " + Quote(flower_));
    EXPECT_EQ(both.Status, 0);
    std::vector<std::string> expected = EngineLines(star_, true);
    // The empty line stands between designs only; one after the last design would add an entry and
    // fail the comparison.
    expected.push_back("");
    for (const std::string& line : EngineLines(flower_, true)) expected.push_back(line);
    EXPECT_EQ(Lines(both.Out), expected);
}

// 0 means everything went well, 1 that a design could not be displayed, 2 that a path could not be
// read or the options were wrong. When both kinds of failure occur in one run, 2 wins, as the case
// with the corrupt and the missing design shows.
TEST_F(CliTest, ExitStatusTellsWhatHappened) {
    fs::create_directory(dir_ / "folder.dst");
    WriteBytes(dir_ / "notes.txt", {'h', 'i'});
    const std::string failedLines = "File cannot be displayed.\nProbably it is corrupted or not an embroidery file.\n";
    struct Case {
        std::string arguments;
        int status;
        std::string out;      // exact standard output, unless "*"
        std::string errPart;  // must appear on stderr
    } cases[] = {
        {Quote(corrupt_), 1, "broken.dst\n" + failedLines, ""},
        {Quote((dir_ / "notes.txt").string()), 1, "notes.txt\n" + failedLines, ""},
        // A path that cannot be read is named on stderr; the other designs still go on.
        {Quote((dir_ / "missing.dst").string()) + " " + Quote(star_), 2,
         "star.dst\n58.0x55.1 mm, 2652 stitches\n3 thread changes, 3 colors\n",
         "kavrol-preview: " + (dir_ / "missing.dst").string() + ": No such file or directory"},
        // Named like a design, a folder is not walked: it is no design that can be displayed.
        {Quote((dir_ / "folder.dst").string()), 1, "folder.dst\n" + failedLines,
         (dir_ / "folder.dst").string() + ": Is a directory"},
        {Quote(corrupt_) + " " + Quote((dir_ / "missing.dst").string()), 2, "broken.dst\n" + failedLines, "missing.dst"},
        {"", 2, "", "no design file"},
        {"--size 0x5 " + Quote(star_), 2, "", "--size"},
        {"--size -3x4 " + Quote(star_), 2, "", "--size"},
        {"--size 5000x5000 " + Quote(star_), 2, "", "--size"},
        {"--size 200 " + Quote(star_), 2, "", "--size"},
        {"--size 20x10x5 " + Quote(star_), 2, "", "--size"},
        {"--calib 0,60 " + Quote(star_), 2, "", "--calib"},
        {"--calib 60 " + Quote(star_), 2, "", "--calib"},
        {"--frobnicate " + Quote(star_), 2, "", "--frobnicate"},
        {"-o one.png " + Quote(star_) + " " + Quote(flower_), 2, "", "--output-dir"},
        {"--help", 0, "*", ""},
        {"--version", 0, std::string("kavrol-preview ") + KAVROL_VERSION + "\n", ""},
        {"--version " + Quote(star_), 0, std::string("kavrol-preview ") + KAVROL_VERSION + "\n", ""},
        {"--version=1", 2, "", "--version takes no value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        Outcome o = Run(c.arguments);
        EXPECT_EQ(o.Status, c.status) << o.Err;
        if (c.out != "*") {
            EXPECT_EQ(o.Out, c.out);
        }
        EXPECT_NE(o.Err.find(c.errPart), std::string::npos) << o.Err;
        // Success must leave stderr empty, so a stray warning fails the case even though the
        // status is right.
        if (c.status == 0) {
            EXPECT_EQ(o.Err, "");
        }
    }
    // The help text is not pinned word for word; it only has to explain the exit status.
    EXPECT_NE(Run("--help").Out.find("Exit status"), std::string::npos);
}

TEST_F(CliTest, JsonHasOneValidObjectPerDesign) {
    // A label with quotes, a backslash, a control byte and Latin-1 letters.
    Bytes labelled = ReadBytes(star_);
    const std::string label = "\xE9t\xE9 \"q\"\\\x01X";
    // Overwrites ten bytes from offset 3 in place. The file keeps its length and its records, so
    // the stitch count stays at 2652.
    std::copy(label.begin(), label.end(), labelled.begin() + 3);
    const fs::path labelledPath = dir_ / "label.dst";
    WriteBytes(labelledPath, labelled);

    Outcome o = Run("--json " + Quote(labelledPath.string()) + " " + Quote(corrupt_) + " " +
                    Quote((dir_ / "missing.dst").string()));
    EXPECT_EQ(o.Status, 2);
    std::vector<std::string> objects = Lines(o.Out);
    // Each object has to stay on one line, since the output is split by lines. The fatal check
    // protects the indexing below.
    ASSERT_EQ(objects.size(), 3u) << o.Out;
    for (const std::string& object : objects) EXPECT_TRUE(JsonChecker(object).Valid()) << object;

    // Fields are searched as text, so their order in the object is free. The figures have to agree
    // with each other: from -290 to 290 is a width of 580, shown as 58.0 mm.
    for (const char* field :
         {"\"path\":", "\"file_name\":\"label.dst\"", "\"ok\":true", "\"error\":null", "\"format_case\":3",
          "\"machine_family\":\"Tajima\"", "\"design_label\":\"\\u00E9t\\u00E9 \\\"q\\\"\\\\X\"", "\"hoop_code\":255",
          "\"stitch_count\":2652", "\"min_x\":-290", "\"max_x\":290", "\"width\":580", "\"height\":551",
          "\"thread_changes\":3", "\"colours\":3", "\"width_text\":\"58.0 mm\"", "\"height_text\":\"55.1 mm\"",
          "\"lines\":[\"label.dst\",\"58.0x55.1 mm, 2652 stitches\",\"3 thread changes, 3 colors\"]"})
        EXPECT_NE(objects[0].find(field), std::string::npos) << field << "\n" << objects[0];
    for (const char* field : {"\"ok\":false", "\"error\":\"File cannot be displayed.", "\"stitch_count\":null"})
        EXPECT_NE(objects[1].find(field), std::string::npos) << field << "\n" << objects[1];
    // With --json an unreadable path still gets an object of its own; in plain output it appears
    // on stderr only.
    EXPECT_NE(objects[2].find("\"error\":\"No such file or directory\""), std::string::npos) << objects[2];
}

TEST_F(CliTest, JsonReportsTheThreadColoursTheDesignWasDrawnWith) {
    // A thread list beside the design recolours entry 2 and the background; the star is
    // drawn with entries 1 to 3.
    const fs::path design = dir_ / "threads.dst";
    fs::copy_file(star_, design);
    // 255, 200, 0 has to come out as FFC800. Entries 1 and 3 are not listed and keep their
    // colours, 0000FF and FF0000.
    const std::string list = "Needle 2,Gold,255,200,0\r\nBackground,Black,0,0,0\r\n";
    // The list is found by name: it shares the design's name up to the extension.
    WriteBytes(dir_ / "threads.txt", Bytes(list.begin(), list.end()));

    Outcome o = Run("--json " + Quote(design.string()) + " " + Quote(corrupt_));
    std::vector<std::string> objects = Lines(o.Out);
    ASSERT_EQ(objects.size(), 2u) << o.Out;
    for (const std::string& object : objects) EXPECT_TRUE(JsonChecker(object).Valid()) << object;
    // The colour list stays empty although a thread list was applied; the colours drawn are
    // reported under "threads".
    EXPECT_NE(objects[0].find("\"colour_list\":[],\"threads\":[{\"entry\":1,\"rgb\":\"0000FF\"},"
                              "{\"entry\":2,\"rgb\":\"FFC800\"},{\"entry\":3,\"rgb\":\"FF0000\"}],"
                              "\"background\":\"000000\""),
              std::string::npos)
        << objects[0];
    EXPECT_NE(objects[1].find("\"threads\":null,\"background\":null"), std::string::npos) << objects[1];
}

// The frame adds one pixel on each side, so a picture is 2 wider and higher than the size asked
// for: 300x150 gives 302x152. The first case shows the default, 200x100.
TEST_F(CliTest, PicturesAreTheFramedMenuBitmap) {
    struct Case {
        std::string arguments;
        std::uint32_t width, height;
    } cases[] = {
        {"", 202, 102},
        {"--size 300x150", 302, 152},
        {"--size 1x1", 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        for (const std::string& design : {star_, corrupt_}) {
            const fs::path png = dir_ / "picture.png";
            // Without this, the picture of the run before, which has the same size, would hide a
            // run that wrote nothing.
            fs::remove(png);
            Outcome o = Run(c.arguments + " -o " + Quote(png.string()) + " " + Quote(design));
            EXPECT_EQ(o.Status, design == star_ ? 0 : 1) << o.Err;
            // A design that cannot be shown still gets its fallback picture, of the same size.
            EXPECT_EQ(PngSize(png), std::make_pair(c.width, c.height));
        }
    }

    const fs::path folder = dir_ / "pictures";
    // The folder does not exist yet, so the program has to create it. Pictures are named by the
    // whole file name plus .png, extension included.
    Outcome o = Run("--size 120x80 --output-dir " + Quote(folder.string()) + " " + Quote(star_) + " " + Quote(flower_));
    EXPECT_EQ(o.Status, 0) << o.Err;
    EXPECT_EQ(PngSize(folder / "star.dst.png"), std::make_pair(122u, 82u));
    EXPECT_EQ(PngSize(folder / "flower.dst.png"), std::make_pair(122u, 82u));
    // Guards against one design's picture being written under both names.
    EXPECT_NE(ReadBytes(folder / "star.dst.png"), ReadBytes(folder / "flower.dst.png"));

    // A file already there is replaced whole, however much longer it was.
    const fs::path fresh = dir_ / "fresh.png", reused = dir_ / "reused.png";
    // Far longer than the new picture, so writing over it without cutting it would leave a tail of
    // 0xAB. The comparison also needs two runs on one design to give the same bytes.
    WriteBytes(reused, Bytes(300000, 0xAB));
    EXPECT_EQ(Run("-o " + Quote(fresh.string()) + " " + Quote(star_)).Status, 0);
    EXPECT_EQ(Run("-o " + Quote(reused.string()) + " " + Quote(star_)).Status, 0);
    EXPECT_EQ(ReadBytes(reused), ReadBytes(fresh));

    // A picture that cannot be written is an error that names the file; a device takes the
    // picture without being cut.
    struct Target {
        std::string path;
        int status;
        std::string errPart;
    } targets[] = {
        {(dir_ / "no" / "such" / "x.png").string(), 2, "x.png: No such file or directory"},
        {"/dev/full", 2, "/dev/full: No space left on device"},
        {"/dev/null", 0, ""},
    };
    // /dev/full can be opened but refuses the data with "no space left", so that case passes only
    // if errors while writing are noticed, not just errors on opening.
    for (const Target& t : targets) {
        SCOPED_TRACE(t.path);
        Outcome o = Run("-o " + Quote(t.path) + " " + Quote(star_));
        EXPECT_EQ(o.Status, t.status);
        EXPECT_NE(o.Err.find(t.errPart), std::string::npos) << o.Err;
    }
}

TEST_F(CliTest, SettingsFileIsReadLikeTheShellExtensionReadsIt) {
    const fs::path ini = dir_ / "KAVROL.INI";
    // UNITS_MMS=1 stands in a foreign section and must not count; the 0 in [KAVROLForm] selects
    // inches. No height is given, so it stays at the default of 100 and the picture measures
    // 302x102.
    const std::string text = "[Other]\r\nUNITS_MMS=1\r\n[KAVROLForm]\r\nCALIB_WIDTH=0\r\nUNITS_MMS=0\r\n"
                             "CONTEXTMENU_IMAGEWIDTH=300\r\n";
    WriteBytes(ini, Bytes(text.begin(), text.end()));
    const std::string settings = "--settings " + Quote(ini.string()) + " ";
    const fs::path fromFile = dir_ / "file.png", fromOptions = dir_ / "options.png", overridden = dir_ / "over.png";

    Outcome o = Run(settings + "-o " + Quote(fromFile.string()) + " " + Quote(star_));
    EXPECT_EQ(o.Status, 0) << o.Err;
    EXPECT_EQ(Lines(o.Out), EngineLines(star_, false));
    EXPECT_EQ(Lines(o.Out).at(1), "2.28x2.17 inches, 2652 stitches");
    EXPECT_EQ(PngSize(fromFile), std::make_pair(302u, 102u));
    // A calibration of 0 counts as 60: the same picture as the defaults at that size.
    Run("--size 300x100 -o " + Quote(fromOptions.string()) + " " + Quote(star_));
    // Equal bytes show that the 0 from the file had no effect of its own. On the command line the
    // same value is refused: --calib 0,60 ends with status 2.
    EXPECT_EQ(ReadBytes(fromFile), ReadBytes(fromOptions));

    // Options given on the command line win over the file.
    o = Run(settings + "--mm --size 150x90 -o " + Quote(overridden.string()) + " " + Quote(star_));
    EXPECT_EQ(Lines(o.Out).at(1), "58.0x55.1 mm, 2652 stitches");
    EXPECT_EQ(PngSize(overridden), std::make_pair(152u, 92u));

    // A settings file named explicitly must be readable: the run ends with 2 although the design
    // itself is fine.
    o = Run("--settings " + Quote((dir_ / "none.ini").string()) + " " + Quote(star_));
    EXPECT_EQ(o.Status, 2);
    EXPECT_NE(o.Err.find("none.ini"), std::string::npos);
}

// The default number of workers is the processors the process may run on: one under a mask
// of one processor (as `taskset -c N` or a container's cpuset leaves it), whatever the machine has.
TEST(DefaultJobs, FollowTheAffinityMask) {
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    // Compared with the bits set in the mask, not with the machine's processor count, so the test
    // also holds when it is itself run under a narrowed mask.
    EXPECT_EQ(cli::ProcessorsAvailable(), std::size_t(CPU_COUNT(&all)));
    // The search needs no bound: a running thread has at least one processor in its mask.
    int first = 0;
    while (!CPU_ISSET(first, &all)) ++first;
    // Both stay 0 if the mask cannot be changed, and the checks below then fail.
    std::size_t narrowed = 0, twoOf = 0;
    // On a thread of its own: the mask is per thread, and this one's goes away with it.
    std::thread([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        // Process id 0 means the calling thread, so the count has to be taken on this same thread
        // to see the new mask.
        if (::sched_setaffinity(0, sizeof one, &one) == 0) narrowed = cli::ProcessorsAvailable();
        int second = first + 1;
        while (second < CPU_SETSIZE && !CPU_ISSET(second, &all)) ++second;
        // On a mask with one processor the search runs to CPU_SETSIZE and this part is skipped;
        // the last check is left out under the same condition.
        if (second < CPU_SETSIZE) {
            // Adds to the mask that already holds the first processor, which makes two.
            CPU_SET(second, &one);
            if (::sched_setaffinity(0, sizeof one, &one) == 0) twoOf = cli::ProcessorsAvailable();
        }
    }).join();
    // The results are read only after join, when the thread has finished writing them.
    EXPECT_EQ(narrowed, 1u);
    if (CPU_COUNT(&all) >= 2) {
        EXPECT_EQ(twoOf, 2u);
    }
}

} // namespace
} // namespace kavrol::test
