/*
 * Builds a fake sysfs and device tree, records the identity of a serial adapter in it, pulls the
 * adapter and plugs it back under another name or in another port, then checks which entry is
 * taken for the lost one. An identity has to be read while its adapter is plugged in, because
 * everything after the unplugging works from that saved value. The sources of the fake machine are
 * the one state shared by plugging, reading, searching and the return watch, so each call sees the
 * tree as the last plug or unplug left it. The tests go from serials through by-id names and
 * places to extra ports given by path, the return watch and adapters that share one interface.
 */
#include "portidentity.h"

#include "fakeserialsysfs.h"
#include "portreturn.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace fs = std::filesystem;
using platform::FakeUsbSerial;
using platform::SerialPortEntry;

namespace {

// A fake machine: sysfs, /dev with nodes as plain files (nothing is opened), no lock folders.
class FakeMachine {
public:
    FakeMachine() {
        // mkdtemp writes the chosen name over the X characters in place, so it needs a writable
        // buffer. The pointer it returns leads into this string, and m_root copies the text before
        // the string ends.
        std::string pattern = (fs::temp_directory_path() / "portidentity-XXXXXX").string();
        m_root = ::mkdtemp(pattern.data());
        fs::create_directories(m_root / "sys/class/tty");
        fs::create_directories(m_root / "dev");
        fs::create_directories(m_root / "proc");
        sources.sysfsRoot = (m_root / "sys").string();
        sources.devRoot = (m_root / "dev").string();
        sources.procRoot = (m_root / "proc").string();
        sources.lockDirs = {};
        sources.extraPorts = "";
    }
    ~FakeMachine() { fs::remove_all(m_root); }

    // The node is written last and holds one byte; its name is the adapter's, which is also what
    // Identity and the searches put after devRoot.
    void Plug(const FakeUsbSerial& adapter) {
        platform::AddFakeUsbSerial(sources.sysfsRoot, sources.devRoot, adapter);
        std::ofstream(sources.devRoot + "/" + adapter.name).put('x');
    }
    void Unplug(const FakeUsbSerial& adapter) {
        platform::RemoveFakeUsbSerial(sources.sysfsRoot, sources.devRoot, adapter);
        fs::remove(sources.devRoot + "/" + adapter.name);
    }
    // Reads the tree as it is at this moment, so tests call it between Plug and Unplug and keep
    // the result for the search afterwards.
    platform::PortIdentity Identity(const std::string& name) const {
        return platform::ReadPortIdentity(SerialPortEntry{name, sources.devRoot + "/" + name}, sources);
    }
    std::string Path(const char* name) const { return (m_root / name).string(); }

    platform::SerialPortSources sources;

private:
    fs::path m_root;
};

FakeUsbSerial Adapter(const char* name, const char* serial, const char* port, bool links) {
    FakeUsbSerial adapter;
    adapter.name = name;
    adapter.serial = serial;
    adapter.port = port;
    if (links) {
        adapter.byId = std::string("usb-FTDI_FT232R_USB_UART_") + serial + "-if00-port0";
        // Skips the bus number and dash at the start of the port: "1-2.3" gives "2.3", hence
        // pci-0000:00:14.0-usb-0:2.3:1.0-port0. The port must therefore begin with a one-digit bus
        // number and a dash.
        adapter.byPath = std::string("pci-0000:00:14.0-usb-0:") + (port + 2) + ":1.0-port0";
    }
    return adapter;
}

}  // namespace

