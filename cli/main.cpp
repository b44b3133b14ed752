// kavrol-preview: the context menu's lines and picture of embroidery designs, on the
// command line.
#include "cli/json_report.h"
#include "cli/options.h"
#include "cli/png_writer.h"

#include "preview/fallback_icon.h"
#include "preview/menu_text.h"
#include "preview/pipeline.h"
#include "preview/settings.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace {

using namespace kavrol;
namespace fs = std::filesystem;

enum ExitStatus { AllShown = 0, SomeNotShown = 1, UsageOrReadError = 2 };

void Complain(const std::string& subject, const std::string& reason) {
    std::fprintf(stderr, "kavrol-preview: %s: %s\n", subject.c_str(), reason.c_str());
}

int UsageError(const std::string& message) {
    std::fprintf(stderr, "kavrol-preview: %s\nTry 'kavrol-preview --help'.\n", message.c_str());
    return UsageOrReadError;
}

// True when path names a regular file that can be opened for reading; else the reason.
bool CheckReadable(const Path& path, std::string& reason) {
    std::error_code ec;
    fs::file_status status = fs::status(path, ec);
    if (ec) {
        reason = ec.message();
        return false;
    }
    if (fs::is_directory(status)) {
        reason = std::strerror(EISDIR);
        return false;
    }
    if (!fs::is_regular_file(status)) {
        reason = "not a regular file";
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        reason = std::strerror(errno);
        return false;
    }
    std::fclose(file);
    return true;
}

// The menu's text lines for a finished preview.
std::vector<std::string> MenuLines(const PreviewRequest& request, bool shown, bool inMillimetres,
                                   const std::string& fileName) {
    if (!shown) return {fileName, CannotDisplayText, CorruptHintText};
    if (request.StitchCount < 0) return {fileName};
    return {fileName, SizeText(inMillimetres, request.MaxX - request.MinX, request.MaxY - request.MinY,
                               request.StitchCount),
            ThreadText(request.ThreadChanges, request.Colours)};
}

struct Run {
    const cli::Options& Options;
    DisplaySettings Settings;
    int Status = AllShown;
    bool FirstDesign = true;

    void Raise(int status) {
        if (status > Status) Status = status;
    }

    Path PicturePath(const Path& design) const {
        if (!Options.OutputFile.empty()) return Options.OutputFile;
        if (!Options.OutputDir.empty()) return Path(Options.OutputDir) / (design.filename().string() + ".png");
        return {};
    }

    void Emit(const cli::DesignReport& report) {
        if (Options.Json) {
            std::printf("%s\n", cli::JsonReport(report).c_str());
        } else if (report.Readable) {
            if (!FirstDesign) std::printf("\n");
            FirstDesign = false;
            for (const std::string& line : report.Lines) std::printf("%s\n", line.c_str());
        }
        std::fflush(stdout);
    }

    void Preview(const std::string& designText) {
        const Path design(designText);
        cli::DesignReport report;
        report.Path = designText;
        report.FileName = design.filename().string();
        report.InMillimetres = Settings.UnitsMm;

        std::string reason;
        if (!CheckReadable(design, reason)) {
            Complain(designText, reason);
            Raise(UsageOrReadError);
            report.Readable = false;
            report.Error = reason;
            Emit(report);
            return;
        }

        auto request = std::make_unique<PreviewRequest>();
        request->DesignPath = design;
        request->ImageWidth = Settings.ImageWidth;
        request->ImageHeight = Settings.ImageHeight;
        request->PixelsPerMmX = Settings.PixelsPerMmX();
        request->PixelsPerMmY = Settings.PixelsPerMmY();
        request->BackgroundColour = White;
        request->DefaultBackground = White;
        AssignTempPaths(*request);
        const bool shown = RunPreview(*request);
        report.Request = request.get();
        report.Ok = shown;
        if (!shown) report.Error = std::string(CannotDisplayText) + " " + CorruptHintText;
        report.Lines = MenuLines(*request, shown, Settings.UnitsMm, report.FileName);
        if (!shown) Raise(SomeNotShown);

        const Path picturePath = PicturePath(design);
        if (!picturePath.empty()) {
            Bitmap24 fallback;
            const Bitmap24* picture = &request->Picture;
            if (!shown) {
                try {
                    DrawFallbackPicture(design, Settings.ImageWidth, Settings.ImageHeight, true, fallback);
                } catch (...) {
                    fallback = Bitmap24{};
                }
                picture = &fallback;
            }
            std::string writeError;
            if (cli::WritePng(picturePath, *picture, writeError)) {
                report.PngPath = picturePath.string();
            } else {
                Complain(picturePath.string(), writeError);
                Raise(UsageOrReadError);
            }
        }
        Emit(report);
    }
};

} // namespace

int main(int argc, char** argv) {
    cli::Options options;
    std::string error;
    if (!cli::ParseOptions(argc, argv, options, error)) return UsageError(error);
    if (options.Help) {
        std::fputs(cli::HelpText, stdout);
        return AllShown;
    }

    DisplaySettings fromFile;
    if (!options.SettingsFile.empty()) {
        std::string reason;
        if (!CheckReadable(options.SettingsFile, reason)) {
            Complain(options.SettingsFile, reason);
            return UsageOrReadError;
        }
        fromFile = ReadDisplaySettings(options.SettingsFile);
    }
    Run run{options, cli::EffectiveSettings(options, fromFile)};
    const DisplaySettings& s = run.Settings;
    if (s.ImageWidth < 1 || s.ImageHeight < 1 || s.ImageWidth > MaxImageSide || s.ImageHeight > MaxImageSide)
        return UsageError("picture size " + std::to_string(s.ImageWidth) + "x" + std::to_string(s.ImageHeight) +
                          " from " + options.SettingsFile + ": each side must be 1 to " +
                          std::to_string(MaxImageSide));

    if (!options.OutputDir.empty()) {
        std::error_code ec;
        fs::create_directories(options.OutputDir, ec);
        if (!fs::is_directory(options.OutputDir)) {
            Complain(options.OutputDir, ec ? ec.message() : "not a folder");
            return UsageOrReadError;
        }
        // Two designs of the same file name would write the same picture file.
        std::set<std::string> names;
        for (const std::string& design : options.Designs)
            if (!names.insert(Path(design).filename().string()).second)
                return UsageError("--output-dir: two designs named " + Path(design).filename().string());
    }

    for (const std::string& design : options.Designs) run.Preview(design);
    return run.Status;
}
