#include "serialport.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include <unistd.h>

#include <QLoggingCategory>

#include "delivery.h"
#include "portreturn.h"
#include "serialdevice.h"

// Off unless enabled, e.g. QT_LOGGING_RULES="lockcomm.serialport.debug=true".
Q_LOGGING_CATEGORY(lcSerialPort, "lockcomm.serialport", QtWarningMsg)

namespace {
constexpr std::size_t kReadSize = 4096;
// The boards' tools gave every port operation a 1000 ms timeout; a write that cannot finish in
// that time ends short, which is only traced.
constexpr auto kWriteLimit = std::chrono::milliseconds(1000);
// An unplug hangs the line up a moment before the node and its sysfs entry go.
constexpr int kSettleMs = 1000;
constexpr int kSettleStepMs = 100;

// The error boxes name the port call that failed as the boards' tools always have; on this
// system each step of setting up the line stands for one of them.
const char* StepLabel(platform::LineStep step) {
    switch (step) {
    case platform::LineStep::Values:
        return "BuildCommDCB()";
    case platform::LineStep::Read:
        return "GetCommState()";
    case platform::LineStep::Write:
        break;
    }
    return "SetCommState()";
}

std::string ErrorBoxText(const char* label, int error, int portNumber) {
    return std::string("WARNING:  ") + label + " Failed with the following error: \n" + platform::ErrorText(error) +
           "\nPort: " + std::to_string(portNumber) + "\n";
}
}  // namespace

struct CSerialPort::Impl {
    platform::SerialDevice port;
    platform::WakeEvent wake;  // shutdown and write requests
    std::thread thread;
    std::atomic<bool> shutdown{false};

    // Set by Initialise while no monitor thread runs; read by the thread.
    platform::Delivery* owner = nullptr;
    ByteHandler onBytes;
    ErrorHandler onError;

    std::mutex lock;  // guards opening and closing the port, the write buffer and the write request
    std::array<std::uint8_t, kWriteBufferSize> writeBuffer{};
    std::size_t writeCount = 1;
    bool writeRequested = false;

    std::array<std::uint8_t, kReadSize> readBuffer{};

    // Keeping the port through an unplug: set while no monitor thread runs, then the thread's.
    LinkHandler onLink;
    std::unique_ptr<platform::PortReturn> follow;
    int baudRate = 9600;
};

CSerialPort::CSerialPort() : m_impl(std::make_unique<Impl>()) {}

CSerialPort::~CSerialPort() {
    EndMonitor();
    std::lock_guard lock(m_impl->lock);
    m_impl->port.Close();
}

bool CSerialPort::Initialise(platform::Delivery* owner, ByteHandler onBytes, int portNumber,
                             const std::string& devicePath, int baudRate, ErrorHandler onError) {
    EndMonitor();
    Impl& im = *m_impl;
    im.owner = owner;
    im.onBytes = std::move(onBytes);
    im.onError = std::move(onError);
    m_portNumber = portNumber;

    int error = 0;
    {
        std::lock_guard lock(im.lock);
        im.writeBuffer.fill(0);
        im.writeCount = 1;
        im.writeRequested = false;
        im.shutdown = false;
        im.wake.Clear();
        im.port.Close();
        m_waiting = false;
        if (!im.port.Open(devicePath, error)) {
            // The window shows its own message; a refused access also gets its remedy here.
            const std::string text = platform::OpenFailureText(devicePath, error);
            if (error == EACCES)
                qCWarning(lcSerialPort, "SerialPort: %s", text.c_str());
            else
                qCDebug(lcSerialPort, "SerialPort: %s", text.c_str());
            return false;
        }
    }
    if (im.follow)
        im.follow->Opened(devicePath);
    im.baudRate = baudRate;
    // A settings failure is shown, yet the port stays open, as the tools have always done.
    platform::LineSettings settings;
    settings.baudRate = baudRate;
    platform::LineStep failedStep = platform::LineStep::Write;
    if (!im.port.Configure(settings, error, failedStep)) {
        if (im.onError)
            im.onError(ErrorBoxText(StepLabel(failedStep), error, portNumber));
    } else {
        // RTS on, as the original's line settings asked; a port without modem lines ignores it.
        im.port.SetRts(true, error);
    }
    im.port.Purge(error);
    qCDebug(lcSerialPort, "SerialPort: Initialisation for communicationport %d completed.\nUse Startmonitor to "
                          "communicate.",
            portNumber);
    return true;
}

