#include "portuse.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "fsutil.h"

namespace platform {

namespace {

using fsutil::DirectoryNames;
using fsutil::IsNumber;

// The pty indices whose master side a process holds, read from the fdinfo of its /dev/ptmx descriptors.
std::set<unsigned> HeldPtyMasters(const std::string& pidDir) {
    std::set<unsigned> indices;
    for (const auto& fd : DirectoryNames(pidDir + "/fdinfo")) {
        std::ifstream info(pidDir + "/fdinfo/" + fd);
        std::string key;
        while (info >> key) {
            unsigned index = 0;
            if (key == "tty-index:" && info >> index)
                indices.insert(index);
        }
    }
    return indices;
}

std::string LockName(const std::string& path, const std::string& devRoot) {
    const std::string prefix = devRoot + "/";
    std::string name = path.rfind(prefix, 0) == 0 ? path.substr(prefix.size()) : path.substr(path.rfind('/') + 1);
    std::replace(name.begin(), name.end(), '/', '_');
    return name;
}

bool ProcessAlive(pid_t pid, const std::string& procRoot) {
    return pid > 0 && fsutil::Exists(procRoot + "/" + std::to_string(pid));
}

// The lock files this process wrote, by file identity (the same folder may be reached as
// /var/lock and /run/lock), so that a port open here is refused a second time while a lock
// left by an earlier process with our pid counts as stale.
class OurLocks {
public:
    static OurLocks& Get() {
        // Never destroyed: the exit handler and late closes may still use it.
        static OurLocks* const locks = [] {
            auto* made = new OurLocks;
            std::atexit([] { Get().RemoveAll(); });
            return made;
        }();
        return *locks;
    }

    void Add(const std::string& file) {
        struct stat st {};
        if (::stat(file.c_str(), &st) != 0)
            return;
        std::lock_guard lock(m_mutex);
        m_files[{st.st_dev, st.st_ino}] = file;
    }
    bool Contains(const std::string& file) {
        struct stat st {};
        if (::stat(file.c_str(), &st) != 0)
            return false;
        std::lock_guard lock(m_mutex);
        return m_files.count({st.st_dev, st.st_ino}) != 0;
    }
    // Forgets the file and deletes it while it still names us.
    void Remove(const std::string& file) {
        std::lock_guard lock(m_mutex);
        for (auto it = m_files.begin(); it != m_files.end(); ++it) {
            if (it->second == file) {
                DeleteIfOurs(file);
                m_files.erase(it);
                return;
            }
        }
    }
    void RemoveAll() {
        std::lock_guard lock(m_mutex);
        for (const auto& [identity, file] : m_files)
            DeleteIfOurs(file);
        m_files.clear();
    }

private:
    // A forked child that exits must not take its parent's locks with it.
    static void DeleteIfOurs(const std::string& file) {
        const auto text = fsutil::ReadSmallFile(file, 64, false);
        if (text && PidOfLockFile(*text) == ::getpid())
            ::unlink(file.c_str());
    }

    std::mutex m_mutex;
    std::map<std::pair<dev_t, ino_t>, std::string> m_files;
};

enum class Holder { None, Live, Stale };

// Who holds the lock file; a lock naming this process is live only when a port here wrote it.
Holder LockHolder(const std::string& file, const std::string& procRoot) {
    if (!fsutil::Exists(file))
        return Holder::None;
    // A lock is a file of its own: a link in the (shared) lock folder is followed nowhere.
    const auto text = fsutil::ReadSmallFile(file, 64, false);
    const pid_t pid = text ? PidOfLockFile(*text) : 0;
    if (pid == ::getpid())
        return OurLocks::Get().Contains(file) ? Holder::Live : Holder::Stale;
    return ProcessAlive(pid, procRoot) ? Holder::Live : Holder::Stale;
}

// Creates the lock file with our pid in it at once: written under a name of its own, then linked
// to the lock name, which fails when that exists. A reader never sees it empty.
bool CreateLockFile(const std::string& dir, const std::string& file, int& error) {
    static std::atomic<unsigned> counter{0};
    const std::string temporary =
        dir + "/LTMP." + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1));
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = errno;
        return false;
    }
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
    const bool written = ::write(fd, text, static_cast<std::size_t>(length)) == length;
    error = errno;
    ::close(fd);
    bool linked = false;
    if (written) {
        linked = ::link(temporary.c_str(), file.c_str()) == 0;
        error = errno;
    }
    ::unlink(temporary.c_str());
    return linked;
}

}  // namespace

