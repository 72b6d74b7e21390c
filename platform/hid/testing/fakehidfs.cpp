// hid_fakedevice: serves one hidraw-like device node from a FUSE file system, driven over a
// control socket (see fakehidprotocol.h). Reads block until an input report is pushed, writes are
// passed to the controller, and the device can be made to go away as an unplugged one does.
//
//   hid_fakedevice --control-fd N [--name hidraw0] MOUNTPOINT
//
// One thread runs everything: read requests that find no report are answered later, when one is
// pushed, so no request ever blocks the loop.

#define FUSE_USE_VERSION 35

#include "fakehidprotocol.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <fuse_lowlevel.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Report = std::vector<std::uint8_t>;

constexpr fuse_ino_t kNodeIno = 2;
// hidraw keeps this many unread reports per open file and drops newer ones.
constexpr std::size_t kQueueLimit = 64;

struct PendingRead {
    fuse_req_t req;
    std::size_t size;
};

struct OpenFile {
    std::deque<Report> queue;
    std::deque<PendingRead> readers;
    fuse_pollhandle* poll = nullptr;  // a poller that found nothing and waits to be told
    bool gone = false;                // opened before the device went away
};

struct Device {
    std::string name = "hidraw0";
    int control = -1;
    bool present = true;
    fakehid::EchoMode echo = fakehid::EchoMode::Off;
    std::uint8_t access = fakehid::kAllowRead | fakehid::kAllowWrite;
    bool holdWrites = false;
    std::deque<std::pair<fuse_req_t, Report>> heldWrites;  // answered in order once released
    std::map<std::uint64_t, OpenFile> files;
    std::uint64_t nextHandle = 1;
    std::uint32_t reportedOpen = ~0u, reportedWaiting = ~0u;
};

Device& Of(fuse_req_t req) {
    return *static_cast<Device*>(fuse_req_userdata(req));
}

void Send(const Device& device, char type, const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> packet(1 + size);
    packet[0] = static_cast<std::uint8_t>(type);
    if (size)
        std::memcpy(packet.data() + 1, data, size);
    // A controller that has gone ends the loop through its end of the socket.
    [[maybe_unused]] const auto sent = ::send(device.control, packet.data(), packet.size(), MSG_NOSIGNAL);
}

void PutU32(std::uint8_t* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Tells the controller how many files are open and how many readers wait, when that changed.
void ReportState(Device& device) {
    std::uint32_t waiting = 0;
    for (const auto& [handle, file] : device.files)
        waiting += static_cast<std::uint32_t>(file.readers.size()) + (file.poll ? 1 : 0);
    const auto open = static_cast<std::uint32_t>(device.files.size());
    if (open == device.reportedOpen && waiting == device.reportedWaiting)
        return;
    device.reportedOpen = open;
    device.reportedWaiting = waiting;
    std::uint8_t payload[8];
    PutU32(payload, open);
    PutU32(payload + 4, waiting);
    Send(device, fakehid::kState, payload, sizeof payload);
}

void WakePoller(OpenFile& file) {
    if (!file.poll)
        return;
    fuse_lowlevel_notify_poll(file.poll);
    fuse_pollhandle_destroy(file.poll);
    file.poll = nullptr;
}

// Answers waiting reads from the queue; once the device is gone and the queue is empty, with EIO.
void Serve(OpenFile& file) {
    while (!file.readers.empty() && !file.queue.empty()) {
        const PendingRead read = file.readers.front();
        file.readers.pop_front();
        const Report& report = file.queue.front();
        fuse_reply_buf(read.req, reinterpret_cast<const char*>(report.data()), std::min(read.size, report.size()));
        file.queue.pop_front();
    }
    if (file.gone) {
        for (const auto& read : file.readers)
            fuse_reply_err(read.req, EIO);
        file.readers.clear();
    }
}

void Deliver(Device& device, Report report) {
    if (report.empty() || report.size() > fakehid::kMaxReport)
        return;
    for (auto& [handle, file] : device.files) {
        if (file.gone || file.queue.size() >= kQueueLimit)
            continue;
        file.queue.push_back(report);
        Serve(file);
        WakePoller(file);
    }
    ReportState(device);
}

void Remove(Device& device) {
    device.present = false;
    for (auto& [handle, file] : device.files) {
        file.gone = true;
        Serve(file);
        WakePoller(file);
    }
    ReportState(device);
}

void Restore(Device& device) {
    // Files of the old device stay dead, as with a device plugged in again.
    device.present = true;
}

struct stat Attributes(fuse_ino_t ino) {
    struct stat st {};
    st.st_ino = ino;
    st.st_uid = ::getuid();
    st.st_gid = ::getgid();
    if (ino == FUSE_ROOT_ID) {
        st.st_mode = S_IFDIR | 0755;
        st.st_nlink = 2;
    } else {
        st.st_mode = S_IFREG | 0600;
        st.st_nlink = 1;
    }
    return st;
}

void OnInterrupt(fuse_req_t req, void* data) {
    auto& device = *static_cast<Device*>(data);
    for (auto& [handle, file] : device.files) {
        for (auto it = file.readers.begin(); it != file.readers.end(); ++it) {
            if (it->req == req) {
                file.readers.erase(it);
                fuse_reply_err(req, EINTR);
                ReportState(device);
                return;
            }
        }
    }
}

OpenFile* FileOf(Device& device, const fuse_file_info* fi) {
    const auto it = device.files.find(fi->fh);
    return it == device.files.end() ? nullptr : &it->second;
}

void DoLookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
    Device& device = Of(req);
    if (parent != FUSE_ROOT_ID || !device.present || device.name != name) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    // No caching: a removed node must be gone for the very next open.
    fuse_entry_param entry{};
    entry.ino = kNodeIno;
    entry.attr = Attributes(kNodeIno);
    fuse_reply_entry(req, &entry);
}

void DoGetattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
    if (ino != FUSE_ROOT_ID && ino != kNodeIno) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    const struct stat st = Attributes(ino);
    fuse_reply_attr(req, &st, 0);
}

void DoReaddir(fuse_req_t req, fuse_ino_t ino, std::size_t size, off_t offset, fuse_file_info*) {
    if (ino != FUSE_ROOT_ID) {
        fuse_reply_err(req, ENOTDIR);
        return;
    }
    const Device& device = Of(req);
    std::vector<std::pair<std::string, fuse_ino_t>> entries{{".", FUSE_ROOT_ID}, {"..", FUSE_ROOT_ID}};
    if (device.present)
        entries.emplace_back(device.name, kNodeIno);
    std::vector<char> buffer;
    for (std::size_t i = static_cast<std::size_t>(offset); i < entries.size(); ++i) {
        const struct stat st = Attributes(entries[i].second);
        const std::size_t need = fuse_add_direntry(req, nullptr, 0, entries[i].first.c_str(), nullptr, 0);
        if (buffer.size() + need > size)
            break;
        const std::size_t used = buffer.size();
        buffer.resize(used + need);
        fuse_add_direntry(req, buffer.data() + used, need, entries[i].first.c_str(), &st, static_cast<off_t>(i + 1));
    }
    fuse_reply_buf(req, buffer.data(), buffer.size());
}

void DoOpen(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    Device& device = Of(req);
    if (ino != kNodeIno) {
        fuse_reply_err(req, EISDIR);
        return;
    }
    if (!device.present) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    const int mode = fi->flags & O_ACCMODE;
    const bool wantsRead = mode == O_RDONLY || mode == O_RDWR;
    const bool wantsWrite = mode == O_WRONLY || mode == O_RDWR;
    if ((wantsRead && !(device.access & fakehid::kAllowRead)) || (wantsWrite && !(device.access & fakehid::kAllowWrite))) {
        fuse_reply_err(req, EACCES);
        return;
    }
    fi->fh = device.nextHandle++;
    // Every read and write reaches us as the caller made it; no file position.
    fi->direct_io = 1;
    fi->nonseekable = 1;
    device.files[fi->fh];
    fuse_reply_open(req, fi);
    ReportState(device);
}

