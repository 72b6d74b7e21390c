/*
 * Runs a helper program that mounts a simulated hidraw node in a folder, and steers it over a
 * socket pair. Commands go out as packets of one type byte plus payload; a thread receives the
 * program's packets and records them under m_mutex, where the waiting methods look for them
 * through m_changed. Start returns true once the program has reported its mount. Stop hangs up,
 * joins the thread, reaps the program and takes down a mount it left behind.
 */
#include "fakehiddevice.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "helperprogram.h"

// Handed to posix_spawn so that the program inherits this process's environment.
extern char** environ;

namespace platform {

namespace {

constexpr auto kStartLimit = std::chrono::seconds(10);
constexpr int kExitLimitMs = 10000;
constexpr long kFuseMagic = 0x65735546;

// The top byte is widened before its shift, since 0x80 or more shifted by 24 would reach the sign
// bit of an int. Bytes 01 02 00 00 give 513.
std::uint32_t GetU32(const std::uint8_t* in) {
    return in[0] | (in[1] << 8) | (in[2] << 16) | (static_cast<std::uint32_t>(in[3]) << 24);
}

// Waits for the child to end, at most limitMs, and gives its wait status; pidfd keeps this free
// of polling loops.
bool WaitExit(pid_t pid, int limitMs, int& status) {
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        pollfd p{pidfd, POLLIN, 0};
        const int ready = ::poll(&p, 1, limitMs);
        ::close(pidfd);
        // On a timeout the child is not reaped and status is untouched, so the caller has to end
        // the child and wait again. A negative limit makes poll wait without end.
        if (ready <= 0)
            return false;
    }
    status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}

}  // namespace

std::string FakeHidDevice::DefaultProgram() {
    // Built beside the programs and tests; installed in the toolkit's helper folder. A missing
    // one is named in the start failure.
    const std::string helper = HelperProgramPath("hid_fakedevice");
    return helper.empty() ? std::string("hid_fakedevice") : helper;
}

bool FakeHidDevice::Start(const std::string& mountDir, const std::string& name, std::string& error,
                          const std::string& program) {
    Stop();
    std::error_code ec;
    std::filesystem::create_directories(mountDir, ec);
    int pair[2];
    // SOCK_SEQPACKET keeps packet boundaries, so one recv gives one whole message and no length
    // field is needed. Close-on-exec keeps both ends out of other programs, where a stray copy
    // would hide the hang-up.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        error = std::string("socketpair: ") + std::strerror(errno);
        return false;
    }
    // The child finds its end as descriptor 3; dup2 onto itself would keep close-on-exec.
    constexpr int kChildFd = 3;
    int childEnd = pair[1];
    if (childEnd == kChildFd) {
        // Asks for a number from 4 up, so the dup2 in the child really makes a new descriptor 3,
        // without close-on-exec.
        childEnd = ::fcntl(pair[1], F_DUPFD_CLOEXEC, kChildFd + 1);
        ::close(pair[1]);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, childEnd, kChildFd);
    // argv points into these strings, so args must stay unchanged until the spawn has returned.
    std::vector<std::string> args{program, "--control-fd", std::to_string(kChildFd), "--name", name, mountDir};
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    // posix_spawn returns its error number instead of setting errno, hence strerror(spawned)
    // below. The child's end is closed here afterwards; while this process held it, recv would not
    // see the program end.
    const int spawned = ::posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(childEnd);
    if (spawned != 0) {
        ::close(pair[0]);
        m_pid = -1;
        error = "cannot start " + program + ": " + std::strerror(spawned);
        return false;
    }
    m_control = pair[0];
    m_mountDir = mountDir;
    m_nodePath = mountDir + "/" + name;
    {
        // Clears what an earlier run left, before the new event thread can record anything.
        std::lock_guard lock(m_mutex);
        m_mounted = m_ended = false;
        m_failure.clear();
        m_written.clear();
        m_openFiles = m_waitingReaders = 0;
    }
    m_events = std::thread(&FakeHidDevice::ReceiveEvents, this);
    // A failure packet alone does not end this wait; the end of the socket that follows does, and
    // by then m_failure holds the text.
    const bool started = WaitFor(kStartLimit, [this] { return m_mounted || m_ended; });
    std::unique_lock lock(m_mutex);
    if (m_mounted)
        return true;
    error = !m_failure.empty() ? m_failure
            : started          ? "the device program ended before mounting"
                               : "the device program did not mount in time";
    // Stop joins the event thread, which takes m_mutex on its way out; calling it with the lock
    // held would deadlock.
    lock.unlock();
    Stop();
    return false;
}

// Returns true when the program exited by itself with status 0, or when nothing was started. It
// must not be called from a responder: that runs on the event thread, which cannot join itself.
bool FakeHidDevice::Stop() {
    if (m_control < 0)
        return true;
    // Hanging up makes the program unmount and end; the event thread sees the end of the socket.
    ::shutdown(m_control, SHUT_RDWR);
    // The thread is joined before the socket is closed, so it cannot receive on a descriptor
    // number that has been given to something else.
    if (m_events.joinable())
        m_events.join();
    ::close(m_control);
    m_control = -1;
    int status = 0;
    bool clean = true;
    if (m_pid > 0 && !WaitExit(m_pid, kExitLimitMs, status)) {
        ::kill(m_pid, SIGKILL);
        WaitExit(m_pid, -1, status);
        clean = false;
    }
    // A sanitizer finding in the program (a leak at exit, say) shows as a failing status.
    clean = clean && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    m_pid = -1;
    // A program that was killed leaves its mount behind (a clean end unmounts). Only a FUSE mount
    // is taken down: the directory may never have been mounted on.
    struct statfs fs {};
    // A FUSE mount whose program has died answers ENOTCONN, so that error also marks a leftover
    // mount. MNT_DETACH takes it down even while files on it are open.
    const int result = ::statfs(m_mountDir.c_str(), &fs);
    if ((result == 0 && fs.f_type == kFuseMagic) || (result != 0 && errno == ENOTCONN))
        ::umount2(m_mountDir.c_str(), MNT_DETACH);
    return clean;
}

