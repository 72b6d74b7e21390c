#include "serialports.h"

#include "serialdevice.h"

#include <gtest/gtest.h>

#include "tempfolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace fs = std::filesystem;
using platform::SerialPortEntry;

using platform::testing::TempFolder;

namespace {

void WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// A sysfs tty entry as the kernel lays it out: a device link, and for 8250 ports a type file.
void AddTty(const fs::path& sysfs, const std::string& name, bool hasDevice, const char* type = nullptr) {
    const fs::path dir = sysfs / "class/tty" / name;
    fs::create_directories(dir);
    if (hasDevice)
        fs::create_directory_symlink("../../devices/platform/serial", dir / "device");
    if (type)
        WriteFile(dir / "type", type);
}

}  // namespace

TEST(SerialPorts, ListsRealPortsInNameOrderThenTheExtraOnes) {
    TempFolder tmp("serialports");
    const fs::path sysfs = tmp.Path() / "sys", dev = tmp.Path() / "dev", proc = tmp.Path() / "proc",
                   locks = tmp.Path() / "lock";
    AddTty(sysfs, "ttyUSB0", true);
    AddTty(sysfs, "ttyS0", true, "4\n");  // the kernel console
    AddTty(sysfs, "ttyS1", true, "0\n");  // placeholder without hardware
    AddTty(sysfs, "ttyS2", true, "4\n");
    AddTty(sysfs, "ttyS10", true, "4\n");
    AddTty(sysfs, "tty1", false);          // virtual console, no device
    AddTty(sysfs, "ttyACM0", true);        // locked by a live process
    AddTty(sysfs, "ttyACM1", true);        // stale lock: its process is gone
    AddTty(sysfs, "ttyACM2", true);        // a "lock" that is a link: no lock at all
    WriteFile(sysfs / "class/tty/console/active", "tty0 ttyS0\n");
    fs::create_directories(proc / "4242");
    WriteFile(locks / "LCK..ttyACM0", "      4242\n");
    WriteFile(locks / "LCK..ttyACM1", "      4343\n");
    // Lock folders are everyone's: a link there leads nowhere, whatever it names.
    WriteFile(tmp.Path() / "elsewhere", "      4242\n");
    fs::create_symlink(tmp.Path() / "elsewhere", locks / "LCK..ttyACM2");

    platform::PtyPair pty;
    int error = 0;
    ASSERT_TRUE(platform::OpenPtyPair(pty, error));
    // Paths that lead nowhere are left out: a missing one and a link whose bridge has ended.
    const fs::path dangling = tmp.Path() / "ttyGONE";
    fs::create_symlink(tmp.Path() / "ended-pty", dangling);
    ::setenv("SERIAL_EXTRA_PORTS",
             (":" + pty.slavePath + ":/nonexistent/ttyV0:" + dangling.string() + ":").c_str(), 1);
    const auto ports = platform::ListSerialPorts({sysfs.string(), dev.string(), proc.string(), {locks.string()}, {}});
    ::unsetenv("SERIAL_EXTRA_PORTS");

    const auto at = [&](const char* name) { return SerialPortEntry{name, (dev / name).string()}; };
    const std::vector<SerialPortEntry> expected{at("ttyACM1"), at("ttyACM2"), at("ttyS2"), at("ttyS10"), at("ttyUSB0"),
                                                {pty.slavePath, pty.slavePath}};
    EXPECT_EQ(ports, expected);
}

TEST(SerialPorts, LeavesOutPortsThatAProcessHoldsOpen) {
    TempFolder tmp("serialports");
    platform::PtyPair held, free;
    int error = 0;
    ASSERT_TRUE(platform::OpenPtyPair(held, error));
    ASSERT_TRUE(platform::OpenPtyPair(free, error));
    free.slave.Reset();  // only the master side stays open, which is another device

    platform::SerialPortSources sources{(tmp.Path() / "sys").string(), "/dev", "/proc", {tmp.Path().string()},
                                        held.slavePath + ":" + free.slavePath};
    EXPECT_EQ(platform::ListSerialPorts(sources), (std::vector<SerialPortEntry>{{free.slavePath, free.slavePath}}));

    platform::SerialDevice device;
    ASSERT_TRUE(device.Open(free.slavePath, error));
    EXPECT_TRUE(platform::ListSerialPorts(sources).empty());
}

TEST(SerialPorts, TheEnvironmentCanPointTheDefaultsAtATreeOfItsOwn) {
    TempFolder tmp("serialports");
    AddTty(tmp.Path() / "sys", "ttyUSB7", true);
    ::setenv("SERIAL_SYSFS_ROOT", (tmp.Path() / "sys").c_str(), 1);
    ::setenv("SERIAL_DEV_ROOT", (tmp.Path() / "dev").c_str(), 1);
    platform::SerialPortSources sources;
    sources.extraPorts = "";
    const auto ports = platform::ListSerialPorts(sources);
    ::unsetenv("SERIAL_SYSFS_ROOT");
    ::unsetenv("SERIAL_DEV_ROOT");
    EXPECT_EQ(ports, (std::vector<SerialPortEntry>{{"ttyUSB7", (tmp.Path() / "dev/ttyUSB7").string()}}));
    EXPECT_EQ(platform::SerialPortSources{}.sysfsRoot, "/sys");
    EXPECT_EQ(platform::SerialPortSources{}.devRoot, "/dev");
}