void DoRelease(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
    Device& device = Of(req);
    if (OpenFile* file = FileOf(device, fi)) {
        for (const auto& read : file->readers)
            fuse_reply_err(read.req, EIO);
        if (file->poll)
            fuse_pollhandle_destroy(file->poll);
        device.files.erase(fi->fh);
    }
    fuse_reply_err(req, 0);
    ReportState(device);
}

void DoRead(fuse_req_t req, fuse_ino_t, std::size_t size, off_t, fuse_file_info* fi) {
    Device& device = Of(req);
    OpenFile* file = FileOf(device, fi);
    if (!file) {
        fuse_reply_err(req, EBADF);
        return;
    }
    if (file->queue.empty() && !file->gone && (fi->flags & O_NONBLOCK)) {
        fuse_reply_err(req, EAGAIN);
        return;
    }
    file->readers.push_back({req, size});
    Serve(*file);
    // Registered after queueing: an interrupt that already came calls back at once and finds it.
    if (!file->readers.empty() && file->readers.back().req == req)
        fuse_req_interrupt_func(req, OnInterrupt, &device);
    ReportState(device);
}

void CompleteWrite(Device& device, fuse_req_t req, const Report& report) {
    Send(device, fakehid::kWritten, report.data(), report.size());
    fuse_reply_write(req, report.size());
    if (device.echo == fakehid::EchoMode::Whole)
        Deliver(device, report);
    else if (device.echo == fakehid::EchoMode::WithoutFirst)
        Deliver(device, Report(report.begin() + 1, report.end()));
}

