/*
 * Turns the command line into an Options value and lays the explicit options over display settings
 * read elsewhere. Parsing is a single pass from left to right that sorts arguments into designs
 * and options; checks on how options combine wait until the pass is over, so the order in which
 * they were given does not matter there. Numbers go through one strict digit parser, and each
 * caller adds its own lower bound. Errors are returned as text together with false, and nothing is
 * printed here. An optional left empty means the option was not given, which both the combination
 * checks and the final merge rely on.
 */
#include "cli/options.h"

#include "engine/pipeline.h"
#include "preview/thumbnail.h"

#include <cstring>

namespace kavrol::cli {

namespace {

constexpr std::int32_t MaxCalibration = 1000000;
constexpr std::int32_t MaxJobs = 256;

// A plain decimal number without sign or blanks, at most `limit`.
bool ParseCount(const std::string& text, std::int64_t limit, std::int32_t& value) {
    // Ten digits come to at most 9,999,999,999, which fits in 64 bits, so the loop below cannot
    // overflow. Leading zeros count towards the ten: "0000000016" passes as 16, one more zero is
    // refused.
    if (text.empty() || text.size() > 10) return false;
    std::int64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    // Compared while still 64 bits wide; the cast below is exact only as long as limit itself fits
    // in 32 bits. On failure value keeps what it held before.
    if (v > limit) return false;
    value = std::int32_t(v);
    return true;
}

// Splits at the first character found in separators, so each character there is an alternative and
// not part of a longer separator. Both numbers must be from 1 to limit, and first and second are
// written only once both have passed.
bool ParsePair(const std::string& text, const char* separators, std::int64_t limit, std::int32_t& first,
               std::int32_t& second) {
    std::size_t at = text.find_first_of(separators);
    if (at == std::string::npos) return false;
    std::int32_t a = 0, b = 0;
    // A separator at the very end makes the second substr empty, which ParseCount refuses. A
    // further separator ends up in the second half and fails as a non-digit: "200x100x50" splits
    // into "200" and "100x50".
    if (!ParseCount(text.substr(0, at), limit, a) || !ParseCount(text.substr(at + 1), limit, b)) return false;
    // ParseCount lets 0 through, so the lower bound is applied here.
    if (a < 1 || b < 1) return false;
    first = a;
    second = b;
    return true;
}

} // namespace

bool ParseImageSize(const std::string& text, std::int32_t& width, std::int32_t& height) {
    return ParsePair(text, "xX", MaxImageSide, width, height);
}

bool ParseCalibration(const std::string& text, std::int32_t& width, std::int32_t& height) {
    return ParsePair(text, ",", MaxCalibration, width, height);
}

// Designs accumulate, while an option given again overwrites its earlier value. On failure options
// may already be partly filled in, so a caller should use it only after true.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // An empty argument and a lone "-" count as designs, as does everything after "--", which
        // is how a file whose name starts with a dash can be given.
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            options.Designs.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // "--name=value" and "--name value" are the same.
        std::string name = arg, value;
        bool inlineValue = false;
        // Only the first '=' splits, so "--output=a=b.png" names the file "a=b.png". Short options
        // have no such form: "-o=x" stays whole and is unknown, and "-j=4" yields the value "=4",
        // which ParseCount refuses.
        if (std::size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            inlineValue = true;
        } else if (arg.size() > 2 && arg.rfind("-j", 0) == 0) {
            // "-j4", as make takes it.
            name = "-j";
            value = arg.substr(2);
            inlineValue = true;
        }
        // Moves the loop's own index past the value, so that it is not read again as a design;
        // call it once per option. The next argument is taken whatever it looks like: "-o --json"
        // writes to a file named "--json".
        auto takeValue = [&]() -> bool {
            if (inlineValue) return true;
            if (i + 1 >= argc) {
                error = "option " + name + " needs a value";
                return false;
            }
            value = argv[++i];
            return true;
        };
        // Refuses forms such as "--json=1", whose value would otherwise be dropped silently.
        auto noValue = [&]() -> bool {
            if (inlineValue) error = "option " + name + " takes no value";
            return !inlineValue;
        };

