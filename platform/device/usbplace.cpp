#include "usbplace.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace platform {

namespace {

namespace fs = std::filesystem;

// tty or hidraw, its device, the interface, the USB device: a few levels, never the whole tree.
constexpr int kMaxAncestorSteps = 8;

std::string Attribute(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::string text(256, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    // sysfs ends text attributes with a newline; bNumInterfaces is padded with blanks too.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    const auto start = text.find_first_not_of(' ');
    return start == std::string::npos ? std::string() : text.substr(start);
}

bool Inside(const fs::path& root, const fs::path& dir) {
    const auto [rootEnd, dirEnd] = std::mismatch(root.begin(), root.end(), dir.begin(), dir.end());
    return rootEnd == root.end() && dir != root;
}

}  // namespace

std::optional<UsbPlace> FindUsbPlace(const std::string& device, const std::string& sysfsRoot) {
    std::error_code ec;
    const fs::path root = fs::canonical(sysfsRoot, ec);
    if (ec)
        return std::nullopt;
    fs::path dir = fs::canonical(device, ec);
    if (ec || !Inside(root, dir))
        return std::nullopt;
    fs::path interface;
    for (int step = 0; step <= kMaxAncestorSteps && Inside(root, dir); ++step, dir = dir.parent_path()) {
        if (interface.empty() && fs::exists(dir / "bInterfaceNumber", ec))
            interface = dir;
        if (!fs::exists(dir / "idVendor", ec))
            continue;
        UsbPlace place;
        place.vendorId = Attribute(dir / "idVendor");
        place.productId = Attribute(dir / "idProduct");
        place.manufacturer = Attribute(dir / "manufacturer");
        place.product = Attribute(dir / "product");
        place.serial = Attribute(dir / "serial");
        place.version = Attribute(dir / "bcdDevice");
        place.interfaceCount = std::atoi(Attribute(dir / "bNumInterfaces").c_str());
        place.port = dir.filename().string();
        if (!interface.empty())
            place.interfaceNumber = Attribute(interface / "bInterfaceNumber");
        place.interfacePath = DevicePlace((interface.empty() ? dir : interface).string(), sysfsRoot);
        return place;
    }
    return std::nullopt;
}

std::string DevicePlace(const std::string& device, const std::string& sysfsRoot) {
    std::error_code ec;
    const fs::path devices = fs::canonical(fs::path(sysfsRoot) / "devices", ec);
    if (ec)
        return {};
    const fs::path dir = fs::canonical(device, ec);
    if (ec || !Inside(devices, dir))
        return {};
    return dir.lexically_relative(devices).string();
}

bool SameUsbDevice(const UsbPlace& a, const UsbPlace& b) {
    if (!a.serial.empty() || !b.serial.empty())
        return a.vendorId == b.vendorId && a.productId == b.productId && a.serial == b.serial &&
               a.interfaceNumber == b.interfaceNumber;
    return !a.interfacePath.empty() && a.interfacePath == b.interfacePath;
}

std::string UsbPlaceText(const UsbPlace& place) {
    std::string text;
    const auto add = [&](const std::string& part) {
        if (part.empty())
            return;
        if (!text.empty())
            text += ", ";
        text += part;
    };
    add(place.product);
    if (!place.vendorId.empty())
        add(place.vendorId + ":" + place.productId);
    if (!place.serial.empty())
        add("serial " + place.serial);
    add("port " + place.port);
    if (place.interfaceCount > 1 && !place.interfaceNumber.empty())
        add("interface " + std::to_string(std::strtol(place.interfaceNumber.c_str(), nullptr, 16)));
    return text;
}

}  // namespace platform
