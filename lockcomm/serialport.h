#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "portreturn.h"

namespace platform {
class Delivery;
}

/// The lock tools' serial port worker: opens one port 8-N-1, runs a monitor thread that hands
/// received bytes to the owner in order and performs the owner's writes (each preceded by a purge
/// of both directions).
class CSerialPort {
public:
    /// Received bytes, in order, run on the owner's thread; the owner takes them one by one.
    using ByteHandler = std::function<void(const std::uint8_t* bytes, std::size_t count, int portNumber)>;
    /// The text of an error box ("WARNING:  %s Failed with the following error: \n%s\nPort: %d\n"),
    /// run on the owner's thread; the owner shows it titled "Application Error".
    using ErrorHandler = std::function<void(const std::string& text)>;
    /// The device behind the port went away (lost) or is open again (back), with the name it has
    /// now; run on the owner's thread.
    using LinkChange = platform::PortChange;
    using LinkHandler = std::function<void(LinkChange change, const std::string& name)>;

    static constexpr std::size_t kWriteBufferSize = 2048;

    CSerialPort();
    virtual ~CSerialPort();
    CSerialPort(const CSerialPort&) = delete;
    CSerialPort& operator=(const CSerialPort&) = delete;

    /// Opens the device exclusively and sets it up; false when it cannot be opened. An old
    /// monitor thread is ended first (its pending hand-over is released through the owner).
    bool Initialise(platform::Delivery* owner, ByteHandler onBytes, int portNumber, const std::string& devicePath,
                    int baudRate, ErrorHandler onError = {});
    bool StartMonitor();
    /// Keeps the port open through an unplug, from the next Initialise on: when the device goes
    /// away the monitor thread says so and waits for the same device to come back (under any
    /// name, looked for in sources), reopens it as it was and goes on; a write asked for
    /// meanwhile goes out then. Without a handler a vanished device fails its reads, as ever.
    void KeepThroughUnplug(LinkHandler onLink, platform::SerialPortSources sources = {});
    /// Copies up to 2048 bytes for the monitor thread to write; does not wait.
    void RequestWrite(const std::uint8_t* bytes, std::size_t count);
    /// Asks the monitor thread to close the port and end; returns at once.
    void Close();

    /// True while open, and while waiting for the device to come back.
    bool IsOpen() const;
    bool IsWaitingForDevice() const { return m_waiting.load(); }
    bool IsMonitoring() const { return m_threadAlive.load(); }
    int PortNumber() const { return m_portNumber; }

private:
    struct Impl;

    void EndMonitor();
    void MonitorLoop();
    enum class Line { Open, HungUp, Gone };
    Line Receive(std::uint8_t* buffer, bool hungUp);
    /// After a hang-up: waits a moment for the device to go, as an unplug takes it away just after
    /// the hang-up. True when it went; false when the line stays (or on shutdown).
    bool SettleHangUp();
    /// Waits for the device to come back and reopens it; false on shutdown.
    bool AwaitReturn();
    bool PerformWrite();
    bool Hand(const std::function<void()>& call);
    void Report(const char* label, int error);

    std::unique_ptr<Impl> m_impl;
    std::atomic<bool> m_threadAlive{false};
    std::atomic<bool> m_waiting{false};
    int m_portNumber = 0;
};
