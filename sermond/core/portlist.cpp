#include "portlist.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace sermond {

namespace {

bool IsPlainTtyName(const std::string& name) {
    return !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

bool IsConsole(const std::string& name, const std::string& sysfsRoot) {
    std::ifstream in(sysfsRoot + "/class/tty/console/active");
    const std::vector<std::string> active{std::istream_iterator<std::string>(in), {}};
    return std::find(active.begin(), active.end(), name) != active.end();
}

}  // namespace

std::optional<std::string> ResolvePortName(const std::string& name, const PortList& ports) {
    if (std::find(ports.extraPorts.begin(), ports.extraPorts.end(), name) != ports.extraPorts.end())
        return name;
    if (!IsPlainTtyName(name))
        return std::nullopt;
    const std::string entry = ports.sysfsRoot + "/class/tty/" + name;
    struct stat st {};
    if (::stat((entry + "/device").c_str(), &st) != 0)
        return std::nullopt;
    std::ifstream typeFile(entry + "/type");
    int type = -1;
    if (typeFile >> type && type == 0)
        return std::nullopt;
    if (IsConsole(name, ports.sysfsRoot))
        return std::nullopt;
    const std::string path = ports.devRoot + "/" + name;
    if (::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
        return std::nullopt;
    return path;
}

bool IsSystemTerminal(dev_t device) {
    const unsigned deviceMajor = major(device);
    return deviceMajor == 5 || (deviceMajor == 4 && minor(device) < 64);
}

}  // namespace sermond