void CSerialPort::KeepThroughUnplug(LinkHandler onLink, platform::SerialPortSources sources) {
    Impl& im = *m_impl;
    im.onLink = std::move(onLink);
    // Other users of the port are looked for where the port itself is.
    im.port.SetPortUseSources({sources.devRoot, sources.procRoot, sources.lockDirs});
    im.follow = im.onLink ? std::make_unique<platform::PortReturn>(std::move(sources)) : nullptr;
}

bool CSerialPort::StartMonitor() {
    Impl& im = *m_impl;
    if (m_threadAlive.load())
        return false;
    if (im.thread.joinable())
        im.thread.join();  // ended after a Close
    {
        std::lock_guard lock(im.lock);
        if ((!im.port.IsOpen() && !m_waiting) || !im.wake.Valid())
            return false;
        // Monitoring starts on a clean line. Purged here rather than on the new thread, so that
        // bytes arriving once StartMonitor has returned are never lost to a late purge.
        int error = 0;
        im.port.Purge(error);
        m_threadAlive = true;
    }
    try {
        im.thread = std::thread(&CSerialPort::MonitorLoop, this);
    } catch (const std::system_error&) {
        m_threadAlive = false;
        return false;
    }
    return true;
}

void CSerialPort::RequestWrite(const std::uint8_t* bytes, std::size_t count) {
    Impl& im = *m_impl;
    count = std::min(count, kWriteBufferSize);
    {
        std::lock_guard lock(im.lock);
        std::fill_n(im.writeBuffer.begin(), 4, 0);
        if (count > 0)
            std::memcpy(im.writeBuffer.data(), bytes, count);
        im.writeCount = count;
        im.writeRequested = true;
    }
    im.wake.Signal();
}

void CSerialPort::Close() {
    Impl& im = *m_impl;
    std::lock_guard lock(im.lock);
    if (m_threadAlive.load()) {
        im.shutdown = true;
        im.wake.Signal();  // the monitor thread closes the port on its way out
        return;
    }
    im.port.Close();
    m_waiting = false;
}

bool CSerialPort::IsOpen() const {
    std::lock_guard lock(m_impl->lock);
    return m_impl->port.IsOpen() || m_waiting.load();
}

void CSerialPort::EndMonitor() {
    Impl& im = *m_impl;
    if (!im.thread.joinable())
        return;
    // The thread may be blocked handing bytes to the owner, whose thread is this one: release it.
    platform::Delivery* owner = m_threadAlive.load() ? im.owner : nullptr;
    if (owner)
        owner->Interrupt();
    {
        std::lock_guard lock(im.lock);
        im.shutdown = true;
    }
    im.wake.Signal();
    im.thread.join();
    if (owner)
        owner->Resume();
    qCDebug(lcSerialPort, "SerialPort: Thread ended");
}

void CSerialPort::MonitorLoop() {
    Impl& im = *m_impl;
    qCDebug(lcSerialPort, "SerialPort: Thread started");
    // After a hang-up the port stays readable for good (a pty whose other side closed, an unplugged
    // adapter): it is no longer watched, so the thread sleeps instead of spinning, until a write
    // goes through again or the port is closed.
    bool watchPort = true;
    while (!im.shutdown.load()) {
        bool writeWaiting;
        {
            std::lock_guard lock(im.lock);
            writeWaiting = im.writeRequested;
        }
        const platform::PortWait waited = im.port.Wait(im.wake, watchPort, writeWaiting ? 0 : -1);
        if (waited.woken)
            im.wake.Clear();  // the flags under the lock say what was asked
        if (im.shutdown.load())
            break;
        if (waited.error != 0) {
            Report("WaitCommEvent()", waited.error);
            break;
        }
        // Same order as ever: received bytes first, then the write.
        if (waited.readable || waited.hungUp) {
            const Line line = Receive(im.readBuffer.data(), waited.hungUp);
            watchPort = line == Line::Open;
            if (line == Line::Gone) {
                if (!AwaitReturn())
                    break;
                watchPort = true;
                continue;  // a write asked for meanwhile goes out on the port that came back
            }
        }
        if (PerformWrite())
            watchPort = true;
    }
    std::lock_guard lock(im.lock);
    im.port.Close();
    m_waiting = false;
    m_threadAlive = false;
}

