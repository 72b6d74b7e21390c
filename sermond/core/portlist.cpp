#include "portlist.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace sermond {

namespace {

bool IsPlainTtyName(const std::string& name) {
    return !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

std::vector<std::string> ConsoleNames(const std::string& sysfsRoot) {
    std::ifstream in(sysfsRoot + "/class/tty/console/active");
    return {std::istream_iterator<std::string>(in), {}};
}

}  // namespace

std::optional<dev_t> ReadDeviceNumbers(const std::string& file) {
    std::ifstream in(file);
    unsigned long deviceMajor = 0, deviceMinor = 0;
    char colon = 0;
    if (!(in >> deviceMajor >> colon >> deviceMinor) || colon != ':')
        return std::nullopt;
    return makedev(deviceMajor, deviceMinor);
}

PortTable::PortTable(PortList list, std::vector<std::string>* notes) : m_list(std::move(list)) {
    auto note = [&](const std::string& port, const std::string& why) {
        if (notes)
            notes->push_back("extra port " + port + " left out: " + why);
    };
    for (const std::string& port : m_list.extraPorts) {
        char resolved[PATH_MAX];
        struct stat st {};
        if (!::realpath(port.c_str(), resolved) || ::stat(resolved, &st) != 0) {
            note(port, "it leads nowhere");
            continue;
        }
        if (!S_ISCHR(st.st_mode)) {
            note(port, "not a character device");
            continue;
        }
        if (Forbidden(st.st_rdev)) {
            note(port, "a terminal of the system");
            continue;
        }
        m_extras.push_back({port, resolved, st.st_rdev});
    }
}

std::optional<ListedPort> PortTable::Find(const std::string& name) const {
    for (const ListedPort& port : m_extras)
        if (port.name == name)
            return port;
    if (!IsPlainTtyName(name))
        return std::nullopt;
    const std::string entry = m_list.sysfsRoot + "/class/tty/" + name;
    struct stat st {};
    if (::stat((entry + "/device").c_str(), &st) != 0)
        return std::nullopt;
    std::ifstream typeFile(entry + "/type");
    int type = -1;
    if (typeFile >> type && type == 0)
        return std::nullopt;
    const auto consoles = ConsoleNames(m_list.sysfsRoot);
    if (std::find(consoles.begin(), consoles.end(), name) != consoles.end())
        return std::nullopt;
    const auto device = ReadDeviceNumbers(entry + "/dev");
    if (!device || Forbidden(*device) || IsPtySlave(*device))
        return std::nullopt;
    return ListedPort{name, m_list.devRoot + "/" + name, *device};
}

bool PortTable::Forbidden(dev_t device) const {
    if (IsSystemTerminal(device))
        return true;
    if (!IsPtySlave(device)) {
        // sysfs names each character device's class: only the tty class has serial lines.
        const std::string numbers = std::to_string(major(device)) + ":" + std::to_string(minor(device));
        char resolved[PATH_MAX];
        if (!::realpath((m_list.sysfsRoot + "/dev/char/" + numbers + "/subsystem").c_str(), resolved) ||
            std::filesystem::path(resolved).filename() != "tty")
            return true;
    }
    for (const std::string& name : ConsoleNames(m_list.sysfsRoot))
        if (IsPlainTtyName(name) && ReadDeviceNumbers(m_list.sysfsRoot + "/class/tty/" + name + "/dev") == device)
            return true;
    return false;
}

bool PortTable::AnyPortNode(const std::function<bool(uid_t, gid_t, mode_t)>& may) const {
    struct stat st {};
    for (const ListedPort& port : m_extras)
        if (::stat(port.node.c_str(), &st) == 0 && may(st.st_uid, st.st_gid, st.st_mode))
            return true;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(m_list.sysfsRoot + "/class/tty", ec)) {
        const std::string name = entry.path().filename().string();
        if (IsPlainTtyName(name) && ::stat((m_list.devRoot + "/" + name).c_str(), &st) == 0 && S_ISCHR(st.st_mode) &&
            may(st.st_uid, st.st_gid, st.st_mode) && Find(name))
            return true;
    }
    return false;
}

bool IsSystemTerminal(dev_t device) {
    const unsigned deviceMajor = major(device);
    return deviceMajor == 5 || (deviceMajor == 4 && minor(device) < 64);
}

bool IsPtySlave(dev_t device) {
    const unsigned deviceMajor = major(device);
    return deviceMajor >= 136 && deviceMajor <= 143;
}

}  // namespace sermond
