/*
 * Draws a one-line progress display on stderr, redrawn in place. Advance counts a finished item
 * and decides whether a redraw is due; Show measures the elapsed time, has ProgressLine compose
 * the text for the current terminal width and prints it. Clear wipes the line, and the shown_ flag
 * it shares with Advance and Show tells whether one is on screen.
 */
#include "cli/progress.h"

#include <cmath>
#include <cstdio>

#include <sys/ioctl.h>
#include <unistd.h>

namespace kavrol::cli {

namespace {

// Rounds to whole seconds first, so 3725.4 gives 1:02:05 and 59.6 gives 1:00.
std::string Duration(double seconds) {
    const long total = std::lround(seconds);
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}

std::size_t TerminalColumns() {
    winsize size{};
    // A terminal may report a width of 0 when it doesn't know its size; 80 stands in then too.
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

} // namespace

std::string ProgressLine(std::size_t done, std::size_t total, double elapsedSeconds, std::size_t columns) {
    // A rate of 0 also suppresses the time left below, which would otherwise divide by it.
    const double rate = elapsedSeconds > 0 ? double(done) / elapsedSeconds : 0;
    std::string figures = " " + std::to_string(done) + "/" + std::to_string(total);
    char text[64];
    std::snprintf(text, sizeof text, "  %.1f/s", rate);
    figures += text;
    if (done < total && rate > 0) figures += "  " + Duration(double(total - done) / rate) + " left";
    else if (done == total) figures += "  " + Duration(elapsedSeconds);
    // "[" bar "]" figures, within the line (one column kept free for the cursor).
    const std::size_t room = columns > figures.size() + 3 ? columns - figures.size() - 3 : 0;
    const std::size_t width = room > 40 ? 40 : room;
    std::string line;
    if (width >= 5) {
        // With width 40, 50 of 200 fills 10 cells; a total of 0 counts as full and avoids dividing
        // by zero. Relies on done not exceeding total, since width - filled is unsigned.
        const std::size_t filled = total > 0 ? width * done / total : width;
        line = "[" + std::string(filled, '#') + std::string(width - filled, ' ') + "]";
    }
    return line + figures;
}

// start_ is declared before lastDrawn_, so it is already set when copied.
ProgressBar::ProgressBar(std::size_t total, bool enabled)
    : total_(total), enabled_(enabled && ::isatty(STDERR_FILENO) == 1), start_(std::chrono::steady_clock::now()),
      lastDrawn_(start_) {}

void ProgressBar::Advance() {
    ++done_;
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    // The first line, the last one and the first after Clear skip the 100 ms wait, so the final
    // count is always drawn.
    if (done_ < total_ && shown_ && now - lastDrawn_ < std::chrono::milliseconds(100)) return;
    Show();
}

void ProgressBar::Clear() {
    if (!enabled_ || !shown_) return;
    // Back to the first column, then erase to the end of the line.
    std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
    shown_ = false;
}

void ProgressBar::Show() {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    lastDrawn_ = now;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    std::fprintf(stderr, "\r\x1b[K%s", ProgressLine(done_, total_, elapsed, TerminalColumns()).c_str());
    std::fflush(stderr);
    shown_ = true;
}

} // namespace kavrol::cli