bool CSerialPort::SettleHangUp() {
    Impl& im = *m_impl;
    for (int waited = 0; waited < kSettleMs; waited += kSettleStepMs) {
        if (im.follow->Gone())
            return true;
        if (im.port.Wait(im.wake, false, kSettleStepMs).woken) {
            im.wake.Clear();  // a write waits for the outcome; a shutdown ends it
            if (im.shutdown.load())
                return false;
        }
    }
    return im.follow->Gone();
}

bool CSerialPort::AwaitReturn() {
    Impl& im = *m_impl;
    const std::string lostName = im.follow->Identity().name;
    {
        std::lock_guard lock(im.lock);
        im.port.Close();  // lets the device that comes back be opened, here or by anyone
        m_waiting = true;
    }
    qCDebug(lcSerialPort, "SerialPort: %s went away; waiting for it", lostName.c_str());
    Hand([&] { im.onLink(LinkChange::Lost, lostName); });
    platform::LineSettings settings;
    settings.baudRate = im.baudRate;
    const auto reopen = [&](const platform::SerialPortEntry& found) {
        int error = 0;
        std::lock_guard lock(im.lock);
        // DTR as the kernel raises it at an open, RTS as Initialise sets it.
        if (platform::ReopenPort(im.port, found.path, settings, {true, true, false}, error)) {
            m_waiting = false;
            return true;
        }
        qCDebug(lcSerialPort, "SerialPort: %s", platform::OpenFailureText(found.path, error).c_str());
        return false;
    };
    while (!im.shutdown.load()) {
        if (const auto back = im.follow->AwaitReturn(im.wake, reopen)) {
            qCDebug(lcSerialPort, "SerialPort: %s is back as %s", lostName.c_str(), back->name.c_str());
            Hand([&] { im.onLink(LinkChange::Back, back->name); });
            return true;
        }
        im.wake.Clear();  // a write stays asked for until the port is back
    }
    return false;
}

CSerialPort::Line CSerialPort::Receive(std::uint8_t* buffer, bool hungUp) {
    Impl& im = *m_impl;
    while (!im.shutdown.load()) {
        int error = 0;
        const ssize_t n = im.port.Read(buffer, kReadSize, error);
        if (n > 0) {
            // One hand-over per read; the owner takes the bytes one by one. Refused (the owner is
            // stopping us): the bytes are dropped.
            const auto count = static_cast<std::size_t>(n);
            Hand([&] {
                if (im.onBytes)
                    im.onBytes(buffer, count, m_portNumber);
            });
            continue;
        }
        if (n < 0 && error == EAGAIN && !hungUp)
            return Line::Open;
        // End of input, a read error, or a hang-up with nothing left to read. A device that
        // went away is not a failed read when it is waited for.
        if (im.follow && SettleHangUp())
            return Line::Gone;
        if (im.shutdown.load())
            return Line::Open;
        Report("ReadFile()", n < 0 && error != EAGAIN ? error : EIO);
        return Line::HungUp;
    }
    return Line::Open;
}

bool CSerialPort::PerformWrite() {
    Impl& im = *m_impl;
    std::array<std::uint8_t, kWriteBufferSize> data;
    std::size_t count = 0;
    std::size_t messageLength = 0;
    {
        std::lock_guard lock(im.lock);
        if (!im.writeRequested)
            return false;
        im.writeRequested = false;
        count = im.writeCount;
        data = im.writeBuffer;
    }
    messageLength = ::strnlen(reinterpret_cast<const char*>(data.data()), data.size());
    int error = 0;
    // Bytes received but not yet read are discarded before every write: the boards' protocol
    // expects each command to start on a clean line.
    im.port.Purge(error);
    error = 0;
    const std::size_t sent = im.port.WriteFor(data.data(), count, kWriteLimit, error);
    const bool failed = error != 0 && error != ETIMEDOUT;
    if (failed)
        Report("WriteFile()", error);
    if (sent < count)
        qCDebug(lcSerialPort, "SerialPort: WARNING: WriteFile() error.. Bytes Sent: %d; Message Length: %d",
                static_cast<int>(sent), static_cast<int>(messageLength));
    return !failed;
}

bool CSerialPort::Hand(const std::function<void()>& call) {
    platform::Delivery* owner = m_impl->owner;
    if (!owner) {
        call();
        return true;
    }
    return owner->Deliver(call);
}

void CSerialPort::Report(const char* label, int error) {
    const std::string text = ErrorBoxText(label, error, m_portNumber);
    qCDebug(lcSerialPort, "SerialPort: %s", text.c_str());
    if (m_impl->onError)
        Hand([&] { m_impl->onError(text); });
}
