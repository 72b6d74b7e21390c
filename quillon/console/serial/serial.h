#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "serialdevice.h"

namespace platform {
class Delivery;
}

/// The serial page's port: opens and frames the line, and a reader thread hands received bytes
/// to the page (waiting until the page has handled them) and posts changes of the four modem
/// status lines.
class CSerial {
public:
    static constexpr int kDataMessage = 1124;
    static constexpr int kCtsMessage = 1125;
    static constexpr int kDsrMessage = 1126;
    static constexpr int kRingMessage = 1127;
    static constexpr int kRlsdMessage = 1128;
    static constexpr std::size_t kReadSize = 1024;

    /// Received bytes (1-1024, followed by a zero byte), run on the owner's thread.
    using DataHandler = std::function<void(const std::uint8_t* bytes, std::size_t count)>;
    /// A line changed: the message (1125-1128) and its bit (16, 32, 64, 128) or 0 when off.
    using LineHandler = std::function<void(int message, int value)>;

    enum class Line { Dtr, Rts, Break };

    explicit CSerial(platform::LineControl& lines = platform::LineControl::Kernel());
    virtual ~CSerial();
    CSerial(const CSerial&) = delete;
    CSerial& operator=(const CSerial&) = delete;

    /// Opens and frames the port (parity 0 none, 1 odd, 2 even; stop code 0 one, 2 two stop bits);
    /// an open port is closed first. False, with the port released, on any failure.
    bool OpenPort(platform::Delivery* owner, DataHandler onData, LineHandler onLine, const std::string& devicePath,
                  int baudRate, int parity, int dataBits, int stopCode);
    /// Ends the reader and closes the port; always true.
    bool ClosePort();
    /// Writes all bytes; the count written, or 0 when closed, given nothing, or the write failed.
    std::size_t WriteBytes(std::size_t count, const std::uint8_t* bytes);
    /// Drives DTR, RTS or break; false when closed or the port has no such line.
    bool SetLine(Line line, bool on);
    bool IsOpen() const { return m_device.IsOpen(); }
    int LastError() const { return m_lastError; }

private:
    void ReaderLoop();

    platform::SerialDevice m_device;
    platform::Delivery* m_owner = nullptr;
    DataHandler m_onData;
    LineHandler m_onLine;
    std::unique_ptr<platform::WakeEvent> m_stop;
    std::thread m_reader;
    int m_lastError = 0;
};
