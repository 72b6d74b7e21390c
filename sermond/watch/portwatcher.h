#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <poll.h>

#include "linetermios.h"
#include "mountledger.h"
#include "portnode.h"
#include "sermonprotocol.h"
#include "socketutil.h"

namespace sermond {

/// Watches one serial device: keeps the real device open, puts a pty's slave over its node (a
/// bind mount), so a program that opens the port talks to the pty, and forwards both ways,
/// recording what passes. Opens and closes of the pty's slave are seen through inotify (opens)
/// and the master's hang-up (closes); the program's line settings reach the device through
/// packet mode with EXTPROC.
class PortWatcher {
public:
    struct StartResult {
        std::unique_ptr<PortWatcher> watcher;
        platform::SermonStatus status = platform::SermonStatus::Ok;
        std::string error;
    };
    /// node: the port's node as taken hold of and checked (TakePortNode); the device is opened
    /// through it and the pty mounted on it, and on nothing else. format: the character format
    /// to give the device first (else it keeps its own).
    static StartResult Start(PortNode node, std::uint32_t context, int inotifyFd, MountLedger& ledger,
                             const LineFormat* format = nullptr);

    /// A watcher of a node without a device behind it: it mounts and forwards nothing (tables of
    /// devices made up for tests).
    static std::unique_ptr<PortWatcher> WithoutDevice(PortNode node, std::uint32_t context);

    ~PortWatcher();
    PortWatcher(const PortWatcher&) = delete;
    PortWatcher& operator=(const PortWatcher&) = delete;

    /// Unmounts and closes; false (with error) when the mount could not be taken off.
    bool Stop(std::string& error);

    std::uint32_t Context() const { return m_context; }
    int WatchDescriptor() const { return m_watch; }
    dev_t Device() const { return m_device; }
    const std::string& MountPoint() const { return m_mountPoint; }
    const std::string& PtyName() const { return m_slaveName; }
    bool ProgramHasPortOpen() const { return m_state != State::Closed; }

    /// Adds the descriptors to poll now; ForPoll's entries are handed back to OnPoll.
    void AddPollFds(std::vector<pollfd>& fds) const;
    void OnPoll(const pollfd* fds);
    /// An inotify event on the pty's slave.
    void OnSlaveEvent(std::uint32_t mask);

    /// Without a reader the port keeps working but nothing is recorded (and nothing piles up).
    void StopRecording() {
        m_recording = false;
        m_records.clear();
        m_queuedBytes = 0;
    }
    bool HasRecord() const { return !m_records.empty(); }
    std::size_t OldestRecordSize() const { return m_records.empty() ? 0 : m_records.front().size(); }
    std::vector<std::uint8_t> TakeRecord();

    /// Records queued and not yet read: beyond this, forwarding waits for the reader.
    static constexpr std::size_t kMaxQueuedBytes = 16u << 20;

private:
    enum class State { Closed, Open, Closing };

    PortWatcher() = default;
    void Record(std::uint8_t type, const std::uint8_t* data = nullptr, std::size_t size = 0);
    void ReadMaster();
    void ReadDevice();
    void FlushToDevice();
    void FlushToProgram();
    void ApplyLineSettings();
    void Closed();
    bool Backlogged() const { return m_queuedBytes >= kMaxQueuedBytes; }

    std::uint32_t m_context = 0;
    std::uint32_t m_sequence = 0;
    platform::UniqueFd m_deviceFd;
    platform::UniqueFd m_masterFd;
    std::string m_slaveName;
    std::string m_mountPoint;
    MountLedger* m_ledger = nullptr;
    bool m_mounted = false;
    bool m_recording = true;
    platform::UniqueFd m_mountFd;
    bool m_deviceGone = false;
    PortNode m_node;
    int m_inotifyFd = -1;
    int m_watch = -1;
    dev_t m_device = 0;
    SavedTermios m_savedTermios{};
    HardwareSettings m_applied;
    bool m_settingsPending = false;
    State m_state = State::Closed;
    int m_opens = 0;
    std::vector<std::uint8_t> m_toDevice;
    std::size_t m_toDeviceDone = 0;
    std::vector<std::uint8_t> m_toProgram;
    std::size_t m_toProgramDone = 0;
    std::deque<std::vector<std::uint8_t>> m_records;
    std::size_t m_queuedBytes = 0;
};

}  // namespace sermond