OpenDevices::OpenDevices(const std::string& procRoot, bool withSelf) {
    constexpr unsigned kPtySlaveMajor = 136;  // Unix98 pty slaves use majors 136-143
    const std::string self = std::to_string(::getpid());
    for (const auto& pid : DirectoryNames(procRoot)) {
        if (!IsNumber(pid) || (!withSelf && pid == self))
            continue;
        const std::string fdDir = procRoot + "/" + pid + "/fd";
        std::optional<std::set<unsigned>> masters;
        for (const auto& fd : DirectoryNames(fdDir)) {
            // statx follows the descriptor to the file it has open; it never opens anything, and
            // takes what the kernel knows of the file without asking its file system (a FUSE
            // server that never answers would hold us up for ever).
            struct statx st {};
            if (::statx(AT_FDCWD, (fdDir + "/" + fd).c_str(), AT_STATX_DONT_SYNC, STATX_TYPE, &st) != 0 ||
                !S_ISCHR(st.stx_mode))
                continue;
            const dev_t device = ::makedev(st.stx_rdev_major, st.stx_rdev_minor);
            const unsigned major = st.stx_rdev_major;
            if (major >= kPtySlaveMajor && major < kPtySlaveMajor + 8) {
                if (pid != self) {
                    if (!masters)
                        masters = HeldPtyMasters(procRoot + "/" + pid);
                    if (masters->count((major - kPtySlaveMajor) * 256 + st.stx_rdev_minor))
                        continue;
                }
                // Pty numbers repeat in every pty file system (each container has its own).
                m_ptys.insert({device, ::makedev(st.stx_dev_major, st.stx_dev_minor)});
            }
            m_devices.insert(device);
        }
    }
}

bool OpenDevices::ContainsNode(dev_t device, dev_t fileSystem) const {
    const unsigned major = ::major(device);
    if (major >= 136 && major < 144)
        return m_ptys.count({device, fileSystem}) != 0;
    return Contains(device);
}

std::vector<std::string> PortLockNames(const std::string& path, const std::string& devRoot) {
    std::vector<std::string> names{LockName(path, devRoot)};
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) != nullptr) {
        const std::string device = LockName(resolved, devRoot);
        if (device != names.front())
            names.push_back(device);
    }
    return names;
}

pid_t PidOfLockFile(std::string_view contents) {
    const bool ascii = std::all_of(contents.begin(), contents.end(), [](char c) {
        return (c >= '0' && c <= '9') || c == ' ' || c == '\n' || c == '\t' || c == '\r';
    });
    if (ascii) {
        long pid = 0;
        std::size_t i = contents.find_first_not_of(" \t");
        const std::size_t first = i;
        for (; i < contents.size() && contents[i] >= '0' && contents[i] <= '9'; ++i) {
            pid = pid * 10 + (contents[i] - '0');
            if (pid > INT_MAX)
                return 0;
        }
        return i == first ? 0 : static_cast<pid_t>(pid);
    }
    // The older binary form: the pid as the machine stores an int, and nothing else.
    if (contents.size() == sizeof(int)) {
        int pid = 0;
        std::memcpy(&pid, contents.data(), sizeof pid);
        return pid > 0 ? pid : 0;
    }
    return 0;
}

bool LockNamedByOtherProcess(const std::string& name, const PortUseSources& sources) {
    for (const auto& dir : sources.lockDirs) {
        const std::string file = dir + "/LCK.." + name;
        if (!fsutil::Exists(file))
            continue;
        const auto text = fsutil::ReadSmallFile(file, 64, false);
        const pid_t pid = text ? PidOfLockFile(*text) : 0;
        if (pid != ::getpid() && ProcessAlive(pid, sources.procRoot))
            return true;
    }
    return false;
}

bool LockedByOtherProcess(const std::string& path, const PortUseSources& sources) {
    for (const auto& name : PortLockNames(path, sources.devRoot))
        if (LockNamedByOtherProcess(name, sources))
            return true;
    return false;
}

std::string PortLockName(const std::string& path, const std::string& devRoot) { return LockName(path, devRoot); }

bool PortLockFile::Take(const std::string& path, const PortUseSources& sources, int& error) {
    Release();
    const std::vector<std::string> names = PortLockNames(path, sources.devRoot);
    for (const auto& name : names) {
        for (const auto& dir : sources.lockDirs) {
            const std::string file = dir + "/LCK.." + name;
            switch (LockHolder(file, sources.procRoot)) {
            case Holder::Live:
                error = EBUSY;
                return false;
            case Holder::Stale:
                ::unlink(file.c_str());
                break;
            case Holder::None:
                break;
            }
        }
    }
    // Ours carries the device's own name, which other programs opening it directly also use.
    const std::string& name = names.back();
    for (const auto& dir : sources.lockDirs) {
        const std::string file = dir + "/LCK.." + name;
        for (int attempt = 0; attempt < 2; ++attempt) {
            int failed = 0;
            if (CreateLockFile(dir, file, failed)) {
                OurLocks::Get().Add(file);
                m_file = file;
                return true;
            }
            if (failed != EEXIST)
                break;
            // Another program took the port since we looked.
            if (LockHolder(file, sources.procRoot) == Holder::Live) {
                error = EBUSY;
                return false;
            }
            ::unlink(file.c_str());
        }
    }
    // Lock folders are often writable only for a group the user is not in. Other programs on
    // such a system use the port without a lock file too; the open descriptors and flock still
    // keep two users apart.
    return true;
}

void PortLockFile::Release() {
    if (m_file.empty())
        return;
    OurLocks::Get().Remove(m_file);
    m_file.clear();
}

}  // namespace platform
