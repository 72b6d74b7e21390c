#include "serial.h"

#include <algorithm>
#include <cerrno>

#include "delivery.h"

namespace {
// How often the reader looks at the modem status lines of a port that has them; a port without
// them (a pty) is only woken by data.
constexpr int kLinePollMs = 10;
// A chunk is what arrives within one window of this length, the first one starting with the first
// byte after a quiet spell, as a serial driver's inter-byte timeout gathers them: a steady stream
// then costs the reader one wake-up per window instead of one per write, and gaps longer than the
// window still part chunks, so the page's frame line breaks see them.
constexpr int kGatherMs = 5;
// A gathering window that brings more than this (about 100 KiB/s) is a stream too fast to leave to
// the owner's takes.
constexpr std::size_t kOwnerWindowLimit = 512;

// Reads into buffer until it is full or the port has nothing more; endOfLine tells of a hang-up or
// a failed read (the bytes already read are still good).
std::size_t ReadWaiting(platform::SerialDevice& device, std::uint8_t* buffer, std::size_t size, bool& endOfLine) {
    std::size_t n = 0;
    endOfLine = false;
    int error = 0;
    while (n < size) {
        const ssize_t more = device.Read(buffer + n, size - n, error);
        if (more > 0) {
            n += static_cast<std::size_t>(more);
            continue;
        }
        if (more < 0 && error == EINTR)
            continue;
        endOfLine = more == 0 || error != EAGAIN;
        break;
    }
    return n;
}
}  // namespace

CSerial::CSerial(platform::LineControl& lines) : m_device(lines) {}

CSerial::~CSerial() {
    ClosePort();
}

bool CSerial::OpenPort(platform::Delivery* owner, DataHandler onData, LineHandler onLine,
                       const std::string& devicePath, int baudRate, int parity, int dataBits, int stopCode) {
    if (IsOpen())
        ClosePort();
    int error = 0;
    if (!m_device.Open(devicePath, error)) {
        m_lastError = error;
        return false;
    }
    platform::LineSettings settings;
    settings.baudRate = baudRate;
    settings.dataBits = dataBits >= 5 && dataBits <= 8 ? dataBits : 8;
    settings.parity = parity == 1 ? platform::Parity::Odd : parity == 2 ? platform::Parity::Even : platform::Parity::None;
    settings.twoStopBits = stopCode == 2;
    // DTR and RTS start low, as the page shows them unticked.
    if (!m_device.Configure(settings, error) || !m_device.Purge(error)) {
        m_lastError = error;
        m_device.Close();
        return false;
    }
    int ignored = 0;
    m_device.SetDtr(false, ignored);
    m_device.SetRts(false, ignored);
    m_settings = settings;
    m_lineState = {};
    m_away = false;
    if (m_follow)
        m_follow->Opened(devicePath);
    {
        std::lock_guard lock(m_queueMutex);
        m_queue.clear();
        m_queuedBytes = 0;
        m_takeRequested = false;
        m_closing = false;
        m_ownerReads = false;
    }
    m_owner = owner;
    m_out.SetOwner(owner);
    m_onData = std::move(onData);
    m_onLine = std::move(onLine);
    m_stopping = false;
    m_wake = std::make_unique<platform::WakeEvent>();
    try {
        m_reader = std::thread(&CSerial::ReaderLoop, this);
    } catch (const std::system_error& e) {
        m_lastError = e.code().value();
        m_device.Close();
        return false;
    }
    return true;
}

bool CSerial::ClosePort() {
    if (m_reader.joinable()) {
        m_stopping = true;
        m_wake->Signal();
        {
            std::lock_guard lock(m_queueMutex);
            m_closing = true;  // a reader waiting for room ends
            m_ownerReads = false;
        }
        m_queueTaken.notify_all();
        // The reader may be waiting for the page, which is the caller: release it first.
        if (m_owner)
            m_owner->Interrupt();
        m_reader.join();
        if (m_owner)
            m_owner->Resume();
    }
    m_out.Clear();  // what the line has not taken goes with the port
    {
        std::lock_guard lock(m_deviceMutex);
        m_device.Close();
        m_away = false;
    }
    m_owner = nullptr;
    return true;
}

