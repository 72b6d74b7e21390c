#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>

#include <sys/types.h>

#include "portuse.h"
#include "socketutil.h"

namespace platform {

/// Modem status lines as a port reports them.
struct ModemStatus {
    bool cts = false;
    bool dsr = false;
    bool ring = false;
    bool dcd = false;
};

/// The ioctls behind modem lines and break. The default talks to the kernel; tests give a port
/// their own line states, since a pty has no modem lines and ignores break.
class LineControl {
public:
    virtual ~LineControl() = default;
    /// The TIOCM_* bits of the port; false with an errno-style error.
    virtual bool GetLines(int fd, int& bits, int& error);
    /// Sets (on) or clears the given TIOCM_* bits.
    virtual bool ChangeLines(int fd, int bits, bool on, int& error);
    /// Starts (on) or ends a break condition.
    virtual bool SetBreak(int fd, bool on, int& error);

    /// The kernel implementation, used by every port that is given no other.
    static LineControl& Kernel();
};

/// What ended a wait on a port; several may hold at once.
struct PortWait {
    bool readable = false;
    bool writable = false;
    bool hungUp = false;  // hang-up or error on the port: reading will not block
    bool woken = false;
    bool timedOut = false;
    int error = 0;  // the wait itself failed
};

enum class Parity { None, Odd, Even };

/// How a line is framed: data bits 5-8, parity, one or two stop bits.
struct LineSettings {
    int baudRate = 9600;
    int dataBits = 8;
    Parity parity = Parity::None;
    bool twoStopBits = false;
};

/// The step of setting up a line that failed.
enum class LineStep {
    Values,  // the settings describe no line (data bits outside 5-8)
    Read,    // the port's current settings could not be read
    Write,   // the port did not take the settings, or cannot come near the baud rate
};

/// One serial port opened for exclusive use, raw and non-blocking. Errors are errno values;
/// ErrorText gives their text.
class SerialDevice {
public:
    explicit SerialDevice(LineControl& lines = LineControl::Kernel()) : m_lines(&lines) {}
    ~SerialDevice() { Close(); }
    SerialDevice(const SerialDevice&) = delete;
    SerialDevice& operator=(const SerialDevice&) = delete;

    /// Opens path for reading and writing and takes it for exclusive use (flock, then TIOCEXCL)
    /// with a UUCP lock file while it is open. EBUSY when the port is held: by another port
    /// object of this process, by a live lock file, or by another process that has the device
    /// open (whatever path it took to it).
    bool Open(const std::string& path, int& error);
    void Close();
    bool IsOpen() const { return m_fd.Valid(); }
    int Fd() const { return m_fd.Get(); }

    /// Raw 8 data bits, no parity, 1 stop bit, no flow control, at any baud rate above 0; EINVAL
    /// for 0 or less, or when the driver cannot come within 5 % of the rate.
    bool Configure(int baudRate, int& error);
    /// Raw at the given framing; parity is generated but received bytes are not checked. EINVAL
    /// as above, or for data bits outside 5-8.
    bool Configure(const LineSettings& settings, int& error);
    /// As above; failedStep tells which step failed.
    bool Configure(const LineSettings& settings, int& error, LineStep& failedStep);
    /// The output baud rate the port is set to.
    bool BaudRate(int& baudRate, int& error) const;
    /// Discards received bytes not yet read and bytes not yet sent.
    bool Purge(int& error);

    /// Bytes read; 0 at end of input (the line hung up); -1 with error, EAGAIN when nothing waits.
    ssize_t Read(void* buffer, std::size_t size, int& error);
    /// Writes as much as the port takes within limit; error is ETIMEDOUT when the limit ran out
    /// first, another errno when writing failed, 0 when all was written. Returns the bytes written.
    std::size_t WriteFor(const void* data, std::size_t size, std::chrono::milliseconds limit, int& error);
    /// Writes what the port takes now without waiting: the bytes written, or -1 with error
    /// (EAGAIN when its output buffer is full).
    ssize_t Write(const void* data, std::size_t size, int& error);
    /// Blocks until the port is readable or hung up, or wake fires, or timeoutMs passes (-1: no
    /// time limit); with watchWrite also until it can take bytes to write. With watchPort false
    /// only wake, the time and (with watchWrite) room to write count.
    PortWait Wait(const WakeEvent& wake, bool watchPort = true, int timeoutMs = -1, bool watchWrite = false) const;

    bool SetDtr(bool on, int& error);
    bool SetRts(bool on, int& error);
    bool GetModemStatus(ModemStatus& status, int& error);
    bool SetBreak(bool on, int& error);

    /// Where other users of a port are looked for at the next Open; the running system unless set.
    void SetPortUseSources(PortUseSources sources) { m_sources = std::move(sources); }

private:
    LineControl* m_lines;
    UniqueFd m_fd;
    PortUseSources m_sources;
    PortLockFile m_lock;
    dev_t m_device = 0;  // the device claimed in this process while open
};

/// A pseudo-terminal pair; its slave side stands in for a serial port in tests and simulators.
struct PtyPair {
    UniqueFd master;
    UniqueFd slave;
    std::string slavePath;
};

/// Opens a pty pair, both sides raw and close-on-exec; false with error.
bool OpenPtyPair(PtyPair& pair, int& error);

/// The text of an errno value, as strerror gives it.
std::string ErrorText(int error);

/// The debug trace for a port that could not be opened. When access was refused (EACCES) it
/// says how a user gets it: membership of the group owning the port (dialout on Debian).
std::string OpenFailureText(const std::string& path, int error);

}  // namespace platform
