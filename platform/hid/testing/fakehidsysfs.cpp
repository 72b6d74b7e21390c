/*
 * Builds, below a root the caller gives, the directories, attribute files and links through which
 * a hidraw device is found and described, and takes its class link away again. AddFakeHidraw makes
 * the HID device directory first, the hidraw directory inside it next and the links last, since a
 * link needs its own folder to exist. RemoveFakeHidraw drops only the class link; the device
 * directories stay, and a later add writes over them.
 */
#include "fakehidsysfs.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace platform {

namespace {

namespace fs = std::filesystem;

// Pads with zeros to at least digits uppercase characters and never cuts a wider value: Hex(0x3,
// 4) gives "0003".
std::string Hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

// Replaces the whole content, so adding an entry again leaves no tail of a longer old value. The
// directory must exist already.
void Write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

void Link(const fs::path& target, const fs::path& link) {
    // A device plugged in again finds the links of its earlier self.
    fs::remove(link);
    // The target is stored relative to the link's folder, so the links inside the tree do not
    // depend on where its root lies; `device` becomes "../..".
    fs::create_directory_symlink(fs::relative(target, link.parent_path()), link);
}

}  // namespace

void AddFakeHidraw(const std::string& sysfsRoot, const FakeHidrawEntry& entry) {
    const fs::path root(sysfsRoot);
    const auto digits = entry.name.find_first_of("0123456789");
    // The number starts at the first digit: "hidraw3" gives 3, a name without digits 0.
    const unsigned index =
        digits == std::string::npos ? 0 : static_cast<unsigned>(std::stoul(entry.name.substr(digits)));
    // For hidraw0 with vendor 0x4159 and product 0x434C on USB this is "0003:4159:434C.0001".
    const std::string hidId =
        Hex(entry.busType, 4) + ":" + Hex(entry.vendorId, 4) + ":" + Hex(entry.productId, 4) + "." + Hex(index + 1, 4);

    fs::path hidDevice;
    if (entry.busType == 0x0003) {
        // The default port follows the node number (hidraw0 gets "1-1"), so differently numbered
        // nodes do not share a USB device directory.
        const std::string port = entry.usbPort.empty() ? "1-" + std::to_string(index + 1) : entry.usbPort;
        const fs::path usbDevice = root / "devices/pci0000:00/0000:00:14.0/usb1" / port;
        fs::create_directories(usbDevice);
        Write(usbDevice / "idVendor", Hex(entry.vendorId, 4) + "\n");
        Write(usbDevice / "idProduct", Hex(entry.productId, 4) + "\n");
        if (!entry.bcdDevice.empty())
            Write(usbDevice / "bcdDevice", entry.bcdDevice + "\n");
        if (!entry.product.empty())
            Write(usbDevice / "product", entry.product + "\n");
        if (!entry.manufacturer.empty())
            Write(usbDevice / "manufacturer", entry.manufacturer + "\n");
        if (!entry.serial.empty())
            Write(usbDevice / "serial", entry.serial + "\n");
        const fs::path interface = usbDevice / (port + ":1.0");
        fs::create_directories(interface);
        Write(interface / "bInterfaceNumber", "00\n");
        hidDevice = interface / hidId;
    } else {
        hidDevice = root / "devices" / entry.parent / hidId;
    }
    fs::create_directories(hidDevice);
    // Vendor and product take eight digits here but four in the directory name:
    // HID_ID=0003:00004159:0000434C.
    Write(hidDevice / "uevent", "DRIVER=hid-generic\nHID_ID=" + Hex(entry.busType, 4) + ":" + Hex(entry.vendorId, 8) +
                                    ":" + Hex(entry.productId, 8) + "\nHID_NAME=" + entry.hidName + "\nHID_PHYS=fake-" +
                                    std::to_string(index) + "/input0\nHID_UNIQ=\n");
    Write(hidDevice / "report_descriptor", std::string(entry.reportDescriptor.begin(), entry.reportDescriptor.end()));

    const fs::path hidraw = hidDevice / "hidraw" / entry.name;
    fs::create_directories(hidraw);
    Write(hidraw / "uevent", "MAJOR=240\nMINOR=" + std::to_string(index) + "\nDEVNAME=" + entry.name + "\n");
    Link(hidDevice, hidraw / "device");
    fs::create_directories(root / "class/hidraw");
    Link(hidraw, root / "class/hidraw" / entry.name);
}

void RemoveFakeHidraw(const std::string& sysfsRoot, const std::string& name) {
    std::error_code ec;
    fs::remove(fs::path(sysfsRoot) / "class/hidraw" / name, ec);
}

}  // namespace platform
