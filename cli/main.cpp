// kavrol-preview: the context menu's lines and picture of embroidery designs, on the
// command line.
#include "cli/design_list.h"
#include "cli/json_report.h"
#include "cli/options.h"
#include "cli/png_writer.h"
#include "cli/processors.h"
#include "cli/progress.h"
#include "cli/short_run_heap.h"

#include "engine/pipeline.h"
#include "preview/fallback_icon.h"
#include "preview/menu_text.h"
#include "preview/settings.h"
#include "preview/thumbnail.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

enum class Access {
    Readable,
    NotRegular, // a folder, FIFO, device or socket: never opened, it cannot be displayed
    Unreadable  // missing or not permitted
};

// Whether path names a regular file that can be opened for reading; else the reason. The
// file is opened without blocking (a FIFO would wait for a writer) and its kind is checked
// on the open file too.
Access CheckReadable(const Path& path, std::string& reason) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        reason = std::strerror(errno);
        return Access::Unreadable;
    }
    auto notRegular = [&](const struct stat& st) {
        reason = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file";
        return Access::NotRegular;
    };
    if (!S_ISREG(info.st_mode)) return notRegular(info);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        reason = std::strerror(errno);
        return Access::Unreadable;
    }
    const bool fstatFailed = ::fstat(fd, &info) != 0;
    ::close(fd);
    if (!fstatFailed && !S_ISREG(info.st_mode)) return notRegular(info);
    return Access::Readable;
}

// The menu's text lines for a finished preview.
std::vector<std::string> MenuLines(const PreviewRequest* request, bool shown, bool inMillimetres,
                                   const std::string& fileName) {
    if (!shown || request == nullptr) return {fileName, CannotDisplayText, CorruptHintText};
    if (request->StitchCount < 0) return {fileName};
    return {fileName, SizeText(inMillimetres, request->MaxX - request->MinX, request->MaxY - request->MinY,
                               request->StitchCount),
            ThreadText(request->ThreadChanges, request->Colours)};
}

// What previewing one design came to, kept until it is its turn to be printed.
struct Outcome {
    cli::DesignReport Report;
    std::unique_ptr<PreviewRequest> Request;
    std::vector<std::string> Complaints; // "subject: reason" lines for stderr
    int Status = AllShown;
    bool FromFolder = false;
};

struct Run {
    const cli::Options& Options;
    DisplaySettings Settings;

    Path PicturePath(const cli::DesignEntry& design) const {
        if (!Options.OutputFile.empty()) return Options.OutputFile;
        if (!Options.OutputDir.empty()) return Path(Options.OutputDir) / (design.OutputName.string() + ".png");
        return {};
    }

    // Previews one design and writes its picture. Called from several threads at once: it
    // reads the options and settings only; canvases is the calling thread's own.
    Outcome Preview(const cli::DesignEntry& entry, CanvasMemory& canvases) const {
        Outcome outcome;
        outcome.FromFolder = entry.FromFolder;
        const Path design(entry.Text);
        cli::DesignReport& report = outcome.Report;
        report.Path = entry.Text;
        report.FileName = design.filename().string();
        report.InMillimetres = Settings.UnitsMm;

        std::string reason;
        const Access access = CheckReadable(design, reason);
        if (access == Access::Unreadable) {
            outcome.Complaints.push_back(entry.Text + ": " + reason);
            outcome.Status = UsageOrReadError;
            report.Readable = false;
            report.Error = reason;
            return outcome;
        }

        bool shown = false;
        std::optional<ThumbnailPicture> thumbnail;
        if (access == Access::NotRegular) {
            outcome.Complaints.push_back(entry.Text + ": " + reason);
            report.Error = reason;
        } else {
            outcome.Request = std::make_unique<PreviewRequest>();
            PreviewRequest& request = *outcome.Request;
            request.DesignPath = design;
            request.ImageWidth = Settings.ImageWidth;
            request.ImageHeight = Settings.ImageHeight;
            request.PixelsPerMmX = Settings.PixelsPerMmX();
            request.PixelsPerMmY = Settings.PixelsPerMmY();
            request.BackgroundColour = White;
            request.DefaultBackground = White;
            request.Canvases = &canvases;
            AssignTempPaths(request);
            if (Options.ThumbnailSize) {
                thumbnail.emplace();
                shown = RunThumbnail(request, *Options.ThumbnailSize, *thumbnail);
            } else {
                shown = RunPreview(request);
            }
            report.Request = outcome.Request.get();
            if (!shown) report.Error = std::string(CannotDisplayText) + " " + CorruptHintText;
        }
        report.Ok = shown;
        report.Lines = MenuLines(outcome.Request.get(), shown, Settings.UnitsMm, report.FileName);
        if (!shown) outcome.Status = SomeNotShown;

        const Path picturePath = PicturePath(entry);
        // A thumbnail is written only for a design that was drawn: a file manager keeps
        // its own icon for the rest.
        if (!picturePath.empty() && (shown || !Options.ThumbnailSize)) WritePicture(entry, picturePath, outcome, thumbnail);
        // The menu picture is no longer needed once written.
        if (outcome.Request) outcome.Request->Picture = Bitmap24{};
        return outcome;
    }

