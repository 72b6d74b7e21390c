#include "helperprogram.h"

#include <climits>

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

bool IsExecutableFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string OwnProgramFolder() {
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0)
        return {};
    std::string path(buffer, static_cast<size_t>(length));
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string HelperProgramPath(const std::string& name, const std::string& ownFolder) {
    if (ownFolder.empty() || name.empty() || name.find('/') != std::string::npos)
        return {};
    const std::string base = ownFolder.back() == '/' ? ownFolder : ownFolder + "/";
    for (const std::string& candidate : {base + name, base + LOCKBENCH_HELPER_DIR_FROM_BIN "/" + name}) {
        if (IsExecutableFile(candidate))
            return candidate;
    }
    return {};
}

}  // namespace platform
