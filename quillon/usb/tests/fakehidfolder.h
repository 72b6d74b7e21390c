#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fakehiddevice.h"
#include "fakehidsysfs.h"
#include "hiddevices.h"
#include "hidtestutil.h"

namespace hidtest {

/// HID nodes served by the fake device program (FUSE), each linked into a device folder of its
/// own as udev places nodes, with the sysfs tree that describes them.
class FakeHidFolder {
public:
    FakeHidFolder() { std::filesystem::create_directories(m_tmp.Path() / "dev"); }

    platform::HidSources Sources() const { return {m_tmp / "sys", m_tmp / "dev"}; }
    const std::filesystem::path& Root() const { return m_tmp.Path(); }

    /// Plugs a device in (again); false with a reason where FUSE cannot be mounted. The serial
    /// and USB port are the USB device's (none, and one after the node's number, when empty).
    bool Plug(const std::string& name, const std::vector<std::uint8_t>& descriptor, std::uint16_t vendor,
              std::uint16_t product, const std::string& productName, std::string& error,
              const std::string& serial = {}, const std::string& usbPort = {}) {
        auto& fake = m_fakes[name];
        if (!fake) {
            fake = std::make_unique<platform::FakeHidDevice>();
            if (!fake->Start((m_tmp.Path() / ("fuse-" + name)).string(), name, error))
                return false;
        } else {
            fake->Restore();
        }
        platform::AddFakeHidraw(m_tmp / "sys", {.name = name,
                                                .vendorId = vendor,
                                                .productId = product,
                                                .hidName = productName,
                                                .reportDescriptor = descriptor,
                                                .bcdDevice = "0105",
                                                .product = productName,
                                                .serial = serial,
                                                .usbPort = usbPort});
        std::filesystem::create_symlink(fake->NodePath(), m_tmp.Path() / "dev" / name);
        return true;
    }

    /// The device goes away, from its open files, sysfs and the device folder.
    void Unplug(const std::string& name) {
        m_fakes.at(name)->Remove();
        platform::RemoveFakeHidraw(m_tmp / "sys", name);
        std::filesystem::remove(m_tmp.Path() / "dev" / name);
    }

    platform::FakeHidDevice& Fake(const std::string& name) { return *m_fakes.at(name); }

private:
    TempDir m_tmp;
    std::map<std::string, std::unique_ptr<platform::FakeHidDevice>> m_fakes;
};

}  // namespace hidtest
