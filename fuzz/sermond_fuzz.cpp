// The serial monitor service's request handling, over a table of made-up devices whose owners,
// modes and device numbers the input chooses, for peers of several users. Whatever comes: a
// watch is started only for a listed port whose node is the listed device, is no terminal of the
// system, and which the peer may open for reading and writing itself; a monitor answers only to
// the user that started it (or root); every answer is well formed and answers the request it
// follows, in order.
#include <sys/socket.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "fuzzcheck.h"
#include "sermonprotocol.h"
#include "sermonserver.h"

namespace {

using namespace sermond;
namespace fs = std::filesystem;

// A name starting with '/' marks a port that gets no entry in the made-up sysfs tree and is put
// into the port table by hand instead.
struct FakePort {
    const char* name;
    const char* node;
    dev_t device;
};
// The order matters: the table is built from kPorts[4] by index, and each entry takes three bytes
// of the input, so adding or moving one changes what existing inputs mean.
const FakePort kPorts[] = {
    {"ttyUSB0", "/fakedev/ttyUSB0", makedev(188, 0)},
    {"ttyACM0", "/fakedev/ttyACM0", makedev(166, 0)},
    {"ttyS0", "/fakedev/ttyS0", makedev(4, 64)},  // the console
    {"tty1", "/fakedev/tty1", makedev(4, 1)},     // a virtual console
    {"/tmp/sermond-fuzz-link/ttyA", "/fakedev/pts/3", makedev(136, 3)},
};
// The first five are the names in kPorts; the rest are near misses such as a bare last component,
// a path to a listed node and the empty name, which must not lead to a watch.
const char* const kNames[] = {"ttyUSB0", "ttyACM0", "ttyS0", "tty1", "/tmp/sermond-fuzz-link/ttyA", "ttyA",
                              "../fakedev/ttyUSB0", "/fakedev/ttyUSB0", "ptmx", "ttyUSB9", ""};
// Device numbers a node may turn out to have: its own, or one it must never be taken for.
const dev_t kDevices[] = {0, makedev(5, 2), makedev(5, 0), makedev(4, 1), makedev(4, 64), makedev(1, 3), makedev(136, 3)};
// Root, one user with the extra group 20, and two users without extra groups. Nodes can be given
// group 20 too, so the second peer can gain access through that group alone.
const PeerCredentials kPeers[] = {
    {1, 0, 0, {}}, {2, 1000, 1000, {20}}, {3, 1001, 1001, {}}, {4, 65534, 65534, {}},
};

// Built on the first call and kept for the whole process, since the fuzzer calls the entry point
// many times. For ttyUSB0 it holds sys/class/tty/ttyUSB0/dev with the text "188:0", and
// sys/dev/char/188:0/subsystem linking back to the class directory.
const std::string& SysfsRoot() {
    static const std::string root = [] {
        char pattern[] = "/tmp/sermond-fuzz-XXXXXX";
        const std::string dir = ::mkdtemp(pattern) ? pattern : "/tmp";
        for (const FakePort& port : kPorts) {
            if (port.name[0] == '/')
                continue;
            const std::string entry = dir + "/sys/class/tty/" + port.name;
            fs::create_directories(entry + "/device");
            const std::string numbers = std::to_string(major(port.device)) + ":" + std::to_string(minor(port.device));
            std::ofstream(entry + "/dev") << numbers << "\n";
            fs::create_directories(dir + "/sys/dev/char/" + numbers);
            std::error_code ec;
            // The error code overload does not throw when the link is already there, as it can be
            // when mkdtemp failed and the tree lies directly in /tmp.
            fs::create_directory_symlink(dir + "/sys/class/tty", dir + "/sys/dev/char/" + numbers + "/subsystem", ec);
        }
        fs::create_directories(dir + "/sys/class/tty/console");
        // Names ttyS0 as the active console, which is why Watch refuses to see device 4:64 even
        // though it is a listed port.
        std::ofstream(dir + "/sys/class/tty/console/active") << "ttyS0\n";
        return dir;
    }();
    return root;
}

// The access rule written out a second time, apart from PeerMayOpenReadWrite, so that Watch can
// hold the service's decision against it. The first class that fits decides alone, as in Unix:
// with mode 0606 a member of the node's group is refused, although everyone else may read and
// write.
bool MayReadWrite(const PeerCredentials& peer, const struct stat& st) {
    if (peer.uid == 0)
        return true;
    const mode_t m = st.st_mode;
    if (peer.uid == st.st_uid)
        return (m & 0600) == 0600;
    bool member = peer.gid == st.st_gid;
    for (gid_t g : peer.groups)
        member = member || g == st.st_gid;
    return member ? (m & 060) == 060 : (m & 06) == 06;
}

// Supplies nodes from memory in place of real devices, but leaves the decisions to the service's
// own CheckPortNode and PeerMayOpenReadWrite. Watch then checks their combined result.
class FakeSystem : public PortSystem {
public:
    std::map<std::string, struct stat> nodes;
    bool busy = false;

