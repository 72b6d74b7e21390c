#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

#include "fakehidprotocol.h"

namespace platform {

/// A hidraw device node served by the hid_fakedevice program over FUSE: input reports pushed here
/// are read from the node, reports written to the node come back here, and the device can be
/// unplugged. For tests and simulators; the caller lays out the sysfs side (fakehidsysfs.h).
class FakeHidDevice {
public:
    using Report = std::vector<std::uint8_t>;
    /// Answers one written report with the input reports to push.
    using Responder = std::function<std::vector<Report>(const Report& written)>;

    /// The device program: beside the running program or in the installed helper folder.
    static std::string DefaultProgram();

    FakeHidDevice() = default;
    ~FakeHidDevice() { Stop(); }
    FakeHidDevice(const FakeHidDevice&) = delete;
    FakeHidDevice& operator=(const FakeHidDevice&) = delete;

    /// Mounts a file system holding the one node `name` on mountDir (made when missing) and waits
    /// until it serves. False with a reason, e.g. where FUSE cannot be mounted.
    bool Start(const std::string& mountDir, const std::string& name, std::string& error,
               const std::string& program = DefaultProgram());
    /// Ends the program and unmounts; open files of the node fail from then on. True when the
    /// program ended by itself with status 0 (or was not running).
    bool Stop();
    const std::string& NodePath() const { return m_nodePath; }

    /// Queues one input report, exactly as hidraw would deliver it (no id byte when the device
    /// numbers no reports), on every file open now; hidraw drops reports made before an open.
    bool PushInput(std::span<const std::uint8_t> report);
    /// The device goes away: reads fail with EIO once the queued reports are read, writes with
    /// ENODEV, pollers see POLLERR|POLLHUP, and the node is gone from its directory.
    bool Remove();
    /// A new device appears under the node name; files of the old one stay dead.
    bool Restore();
    bool SetEcho(fakehid::EchoMode mode);
    /// Which opens succeed from now on: a refused access fails with EACCES, as a node whose
    /// permissions forbid it (root included).
    bool SetAccess(bool read, bool write);
    /// From now on every written report goes to responder (on this object's event thread)
    /// instead of NextWritten; the reports it returns are pushed as input.
    void SetResponder(Responder responder);
    /// While held, writes to the node wait unanswered, as to a device that stops taking reports;
    /// released, the waiting ones complete in order.
    bool SetHoldWrites(bool hold);

    /// The next report written to the node, in order; nothing if none came within limit or the
    /// program ended.
    std::optional<Report> NextWritten(std::chrono::milliseconds limit = std::chrono::seconds(10));
    /// Waits until the node has openFiles files open; false on limit.
    bool WaitForOpenFiles(unsigned openFiles, std::chrono::milliseconds limit = std::chrono::seconds(10));
    /// Waits until this many readers wait for a report (blocked reads and pollers not yet woken).
    bool WaitForWaitingReaders(unsigned readers, std::chrono::milliseconds limit = std::chrono::seconds(10));

private:
    bool SendPacket(char type, std::span<const std::uint8_t> payload = {});
    void ReceiveEvents();
    template <typename Predicate> bool WaitFor(std::chrono::milliseconds limit, Predicate ready);

    std::string m_mountDir;
    std::string m_nodePath;
    int m_control = -1;
    pid_t m_pid = -1;
    std::thread m_events;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_mounted = false;
    bool m_ended = false;
    std::string m_failure;
    std::deque<Report> m_written;
    unsigned m_openFiles = 0;
    unsigned m_waitingReaders = 0;
    Responder m_responder;
};

}  // namespace platform