void CSerial::KeepThroughUnplug(LinkHandler onLink, platform::SerialPortSources sources) {
    m_onLink = std::move(onLink);
    // Other users of the port are looked for where the port itself is.
    m_device.SetPortUseSources({sources.devRoot, sources.procRoot, sources.lockDirs});
    m_follow = m_onLink ? std::make_unique<platform::PortReturn>(std::move(sources)) : nullptr;
}

bool CSerial::IsOpen() const {
    std::lock_guard lock(m_deviceMutex);
    return m_device.IsOpen() || m_away;
}

void CSerial::PostLinkChange(LinkChange change, const std::string& name) {
    if (m_owner && m_onLink)
        m_owner->Post([this, handler = m_onLink, change, name] {
            TakeReceived();  // what came before the change is shown before it
            handler(change, name);
        });
}

bool CSerial::AwaitReturn() {
    const std::string lostName = m_follow->Identity().name;
    {
        std::lock_guard lock(m_deviceMutex);
        m_away = true;
        m_device.Close();  // lets the device that comes back be opened, here or by anyone
    }
    PostLinkChange(LinkChange::Lost, lostName);
    const auto reopen = [this](const platform::SerialPortEntry& found) {
        std::lock_guard lock(m_deviceMutex);
        int error = 0;
        if (!platform::ReopenPort(m_device, found.path, m_settings, m_lineState, error))
            return false;
        m_away = false;
        return true;
    };
    while (!m_stopping) {
        if (const auto back = m_follow->AwaitReturn(*m_wake, reopen)) {
            PostLinkChange(LinkChange::Back, back->name);
            return true;
        }
        m_wake->Clear();  // what is taken to write meanwhile waits for the port
    }
    return false;
}

std::size_t CSerial::TakeReceived() {
    ++m_takes;
    if (m_ownerReads)
        ReadForOwner();
    std::deque<Chunk> chunks;
    {
        std::lock_guard lock(m_queueMutex);
        chunks.swap(m_queue);
        m_queuedBytes = 0;
        m_takeRequested = false;
    }
    m_queueTaken.notify_all();
    const auto now = std::chrono::steady_clock::now();
    for (const Chunk& chunk : chunks) {
        if (m_onData)
            m_onData(chunk.bytes.data(), chunk.bytes.size() - 1,
                     std::chrono::duration_cast<std::chrono::milliseconds>(now - chunk.readAt).count());
    }
    return chunks.size();
}

void CSerial::SetChunkTimesNeeded(bool needed) {
    bool giveBack = false;
    {
        std::lock_guard lock(m_queueMutex);
        m_chunkTimesNeeded = needed;
        giveBack = needed && m_ownerReads;
    }
    if (giveBack)
        ReturnPort();
}

void CSerial::ReadForOwner() {
    // Read in as few calls as the port allows, then cut into the chunks reads of kReadSize give.
    m_ownerBuffer.resize(kQueueLimit);
    bool endOfLine = false;
    const std::size_t total = ReadWaiting(m_device, m_ownerBuffer.data(), m_ownerBuffer.size(), endOfLine);
    if (total > 0) {
        std::lock_guard lock(m_queueMutex);
        for (std::size_t at = 0; at < total; at += kReadSize)
            PushLocked(m_ownerBuffer.data() + at, std::min(kReadSize, total - at));
    }
    const auto now = std::chrono::steady_clock::now();
    if (total > 0)
        m_ownerReadAt = now;
    // A fast stream is left to the reader, which keeps pace with it; a hang-up too. A take just
    // after another may well find nothing: the line is quiet when nothing came for a while.
    if (endOfLine || total > kOwnerTakeLimit ||
        (total == 0 && now - m_ownerReadAt >= std::chrono::milliseconds(kQuietMs)))
        ReturnPort();
}

