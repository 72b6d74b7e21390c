#include "portnode.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/types.h>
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

bool PeerMayOpenNode(const PortNode& node, uid_t uid, gid_t gid, const std::vector<gid_t>& groups) {
    if (uid == 0)
        return true;
    // The raw calls change this thread's identity only (the C library's would change every
    // thread's); the effective one stays root's, so nothing else is affected meanwhile.
    std::vector<gid_t> saved(static_cast<std::size_t>(std::max(0, ::getgroups(0, nullptr))));
    if (::getgroups(static_cast<int>(saved.size()), saved.data()) < 0)
        return false;
    if (::syscall(SYS_setgroups, groups.size(), groups.data()) != 0)
        return false;
    const auto oldGid = static_cast<gid_t>(::syscall(SYS_setfsgid, gid));
    const auto oldUid = static_cast<uid_t>(::syscall(SYS_setfsuid, uid));
    const bool asked = static_cast<uid_t>(::syscall(SYS_setfsuid, -1)) == uid;
    const bool may =
        asked && ::syscall(SYS_faccessat2, node.path.Get(), "", R_OK | W_OK, AT_EACCESS | AT_EMPTY_PATH) == 0;
    ::syscall(SYS_setfsuid, oldUid);
    ::syscall(SYS_setfsgid, oldGid);
    ::syscall(SYS_setgroups, saved.size(), saved.data());
    return may;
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
