#include "portnode.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace sermond {

int OpenNoLinks(const std::string& path, int flags) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_NOFOLLOW | O_CLOEXEC);
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof(how));
    if (fd >= 0 || errno != ENOSYS)
        return static_cast<int>(fd);
    // Kernels before openat2: the node itself is at least no link.
    return ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
}

bool TakePortNode(const ListedPort& port, const PortTable& table, PortNode& node, std::string& why) {
    node.port = port;
    node.path.Reset(OpenNoLinks(port.node, O_PATH));
    if (!node.path.Valid()) {
        why = std::string("node: ") + std::strerror(errno);
        return false;
    }
    if (::fstat(node.path.Get(), &node.st) != 0) {
        why = std::string("node: ") + std::strerror(errno);
        return false;
    }
    return CheckPortNode(port, table, node.st, why);
}

bool CheckPortNode(const ListedPort& port, const PortTable& table, const struct stat& st, std::string& why) {
    if (!S_ISCHR(st.st_mode)) {
        why = "not a character device";
        return false;
    }
    if (st.st_rdev != port.device) {
        why = "not the device listed";
        return false;
    }
    if (table.Forbidden(st.st_rdev)) {
        why = "a terminal of the system";
        return false;
    }
    return true;
}

int OpenPortDevice(const PortNode& node, int flags, std::string& why) {
    const std::string held = "/proc/self/fd/" + std::to_string(node.path.Get());
    platform::UniqueFd fd(::open(held.c_str(), flags | O_CLOEXEC));
    if (!fd.Valid()) {
        why = std::string("open device: ") + std::strerror(errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0 || st.st_dev != node.st.st_dev || st.st_ino != node.st.st_ino ||
        st.st_rdev != node.st.st_rdev) {
        why = "the device opened is not the node's";
        errno = ENXIO;
        return -1;
    }
    return fd.Release();
}

}  // namespace sermond