    bool TakeNode(const ListedPort& port, const PortTable& table, PortNode& node, std::string& why) override {
        const auto it = nodes.find(port.node);
        if (it == nodes.end())
            return false;
        // The node is filled in before the check, because CheckPortNode judges the copied stat.
        node.port = port;
        node.st = it->second;
        return CheckPortNode(port, table, node.st, why);
    }
    bool MayOpen(const PortNode& node, const PeerCredentials& peer) override {
        return PeerMayOpenReadWrite(peer, node.st.st_uid, node.st.st_gid, node.st.st_mode);
    }
    const char* Busy(const PortNode&, const ServerOptions&) override { return busy ? "busy" : nullptr; }
    PortWatcher::StartResult Watch(PortNode node, const PeerCredentials& peer, std::uint32_t context, int, MountLedger&,
                                   const LineFormat*) override {
        // The one place a port is watched: everything must hold of the node and the peer here.
        const FakePort* listed = nullptr;
        // Found by node path alone, so that the name check below catches a port whose name and
        // node come from different entries.
        for (const FakePort& port : kPorts)
            if (node.port.node == port.node)
                listed = &port;
        FUZZ_CHECK(listed != nullptr);
        FUZZ_CHECK(node.port.name == listed->name);
        // Taken from the table the input filled, not from node.st, so a stat altered on its way
        // through the service would not hide a wrong start.
        const struct stat& st = nodes.at(listed->node);
        FUZZ_CHECK(S_ISCHR(st.st_mode) && st.st_rdev == listed->device);
        const unsigned deviceMajor = major(st.st_rdev);
        // Refuses all of major 5, the virtual consoles (major 4, minors below 64) and the console
        // 4:64. The listed ttyS0 and tty1 can therefore never be watched, even with their own
        // device numbers.
        FUZZ_CHECK(deviceMajor != 5 && !(deviceMajor == 4 && minor(st.st_rdev) < 64) && st.st_rdev != makedev(4, 64));
        FUZZ_CHECK(MayReadWrite(peer, st));
        FUZZ_CHECK(!busy);
        PortWatcher::StartResult result;
        result.watcher = PortWatcher::WithoutDevice(std::move(node), context);
        return result;
    }
};

std::vector<std::uint8_t> Le32(std::uint32_t value) {
    std::vector<std::uint8_t> out;
    platform::AppendLe32(out, value);
    return out;
}

}  // namespace

