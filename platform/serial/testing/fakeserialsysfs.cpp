#include "fakeserialsysfs.h"

#include <filesystem>
#include <fstream>

namespace platform {

namespace {

namespace fs = std::filesystem;

void Write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text << "\n";
}

void Link(const fs::path& target, const fs::path& link) {
    std::error_code ec;
    fs::remove(link, ec);
    fs::create_directories(link.parent_path());
    fs::create_symlink(fs::relative(target, link.parent_path()), link);
}

fs::path UsbDevice(const std::string& sysfsRoot, const FakeUsbSerial& adapter) {
    return fs::path(sysfsRoot) / "devices/pci0000:00/0000:00:14.0/usb1" / adapter.port;
}

}  // namespace

void AddFakeUsbSerial(const std::string& sysfsRoot, const std::string& devRoot, const FakeUsbSerial& adapter) {
    const fs::path usb = UsbDevice(sysfsRoot, adapter);
    fs::create_directories(usb);
    Write(usb / "idVendor", adapter.vendorId);
    Write(usb / "idProduct", adapter.productId);
    Write(usb / "manufacturer", adapter.manufacturer);
    Write(usb / "product", adapter.product);
    Write(usb / "bcdDevice", "0600");
    Write(usb / "bNumInterfaces", " 1");
    if (!adapter.serial.empty())
        Write(usb / "serial", adapter.serial);
    const fs::path interface = usb / (adapter.port + ":1." + std::to_string(std::stoi(adapter.interfaceNumber, nullptr, 16)));
    fs::create_directories(interface);
    Write(interface / "bInterfaceNumber", adapter.interfaceNumber);
    // A usb-serial driver's port device is named as its tty.
    const fs::path portDevice = adapter.portDevice ? interface / adapter.name : interface;
    const fs::path tty = portDevice / "tty" / adapter.name;
    fs::create_directories(tty);
    if (adapter.portDevice)
        Write(portDevice / "port_number", std::to_string(adapter.portNumber));
    Write(tty / "dev", "188:0");
    Link(portDevice, tty / "device");
    Link(tty, fs::path(sysfsRoot) / "class/tty" / adapter.name);
    const fs::path node = fs::path(devRoot) / adapter.name;
    if (!adapter.byId.empty())
        Link(node, fs::path(devRoot) / "serial/by-id" / adapter.byId);
    if (!adapter.byPath.empty())
        Link(node, fs::path(devRoot) / "serial/by-path" / adapter.byPath);
}

void RemoveFakeUsbSerial(const std::string& sysfsRoot, const std::string& devRoot, const FakeUsbSerial& adapter) {
    std::error_code ec;
    fs::remove(fs::path(sysfsRoot) / "class/tty" / adapter.name, ec);
    fs::remove_all(UsbDevice(sysfsRoot, adapter), ec);
    if (!adapter.byId.empty())
        fs::remove(fs::path(devRoot) / "serial/by-id" / adapter.byId, ec);
    if (!adapter.byPath.empty())
        fs::remove(fs::path(devRoot) / "serial/by-path" / adapter.byPath, ec);
}

}  // namespace platform
