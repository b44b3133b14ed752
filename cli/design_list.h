// The designs a command line names: files as given, and the designs found in folders.
#pragma once

#include "core/file_system.h"

#include <string>
#include <vector>

namespace kavrol::cli {

struct DesignEntry {
    std::string Text;   // the path as shown in messages and reports
    Path OutputName;    // where its picture goes beneath --output-dir
    bool FromFolder = false;
};

struct DesignList {
    std::vector<DesignEntry> Designs;
    std::size_t Skipped = 0;               // files in the folders that are no drawable design
    std::vector<std::string> FolderErrors; // "folder: reason" for folders that could not be read
    bool AnyFolder = false;
};

// Arguments that name folders stand for the drawable designs in them (all levels with
// recursive), in name order, each keeping its path below the folder as its output name;
// every other argument is a design as given. Folders are only followed when oneDesign is
// false (with -o, a folder is a design that cannot be displayed), and never when their
// name is that of a design.
DesignList ListDesigns(const std::vector<std::string>& arguments, bool recursive, bool oneDesign);

} // namespace kavrol::cli
