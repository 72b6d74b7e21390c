/*
 * Checks HidHotplugMonitor against real udev netlink sockets. The first test covers the life of
 * the descriptor around Start and Stop on a quiet socket. The second plays the part of udevd:
 * Announce builds messages in udev's wire format, with SubsystemHash filling the field that the
 * receiving filter compares, and the monitor must turn the hidraw ones into events. Where the
 * system refuses the sockets or a private network namespace, the tests skip instead of failing.
 */
#include "hidhotplug.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include <endian.h>
#include <linux/netlink.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

using platform::HidHotplugAction;
using platform::HidHotplugEvent;
using platform::HidHotplugMonitor;

namespace {

// udev's hash of a subsystem name (MurmurHash2, seed 0), which its socket filter compares.
std::uint32_t SubsystemHash(const std::string& text) {
    constexpr std::uint32_t m = 0x5bd1e995;
    auto length = static_cast<std::uint32_t>(text.size());
    std::uint32_t h = length;
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    // Takes four bytes at a time, lowest first. "hidraw" has six, so "hidr" goes through this loop
    // and "aw" is left for the switch. The cast on data[3] keeps a byte of 0x80 or more from being
    // shifted into the sign bit of an int.
    for (; length >= 4; data += 4, length -= 4) {
        std::uint32_t k = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<std::uint32_t>(data[3]) << 24);
        k *= m;
        k ^= k >> 24;
        k *= m;
        h = (h * m) ^ k;
    }
    // The cases fall through on purpose: each adds one leftover byte, and the last one multiplies.
    // A length divisible by four skips all of this.
    switch (length) {
    case 3:
        h ^= data[2] << 16;
        [[fallthrough]];
    case 2:
        h ^= data[1] << 8;
        [[fallthrough]];
    case 1:
        h ^= data[0];
        h *= m;
    }
    h ^= h >> 13;
    h *= m;
    h ^= h >> 15;
    return h;
}

// Announces a device the way udevd does once it has made the node: a "libudev" header, then
// KEY=value strings, sent to the udev multicast group.
bool Announce(int sender, const std::string& action, const std::string& subsystem, const std::string& name,
              unsigned long long seqnum) {
    std::string properties;
    // Every string, the last one included, ends in a NUL byte. The two plain literals are wrapped
    // in std::string because a braced list in a range-for needs elements of one type.
    for (const std::string& property :
         {"ACTION=" + action, "DEVPATH=/devices/virtual/misc/uhid/0003:4159:434C.0001/" + subsystem + "/" + name,
          "SUBSYSTEM=" + subsystem, "DEVNAME=/dev/" + name, "SEQNUM=" + std::to_string(seqnum),
          std::string("MAJOR=240"), std::string("MINOR=0")})
        properties += property + '\0';
    // The layout is the wire format: 8 bytes of prefix with its NUL, then eight 32-bit fields, 40
    // bytes without padding. The magic and the hash travel in big-endian order, while the sizes
    // and offsets stay in host order.
    struct Header {
        char prefix[8] = "libudev";
        std::uint32_t magic = htobe32(0xfeedcafe);
        std::uint32_t headerSize = sizeof(Header);
        std::uint32_t propertiesOffset = sizeof(Header);
        std::uint32_t propertiesLength = 0;
        std::uint32_t subsystemHash = 0;
        std::uint32_t devtypeHash = 0;
        std::uint32_t tagBloomHigh = 0;
        std::uint32_t tagBloomLow = 0;
    } header;
    header.propertiesLength = static_cast<std::uint32_t>(properties.size());
    header.subsystemHash = htobe32(SubsystemHash(subsystem));
    std::vector<char> message(sizeof header + properties.size());
    std::memcpy(message.data(), &header, sizeof header);
    std::memcpy(message.data() + sizeof header, properties.data(), properties.size());
    sockaddr_nl group{};
    group.nl_family = AF_NETLINK;
    group.nl_groups = 2;  // udev's group; 1 is the kernel's
    return ::sendto(sender, message.data(), message.size(), 0, reinterpret_cast<sockaddr*>(&group), sizeof group) ==
           static_cast<ssize_t>(message.size());
}

}  // namespace

TEST(HidHotplug, MonitorGivesAPollableDescriptorAndNothingWhenQuiet) {
    HidHotplugMonitor monitor;
    EXPECT_EQ(monitor.Fd(), -1);
    int error = 0;
    if (!monitor.Start(error))
        GTEST_SKIP() << "no udev netlink socket here: " << std::strerror(error);
    ASSERT_GE(monitor.Fd(), 0);
    pollfd p{monitor.Fd(), POLLIN, 0};
    // A timeout of 0 makes poll return at once; a result of 0, nothing ready, is fine here.
    ASSERT_GE(::poll(&p, 1, 0), 0);
    EXPECT_EQ(p.revents & (POLLERR | POLLNVAL), 0);
    EXPECT_EQ(monitor.Receive(), std::nullopt);
    monitor.Stop();
    EXPECT_EQ(monitor.Fd(), -1);
}

// In a network namespace of its own, so no other program on the machine hears these.
TEST(HidHotplug, AnnouncementsOfHidrawNodesBecomeEvents) {
    // unshare moves only the calling thread into the new namespace, so the work runs on a thread
    // of its own and the rest of the test process keeps its network. Reasons to skip travel back
    // as text, because GTEST_SKIP has to return from the test body itself.
    auto outcome = std::async(std::launch::async, []() -> std::string {
        if (::unshare(CLONE_NEWNET) != 0)
            return std::string("skip: no network namespace of our own: ") + std::strerror(errno);
        HidHotplugMonitor monitor("/tmp/devroot");
        int error = 0;
        // The monitor has to listen before anything is sent, since multicast messages are not kept
        // for later subscribers.
        if (!monitor.Start(error))
            return std::string("skip: no udev netlink socket here: ") + std::strerror(error);
        const int sender = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
        if (sender < 0)
            return std::string("skip: cannot announce: ") + std::strerror(errno);
        // The input device and the "change" action must leave no event, so four messages give two
        // events.
        const bool sent =
            Announce(sender, "add", "input", "event4", 1) && Announce(sender, "add", "hidraw", "hidraw7", 2) &&
            Announce(sender, "change", "hidraw", "hidraw7", 3) && Announce(sender, "remove", "hidraw", "hidraw7", 4);
        ::close(sender);
        if (!sent)
            return std::string("skip: cannot announce: ") + std::strerror(errno);
        std::string seen;
        while (const auto event = monitor.Receive())
            seen +=
                (event->action == HidHotplugAction::Added ? "add " : "remove ") + event->name + " " + event->path + ";";
        return seen;
    });
    const std::string seen = outcome.get();
    // A prefix test: rfind from position 0 can match only at the start. substr(6) then drops
    // "skip: ".
    if (seen.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << seen.substr(6);
    EXPECT_EQ(seen, "add hidraw7 /tmp/devroot/hidraw7;remove hidraw7 /tmp/devroot/hidraw7;");
}
