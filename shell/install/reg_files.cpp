// kavrol_reg_files: writes (or checks) the registry files that attach the context-menu
// handler to every design file extension the engine knows and the thumbnail handler to
// every drawable one, and detach them again.
//
//   kavrol_reg_files --write DIR   writes DIR/KavrolCh-install.reg and DIR/KavrolCh-uninstall.reg
//   kavrol_reg_files --check DIR   exits 1 unless the files in DIR are exactly what it would write
//
// The handler is entered under SystemFileAssociations, so it shows whichever program owns
// the extension.
#include "shell/module.h"
#include "shell/thumbnail_extensions.h"

#include "core/format_tables.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string Narrow(const wchar_t* ascii) {
    std::string text;
    for (; *ascii; ++ascii) text += char(*ascii);
    return text;
}

std::string HandlerKey(std::string_view extension) {
    return "HKEY_CLASSES_ROOT\\SystemFileAssociations\\." + std::string(extension) +
           "\\shellex\\ContextMenuHandlers\\KavrolCh";
}

std::string ThumbnailKey(std::string_view extension) {
    return "HKEY_CLASSES_ROOT\\SystemFileAssociations\\." + std::string(extension) + "\\ShellEx\\" +
           Narrow(kavrol::shell::ThumbnailHandlerEntryText);
}

// Registry files use CRLF line ends.
std::string InstallFile() {
    const std::string classId = Narrow(kavrol::shell::ContextMenuClassIdText);
    std::string text = "Windows Registry Editor Version 5.00\r\n\r\n"
                       "; Shows the Kavrol design preview in the context menu of these file types,\r\n"
                       "; and their designs as Explorer thumbnails.\r\n"
                       "; Register KavrolCh.dll first: regsvr32 KavrolCh.dll\r\n";
    for (const kavrol::ExtensionEntry& entry : kavrol::ExtensionTable)
        text += "\r\n[" + HandlerKey(entry.Extension) + "]\r\n@=\"" + classId + "\"\r\n";
    const std::string thumbnailClassId = Narrow(kavrol::shell::ThumbnailClassIdText);
    for (std::string_view extension : kavrol::shell::ThumbnailExtensions())
        text += "\r\n[" + ThumbnailKey(extension) + "]\r\n@=\"" + thumbnailClassId + "\"\r\n";
    return text;
}

std::string UninstallFile() {
    std::string text = "Windows Registry Editor Version 5.00\r\n\r\n"
                       "; Removes the Kavrol design preview from the context menus and the thumbnails.\r\n"
                       "; Then unregister KavrolCh.dll: regsvr32 /u KavrolCh.dll\r\n";
    for (const kavrol::ExtensionEntry& entry : kavrol::ExtensionTable)
        text += "\r\n[-" + HandlerKey(entry.Extension) + "]\r\n";
    for (std::string_view extension : kavrol::shell::ThumbnailExtensions())
        text += "\r\n[-" + ThumbnailKey(extension) + "]\r\n";
    return text;
}

// Wine hands over Linux paths as they were typed; its drive Z: is the Linux root.
std::string FolderArgument(const char* text) {
    std::string path = text;
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
    return path;
}

bool Write(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return bool(out);
}

bool Matches(const std::string& path, const std::string& text) {
    std::ifstream in(path, std::ios::binary);
    std::string found((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (found == text) return true;
    std::fprintf(stderr, "%s differs from the generated text; regenerate it with --write\n", path.c_str());
    return false;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc == 3 ? argv[1] : "";
    if (mode != "--write" && mode != "--check") {
        std::fprintf(stderr, "usage: kavrol_reg_files --write|--check DIR\n");
        return 2;
    }
    const std::string folder = FolderArgument(argv[2]);
    const std::string install = folder + "/KavrolCh-install.reg";
    const std::string uninstall = folder + "/KavrolCh-uninstall.reg";
    if (mode == "--write") return Write(install, InstallFile()) && Write(uninstall, UninstallFile()) ? 0 : 1;
    bool ok = Matches(install, InstallFile());
    ok = Matches(uninstall, UninstallFile()) && ok;
    if (ok) std::printf("KavrolCh-install.reg and KavrolCh-uninstall.reg match the extension table\n");
    return ok ? 0 : 1;
}