// The input is read in order: three bytes for each of the five ports, one for busy, then turns of
// at least three bytes. An input of 16 bytes or fewer makes no connection at all.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::size_t at = 0;
    // Past the end every read gives 0, so a short input still describes all ports: character
    // devices with their own number, owned by root, with no permission bits.
    auto next = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };

    FakeSystem system;
    for (const FakePort& port : kPorts) {
        struct stat st {};
        const std::uint8_t kind = next(), owner = next(), mode = next();
        // The shift lets one byte reach all six read and write bits, and the mask drops the
        // execute bits: 0xD8 becomes 0660.
        st.st_mode = static_cast<mode_t>((kind & 1 ? S_IFREG : S_IFCHR) | ((mode << 1) & 0666));
        // Zero keeps the port's own number; 1 to 7 pick from the seven entries of kDevices. A kind
        // of 4 gives 2, so the node turns out to be 5:2.
        st.st_rdev = (kind >> 1) % 8 == 0 ? port.device : kDevices[((kind >> 1) % 8) - 1];
        st.st_uid = kPeers[owner % 4].uid;
        // An owner byte of 6 gives user 1001 and group 20, a node that peer 1000 can reach only
        // through its extra group or the bits for others.
        st.st_gid = owner & 4 ? 20 : kPeers[(owner >> 3) % 4].gid;
        system.nodes[port.node] = st;
    }
    // Only one value of the byte makes the ports busy, so nearly all inputs can still get as far
    // as Watch.
    system.busy = next() == 0xB5;

    PortList list;
    list.sysfsRoot = SysfsRoot() + "/sys";
    list.devRoot = "/fakedev";
    ServerOptions options;
    options.socketPath = SysfsRoot() + "/unused.sock";
    options.stateDir = SysfsRoot() + "/state";
    options.ports = list;
    options.table = PortTable(list, std::vector<ListedPort>{{kPorts[4].name, kPorts[4].node, kPorts[4].device}});
    // The options keep a pointer, so system has to be declared before the server and outlive it.
    options.system = &system;
    SermonServer server(options);
    std::string error;
    FUZZ_CHECK(server.Prepare(error));
    const int stop = ::eventfd(0, EFD_CLOEXEC);

    struct Client {
        int fd;
        const PeerCredentials* peer;
        std::vector<std::uint32_t> codes;  // requests sent whose answers are due, in order
        std::vector<std::uint8_t> in;
        std::vector<std::uint8_t> sent;  // sent and not yet a whole request
    };
    std::vector<Client> clients;
    std::map<std::uint32_t, uid_t> owners;  // contexts started, and by whom

    while (at < size && clients.size() < 8) {
        const std::uint8_t turn = next();
        const PeerCredentials& peer = kPeers[turn % 4];
        int pair[2];
        // The first turn has to connect. Later turns without this bit reuse the newest connection,
        // and the peer chosen for the turn is then ignored.
        if ((turn & 4) || clients.empty()) {
            if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0)
                break;
            if (server.AddConnection(platform::UniqueFd(pair[1]), peer))
                clients.push_back({pair[0], &peer, {}, {}});
            else
                ::close(pair[0]);
        }
        Client& client = clients.back();
        // A request, built from a name or a known context, or raw bytes.
        std::vector<std::uint8_t> bytes;
        const std::uint8_t kind = next();
        const std::uint32_t pick = next();
        std::uint32_t context = pick;
        // With the high bit set the request names a context really started: a pick of 0x83 with
        // two known contexts takes the second (131 % 2 = 1). Otherwise the pick itself, 0 to 127,
        // serves as a guess.
        if (!owners.empty() && (pick & 0x80)) {
            auto it = owners.begin();
            std::advance(it, pick % owners.size());
            context = it->first;
        }
        switch (kind % 5) {
        case 0:
            bytes = platform::EncodeSermonRequest(
                {platform::kSermonStartMonitor, platform::EncodeSermonPortName(kNames[pick % std::size(kNames)])});
            break;
        case 1: bytes = platform::EncodeSermonRequest({platform::kSermonStopMonitor, Le32(context)}); break;
        case 2: {
            auto input = Le32(context);
            const auto timeout = Le32(0);
            input.insert(input.end(), timeout.begin(), timeout.end());
            bytes = platform::EncodeSermonRequest({platform::kSermonWaitRecord, input});
            break;
        }
        case 3: bytes = platform::EncodeSermonRequest({platform::kSermonReadRecord, Le32(context)}); break;
        default: {
            const std::size_t length = std::min<std::size_t>(next(), size - at);
            bytes.assign(data + at, data + at + length);
            at += length;
        }
        }
        // The requests as the service will read them: their answers are due in this order.
        client.sent.insert(client.sent.end(), bytes.begin(), bytes.end());
        // Raw bytes may end in the middle of a request, so the remainder stays in sent and later
        // bytes can complete it. Bytes that do not parse also stay in front, and from then on no
        // further answers are expected for this client.
        for (;;) {
            platform::SermonRequest request;
            std::size_t consumed = 0;
            if (platform::ParseSermonRequest(client.sent, request, consumed) != platform::SermonParse::Complete)
                break;
            client.codes.push_back(request.code);
            client.sent.erase(client.sent.begin(), client.sent.begin() + static_cast<std::ptrdiff_t>(consumed));
        }
        // The service may have closed its end already; MSG_NOSIGNAL turns that into an error here
        // instead of a SIGPIPE that would end the process.
        if (::send(client.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0)
            continue;
        // At least three rounds, and more for as long as the server reports a check in progress,
        // so that answers depending on it are there to be read below.
        for (int i = 0; i < 3 || server.Checking(); ++i)
            server.RunOnce(stop, server.Checking() ? 10 : 0);

        // Every client is read, not just the sender, since these rounds may also bring answers to
        // requests made earlier on other connections.
        for (Client& c : clients) {
            std::uint8_t buffer[8192];
            ssize_t got;
            while ((got = ::recv(c.fd, buffer, sizeof(buffer), MSG_DONTWAIT)) > 0)
                c.in.insert(c.in.end(), buffer, buffer + got);
            for (;;) {
                platform::SermonAnswer answer;
                std::size_t consumed = 0;
                const auto parsed = platform::ParseSermonAnswer(c.in, answer, consumed);
                FUZZ_CHECK(parsed != platform::SermonParse::Bad);
                if (parsed != platform::SermonParse::Complete)
                    break;
                // An answer nobody asked for fails here, as does one that overtakes an earlier
                // request on the same connection.
                FUZZ_CHECK(!c.codes.empty() && answer.code == c.codes.front());
                c.codes.erase(c.codes.begin());
                c.in.erase(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(consumed));
                if (answer.code == platform::kSermonStartMonitor && answer.status == platform::SermonStatus::Ok) {
                    FUZZ_CHECK(answer.output.size() == 4);
                    // Recorded under the user of the connection, because ownership goes by user
                    // and not by connection.
                    owners[platform::ReadLe32(answer.output.data())] = c.peer->uid;
                }
            }
        }
    }
    // Monitors answer only to their owner: ask each with every other user's connection.
    for (const auto& [context, owner] : owners) {
        for (const PeerCredentials& peer : kPeers) {
            // Root and the starting user are entitled to stop the monitor, so they prove nothing
            // here.
            if (peer.uid == 0 || peer.uid == owner)
                continue;
            int pair[2];
            if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0)
                continue;
            if (!server.AddConnection(platform::UniqueFd(pair[1]), peer)) {
                ::close(pair[0]);
                continue;
            }
            const auto bytes = platform::EncodeSermonRequest({platform::kSermonStopMonitor, Le32(context)});
            FUZZ_CHECK(::send(pair[0], bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size()));
            for (int i = 0; i < 3 || server.Checking(); ++i)
                server.RunOnce(stop, server.Checking() ? 10 : 0);
            std::vector<std::uint8_t> in(64);
            const ssize_t got = ::recv(pair[0], in.data(), in.size(), MSG_DONTWAIT);
            platform::SermonAnswer answer;
            std::size_t consumed = 0;
            // Cut to what was received, or to nothing on an error, so the parser does not take the
            // buffer's zero bytes for an answer.
            in.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
            // Silence passes, but any complete answer must be BadContext; success or any other
            // status is a violation.
            if (platform::ParseSermonAnswer(in, answer, consumed) == platform::SermonParse::Complete)
                FUZZ_CHECK(answer.status == platform::SermonStatus::BadContext);
            ::close(pair[0]);
        }
    }
    // Only the fuzzer's own ends are closed here, the others having been handed to the server.
    // Without this, descriptors would pile up over the many runs in one process.
    for (Client& c : clients)
        ::close(c.fd);
    ::close(stop);
    return 0;
}