void DoWrite(fuse_req_t req, fuse_ino_t, const char* data, std::size_t size, off_t, fuse_file_info* fi) {
    Device& device = Of(req);
    OpenFile* file = FileOf(device, fi);
    if (!file) {
        fuse_reply_err(req, EBADF);
        return;
    }
    if (file->gone) {
        fuse_reply_err(req, ENODEV);
        return;
    }
    // hidraw's bounds: at least the report id and one byte, at most its buffer.
    if (size < 2 || size > fakehid::kMaxReport) {
        fuse_reply_err(req, EINVAL);
        return;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
    if (device.holdWrites) {
        device.heldWrites.emplace_back(req, Report(bytes, bytes + size));
        return;
    }
    CompleteWrite(device, req, Report(bytes, bytes + size));
}

void DoPoll(fuse_req_t req, fuse_ino_t, fuse_file_info* fi, fuse_pollhandle* ph) {
    Device& device = Of(req);
    OpenFile* file = FileOf(device, fi);
    if (!file) {
        if (ph)
            fuse_pollhandle_destroy(ph);
        fuse_reply_err(req, EBADF);
        return;
    }
    unsigned events = 0;
    if (!file->queue.empty())
        events |= POLLIN | POLLRDNORM;
    if (file->gone)
        events |= POLLERR | POLLHUP;
    if (ph) {
        if (file->poll)
            fuse_pollhandle_destroy(file->poll);
        file->poll = nullptr;
        if (events)
            fuse_pollhandle_destroy(ph);
        else
            file->poll = ph;
    }
    fuse_reply_poll(req, events);
    ReportState(device);
}

// Handles one control packet; false when the controller has gone or nothing waits.
bool HandleControlPacket(Device& device, bool& gone) {
    std::vector<std::uint8_t> packet(fakehid::kMaxPacket + 1);
    const ssize_t got = ::recv(device.control, packet.data(), packet.size(), MSG_DONTWAIT);
    if (got < 0 && errno == EINTR)
        return true;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return false;
    if (got <= 0) {
        gone = true;
        return false;
    }
    if (static_cast<std::size_t>(got) > fakehid::kMaxPacket)
        return true;
    const auto size = static_cast<std::size_t>(got);
    switch (static_cast<char>(packet[0])) {
    case fakehid::kPushInput:
        Deliver(device, Report(packet.begin() + 1, packet.begin() + static_cast<std::ptrdiff_t>(size)));
        break;
    case fakehid::kRemove:
        Remove(device);
        break;
    case fakehid::kRestore:
        Restore(device);
        break;
    case fakehid::kEcho:
        if (size == 2 && packet[1] <= static_cast<std::uint8_t>(fakehid::EchoMode::WithoutFirst))
            device.echo = static_cast<fakehid::EchoMode>(packet[1]);
        break;
    case fakehid::kAccess:
        if (size == 2)
            device.access = packet[1];
        break;
    case fakehid::kHoldWrites:
        if (size == 2) {
            device.holdWrites = packet[1] != 0;
            while (!device.holdWrites && !device.heldWrites.empty()) {
                auto [req, report] = std::move(device.heldWrites.front());
                device.heldWrites.pop_front();
                CompleteWrite(device, req, report);
            }
        }
        break;
    default:
        break;
    }
    return true;
}

// Handles every control packet that waits; false when the controller has gone.
bool HandleControl(Device& device) {
    bool gone = false;
    while (HandleControlPacket(device, gone)) {
    }
    return !gone;
}

int Fail(const Device& device, const std::string& reason) {
    std::fprintf(stderr, "hid_fakedevice: %s\n", reason.c_str());
    if (device.control >= 0)
        Send(device, fakehid::kFailed, reinterpret_cast<const std::uint8_t*>(reason.data()), reason.size());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    Device device;
    std::string mountPoint;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--control-fd" && i + 1 < argc)
            device.control = std::atoi(argv[++i]);
        else if (arg == "--name" && i + 1 < argc)
            device.name = argv[++i];
        else
            mountPoint = arg;
    }
    if (device.control < 0 || mountPoint.empty() || device.name.empty() || device.name.find('/') != std::string::npos) {
        std::fprintf(stderr, "usage: hid_fakedevice --control-fd N [--name hidraw0] MOUNTPOINT\n");
        return 2;
    }
    ::fcntl(device.control, F_SETFD, FD_CLOEXEC);

    // Termination requests end the loop like a controller that hangs up.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    ::sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    const int signals = ::signalfd(-1, &stopSignals, SFD_CLOEXEC);
    std::signal(SIGPIPE, SIG_IGN);

    fuse_lowlevel_ops ops{};
    ops.lookup = DoLookup;
    ops.getattr = DoGetattr;
    ops.readdir = DoReaddir;
    ops.open = DoOpen;
    ops.release = DoRelease;
    ops.read = DoRead;
    ops.write = DoWrite;
    ops.poll = DoPoll;

    char program[] = "hid_fakedevice", option[] = "-o", options[] = "fsname=fakehid,subtype=fakehid";
    char* fuseArgv[] = {program, option, options};
    fuse_args args = FUSE_ARGS_INIT(3, fuseArgv);
    // Option parsing copies the list into memory of its own, freed on every way out.
    struct ArgsGuard {
        fuse_args& args;
        ~ArgsGuard() { fuse_opt_free_args(&args); }
    } argsGuard{args};
    fuse_session* session = fuse_session_new(&args, &ops, sizeof ops, &device);
    if (!session)
        return Fail(device, "cannot start a FUSE session");
    if (fuse_session_mount(session, mountPoint.c_str()) != 0) {
        fuse_session_destroy(session);
        return Fail(device, "cannot mount a FUSE file system on " + mountPoint + " (is /dev/fuse usable?)");
    }
    Send(device, fakehid::kMounted, nullptr, 0);

    fuse_buf buffer{};
    pollfd fds[3] = {{fuse_session_fd(session), POLLIN, 0}, {device.control, POLLIN, 0}, {signals, POLLIN, 0}};
    for (bool running = true; running;) {
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // Control first: what the controller sent before a request was made applies to it.
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR))
            running = HandleControl(device);
        if (fds[2].revents & POLLIN)
            running = false;
        if (running && (fds[0].revents & POLLIN)) {
            const int got = fuse_session_receive_buf(session, &buffer);
            if (got == -EINTR || got == -EAGAIN)
                continue;
            if (got <= 0)
                break;  // unmounted from outside
            fuse_session_process_buf(session, &buffer);
        } else if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            break;
        }
    }
    std::free(buffer.mem);
    for (auto& [handle, file] : device.files) {
        if (file.poll)
            fuse_pollhandle_destroy(file.poll);
    }
    // Requests still waiting fail with ENOTCONN when the session closes its /dev/fuse descriptor.
    fuse_session_unmount(session);
    fuse_session_destroy(session);
    return 0;
}