    void WritePicture(const cli::DesignEntry& entry, const Path& picturePath, Outcome& outcome,
                      const std::optional<ThumbnailPicture>& thumbnail) const {
        std::string writeError;
        if (entry.FromFolder && !Options.OutputDir.empty()) {
            // Designs from a folder keep their place below it.
            std::error_code ec;
            fs::create_directories(picturePath.parent_path(), ec);
        }
        bool written = false;
        if (thumbnail) {
            written = cli::WritePng(picturePath, *thumbnail, writeError);
        } else if (outcome.Report.Ok) {
            written = cli::WritePng(picturePath, outcome.Request->Picture, writeError);
        } else {
            Bitmap24 fallback;
            try {
                DrawFallbackPicture(Path(entry.Text), Settings.ImageWidth, Settings.ImageHeight, true, fallback);
            } catch (...) {
                fallback = Bitmap24{};
            }
            written = cli::WritePng(picturePath, fallback, writeError);
        }
        if (written) {
            outcome.Report.PngPath = picturePath.string();
        } else {
            outcome.Complaints.push_back(picturePath.string() + ": " + writeError);
            outcome.Status = std::max<int>(outcome.Status, UsageOrReadError);
        }
    }
};

// Prints the outcomes in the order of the designs, whatever order they finish in.
class Printer {
public:
    explicit Printer(const cli::Options& options) : options_(options) {}

    void Print(Outcome& outcome) {
        for (const std::string& line : outcome.Complaints) std::fprintf(stderr, "kavrol-preview: %s\n", line.c_str());
        const cli::DesignReport& report = outcome.Report;
        if (options_.Json) {
            std::printf("%s\n", cli::JsonReport(report).c_str());
        } else if (report.Readable && !quiet_) {
            if (!first_) std::printf("\n");
            first_ = false;
            for (const std::string& line : report.Lines) std::printf("%s\n", line.c_str());
        }
        std::fflush(stdout);
        status_ = std::max(status_, outcome.Status);
        if (report.Ok) {
            ++drawn_;
        } else {
            const std::string why = !report.Error.empty() ? report.Error : "cannot be displayed";
            failed_.push_back(report.Path + ": " + why);
        }
    }

    // Whether printing the outcome puts anything on a terminal (where the progress line is).
    bool WritesToTerminal(const Outcome& outcome) const {
        return !outcome.Complaints.empty() || stdoutIsTerminal_;
    }

    void Raise(int status) { status_ = std::max(status_, status); }
    int Status() const { return status_; }

    void Summary(const cli::DesignList& list) const {
        std::fprintf(stderr, "kavrol-preview: %zu design%s drawn, %zu failed, %zu other file%s skipped\n", drawn_,
                     drawn_ == 1 ? "" : "s", failed_.size(), list.Skipped, list.Skipped == 1 ? "" : "s");
        for (const std::string& line : failed_) std::fprintf(stderr, "  failed: %s\n", line.c_str());
    }

private:
    const cli::Options& options_;
    const bool stdoutIsTerminal_ = ::isatty(STDOUT_FILENO) == 1;
    // A file manager runs `--thumbnail SIZE -o FILE` and logs whatever it prints: the picture
    // and the exit status are the whole answer there.
    const bool quiet_ = options_.ThumbnailSize && !options_.OutputFile.empty();
    bool first_ = true;
    int status_ = AllShown;
    std::size_t drawn_ = 0;
    std::vector<std::string> failed_;
};