void CSerial::ReturnPort() {
    {
        std::lock_guard lock(m_queueMutex);
        m_ownerReads = false;
    }
    if (m_wake)
        m_wake->Signal();
}

void CSerial::PushLocked(const std::uint8_t* bytes, std::size_t count) {
    Chunk chunk{std::vector<std::uint8_t>(bytes, bytes + count), std::chrono::steady_clock::now()};
    chunk.bytes.push_back(0);
    m_queue.push_back(std::move(chunk));
    m_queuedBytes += count;
}

bool CSerial::Queue(const std::uint8_t* bytes, std::size_t count) {
    std::unique_lock lock(m_queueMutex);
    PushLocked(bytes, count);
    if (m_queuedBytes < kQueueLimit)
        return true;
    RequestTakeLocked();
    if (m_queuedBytes < kHoldLimit)
        return true;  // read on: the owner is asked and takes them soon
    m_queueTaken.wait(lock, [&] { return m_queuedBytes < kQueueLimit || m_closing; });
    return !m_closing;
}

void CSerial::RequestTakeLocked() {
    if (m_takeRequested || (m_queue.empty() && !m_ownerReads) || !m_owner)
        return;
    m_takeRequested = true;
    m_owner->Post([this] { TakeReceived(); });
}

void CSerial::RequestTakeIfWaiting(std::chrono::milliseconds olderThan) {
    std::lock_guard lock(m_queueMutex);
    if (!m_queue.empty() && std::chrono::steady_clock::now() - m_queue.front().readAt >= olderThan)
        RequestTakeLocked();
}

platform::OutgoingQueue::WriteStep CSerial::WriteStep() {
    return [this](const std::uint8_t* bytes, std::size_t size, const std::vector<std::uint8_t>&, int& error) -> ssize_t {
        std::lock_guard lock(m_deviceMutex);
        if (m_away) {
            error = EAGAIN;  // the device is away: the bytes wait for it
            return -1;
        }
        return m_device.Write(bytes, size, error);
    };
}

std::size_t CSerial::WriteBytes(std::size_t count, const std::uint8_t* bytes, WriteReport report) {
    if (!IsOpen() || count == 0)
        return 0;
    auto reported = [this, report = std::move(report)](const std::uint8_t* data, std::size_t written, int error) {
        if (error != 0 && error != ECANCELED)
            m_lastError = error;
        if (report)
            report(data, written, error);
    };
    if (!m_out.Send(bytes, count, std::move(reported), WriteStep()))
        return 0;
    if (m_out.Waiting() && m_wake)
        m_wake->Signal();  // the reader writes the rest as the line drains
    m_out.TakeReports();
    return count;
}

bool CSerial::WriteWaiting(bool hungUp) {
    if (hungUp || !m_out.Waiting())
        return false;
    m_out.Flush(WriteStep());
    return m_out.Waiting() && m_out.Failure() == 0;
}

bool CSerial::SetLine(Line line, bool on) {
    std::lock_guard lock(m_deviceMutex);
    if (!m_device.IsOpen() && !m_away)
        return false;
    int error = 0;
    // While the device is away the state is kept for when it is back.
    const bool done = m_away               ? true
                      : line == Line::Dtr ? m_device.SetDtr(on, error)
                      : line == Line::Rts ? m_device.SetRts(on, error)
                                          : m_device.SetBreak(on, error);
    if (!done) {
        m_lastError = error;
        return false;
    }
    (line == Line::Dtr ? m_lineState.dtr : line == Line::Rts ? m_lineState.rts : m_lineState.brk) = on;
    return true;
}

