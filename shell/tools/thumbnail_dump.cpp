// kavrol_thumbnail_dump OUT_DIR SIZE[,SIZE...] DESIGN...: asks the thumbnail handler for each
// design at each size the way the shell's thumbnail host does (a stream on the file) and
// writes every picture as OUT_DIR/<design file name>-<size>.pam (RGBA, as handed out).
// Exits 1 when any thumbnail failed (the others are still written).
#include "thumbnail_harness.h"

#include <objbase.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

using namespace kavrol;
using namespace kavrol::shelltest;

namespace {

std::vector<UINT> ParseSizes(const std::string& text) {
    std::vector<UINT> sizes;
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t comma = text.find(',', at);
        if (comma == std::string::npos) comma = text.size();
        const long size = std::strtol(text.substr(at, comma - at).c_str(), nullptr, 10);
        if (size <= 0) return {};
        sizes.push_back(UINT(size));
        at = comma + 1;
    }
    return sizes;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<UINT> sizes = argc >= 4 ? ParseSizes(argv[2]) : std::vector<UINT>{};
    if (sizes.empty()) {
        std::fprintf(stderr, "usage: kavrol_thumbnail_dump OUT_DIR SIZE[,SIZE...] DESIGN...\n");
        return 2;
    }
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    int status = 0;
    try {
        PrivateExtension library;
        const Path folder = WineArgumentPath(argv[1]);
        for (int i = 3; i < argc; ++i) {
            const Path design = WineArgumentPath(argv[i]);
            for (UINT size : sizes) {
                ComRef<IThumbnailProvider> provider = CreateThumbnailProvider(library.Extension());
                ComRef<IStream> stream = FileStream(design);
                if (!provider || !stream) {
                    std::fprintf(stderr, "kavrol_thumbnail_dump: cannot open %s\n", argv[i]);
                    status = 1;
                    break;
                }
                const ThumbnailView view = ThumbnailOf(provider.get(), stream.get(), size);
                if (view.Result != S_OK || view.BitCount != 32) {
                    std::fprintf(stderr, "kavrol_thumbnail_dump: no thumbnail of %s at %u (0x%08lx)\n", argv[i], size,
                                 static_cast<unsigned long>(view.Result));
                    status = 1;
                    continue;
                }
                WritePam(folder / (design.filename().wstring() + L"-" + std::to_wstring(size) + L".pam"), view);
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kavrol_thumbnail_dump: %s\n", e.what());
        status = 1;
    }
    ::CoUninitialize();
    return status;
}
