#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "receivedarea.h"

class MonitorSink;

namespace platform {
class Delivery;
}

namespace monitor {

/// The watching service's records of one monitor context, as the monitor task reads them: one
/// wait for the next record's size, then one read of that record, over and over.
class MonitorRecordSource {
public:
    enum class Result {
        Done,     // the request completed
        Ended,    // the stop event, or a pending request that failed: the task ends quietly
        Failed,   // the request could not be made: the task ends with an error message
    };
    virtual ~MonitorRecordSource() = default;
    /// Waits for the next record; its size in size.
    virtual Result WaitRecord(std::size_t& size) = 0;
    /// Reads the record just announced (size bytes at most): its type and data. A record that
    /// is malformed comes back with a type no row is made of.
    virtual Result ReadRecord(std::size_t size, std::uint8_t& type, std::vector<std::uint8_t>& data) = 0;
    /// The stop event: ends a wait in progress and every later request with Ended. Any thread.
    virtual void Stop() = 0;
};

/// The serial monitor's two worker tasks. The monitor task reads records and hands their rows to
/// the window: "O" and "C" rows and "S" rows (with their own copy of the bytes) are posted, received
/// bytes gather in the accumulation area. The delivery task hands that area to the window as one
/// "R" row every 40 ms and waits until the window has shown it. Before an "O", "C" or "S" row the
/// bytes gathered so far are handed over, so rows keep the order in which the port saw them.
/// Neither task touches a window: all rows reach the sink on the owner's thread.
class MonitorTasks {
public:
    static constexpr int kDeliveryPeriodMs = 40;
    /// Records are read into a buffer of this size: a larger size reported is read as this many.
    static constexpr std::size_t kRecordBuffer = 4096;
    static constexpr std::uint8_t kOpenedRecord = 0;
    static constexpr std::uint8_t kReceivedRecord = 1;
    static constexpr std::uint8_t kSentRecord = 2;
    static constexpr std::uint8_t kClosedRecord = 3;

    /// owner runs the sink's calls on the window thread; onError is posted there when a request
    /// fails ("串口监视线程出现错误！").
    MonitorTasks(std::unique_ptr<MonitorRecordSource> source, platform::Delivery& owner, MonitorSink& sink,
                 std::function<void()> onError, int deliveryPeriodMs = kDeliveryPeriodMs);
    /// Ends both tasks; the owner must be interrupted first if it may not run deliveries meanwhile.
    ~MonitorTasks();
    MonitorTasks(const MonitorTasks&) = delete;
    MonitorTasks& operator=(const MonitorTasks&) = delete;

    void Start();
    /// Sets the stop event: the monitor task ends.
    void StopMonitor();
    /// Sets the delivery-end event: the delivery task hands over what is left and ends.
    void EndDelivery();
    /// Waits until both tasks have ended.
    void Join();
    /// True once the monitor task's loop has ended (stop event, error or the service's end).
    bool MonitorEnded() const { return m_monitorEnded; }

private:
    void MonitorLoop();
    void DeliveryLoop();
    void HandleRecord(std::uint8_t type, std::vector<std::uint8_t> data);

    std::unique_ptr<MonitorRecordSource> m_source;
    platform::Delivery& m_owner;
    MonitorSink& m_sink;
    std::function<void()> m_onError;
    ReceivedArea m_area;
    int m_deliveryPeriodMs;

    std::mutex m_endMutex;
    std::condition_variable m_endChanged;
    bool m_deliveryEnd = false;
    std::atomic<bool> m_monitorEnded{false};
    std::thread m_monitor;
    std::thread m_delivery;
};

}  // namespace monitor
