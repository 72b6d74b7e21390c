#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "outgoing.h"
#include "portreturn.h"
#include "serialdevice.h"

namespace platform {
class Delivery;
}

/// The serial page's port: opens and frames the line, and a reader thread reads what arrives and
/// posts changes of the four modem status lines. Received chunks wait in order, each with the
/// time it was read, until the owner takes them (TakeReceived): the owner takes them on its own
/// beat, so a steady stream never wakes it per chunk. The reader asks the owner to take them when
/// the line goes quiet, when the oldest has waited kTakeAfterMs, and when kQueueLimit bytes wait.
/// It goes on reading meanwhile, since a line's driver holds little and loses what comes next;
/// only when kHoldLimit bytes wait untaken does it wait for the owner, so a flood never outruns
/// the owner's memory.
///
/// While the owner shows nothing that depends on where chunks begin or when they were read
/// (SetChunkTimesNeeded(false)), a steady stream is read by the owner itself when it takes: the
/// reader hands the port over once two windows in a row brought bytes, and takes it back when a
/// take finds the line quiet, hung up or flooding. A steady stream then wakes no thread of its own.
class CSerial {
public:
    static constexpr int kDataMessage = 1124;
    static constexpr int kCtsMessage = 1125;
    static constexpr int kDsrMessage = 1126;
    static constexpr int kRingMessage = 1127;
    static constexpr int kRlsdMessage = 1128;
    static constexpr std::size_t kReadSize = 1024;
    static constexpr std::size_t kQueueLimit = 16 * 1024;
    /// Untaken bytes at which the reader waits for the owner: a second of the fastest lines.
    static constexpr std::size_t kHoldLimit = 2 * 1024 * 1024;
    /// A stream the owner reads itself brings at most this much per take (about 64 KiB/s at the
    /// page's 100 ms tick), well within what a line's driver holds between two takes; a faster one
    /// stays with the reader.
    static constexpr std::size_t kOwnerTakeLimit = 6 * 1024;
    static constexpr int kTakeAfterMs = 200;
    /// A take of a handed-over port that finds nothing this long after the last bytes gives it back.
    static constexpr int kQuietMs = 50;

    /// Received bytes (1-1024, followed by a zero byte), read ageMs milliseconds before this call;
    /// run on the owner's thread.
    using DataHandler = std::function<void(const std::uint8_t* bytes, std::size_t count, std::int64_t ageMs)>;
    /// A line changed: the message (1125-1128) and its bit (16, 32, 64, 128) or 0 when off.
    using LineHandler = std::function<void(int message, int value)>;

    enum class Line { Dtr, Rts, Break };

    /// The device behind the port went away (lost) or is open again (back), with the name it has
    /// now; run on the owner's thread, after the chunks read before it.
    using LinkChange = platform::PortChange;
    using LinkHandler = std::function<void(LinkChange change, const std::string& name)>;

    explicit CSerial(platform::LineControl& lines = platform::LineControl::Kernel());
    virtual ~CSerial();
    CSerial(const CSerial&) = delete;
    CSerial& operator=(const CSerial&) = delete;

    /// Opens and frames the port (parity 0 none, 1 odd, 2 even; stop code 0 one, 2 two stop bits);
    /// an open port is closed first. False, with the port released, on any failure.
    bool OpenPort(platform::Delivery* owner, DataHandler onData, LineHandler onLine, const std::string& devicePath,
                  int baudRate, int parity, int dataBits, int stopCode);
    /// Keeps the port open through an unplug, from the next OpenPort on: when the device goes away
    /// the reader says so and waits for the same device to come back (under any name, looked for
    /// in sources), reopens it with the same framing and DTR, RTS and break as last set, and goes
    /// on; bytes taken to write meanwhile wait in the queue and go out then. Without a handler a
    /// vanished device is a hung-up line, as ever.
    void KeepThroughUnplug(LinkHandler onLink, platform::SerialPortSources sources = {});
    /// Ends the reader and closes the port; always true. Chunks not yet taken stay for TakeReceived.
    bool ClosePort();
    /// Hands every chunk read so far to the data handler, oldest first; the owner's thread only.
    /// Returns the number of chunks.
    std::size_t TakeReceived();
    /// Whether the owner needs each chunk as read within one gathering window, with its time (it
    /// shows frame breaks, monitor rows or chunk ends); true until told otherwise. Owner's thread.
    void SetChunkTimesNeeded(bool needed);
    /// Bytes taken to write that the line has not taken yet; a write beyond it is refused.
    static constexpr std::size_t kWriteLimit = platform::OutgoingQueue::kDefaultLimit;
    using WriteReport = platform::OutgoingQueue::Report;