// Previews one design; anything raised (a failed allocation) becomes a failed outcome.
Outcome PreviewCaught(const Run& run, const cli::DesignEntry& entry, CanvasMemory& canvases) {
    try {
        return run.Preview(entry, canvases);
    } catch (const std::exception& e) {
        Outcome outcome;
        outcome.Report.Path = entry.Text;
        outcome.Report.Readable = false;
        outcome.Report.Error = e.what();
        outcome.Complaints.push_back(entry.Text + ": " + e.what());
        outcome.Status = UsageOrReadError;
        return outcome;
    }
}

// Previews every design on jobs threads; the engine keeps no state between previews, so
// each thread takes the next design not yet taken (drawing on canvas memory of its own). The outcomes are printed in the order
// of the designs, so the output is the same whatever the number of threads.
void PreviewAll(const Run& run, const cli::DesignList& list, std::size_t jobs, Printer& printer) {
    const std::size_t total = list.Designs.size();
    cli::ProgressBar bar(total, list.AnyFolder);
    if (jobs <= 1 || total <= 1) {
        CanvasMemory canvases;
        for (const cli::DesignEntry& entry : list.Designs) {
            Outcome outcome = PreviewCaught(run, entry, canvases);
            if (printer.WritesToTerminal(outcome)) bar.Clear();
            printer.Print(outcome);
            bar.Advance();
        }
        bar.Clear();
        return;
    }

    std::vector<std::optional<Outcome>> outcomes(total);
    std::mutex lock;
    std::condition_variable finished;
    std::size_t finishedCount = 0;
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        CanvasMemory canvases;
        for (std::size_t i; (i = next.fetch_add(1)) < total;) {
            Outcome outcome = PreviewCaught(run, list.Designs[i], canvases);
            std::lock_guard guard(lock);
            outcomes[i] = std::move(outcome);
            ++finishedCount;
            finished.notify_one();
        }
    };
    std::vector<std::jthread> threads;
    for (std::size_t t = 0; t < jobs && t < total; ++t) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            break; // fewer threads: the others take on more
        }
    }
    if (threads.empty()) work(); // no thread could be started: all of them here

    std::size_t printed = 0, counted = 0;
    std::unique_lock guard(lock);
    while (printed < total) {
        finished.wait(guard, [&] { return finishedCount > counted; });
        const std::size_t nowFinished = finishedCount;
        std::vector<Outcome> ready;
        for (; printed < total && outcomes[printed]; ++printed) {
            ready.push_back(std::move(*outcomes[printed]));
            outcomes[printed].reset();
        }
        guard.unlock();
        for (Outcome& outcome : ready) {
            if (printer.WritesToTerminal(outcome)) bar.Clear();
            printer.Print(outcome);
        }
        for (; counted < nowFinished; ++counted) bar.Advance();
        guard.lock();
    }
    guard.unlock();
    bar.Clear();
}

} // namespace

int main(int argc, char** argv) {
    cli::Options options;
    std::string error;
    if (!cli::ParseOptions(argc, argv, options, error)) return UsageError(error);
    if (options.Help) {
        std::fputs(cli::HelpText, stdout);
        return AllShown;
    }
    if (options.Version) {
        std::printf("kavrol-preview %s\n", KAVROL_VERSION);
        return AllShown;
    }

    DisplaySettings fromFile;
    if (!options.SettingsFile.empty()) {
        std::string reason;
        if (CheckReadable(options.SettingsFile, reason) != Access::Readable) {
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

    const cli::DesignList list = cli::ListDesigns(options.Designs, options.Recursive, !options.OutputFile.empty());
    if (!options.OutputDir.empty()) {
        std::error_code ec;
        fs::create_directories(options.OutputDir, ec);
        if (!fs::is_directory(options.OutputDir)) {
            Complain(options.OutputDir, ec ? ec.message() : "not a folder");
            return UsageOrReadError;
        }
        // Two designs of the same name would write the same picture file.
        std::set<std::string> names;
        for (const cli::DesignEntry& design : list.Designs)
            if (!names.insert(design.OutputName.string()).second)
                return UsageError("--output-dir: two designs named " + design.OutputName.string());
    }

    Printer printer(options);
    for (const std::string& folderError : list.FolderErrors) {
        std::fprintf(stderr, "kavrol-preview: %s\n", folderError.c_str());
        printer.Raise(UsageOrReadError);
    }
    const std::size_t jobs = options.Jobs ? std::size_t(*options.Jobs) : cli::ProcessorsAvailable();
    const cli::HeapReservation heap = cli::ReadyHeapForShortRun();
    PreviewAll(run, list, jobs, printer);
    if (list.AnyFolder) printer.Summary(list);
    return printer.Status();
}
