#include "cli/design_list.h"

#include "engine/pipeline.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace kavrol::cli {

namespace {

namespace fs = std::filesystem;

// Every file below folder (one level, or all with recursive) in name order. Links to
// folders are not followed, so a loop of links cannot make the walk endless.
void WalkFolder(const std::string& folderText, bool recursive, DesignList& list) {
    const Path folder(folderText);
    std::vector<Path> found;
    std::error_code ec;
    const auto options = fs::directory_options::skip_permission_denied;
    auto take = [&](const fs::directory_entry& entry) {
        std::error_code ignored;
        // Folders are walked (or left), not previewed, whatever their name.
        if (entry.is_directory(ignored)) return;
        found.push_back(entry.path());
    };
    if (recursive) {
        fs::recursive_directory_iterator it(folder, options, ec), end;
        for (; !ec && it != end; it.increment(ec)) take(*it);
    } else {
        fs::directory_iterator it(folder, options, ec), end;
        for (; !ec && it != end; it.increment(ec)) take(*it);
    }
    if (ec) list.FolderErrors.push_back(folderText + ": " + ec.message());
    std::sort(found.begin(), found.end());
    for (const Path& path : found) {
        if (!Drawable(path)) {
            ++list.Skipped;
            continue;
        }
        list.Designs.push_back({path.string(), path.lexically_relative(folder), true});
    }
}

} // namespace

DesignList ListDesigns(const std::vector<std::string>& arguments, bool recursive, bool oneDesign) {
    DesignList list;
    for (const std::string& argument : arguments) {
        std::error_code ec;
        // A folder named like a design is taken as the design it pretends to be.
        if (!oneDesign && !Drawable(argument) && fs::is_directory(argument, ec)) {
            list.AnyFolder = true;
            WalkFolder(argument, recursive, list);
            continue;
        }
        list.Designs.push_back({argument, Path(argument).filename(), false});
    }
    return list;
}

} // namespace kavrol::cli