    /// Takes the bytes to write, whole: the count, or 0 when closed, given nothing, when the queue
    /// has no room or the line failed. report runs on the owner's thread once they are written
    /// (or failed), at once when the line took them at once.
    std::size_t WriteBytes(std::size_t count, const std::uint8_t* bytes, WriteReport report = {});
    std::size_t WaitingBytes() const { return m_out.WaitingBytes(); }
    /// Drives DTR, RTS or break; false when closed or the port has no such line.
    bool SetLine(Line line, bool on);
    /// True while open, and while waiting for the device to come back.
    bool IsOpen() const;
    bool IsWaitingForDevice() const { return m_away.load(); }
    int LastError() const { return m_lastError; }

private:
    struct Chunk {
        std::vector<std::uint8_t> bytes;  // with the zero byte after the data
        std::chrono::steady_clock::time_point readAt;
    };

    void ReaderLoop();
    /// Queues a chunk; false when the port closes while waiting for room.
    bool Queue(const std::uint8_t* bytes, std::size_t count);
    /// Adds a chunk to the queue; the caller holds m_queueMutex.
    void PushLocked(const std::uint8_t* bytes, std::size_t count);
    /// Asks the owner (Post) to take the waiting chunks, once until it has; the caller holds
    /// m_queueMutex. With an empty queue only when the owner reads the port itself.
    void RequestTakeLocked();
    /// Asks when chunks wait and (with a limit) the oldest has waited that long.
    void RequestTakeIfWaiting(std::chrono::milliseconds olderThan);
    /// The owner's reading of a handed-over port: everything waiting, in chunks, up to
    /// kQueueLimit. The port goes back to the reader when nothing or too much waits, or on a hang-up.
    void ReadForOwner();
    /// Gives the port back to the reader thread and wakes it.
    void ReturnPort();
    platform::OutgoingQueue::WriteStep WriteStep();
    /// The reader writes what waits while the line takes it; whether to wait for room as well.
    bool WriteWaiting(bool hungUp);
    /// The device went away: waits for it and reopens it; false when the port closes meanwhile.
    bool AwaitReturn();
    /// Posts a change of the device to the owner, after the chunks read so far.
    void PostLinkChange(LinkChange change, const std::string& name);

    platform::SerialDevice m_device;
    // Guards opening and closing the device against the owner's writes and line changes while the
    // reader closes and reopens it.
    mutable std::mutex m_deviceMutex;
    LinkHandler m_onLink;
    std::unique_ptr<platform::PortReturn> m_follow;
    std::atomic<bool> m_away{false};
    platform::LineSettings m_settings;
    platform::LineState m_lineState;  // DTR, RTS and break as last set
    platform::OutgoingQueue m_out{kWriteLimit};
    platform::Delivery* m_owner = nullptr;
    DataHandler m_onData;
    LineHandler m_onLine;
    std::unique_ptr<platform::WakeEvent> m_wake;  // stop, or look at the port's state again
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_chunkTimesNeeded{true};
    std::atomic<bool> m_ownerReads{false};  // the port is handed over: the reader does not read it
    std::atomic<unsigned> m_takes{0};
    std::chrono::steady_clock::time_point m_ownerReadAt;  // the owner's last read that brought bytes
    std::vector<std::uint8_t> m_ownerBuffer;
    std::thread m_reader;
    int m_lastError = 0;

    std::mutex m_queueMutex;
    std::condition_variable m_queueTaken;
    std::deque<Chunk> m_queue;
    std::size_t m_queuedBytes = 0;
    bool m_takeRequested = false;
    bool m_closing = false;
};
