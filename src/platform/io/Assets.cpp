// Assets: the assets folder beside the executable.
#include "platform/io/Assets.h"

#include <filesystem>
#include <system_error>

namespace eng {

namespace {

std::filesystem::path AssetsFolder() {
    std::error_code ec;
    // Linux names the running program here; without it, the working folder.
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path("assets") : exe.parent_path() / "assets";
}

}  // namespace

std::string AssetPath(const std::string& relative) {
    static const std::filesystem::path folder = AssetsFolder();
    return (folder / relative).string();
}

}  // namespace eng
