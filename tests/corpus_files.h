// Helpers of the tests that run the shared corpus of real designs and of the tests that
// preview whole files.
#pragma once

#include "corpus_support.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

namespace kavrol::test {

// Cuts a suffix off the end of a name, if the name ends with it.
inline void DropSuffix(std::string& name, const std::string& suffix) {
    if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        name.resize(name.size() - suffix.size());
}

// What the name of a corpus design shares with its twins in other formats at the least:
// the name without the extension, the "~commit" of an older revision and the ".DST" of a
// doubled extension.
inline std::string TwinStem(const fs::path& file) {
    std::string name = file.stem().string();
    name = name.substr(0, name.find('~'));
    DropSuffix(name, ".DST");
    return name;
}

} // namespace kavrol::test