// True means the packet was handed to the socket, not that the program has acted on it.
// MSG_NOSIGNAL turns a program that has gone into a false result instead of a SIGPIPE.
bool FakeHidDevice::SendPacket(char type, std::span<const std::uint8_t> payload) {
    if (m_control < 0 || payload.size() > fakehid::kMaxReport)
        return false;
    std::vector<std::uint8_t> packet(1 + payload.size());
    packet[0] = static_cast<std::uint8_t>(type);
    std::copy(payload.begin(), payload.end(), packet.begin() + 1);
    return ::send(m_control, packet.data(), packet.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(packet.size());
}

bool FakeHidDevice::PushInput(std::span<const std::uint8_t> report) {
    return !report.empty() && SendPacket(fakehid::kPushInput, report);
}

bool FakeHidDevice::Remove() {
    return SendPacket(fakehid::kRemove);
}

bool FakeHidDevice::Restore() {
    return SendPacket(fakehid::kRestore);
}

bool FakeHidDevice::SetEcho(fakehid::EchoMode mode) {
    const std::uint8_t byte = static_cast<std::uint8_t>(mode);
    return SendPacket(fakehid::kEcho, {&byte, 1});
}

// Sends both rights at once, so each call replaces the pair: (true, false) sends kAllowRead alone.
bool FakeHidDevice::SetAccess(bool read, bool write) {
    const std::uint8_t byte = (read ? fakehid::kAllowRead : 0) | (write ? fakehid::kAllowWrite : 0);
    return SendPacket(fakehid::kAccess, {&byte, 1});
}

bool FakeHidDevice::SetHoldWrites(bool hold) {
    const std::uint8_t byte = hold ? 1 : 0;
    return SendPacket(fakehid::kHoldWrites, {&byte, 1});
}

// Applies from the next written report on; a call already running goes on with its own copy of the
// old responder.
void FakeHidDevice::SetResponder(Responder responder) {
    std::lock_guard lock(m_mutex);
    m_responder = std::move(responder);
}

void FakeHidDevice::ReceiveEvents() {
    std::vector<std::uint8_t> packet(fakehid::kMaxPacket + 1);
    for (;;) {
        const ssize_t got = ::recv(m_control, packet.data(), packet.size(), 0);
        if (got < 0 && errno == EINTR)
            continue;
        // 0 is the hang-up, either from the shutdown in Stop or because the program ended.
        if (got <= 0)
            break;
        const auto size = static_cast<std::size_t>(got);
        const char type = static_cast<char>(packet[0]);
        Report payload(packet.begin() + 1, packet.begin() + static_cast<std::ptrdiff_t>(size));
        std::unique_lock lock(m_mutex);
        // The responder is copied and called without the lock, so it may use methods that take
        // m_mutex, such as SetResponder. A report handled here is not queued, so NextWritten does
        // not see it.
        if (type == fakehid::kWritten && m_responder) {
            const Responder responder = m_responder;
            lock.unlock();
            for (const auto& reply : responder(payload))
                PushInput(reply);
            continue;
        }
        if (type == fakehid::kMounted) {
            m_mounted = true;
        } else if (type == fakehid::kFailed) {
            m_failure.assign(payload.begin(), payload.end());
        } else if (type == fakehid::kWritten) {
            m_written.push_back(std::move(payload));
        } else if (type == fakehid::kState && payload.size() == 8) {
            // The state payload is two 32-bit counts; one of another size is ignored and the old
            // counts stay.
            m_openFiles = GetU32(payload.data());
            m_waitingReaders = GetU32(payload.data() + 4);
        }
        m_changed.notify_all();
    }
    std::lock_guard lock(m_mutex);
    // Set on the way out so that waiters give up at once instead of sitting out their limit.
    m_ended = true;
    m_changed.notify_all();
}

// Evaluates ready under m_mutex, so a predicate may read the shared fields but must not lock. The
// end of the program also stops the wait; the result then still depends on ready.
template <typename Predicate> bool FakeHidDevice::WaitFor(std::chrono::milliseconds limit, Predicate ready) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return ready() || m_ended; }) && ready();
}

// Gives the oldest report first. One queued before the program ended is still returned, since the
// queue is tested before the end counts as failure.
std::optional<FakeHidDevice::Report> FakeHidDevice::NextWritten(std::chrono::milliseconds limit) {
    if (!WaitFor(limit, [this] { return !m_written.empty(); }))
        return std::nullopt;
    std::lock_guard lock(m_mutex);
    Report report = std::move(m_written.front());
    m_written.pop_front();
    return report;
}

// Waits for exactly this count, so a value passed through quickly, such as 1 on the way to 2, can
// go unnoticed.
bool FakeHidDevice::WaitForOpenFiles(unsigned openFiles, std::chrono::milliseconds limit) {
    return WaitFor(limit, [&] { return m_openFiles == openFiles; });
}

bool FakeHidDevice::WaitForWaitingReaders(unsigned readers, std::chrono::milliseconds limit) {
    return WaitFor(limit, [&] { return m_waitingReaders == readers; });
}

}  // namespace platform