TEST(PortIdentity, TwoIdenticalAdaptersAreToldApartAndFoundAgainByTheirSerials) {
    // The second round leaves byId and byPath unset, so the same swap has to be solved from the
    // serial that sysfs gives.
    for (const bool links : {true, false}) {
        SCOPED_TRACE(links ? "with udev's links" : "sysfs only");
        FakeMachine machine;
        const FakeUsbSerial a = Adapter("ttyUSB0", "A10K3XYZ", "1-2.3", links);
        const FakeUsbSerial b = Adapter("ttyUSB1", "A10K4QRS", "1-2.4", links);
        machine.Plug(a);
        machine.Plug(b);

        const platform::PortIdentity lostA = machine.Identity("ttyUSB0");
        const platform::PortIdentity lostB = machine.Identity("ttyUSB1");
        std::string tipA = "ttyUSB0 — FT232R USB UART, 0403:6001, serial A10K3XYZ, port 1-2.3";
        if (links)
            tipA += "\nby-id: usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0\nby-path: pci-0000:00:14.0-usb-0:2.3:1.0-port0";
        EXPECT_EQ(platform::PortToolTip(lostA), tipA);
        // Cuts off "ttyUSB0 " and "ttyUSB1 ", eight characters each; otherwise the differing names
        // alone would satisfy the check.
        EXPECT_NE(platform::PortToolTip(lostA).substr(8), platform::PortToolTip(lostB).substr(8));

        // Both are pulled; they come back the other way round, each in the other's port.
        machine.Unplug(a);
        machine.Unplug(b);
        EXPECT_EQ(platform::FindPort(lostA, machine.sources), std::nullopt);
        // Adapter A now has the name and the port that B had, and B has A's. A match by tty name
        // or by place would return exactly the wrong one of the two.
        FakeUsbSerial a2 = Adapter("ttyUSB1", "A10K3XYZ", "1-2.4", links);
        FakeUsbSerial b2 = Adapter("ttyUSB0", "A10K4QRS", "1-2.3", links);
        machine.Plug(b2);
        machine.Plug(a2);
        const auto foundA = platform::FindPort(lostA, machine.sources);
        ASSERT_TRUE(foundA);
        EXPECT_EQ(foundA->name, "ttyUSB1");
        const auto foundB = platform::FindPort(lostB, machine.sources);
        ASSERT_TRUE(foundB);
        EXPECT_EQ(foundB->name, "ttyUSB0");
    }
}

TEST(PortIdentity, TheRuleIsByIdThenSerialThenPlace) {
    FakeMachine machine;
    // Plugging, reading and unplugging are done in one step, so the machine is empty again when
    // the searches begin and only the identity is left.
    const platform::PortIdentity lost = [&] {
        FakeUsbSerial plain = Adapter("ttyUSB0", "", "1-2", false);
        machine.Plug(plain);
        platform::PortIdentity identity = machine.Identity("ttyUSB0");
        machine.Unplug(plain);
        return identity;
    }();
    // The place is a path relative to the device tree that runs down to the USB interface, 1-2:1.0
    // for port 1-2. It holds no tty name, which is why it still matches after a renaming.
    EXPECT_EQ(lost.topology, "pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0");

    // Without a serial only the place tells: the same port is the same adapter, another is not.
    FakeUsbSerial elsewhere = Adapter("ttyUSB3", "", "1-4", false);
    machine.Plug(elsewhere);
    EXPECT_EQ(platform::FindPort(lost, machine.sources), std::nullopt);
    FakeUsbSerial back = Adapter("ttyUSB5", "", "1-2", false);
    machine.Plug(back);
    // The adapter in port 1-4 is still plugged in, so the search has two candidates of the same
    // model and must pick the one in port 1-2.
    ASSERT_TRUE(platform::FindPort(lost, machine.sources));
    EXPECT_EQ(platform::FindPort(lost, machine.sources)->name, "ttyUSB5");

    // by-id names decide when both sides have one, even against the place.
    platform::PortIdentity a = machine.Identity("ttyUSB5"), b = a;
    // Both identities are copies with the same topology, so a difference in byId is all that can
    // make SamePort say no here.
    a.byId = "usb-one";
    b.byId = "usb-two";
    EXPECT_FALSE(platform::SamePort(a, b));
    b.byId = "usb-one";
    // The reverse case: equal by-id names hold although the places now differ, as when an adapter
    // is moved to another port.
    b.topology = "elsewhere";
    EXPECT_TRUE(platform::SamePort(a, b));
}

