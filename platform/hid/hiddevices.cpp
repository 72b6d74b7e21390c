/*
 * Turns what sysfs shows of the hidraw class into a sorted device list. The uevent text yields the
 * ids and a fallback name, for a USB device the place lookup adds strings and position, and the
 * raw descriptor goes through ParseReportLengths. An entry without a node or usable ids is
 * dropped, while a missing descriptor just leaves the lengths at 0. The records are plain values,
 * which SameHidDevice and HidToolTip work on without going back to sysfs.
 */
#include "hiddevices.h"

#include "reportdescriptor.h"
#include "usbplace.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

#include <sys/stat.h>

namespace platform {

namespace {

namespace fs = std::filesystem;

constexpr std::uint16_t kBusUsb = 0x0003;
// The kernel keeps descriptors up to 4096 bytes; sysfs attributes are at most a page.
constexpr std::size_t kMaxAttributeBytes = 4096;

// An unreadable file gives nothing, an empty one an empty string; ParseUevent turns the latter
// down as well, since it holds no HID_ID line.
std::optional<std::string> ReadAttribute(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    // Reads into a full-size buffer and cuts it to gcount, because the size sysfs states for an
    // attribute is not the length of its content.
    std::string text(kMaxAttributeBytes, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

// sysfs ends text attributes with one newline.
std::string TextAttribute(const std::string& raw) {
    return !raw.empty() && raw.back() == '\n' ? raw.substr(0, raw.size() - 1) : raw;
}

std::optional<std::uint32_t> ParseHex(const std::string& text) {
    // Eight hex digits are at most 0xFFFFFFFF, so the cast loses nothing. Checking the digits
    // first also shuts out the sign, blanks and 0x prefix that strtoul would accept.
    if (text.empty() || text.size() > 8 ||
        !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; }))
        return std::nullopt;
    return static_cast<std::uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
}

struct UeventIds {
    std::uint16_t bus = 0, vendor = 0, product = 0;
    std::string name;
};

// HID_ID=0003:00004159:0000434C (bus, vendor, product in hex) and HID_NAME=... of the HID device.
std::optional<UeventIds> ParseUevent(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    std::optional<UeventIds> ids;
    // Kept apart from ids so that HID_NAME may come before or after HID_ID; the two are joined
    // after the loop.
    std::string name;
    while (std::getline(lines, line)) {
        if (line.rfind("HID_ID=", 0) == 0) {
            std::istringstream fields(line.substr(7));
            std::string bus, vendor, product;
            // The last getline takes the rest of the line, so a fourth field would leave a colon
            // in product and fail ParseHex. One bad field discards the whole uevent, and
            // ListHidDevices then skips the device.
            if (!std::getline(fields, bus, ':') || !std::getline(fields, vendor, ':') || !std::getline(fields, product))
                return std::nullopt;
            const auto b = ParseHex(bus), v = ParseHex(vendor), p = ParseHex(product);
            if (!b || !v || !p)
                return std::nullopt;
            // Windows holds the ids as 16-bit values.
            ids = UeventIds{
                static_cast<std::uint16_t>(*b), static_cast<std::uint16_t>(*v), static_cast<std::uint16_t>(*p), {}};
        } else if (line.rfind("HID_NAME=", 0) == 0) {
            name = line.substr(9);
        }
    }
    if (ids)
        ids->name = name;
    return ids;
}

// hidraw2 before hidraw10.
bool NumberOrder(const HidDeviceInfo& a, const HidDeviceInfo& b) {
    // Behind the same hidraw prefix a shorter name is a smaller number: hidraw9 has 7 characters,
    // hidraw10 has 8. At equal length, text order is number order.
    if (a.name.size() != b.name.size())
        return a.name.size() < b.name.size();
    return a.name < b.name;
}

}  // namespace

std::vector<HidDeviceInfo> ListHidDevices(const HidSources& sources) {
    std::vector<HidDeviceInfo> devices;
    const fs::path classDir = fs::path(sources.sysfsRoot) / "class/hidraw";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(classDir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("hidraw", 0) != 0)
            continue;
        const std::string node = sources.devRoot + "/" + name;
        struct stat st {};
        if (::stat(node.c_str(), &st) != 0)
            continue;
        const fs::path hidDevice = entry.path() / "device";
        const auto uevent = ReadAttribute(hidDevice / "uevent");
        const auto ids = uevent ? ParseUevent(*uevent) : std::nullopt;
        if (!ids)
            continue;

        HidDeviceInfo info;
        info.name = name;
        info.path = node;
        info.busType = ids->bus;
        info.vendorId = ids->vendor;
        info.productId = ids->product;
        info.product = ids->name;
        // A Bluetooth adapter is often a USB device itself: only a USB HID device takes its strings
        // from the USB device above it.
        if (const auto usb = ids->bus == kBusUsb ? FindUsbPlace(hidDevice.string(), sources.sysfsRoot) : std::nullopt) {
            // The version text is hex: "0100" becomes 0x0100, and text that ParseHex refuses
            // becomes 0.
            info.version = static_cast<std::uint16_t>(ParseHex(usb->version).value_or(0));
            if (!usb->product.empty())
                info.product = usb->product;
            info.manufacturer = usb->manufacturer;
            info.serial = usb->serial;
            info.interfaceNumber = usb->interfaceNumber;
            info.usbPort = usb->port;
            info.place = usb->interfacePath;
        } else {
            info.place = DevicePlace(hidDevice.string(), sources.sysfsRoot);
        }
        if (const auto descriptor = ReadAttribute(hidDevice / "report_descriptor")) {
            // The parser's status is not looked at: after a faulty item the lengths found up to
            // there stand.
            const auto lengths =
                ParseReportLengths({reinterpret_cast<const std::uint8_t*>(descriptor->data()), descriptor->size()});
            info.inputReportLength = lengths.input;
            info.outputReportLength = lengths.output;
            info.featureReportLength = lengths.feature;
            info.numberedInputReports = lengths.numberedInput;
        }
        devices.push_back(std::move(info));
    }
    std::sort(devices.begin(), devices.end(), NumberOrder);
    return devices;
}

bool SameHidDevice(const HidDeviceInfo& a, const HidDeviceInfo& b) {
    // The rule of every USB device; the ids need only compare, not read as sysfs writes them.
    const auto usb = [](const HidDeviceInfo& d) {
        UsbPlace place;
        // Decimal serves as well as hex because both sides are written alike: 0x4159 becomes
        // "16729" on either.
        place.vendorId = std::to_string(d.vendorId);
        place.productId = std::to_string(d.productId);
        place.serial = d.serial;
        place.interfaceNumber = d.interfaceNumber;
        place.interfacePath = d.place;
        return place;
    };
    return SameUsbDevice(usb(a), usb(b));
}

std::string HidToolTip(const HidDeviceInfo& device) {
    char ids[16];
    // Two 16-bit values print as 4 digits each, so with the colon and the terminator 10 of the 16
    // bytes are used.
    std::snprintf(ids, sizeof ids, "%04x:%04x", device.vendorId, device.productId);
    std::string tip = device.name + " — " + device.product + ", " + ids;
    if (!device.serial.empty())
        tip += ", serial " + device.serial;
    if (!device.usbPort.empty())
        tip += ", port " + device.usbPort;
    return tip + "\n" + device.place;
}

}  // namespace platform
