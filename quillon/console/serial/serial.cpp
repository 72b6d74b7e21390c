#include "serial.h"

#include <algorithm>
#include <cerrno>

#include "delivery.h"

namespace {
// How often the reader looks at the modem status lines of a port that has them; a port without
// them (a pty) is only woken by data.
constexpr int kLinePollMs = 10;
// After the first bytes of a read the reader waits this long and takes what arrived meanwhile in
// the same hand-over, as a serial driver's inter-byte timeout does: a steady stream then costs one
// hand-over per window instead of one per write, and gaps longer than the window still arrive as
// separate chunks, so the page's frame line breaks see them.
constexpr int kGatherMs = 5;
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
    m_owner = owner;
    m_onData = std::move(onData);
    m_onLine = std::move(onLine);
    m_stop = std::make_unique<platform::WakeEvent>();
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
        m_stop->Signal();
        // The reader may be waiting for the page, which is the caller: release it first.
        if (m_owner)
            m_owner->Interrupt();
        m_reader.join();
        if (m_owner)
            m_owner->Resume();
    }
    m_device.Close();
    m_owner = nullptr;
    return true;
}

std::size_t CSerial::WriteBytes(std::size_t count, const std::uint8_t* bytes) {
    if (!IsOpen() || count == 0)
        return 0;
    // As long as the line needs for the bytes at 50 ms each, and never less than a second.
    const auto limit = std::chrono::milliseconds(std::max<std::size_t>(1000, 50 * count));
    int error = 0;
    const std::size_t written = m_device.WriteFor(bytes, count, limit, error);
    if (written != count) {
        m_lastError = error;
        return 0;
    }
    return count;
}

bool CSerial::SetLine(Line line, bool on) {
    if (!IsOpen())
        return false;
    int error = 0;
    const bool done = line == Line::Dtr   ? m_device.SetDtr(on, error)
                      : line == Line::Rts ? m_device.SetRts(on, error)
                                          : m_device.SetBreak(on, error);
    if (!done)
        m_lastError = error;
    return done;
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
    while (!m_stop->IsSignalled()) {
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
        // A hung-up line (the other side of a pty closed) stays readable: only lines and stop then.
        const auto waited = m_device.Wait(*m_stop, !hungUp, hasLines ? kLinePollMs : (hungUp ? 200 : -1));
        if (waited.woken)
            break;
        // After a hang-up, each timed-out wait tries a read to see whether the line came back.
        if (!waited.readable && !waited.hungUp && !(hungUp && waited.timedOut))
            continue;
        ssize_t n = m_device.Read(buffer, kReadSize, error);
        if (n > 0)
            hungUp = false;
        // Bytes already queued are taken at once, so a flood never waits; only a slow line that has
        // gone quiet gets one gathering window before the hand-over.
        bool gathered = false;
        bool stopping = false;
        while (n > 0 && static_cast<std::size_t>(n) < kReadSize) {
            const ssize_t more = m_device.Read(buffer + n, kReadSize - static_cast<std::size_t>(n), error);
            if (more > 0) {
                n += more;
                continue;
            }
            if (more < 0 && error == EINTR)
                continue;
            if (more == 0 || error != EAGAIN) {
                hungUp = true;  // the bytes already read still go to the page
                break;
            }
            // A quarter buffer at once means a fast line: the window waits for nothing.
            if (gathered || static_cast<std::size_t>(n) >= kReadSize / 4)
                break;
            gathered = true;
            if (m_device.Wait(*m_stop, false, kGatherMs).woken) {
                stopping = true;
                break;
            }
        }
        if (stopping)
            break;
        if (n > 0) {
            buffer[n] = 0;
            if (m_owner && m_onData &&
                !m_owner->Deliver([&] { m_onData(buffer, static_cast<std::size_t>(n)); }))
                break;  // the page is closing the port
        } else if (n == 0 || (error != EAGAIN && error != EINTR)) {
            hungUp = true;
        }
    }
}
