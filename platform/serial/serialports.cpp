/*
 * Builds the list of serial ports to offer, working only from file system reads. Names come from
 * the tty class in sysfs, lose the consoles and placeholders, and are sorted; each then becomes a
 * path under the device root. One HeldPorts object judges these paths and the extra ones, so a
 * whole listing shares a single look at the open descriptors. The root folders can be redirected
 * through the environment, and the extra paths can come from there too.
 */
#include "serialports.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>

#include <sys/stat.h>

#include "fsutil.h"
#include "portuse.h"

namespace platform {

namespace {

using fsutil::DirectoryNames;
using fsutil::Exists;
using fsutil::ReadSmallFile;

// ttyS2 before ttyS10: runs of digits compare by value.
bool NaturalLess(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool da = std::isdigit(static_cast<unsigned char>(a[i])) != 0;
        const bool db = std::isdigit(static_cast<unsigned char>(b[j])) != 0;
        if (da && db) {
            // Leading zeros are stripped, then the longer run is the larger number, so no
            // conversion can overflow: for ttyS2 and ttyS10, "2" has one digit and "10" two, so
            // ttyS2 comes first. Runs of equal value, such as 01 and 1, count as equal and the
            // scan goes on behind them.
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
    // At least one name is used up here, so a name that is a prefix of the other sorts first.
    return a.size() - i < b.size() - j;
}

class HeldPorts {
public:
    explicit HeldPorts(const SerialPortSources& sources)
        : m_sources{sources.devRoot, sources.procRoot, sources.lockDirs} {}

    // What this process holds counts too: a port open here is not offered again.
    bool IsHeld(const std::string& path) {
        // Lock files naming this process do not count here; its own open ports are found by the
        // descriptor lookup below.
        if (LockedByOtherProcess(path, m_sources))
            return true;
        struct stat st {};
        // stat follows links, so a link is judged by the device it leads to.
        if (::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
            return false;
        if (!m_open)
            m_open.emplace(m_sources.procRoot, true);
        return m_open->Contains(st.st_rdev);
    }

private:
    PortUseSources m_sources;
    std::optional<OpenDevices> m_open;  // gathered once, on the first port that exists
};

}  // namespace

std::string DefaultSerialSysfsRoot() {
    const char* root = std::getenv("SERIAL_SYSFS_ROOT");
    // A variable set to nothing counts as unset.
    return root && *root ? root : "/sys";
}

std::string DefaultSerialDevRoot() {
    const char* root = std::getenv("SERIAL_DEV_ROOT");
    return root && *root ? root : "/dev";
}

std::vector<SerialPortEntry> ListSerialPorts(const SerialPortSources& sources) {
    const std::string classDir = sources.sysfsRoot + "/class/tty";
    std::set<std::string> consoles;
    // The file holds names parted by white space; without it no name is excluded as a console.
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
        // The extraction is tested before the value because a failed parse stores 0 in type; a
        // port with a missing or unreadable type stays listed.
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
    // A value that is set replaces the environment variable, even when it holds no paths.
    if (sources.extraPorts)
        extra = *sources.extraPorts;
    else if (const char* env = std::getenv("SERIAL_EXTRA_PORTS"))
        extra = env;
    std::istringstream in(extra);
    for (std::string path; std::getline(in, path, ':');) {
        // Since ports grows in this loop, a path repeated among the extras is listed once.
        const bool listed =
            std::any_of(ports.begin(), ports.end(), [&](const SerialPortEntry& p) { return p.path == path; });
        struct stat st {};
        // A path that leads nowhere (a pty link whose bridge has ended) is no port.
        if (path.empty() || listed || ::stat(path.c_str(), &st) != 0 || held.IsHeld(path))
            continue;
        ports.push_back({path, path});
    }
    return ports;
}

}  // namespace platform