TEST(PortIdentity, AnExtraPortIsItsPathAndComesBackOnlyThere) {
    FakeMachine machine;
    const std::string link = machine.Path("ttyLink");
    const std::string target = machine.Path("pts3");
    std::ofstream(target).put('x');
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);

    // This call takes a bare path, not an entry from a listing. The path itself becomes the name,
    // and the tooltip adds the target that the link leads to.
    const platform::PortIdentity identity = platform::ReadPortIdentity(link, machine.sources);
    EXPECT_TRUE(identity.ownPath);
    EXPECT_EQ(identity.name, link);
    EXPECT_EQ(platform::PortToolTip(identity), link + " — " + target);
    EXPECT_EQ(platform::FindPort(identity, machine.sources), (SerialPortEntry{link, link}));

    platform::PortReturn follow(machine.sources);
    follow.Opened(link);
    EXPECT_FALSE(follow.Gone());
    // The link is still in the folder after this, so Gone has to follow it to notice that the port
    // has ended.
    fs::remove(target);  // the bridge ended: the link leads nowhere
    EXPECT_TRUE(follow.Gone());
    EXPECT_EQ(platform::FindPort(identity, machine.sources), std::nullopt);
}

TEST(PortIdentity, AReturnWatchFindsThePortUnderItsNewNameWhenItArrives) {
    FakeMachine machine;
    const FakeUsbSerial first = Adapter("ttyUSB0", "A10K3XYZ", "1-2", true);
    machine.Plug(first);
    platform::PortReturn follow(machine.sources);
    // Opened comes while the adapter is still plugged in; the later looks compare arrivals with
    // the port noted here.
    follow.Opened(machine.sources.devRoot + "/ttyUSB0");
    EXPECT_FALSE(follow.Gone());
    machine.Unplug(first);
    EXPECT_TRUE(follow.Gone());

    int error = 0;
    ASSERT_TRUE(follow.Watch(error)) << error;
    EXPECT_EQ(follow.Look(), std::nullopt);  // the first look finds it still away
    EXPECT_EQ(follow.Look(), std::nullopt);  // nothing changed since
    machine.Plug(Adapter("ttyUSB2", "OTHER", "1-3", true));
    EXPECT_EQ(follow.Look(), std::nullopt);  // a change, but another adapter
    // Name and port are both new and only the serial, with the by-id name built from it, is the
    // old one. That is what Look has to go by.
    machine.Plug(Adapter("ttyUSB1", "A10K3XYZ", "1-4", true));
    const auto found = follow.Look();
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, (SerialPortEntry{"ttyUSB1", machine.sources.devRoot + "/ttyUSB1"}));
}

// How drivers lay out their ttys: cdc_acm hangs the tty from the interface, usb-serial drivers
// from a port device that numbers the ports of a multi-port interface.
TEST(PortIdentity, AcmPortsAndPortsSharingAnInterfaceHaveTheirOwnIdentities) {
    FakeMachine machine;
    FakeUsbSerial acm = Adapter("ttyACM0", "BOARD01", "1-5", false);
    acm.vendorId = "4159";
    acm.productId = "434c";
    acm.product = "Lock Board";
    // Removes the port device between interface and tty. The expected topology still ends at the
    // interface, as it does for the adapters that leave this field at its default.
    acm.portDevice = false;
    machine.Plug(acm);
    const platform::PortIdentity board = machine.Identity("ttyACM0");
    ASSERT_TRUE(board.usb);
    EXPECT_EQ(board.topology, "pci0000:00/0000:00:14.0/usb1/1-5/1-5:1.0");
    EXPECT_EQ(platform::PortToolTip(board), "ttyACM0 — Lock Board, 4159:434c, serial BOARD01, port 1-5");

    // Two ports of one interface, with one serial: told apart by their port numbers.
    FakeUsbSerial first = Adapter("ttyUSB0", "QUAD", "1-6", false);
    // A copy keeps serial, USB port and interface the same, so name and portNumber are the only
    // differences. The names change below, which leaves the number to tell the two apart.
    FakeUsbSerial second = first;
    second.name = "ttyUSB1";
    second.portNumber = 1;
    machine.Plug(first);
    machine.Plug(second);
    const platform::PortIdentity lostSecond = machine.Identity("ttyUSB1");
    EXPECT_FALSE(platform::SamePort(machine.Identity("ttyUSB0"), lostSecond));
    machine.Unplug(second);
    machine.Unplug(first);
    second.name = "ttyUSB4";
    first.name = "ttyUSB3";
    machine.Plug(first);
    machine.Plug(second);
    // Both ports are back under new names and either would fit by serial and topology; port number
    // 1 leads to ttyUSB4.
    ASSERT_TRUE(platform::FindPort(lostSecond, machine.sources));
    EXPECT_EQ(platform::FindPort(lostSecond, machine.sources)->name, "ttyUSB4");
}