void CSerial::ReaderLoop() {
    struct Watched {
        int message;
        int bit;
        bool platform::ModemStatus::*state;
        bool last = false;  // every line starts off at each open
    } lines[] = {
        {kCtsMessage, 0x10, &platform::ModemStatus::cts},
        {kDsrMessage, 0x20, &platform::ModemStatus::dsr},
        {kRingMessage, 0x40, &platform::ModemStatus::ring},
        {kRlsdMessage, 0x80, &platform::ModemStatus::dcd},
    };
    std::uint8_t buffer[kReadSize + 1];
    bool hungUp = false;
    bool streaming = false;  // the last window brought bytes: the next is read after a window's sleep
    bool full = false;       // the last read filled the buffer: more is queued, read it at once
    unsigned takesSeen = 0;
    auto askedAt = std::chrono::steady_clock::now();
    while (!m_stopping) {
        const bool writing = WriteWaiting(hungUp);
        platform::ModemStatus status;
        int error = 0;
        const bool hasLines = m_device.GetModemStatus(status, error);  // unreadable: all lines off
        for (auto& line : lines) {
            const bool on = hasLines && status.*line.state;
            if (on != line.last) {
                line.last = on;
                if (m_owner && m_onLine)
                    m_owner->Post([handler = m_onLine, message = line.message, value = on ? line.bit : 0] {
                        handler(message, value);
                    });
            }
        }
        if (m_ownerReads) {
            // The owner reads the port when it takes; one that stopped taking is asked to.
            const auto waited = m_device.Wait(*m_wake, false, hasLines ? kLinePollMs : kTakeAfterMs, writing);
            if (waited.woken) {
                m_wake->Clear();  // given back, or closing: seen at the top
                streaming = full = false;
                continue;
            }
            const auto now = std::chrono::steady_clock::now();
            if (now - askedAt >= std::chrono::milliseconds(kTakeAfterMs)) {
                askedAt = now;
                const unsigned takes = m_takes;
                if (takes == takesSeen) {
                    std::lock_guard lock(m_queueMutex);
                    RequestTakeLocked();
                }
                takesSeen = takes;
            }
            continue;
        }
        if (!streaming) {
            // A hung-up line (the other side of a pty closed) stays readable: only lines and stop then.
            const auto waited = m_device.Wait(*m_wake, !hungUp, hasLines ? kLinePollMs : (hungUp ? 200 : -1), writing);
            if (waited.woken) {
                m_wake->Clear();  // closing, or a change of the owner's needs: seen at the top
                continue;
            }
            // After a hang-up, each timed-out wait tries a read to see whether the line came back.
            if (!waited.readable && !waited.hungUp && !(hungUp && waited.timedOut))
                continue;
        }
        if (!hungUp && !full && m_device.Wait(*m_wake, false, kGatherMs).woken) {
            m_wake->Clear();  // read what came so far
            if (m_stopping)
                break;
        }
        bool endOfLine = false;
        const std::size_t n = ReadWaiting(m_device, buffer, kReadSize, endOfLine);
        if (n > 0 || endOfLine)
            hungUp = endOfLine;
        // Two windows in a row brought bytes, each in one read and slowly enough for the owner's
        // takes to keep up (a read after a full one ends a window that was not slow).
        const bool steady = streaming && !full && n > 0 && n <= kOwnerWindowLimit;
        streaming = n > 0;
        full = n == kReadSize;
        if (n > 0) {
            if (!Queue(buffer, n))
                break;  // the port is closing
            RequestTakeIfWaiting(std::chrono::milliseconds(kTakeAfterMs));
        } else {
            RequestTakeIfWaiting(std::chrono::milliseconds(0));  // the line went quiet
        }
        if (steady && !full && !hungUp) {
            // A steady stream whose chunk times nobody needs: the owner reads it when it takes.
            std::lock_guard lock(m_queueMutex);
            if (!m_chunkTimesNeeded && !m_closing) {
                m_ownerReadAt = std::chrono::steady_clock::now();  // before the owner can see the port
                m_ownerReads = true;
                takesSeen = m_takes;
                askedAt = std::chrono::steady_clock::now();
            }
        }
        // A hang-up whose device went away (an unplug takes it a moment after the hang-up, which
        // the timed reads of a hung-up line see) is waited out when the owner asked for it.
        if (hungUp && m_follow && m_follow->Gone()) {
            if (!AwaitReturn())
                break;
            hungUp = streaming = full = false;
        }
    }
}