        if (name == "-h" || name == "--help") {
            if (!noValue()) return false;
            options.Help = true;
        } else if (name == "--version") {
            if (!noValue()) return false;
            options.Version = true;
        } else if (name == "--json") {
            if (!noValue()) return false;
            options.Json = true;
        } else if (name == "--inches" || name == "--mm") {
            if (!noValue()) return false;
            // Of --inches and --mm the last one given wins; with neither, the optional stays empty
            // and the settings decide.
            options.UnitsMm = name == "--mm";
        } else if (name == "-o" || name == "--output") {
            if (!takeValue()) return false;
            // An empty OutputFile means that -o was not given, so "--output=" has to be refused
            // here or it would simply be ignored.
            if (value.empty()) {
                error = "option " + name + " needs a file name";
                return false;
            }
            options.OutputFile = value;
        } else if (name == "--output-dir") {
            if (!takeValue()) return false;
            if (value.empty()) {
                error = "option --output-dir needs a folder";
                return false;
            }
            options.OutputDir = value;
        } else if (name == "--thumbnail") {
            if (!takeValue()) return false;
            std::int32_t size = 0;
            // ParseCount checks the upper limit only. The second test is reached only when it
            // succeeded, so size then holds the parsed number.
            if (!ParseCount(value, MaxThumbnailSize, size) || size < MinThumbnailSize) {
                error = "bad --thumbnail '" + value + "': expected a size from " + std::to_string(MinThumbnailSize) +
                        " to " + std::to_string(MaxThumbnailSize);
                return false;
            }
            options.ThumbnailSize = size;
        } else if (name == "-r" || name == "--recursive") {
            if (!noValue()) return false;
            options.Recursive = true;
        } else if (name == "-j" || name == "--jobs") {
            if (!takeValue()) return false;
            std::int32_t jobs = 0;
            if (!ParseCount(value, MaxJobs, jobs) || jobs < 1) {
                error = "bad " + name + " '" + value + "': expected 1 to " + std::to_string(MaxJobs);
                return false;
            }
            options.Jobs = jobs;
        } else if (name == "--settings") {
            if (!takeValue()) return false;
            options.SettingsFile = value;
        } else if (name == "--size") {
            if (!takeValue()) return false;
            std::int32_t w = 0, h = 0;
            if (!ParseImageSize(value, w, h)) {
                error = "bad --size '" + value + "': expected WxH, each from 1 to " + std::to_string(MaxImageSide);
                return false;
            }
            options.ImageWidth = w;
            options.ImageHeight = h;
        } else if (name == "--calib") {
            if (!takeValue()) return false;
            std::int32_t w = 0, h = 0;
            if (!ParseCalibration(value, w, h)) {
                error = "bad --calib '" + value + "': expected W,H in millimetres, each from 1 to " +
                        std::to_string(MaxCalibration);
                return false;
            }
            options.CalibWidth = w;
            options.CalibHeight = h;
        } else {
            error = "unknown option " + name;
            return false;
        }
    }
    // Tested before the checks below so that --help and --version work without a design. The loop
    // has still seen every argument, so an unknown option beside --help is an error.
    if (options.Help || options.Version) return true;
    if (options.Designs.empty()) {
        error = "no design file given";
        return false;
    }
    if (!options.OutputFile.empty() && !options.OutputDir.empty()) {
        error = "use either -o or --output-dir, not both";
        return false;
    }
    // Counts arguments, not the designs found later: a single folder passes this check.
    if (!options.OutputFile.empty() && options.Designs.size() > 1) {
        error = "-o writes the picture of one design; use --output-dir for several";
        return false;
    }
    // Testing the widths is enough, because --size and --calib each set width and height together.
    // --inches and --mm are accepted beside --thumbnail.
    if (options.ThumbnailSize && (options.ImageWidth || options.CalibWidth || !options.SettingsFile.empty())) {
        error = "--thumbnail takes its size alone; --size, --calib and --settings are for the menu picture";
        return false;
    }
    return true;
}

// Each field is replaced on its own. With 300x150 in fromFile and only --calib 50,55 given, the
// picture stays 300x150 and just the calibration changes.
DisplaySettings EffectiveSettings(const Options& options, const DisplaySettings& fromFile) {
    DisplaySettings settings = fromFile;
    if (options.ImageWidth) settings.ImageWidth = *options.ImageWidth;
    if (options.ImageHeight) settings.ImageHeight = *options.ImageHeight;
    if (options.CalibWidth) settings.CalibWidth = *options.CalibWidth;
    if (options.CalibHeight) settings.CalibHeight = *options.CalibHeight;
    // Tests whether the option was given, not its value: --inches stores false and must still
    // override a true from the file.
    if (options.UnitsMm) settings.UnitsMm = *options.UnitsMm;
    return settings;
}

