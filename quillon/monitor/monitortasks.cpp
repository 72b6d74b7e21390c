#include "monitortasks.h"

#include <algorithm>
#include <chrono>

#include "delivery.h"
#include "monitorsink.h"

namespace monitor {

MonitorTasks::MonitorTasks(std::unique_ptr<MonitorRecordSource> source, platform::Delivery& owner, MonitorSink& sink,
                           std::function<void()> onError, int deliveryPeriodMs)
    : m_source(std::move(source)), m_owner(owner), m_sink(sink), m_onError(std::move(onError)),
      m_area([this](const std::uint8_t* bytes, std::size_t count) {
          // The window formats the row while the area is locked, so it reads the bytes in place.
          return m_owner.Deliver([this, bytes, count] { m_sink.MonitorReceived(bytes, count); });
      }),
      m_deliveryPeriodMs(deliveryPeriodMs) {}

MonitorTasks::~MonitorTasks() {
    StopMonitor();
    EndDelivery();
    Join();
}

void MonitorTasks::Start() {
    m_monitor = std::thread([this] { MonitorLoop(); });
    m_delivery = std::thread([this] { DeliveryLoop(); });
}

void MonitorTasks::StopMonitor() {
    m_source->Stop();
}

void MonitorTasks::EndDelivery() {
    {
        std::lock_guard lock(m_endMutex);
        m_deliveryEnd = true;
    }
    m_endChanged.notify_all();
}

void MonitorTasks::Join() {
    if (m_monitor.joinable())
        m_monitor.join();
    if (m_delivery.joinable())
        m_delivery.join();
}

void MonitorTasks::MonitorLoop() {
    std::vector<std::uint8_t> data;
    for (;;) {
        std::size_t size = 0;
        MonitorRecordSource::Result result = m_source->WaitRecord(size);
        std::uint8_t type = 0xFF;
        if (result == MonitorRecordSource::Result::Done)
            result = m_source->ReadRecord(std::min(size, kRecordBuffer), type, data);
        if (result == MonitorRecordSource::Result::Failed)
            m_owner.Post(m_onError);
        if (result != MonitorRecordSource::Result::Done)
            break;
        HandleRecord(type, std::move(data));
        data.clear();
    }
    // The last bytes received are not left waiting for a delivery task that may have ended.
    m_area.Deliver();
    m_monitorEnded = true;
}

void MonitorTasks::HandleRecord(std::uint8_t type, std::vector<std::uint8_t> data) {
    switch (type) {
    case kReceivedRecord:
        m_area.Append(data.data(), data.size());
        return;
    case kOpenedRecord:
    case kClosedRecord:
    case kSentRecord:
        // What the port received before this event is shown before it.
        m_area.Deliver();
        break;
    default:
        return;
    }
    if (type == kSentRecord) {
        // Posted: the row keeps its own copy, since the next record reuses nothing of it.
        m_owner.Post([&sink = m_sink, bytes = std::move(data)] { sink.MonitorSent(bytes.data(), bytes.size()); });
    } else {
        m_owner.Post([&sink = m_sink, opened = type == kOpenedRecord] { sink.MonitorState(opened); });
    }
}

void MonitorTasks::DeliveryLoop() {
    std::unique_lock lock(m_endMutex);
    while (!m_endChanged.wait_for(lock, std::chrono::milliseconds(m_deliveryPeriodMs), [this] { return m_deliveryEnd; })) {
        lock.unlock();
        m_area.Deliver();
        lock.lock();
    }
    lock.unlock();
    m_area.Deliver();
}

}  // namespace monitor
