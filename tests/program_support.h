// Running the project's programs from a test: shell quoting, and the exit status with what
// they printed on stdout and stderr.
#pragma once

#include "test_support.h"

#include <cstdlib>
#include <string>

#include <sys/wait.h>

namespace kavrol::test {

inline const std::string PreviewProgram = KAVROL_BINARY_DIR "/bin/kavrol-preview";

inline std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

struct Outcome {
    int Status = -1;
    std::string Out, Err;
};

inline std::string ReadText(const fs::path& path) {
    Bytes bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// Runs program with the (quoted) arguments through the shell; stdout and stderr are caught
// in files of scratch.
inline Outcome RunProgram(const std::string& program, const std::string& arguments, const fs::path& scratch) {
    const fs::path out = scratch / "stdout.txt", err = scratch / "stderr.txt";
    std::string command = Quote(program) + " " + arguments + " >" + Quote(out.string()) + " 2>" + Quote(err.string());
    int raw = std::system(command.c_str());
    Outcome outcome;
    outcome.Status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    outcome.Out = ReadText(out);
    outcome.Err = ReadText(err);
    return outcome;
}

} // namespace kavrol::test