// The header's extern declaration gives this constant external linkage; a const at namespace scope
// would otherwise be private to its source file. Limits such as 4096 and 2560 are plain text here,
// not built from the constants used in parsing, so a changed limit has to be changed here too. A
// closing parenthesis directly followed by a double quote would end the raw string early.
const char* const HelpText =
    R"(Usage: kavrol-preview [options] DESIGN-OR-FOLDER...
       kavrol-preview --thumbnail SIZE -o OUT.png DESIGN

Prints, for each embroidery design, the lines the Explorer context menu shows for it:
  the file name (without its folder)
  WIDTHxHEIGHT mm, N stitches           (or inches with --inches)
  T thread changes, C colors
A design that cannot be displayed shows its file name and the two lines
  File cannot be displayed.
  Probably it is corrupted or not an embroidery file.
An outline file (.kof), which carries no stitch count, shows its file name only.
Several designs are separated by an empty line.

A folder stands for the designs in it (with -r, also those in folders beneath it),
unless it is named like a design;
files of other kinds there are skipped. The designs are previewed on all cores, the
output is the same as one after the other. When a folder is given, a progress bar
shows on stderr (when it is a terminal) and a summary follows at the end.

Options:
  -o, --output FILE.png  write the framed picture of the one design: (W+2) x (H+2)
                         pixels, exactly the bitmap the context menu shows
  --output-dir DIR       write DIR/<design file name>.png for every design
                         (DIR is created when missing); the designs of a folder
                         keep their place beneath it: DIR/sub/design.dst.png
  --thumbnail SIZE       write thumbnails instead of the menu picture: the design
                         alone, fitted into SIZE x SIZE pixels (16 to 2560), drawn
                         at that size on a transparent background (RGBA PNG); no
                         picture is written for a design that cannot be displayed;
                         with -o nothing is printed (only --json prints)
  -r, --recursive        take in the folders beneath a folder given too
  -j, --jobs N           draw N designs at once (default: the number of processors
                         this process may run on, as taskset or a container limits it)
  --size WxH             inner picture size in pixels (default 200x100, each side
                         1 to 4096)
  --calib W,H            screen calibration: millimetres covered by 200 screen pixels
                         horizontally and vertically (default 60,60)
  --inches, --mm         sizes in inches or in millimetres (default millimetres)
  --settings FILE        read the display settings from the main application's
                         settings file (KAVROL.INI, section [KAVROLForm], keys
                         CALIB_WIDTH, CALIB_HEIGHT, CONTEXTMENU_IMAGEWIDTH,
                         CONTEXTMENU_IMAGEHEIGHT, UNITS_MMS) by the same rules as the
                         shell extension; --size, --calib, --inches and --mm given on
                         the command line win over the file
  --json                 print one JSON object per design and line instead: path,
                         file_name, ok, error, format_case, machine_family,
                         design_label, hoop_code, stitch_count, min_x, max_x, min_y,
                         max_y, width, height (0.1 mm), thread_changes, colours,
                         width_text, height_text, colour_list (the colour
                         numbers the design gives its sections), threads (the
                         palette entries drawn with: entry and rgb "RRGGBB"),
                         background ("RRGGBB"), lines, png
  -h, --help             show this text
  --version              print the program's version

When a design cannot be displayed, -o and --output-dir still write the fallback
picture: the format's icon centred on a white framed field. Files whose extension
has no icon of its own get a plain generic page icon; on Windows the context menu
shows the shell's own icon for such files, which has no equivalent here.

Exit status:
  0  every design was previewed
  1  at least one design could not be displayed
  2  usage error, or a design that cannot be read (missing, no permission;
     reported on stderr, the other designs are still previewed), or a picture
     that cannot be written
A FIFO, a device, or a folder named like a design (or given with -o) is never
opened: it cannot be displayed (status 1, the reason on stderr).
)";

} // namespace kavrol::cli
