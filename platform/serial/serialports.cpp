#include "serialports.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform {

namespace {

std::optional<std::string> ReadSmallFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text(256, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

std::vector<std::string> DirectoryNames(const std::string& path) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

bool IsNumber(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// ttyS2 before ttyS10: runs of digits compare by value.
bool NaturalLess(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool da = std::isdigit(static_cast<unsigned char>(a[i])) != 0;
        const bool db = std::isdigit(static_cast<unsigned char>(b[j])) != 0;
        if (da && db) {
            std::size_t ei = i, ej = j;
            while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei])))
                ++ei;
            while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej])))
                ++ej;
            const std::string na = a.substr(i, ei - i), nb = b.substr(j, ej - j);
            const auto sa = na.find_first_not_of('0'), sb = nb.find_first_not_of('0');
            const std::string va = sa == std::string::npos ? "" : na.substr(sa);
            const std::string vb = sb == std::string::npos ? "" : nb.substr(sb);
            if (va.size() != vb.size())
                return va.size() < vb.size();
            if (va != vb)
                return va < vb;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j];
        ++i;
        ++j;
    }
    return a.size() - i < b.size() - j;
}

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

// The character devices some process we may inspect has open (this one included). A process that
// also holds a pty's master side made that pty (a bridge such as socat keeps both ends open): its
// hold on the slave does not make the port busy. What this process holds always counts.
std::set<dev_t> OpenCharacterDevices(const std::string& procRoot) {
    constexpr unsigned kPtySlaveMajor = 136;  // Unix98 pty slaves use majors 136-143
    const std::string self = std::to_string(::getpid());
    std::set<dev_t> devices;
    for (const auto& pid : DirectoryNames(procRoot)) {
        if (!IsNumber(pid))
            continue;
        const std::string fdDir = procRoot + "/" + pid + "/fd";
        std::optional<std::set<unsigned>> masters;
        for (const auto& fd : DirectoryNames(fdDir)) {
            struct stat st {};
            // stat follows the descriptor to the file it has open; it never opens anything.
            if (::stat((fdDir + "/" + fd).c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
                continue;
            const unsigned major = ::major(st.st_rdev);
            if (pid != self && major >= kPtySlaveMajor && major < kPtySlaveMajor + 8) {
                if (!masters)
                    masters = HeldPtyMasters(procRoot + "/" + pid);
                if (masters->count((major - kPtySlaveMajor) * 256 + ::minor(st.st_rdev)))
                    continue;
            }
            devices.insert(st.st_rdev);
        }
    }
    return devices;
}

// UUCP-style lock name: the device path below /dev with '/' as '_' (pts/3 gives pts_3).
std::string LockName(const std::string& path, const std::string& devRoot) {
    const std::string prefix = devRoot + "/";
    std::string name = path.rfind(prefix, 0) == 0 ? path.substr(prefix.size()) : path.substr(path.rfind('/') + 1);
    std::replace(name.begin(), name.end(), '/', '_');
    return name;
}

bool LockedByLiveProcess(const std::string& lockName, const SerialPortSources& sources) {
    for (const auto& dir : sources.lockDirs) {
        const auto text = ReadSmallFile(dir + "/LCK.." + lockName);
        if (!text)
            continue;
        std::istringstream in(*text);
        long pid = 0;
        // A lock whose pid cannot be read, or whose process is gone, is stale.
        if (in >> pid && pid > 0 && Exists(sources.procRoot + "/" + std::to_string(pid)))
            return true;
    }
    return false;
}

class HeldPorts {
public:
    explicit HeldPorts(const SerialPortSources& sources) : m_sources(sources) {}

    bool IsHeld(const std::string& path) {
        if (LockedByLiveProcess(LockName(path, m_sources.devRoot), m_sources))
            return true;
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
            return false;
        if (!m_open)
            m_open = OpenCharacterDevices(m_sources.procRoot);
        return m_open->count(st.st_rdev) != 0;
    }

private:
    const SerialPortSources& m_sources;
    std::optional<std::set<dev_t>> m_open;  // gathered once, on the first port that exists
};

}  // namespace

std::vector<SerialPortEntry> ListSerialPorts(const SerialPortSources& sources) {
    const std::string classDir = sources.sysfsRoot + "/class/tty";
    std::set<std::string> consoles;
    if (const auto active = ReadSmallFile(classDir + "/console/active")) {
        std::istringstream in(*active);
        consoles.insert(std::istream_iterator<std::string>(in), std::istream_iterator<std::string>());
    }

    std::vector<std::string> names;
    for (const auto& name : DirectoryNames(classDir)) {
        if (!Exists(classDir + "/" + name + "/device") || consoles.count(name))
            continue;
        // 8250 registers ports that have no hardware behind them, with type 0 (PORT_UNKNOWN).
        const auto text = ReadSmallFile(classDir + "/" + name + "/type");
        long type = -1;
        if (text && std::istringstream(*text) >> type && type == 0)
            continue;
        names.push_back(name);
    }
    std::sort(names.begin(), names.end(), NaturalLess);

    HeldPorts held(sources);
    std::vector<SerialPortEntry> ports;
    for (const auto& name : names) {
        const std::string path = sources.devRoot + "/" + name;
        if (!held.IsHeld(path))
            ports.push_back({name, path});
    }

    std::string extra;
    if (sources.extraPorts)
        extra = *sources.extraPorts;
    else if (const char* env = std::getenv("SERIAL_EXTRA_PORTS"))
        extra = env;
    std::istringstream in(extra);
    for (std::string path; std::getline(in, path, ':');) {
        const bool listed =
            std::any_of(ports.begin(), ports.end(), [&](const SerialPortEntry& p) { return p.path == path; });
        if (!path.empty() && !listed && !held.IsHeld(path))
            ports.push_back({path, path});
    }
    return ports;
}

}  // namespace platform
