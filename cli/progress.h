// The progress line of a long run on a terminal: designs done of all, rate, time left.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace kavrol::cli {

// The text of the line for done of total designs after elapsed seconds, fitted into
// columns characters (the bar takes what the figures leave).
std::string ProgressLine(std::size_t done, std::size_t total, double elapsedSeconds, std::size_t columns);

// Draws the line on stderr, at most a few times a second, when stderr is a terminal.
class ProgressBar {
public:
    ProgressBar(std::size_t total, bool enabled);
    // After one more design.
    void Advance();
    // Removes the line so that other output starts on a clean line; Show puts it back.
    void Clear();
    void Show();

private:
    std::size_t total_, done_ = 0;
    bool enabled_, shown_ = false;
    std::chrono::steady_clock::time_point start_, lastDrawn_;
};

} // namespace kavrol::cli
