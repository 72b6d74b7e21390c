#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hiddevice.h"
#include "hiddevices.h"
#include "hidnodewatch.h"
#include "outgoing.h"

namespace platform {
class Delivery;
class WakeEvent;
}  // namespace platform

/// One device of the list ListDevices fills: ids held as 32-bit values, then the product string
/// as UTF-16, at most 256 bytes of it (terminator included).
struct HidDeviceRecord {
    std::uint32_t productId = 0;
    std::uint32_t vendorId = 0;
    std::uint32_t versionNumber = 0;
    char16_t productString[256] = {};
};
static_assert(sizeof(HidDeviceRecord) == 524);

/// The USB page's HID device: lists the HID devices present, opens one by vendor and product id,
/// writes output reports and reads input reports on a reader thread. Every input report is handed
/// to the owner on its thread, one call per report, in order. The reader does not wait for the
/// owner to handle each one: it queues them and goes back to the device at once, since the
/// kernel keeps only 64 reports per reader and drops what comes next. Reports have 64 data bytes
/// behind the report id byte.
///
/// Output reports wait in a bounded queue that a writer thread of their own writes, one report
/// after the other, since a hidraw write waits for the device: the owner never does.
class CHIDUSB {
public:
    static constexpr int kReportMessage = 1137;
    static constexpr std::size_t kMaxRecords = 64;
    static constexpr std::size_t kReportData = 64;
    static constexpr int kWriteLimitMs = 3000;
    /// Reports read but not yet handled; beyond this the reader waits for the owner.
    static constexpr std::size_t kQueueLimit = 16384;
    /// The owner handles queued reports for at most this long before its other events run.
    static constexpr int kHandleSliceMs = 20;

    /// Runs on the owner's thread once for each input report; the owner reads ReceivedCount and
    /// ReceiveBuffer.
    using ReportHandler = std::function<void()>;
    /// A hidraw node arrived, went away or changed its attributes; posted to the owner's thread.
    using DeviceChangeHandler = std::function<void(const platform::HidNodeWatch::Event&)>;

    explicit CHIDUSB(platform::HidSources sources = {});
    virtual ~CHIDUSB();
    CHIDUSB(const CHIDUSB&) = delete;
    CHIDUSB& operator=(const CHIDUSB&) = delete;

    /// Opens the first present device with the ids (an open one is closed first) and starts the
    /// reader; with same, the present device that is the same board as it. The first successful open also starts the device-change notices to the owner,
    /// which last as long as this object.
    bool Open(platform::Delivery* owner, ReportHandler onReport, DeviceChangeHandler onDeviceChange,
              std::uint16_t vendorId, std::uint16_t productId, const platform::HidDeviceInfo* same = nullptr);
    /// Whether the device at a node is the one last opened (by serial, else by its physical place):
    /// an arrival of it, under whatever node, opens it again.
    bool IsOpenedDevice(const std::string& path) const;
    /// Ends the reader and releases the device; always true.
    bool Close();
    /// Bytes of reports taken to write that the device has not taken yet; beyond it a report is refused.
    static constexpr std::size_t kWriteLimit = platform::OutgoingQueue::kDefaultLimit;
    /// How a report ended: its data bytes (after the id) and how many of them went out, 0 or the
    /// write's error; on the owner's thread.
    using WriteReportDone = platform::OutgoingQueue::Report;

    /// Takes one output report of the device's length to send: id 0, then the first 64 bytes of
    /// data, zero-filled. The data bytes it carries (the report length less the id), 0 when it
    /// was not taken (closed, nothing to send, the queue full). done runs once it was written.
    std::size_t WriteReport(const std::uint8_t* data, std::size_t length, WriteReportDone done = {});
    /// Fills records with the present devices, at most 64; nothing is opened.
    /// With toolTips, each record's node and identity (HidToolTip) beside it.
    std::size_t ListDevices(std::array<HidDeviceRecord, kMaxRecords>& records,
                            std::vector<std::string>* toolTips = nullptr) const;

    bool IsOpen() const { return m_open; }
    bool ReadHandleValid() const { return m_read.IsOpen(); }
    bool WriteHandleValid() const { return m_write.IsOpen(); }
    /// Data bytes of the last input report (at most 64); the owner sets it to 0 once taken.
    std::size_t ReceivedCount() const { return m_received; }
    void ClearReceivedCount() { m_received = 0; }
    /// Reports read from the device that the owner has not handled yet.
    std::size_t QueuedReports() const;
    const std::uint8_t* ReceiveBuffer() const { return m_buffer.data(); }
    /// The device last examined; after a successful Open, the opened one.
    const std::string& DevicePath() const { return m_devicePath; }
    /// What Open found and did, one line each, CR LF line ends (UTF-8).
    const std::string& InfoText() const { return m_info; }
    const platform::HidDeviceInfo& Device() const { return m_device; }

    /// The GUID line of the info text.
    static std::string GuidLine();

private:
    struct Report {
        std::size_t count = 0;
        std::array<std::uint8_t, kReportData> data{};
    };

    struct Writer;
    static void WriterLoop(const std::shared_ptr<Writer>& writer);
    void StopWriter();

    void ReaderLoop();
    bool Queue(const Report& report);
    void HandleQueued();
    void WatchLoop();
    bool StartWatch(platform::Delivery* owner, DeviceChangeHandler onDeviceChange);

    platform::HidSources m_sources;
    platform::HidDevice m_read;
    platform::HidDevice m_write;
    platform::HidDeviceInfo m_device;
    platform::Delivery* m_owner = nullptr;
    ReportHandler m_onReport;
    std::unique_ptr<platform::WakeEvent> m_stop;
    std::thread m_reader;
    std::atomic<bool> m_open{false};
    std::shared_ptr<Writer> m_writer;  // shared with its thread, which a stuck write may keep

    // Reports from the reader to the owner.
    mutable std::mutex m_queueMutex;
    std::condition_variable m_queueSpace;
    std::deque<Report> m_queue;
    bool m_handlerPosted = false;  // a HandleQueued is on its way to the owner
    bool m_stopping = false;       // Close ends a reader waiting for room
    bool m_handling = false;       // HandleQueued runs (a nested event loop may call it again)

    std::array<std::uint8_t, kReportData> m_buffer{};
    std::size_t m_received = 0;
    std::string m_devicePath;
    std::string m_info;

    // Device-change notices: from the first successful Open until destruction.
    platform::HidNodeWatch m_watch;
    platform::Delivery* m_watchOwner = nullptr;
    DeviceChangeHandler m_onDeviceChange;
    std::unique_ptr<platform::WakeEvent> m_watchStop;
    std::thread m_watcher;
};
