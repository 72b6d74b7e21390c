#include "hidusb.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "delivery.h"
#include "socketutil.h"

namespace {

// The HID interface class, as device-change notices name it; users compare the line it makes.
constexpr std::uint32_t kGuidData1 = 0x4D1E55B2;
constexpr std::uint16_t kGuidData2 = 0xF16F;
constexpr std::uint16_t kGuidData3 = 0x11CF;
constexpr std::uint8_t kGuidData4[8] = {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30};

// A device whose descriptor names no input report still gets reads of a full report.
constexpr std::size_t kDefaultReportLength = 1 + CHIDUSB::kReportData;

std::string Format(const char* format, unsigned value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// UTF-8 to UTF-16 into at most capacity units, the last one the terminator; bad bytes become
// U+FFFD.
void CopyUtf16(const std::string& text, char16_t* out, std::size_t capacity) {
    std::size_t used = 0;
    const auto put = [&](char32_t c) {
        const std::size_t need = c > 0xFFFF ? 2 : 1;
        if (used + need >= capacity)
            return false;
        if (need == 2) {
            c -= 0x10000;
            out[used++] = static_cast<char16_t>(0xD800 + (c >> 10));
            out[used++] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out[used++] = static_cast<char16_t>(c);
        }
        return true;
    };
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size;) {
        const unsigned char lead = bytes[i];
        const int extra = lead < 0x80           ? 0
                          : (lead >> 5) == 0x6  ? 1
                          : (lead >> 4) == 0xE  ? 2
                          : (lead >> 3) == 0x1E ? 3
                                                : -1;
        char32_t c = 0xFFFD;
        std::size_t length = 1;
        if (extra >= 0 && i + static_cast<std::size_t>(extra) < size) {
            char32_t value = extra == 0 ? lead : lead & (0x3F >> extra);
            bool ok = true;
            for (int k = 1; k <= extra && ok; ++k) {
                ok = (bytes[i + static_cast<std::size_t>(k)] & 0xC0) == 0x80;
                value = (value << 6) | (bytes[i + static_cast<std::size_t>(k)] & 0x3F);
            }
            static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
            if (ok && value >= kLeast[extra] && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF)) {
                c = value;
                length = static_cast<std::size_t>(extra) + 1;
            }
        }
        if (!put(c))
            break;
        i += length;
    }
    out[used] = 0;
}

}  // namespace

// The writer's side: its own copy of the write handle, the reports and a guarded way to the
// owner, so a write the device never answers keeps only this alive, not the page.
struct CHIDUSB::Writer : platform::Delivery {
    platform::UniqueFd fd;
    platform::OutgoingQueue out{kWriteLimit, platform::OutgoingQueue::Line::Datagrams};
    platform::WakeEvent wake;
    std::atomic<bool> stop{false};
    std::mutex ownerMutex;
    platform::Delivery* owner = nullptr;

    bool Deliver(const std::function<void()>& call) override {
        std::lock_guard lock(ownerMutex);
        return owner && owner->Deliver(call);
    }
    void Post(const std::function<void()>& call) override {
        std::lock_guard lock(ownerMutex);
        if (owner)
            owner->Post(call);
    }
    void Interrupt() override {}
    void Resume() override {}
    void Forget() {
        std::lock_guard lock(ownerMutex);
        owner = nullptr;
    }
    platform::OutgoingQueue::WriteStep Step() {
        return [this](const std::uint8_t* bytes, std::size_t size, const std::vector<std::uint8_t>&, int& error) -> ssize_t {
            if (stop) {
                error = ECANCELED;
                return -1;
            }
            // hidraw takes a report whole or not at all, waiting for the device as long as it must.
            const ssize_t n = ::write(fd.Get(), bytes, size);
            error = n < 0 ? errno : 0;
            return n;
        };
    }
};

void CHIDUSB::WriterLoop(const std::shared_ptr<Writer>& writer) {
    while (!writer->stop) {
        pollfd p{writer->wake.Fd(), POLLIN, 0};
        if (::poll(&p, 1, -1) < 0 && errno != EINTR)
            break;
        writer->wake.Clear();
        if (!writer->stop)
            writer->out.Flush(writer->Step());
    }
}

void CHIDUSB::StopWriter() {
    if (!m_writer)
        return;
    // Reports not yet written go with the device; a write under way ends when the device answers.
    m_writer->Forget();
    m_writer->stop = true;
    m_writer->wake.Signal();
    m_writer.reset();
}

CHIDUSB::CHIDUSB(platform::HidSources sources) : m_sources(std::move(sources)), m_watch(m_sources.devRoot, m_sources.sysfsRoot) {}

CHIDUSB::~CHIDUSB() {
    Close();
    if (m_watcher.joinable()) {
        m_watchStop->Signal();
        m_watcher.join();
    }
}

std::string CHIDUSB::GuidLine() {
    std::string line = "GUID : " + Format("%x-", kGuidData1) + Format("%x-", kGuidData2) + Format("%x-", kGuidData3) +
                       Format("%x-", static_cast<unsigned>(kGuidData4[0] << 8 | kGuidData4[1]));
    for (int i = 2; i < 8; ++i)
        line += Format("%x", kGuidData4[i]);
    return line;
}

bool CHIDUSB::Open(platform::Delivery* owner, ReportHandler onReport, DeviceChangeHandler onDeviceChange,
                   std::uint16_t vendorId, std::uint16_t productId, const platform::HidDeviceInfo* same) {
    // Taken before Close: same may be this object's own record of the device.
    const std::optional<platform::HidDeviceInfo> wanted = same ? std::optional(*same) : std::nullopt;
    if (m_open || m_reader.joinable() || m_read.IsOpen() || m_write.IsOpen())
        Close();
    m_owner = owner;
    m_onReport = std::move(onReport);
    m_info = "\r\n\r\n" + GuidLine() + "\r\n";

    const std::vector<platform::HidDeviceInfo> devices = platform::ListHidDevices(m_sources);
    const platform::HidDeviceInfo* found = nullptr;
    for (const auto& device : devices) {
        m_devicePath = device.path;
        if (device.vendorId == vendorId && device.productId == productId &&
            (!wanted || platform::SameHidDevice(*wanted, device))) {
            found = &device;
            break;
        }
    }
    if (!found) {
        m_info.clear();
        return false;
    }
    m_device = *found;
    m_info += Format("厂商号：%04X\r\n", m_device.vendorId) + Format("产品号：%04X\r\n", m_device.productId) +
              Format("版本号：%04X\r\n", m_device.version) + "设备路径：" + m_device.path + "\r\n";

    int error = 0;
    const bool readOpened = m_read.Open(m_device, error, platform::HidDevice::Access::Read);
    m_info += readOpened ? "读访问打开HidUsb设备成功！\r\n" : "读访问打开HidUsb设备失败！\r\n";
    const bool writeOpened = m_write.Open(m_device, error, platform::HidDevice::Access::Write);
    m_info += writeOpened ? "写访问打开HidUsb设备成功！\r\n" : "写访问打开HidUsb设备失败！\r\n";
    if (!readOpened && !writeOpened)
        return false;

    m_received = 0;
    {
        std::lock_guard lock(m_queueMutex);
        m_queue.clear();
        m_handlerPosted = false;
        m_stopping = false;
    }
    m_stop = std::make_unique<platform::WakeEvent>();
    if (!m_stop->Valid()) {
        Close();
        return false;
    }
    if (writeOpened) {
        auto writer = std::make_shared<Writer>();
        writer->fd.Reset(::fcntl(m_write.Fd(), F_DUPFD_CLOEXEC, 0));
        writer->owner = owner;
        writer->out.SetOwner(writer.get());
        try {
            std::thread(&CHIDUSB::WriterLoop, writer).detach();
        } catch (const std::system_error&) {
            Close();
            return false;
        }
        m_writer = std::move(writer);
    }
    m_open = true;
    try {
        m_reader = std::thread(&CHIDUSB::ReaderLoop, this);
    } catch (const std::system_error&) {
        Close();
        return false;
    }
    StartWatch(owner, std::move(onDeviceChange));
    m_info += "注册HidUsb设备成功！\r\n";
    return true;
}

bool CHIDUSB::StartWatch(platform::Delivery* owner, DeviceChangeHandler onDeviceChange) {
    if (m_watcher.joinable())
        return true;  // registered once, for as long as this object lives
    int error = 0;
    if (!m_watch.Start(error))
        return false;
    m_watchOwner = owner;
    m_onDeviceChange = std::move(onDeviceChange);
    m_watchStop = std::make_unique<platform::WakeEvent>();
    try {
        m_watcher = std::thread(&CHIDUSB::WatchLoop, this);
    } catch (const std::system_error&) {
        m_watch.Stop();
        return false;
    }
    return true;
}

bool CHIDUSB::Close() {
    m_open = false;
    StopWriter();
    if (m_reader.joinable()) {
        {
            std::lock_guard lock(m_queueMutex);
            m_stopping = true;
        }
        m_queueSpace.notify_all();
        m_stop->Signal();
        // The reader may be waiting for the owner, which is the caller: release it first.
        if (m_owner)
            m_owner->Interrupt();
        m_reader.join();
        if (m_owner)
            m_owner->Resume();
    }
    {
        // Reports not yet handled go with the device; a HandleQueued on its way was cancelled
        // by the interrupt above.
        std::lock_guard lock(m_queueMutex);
        m_queue.clear();
        m_handlerPosted = false;
    }
    m_read.Close();
    m_write.Close();
    m_owner = nullptr;
    m_onReport = nullptr;
    m_received = 0;
    return true;
}

std::size_t CHIDUSB::WriteReport(const std::uint8_t* data, std::size_t length, WriteReportDone done) {
    const std::size_t reportLength = m_device.outputReportLength;
    if (!data || length == 0 || !m_write.IsOpen() || !m_writer || reportLength < 2)
        return 0;
    // Report id 0 and the first 64 data bytes; a longer output report is sent zero-filled.
    std::vector<std::uint8_t> report(std::max(reportLength, 1 + kReportData), 0);
    std::memcpy(report.data() + 1, data, std::min(length, kReportData));
    // The owner hears of the data bytes, without the id.
    auto reported = [done = std::move(done)](const std::uint8_t* bytes, std::size_t written, int error) {
        if (done)
            done(bytes + 1, written > 0 ? written - 1 : 0, error);
    };
    if (!m_writer->out.Send(report.data(), reportLength, std::move(reported), {}))
        return 0;
    m_writer->wake.Signal();
    return reportLength - 1;
}

bool CHIDUSB::IsOpenedDevice(const std::string& path) const {
    if (m_device.path.empty())
        return false;
    for (const auto& device : platform::ListHidDevices(m_sources)) {
        if (device.path == path)
            return device.vendorId == m_device.vendorId && device.productId == m_device.productId &&
                   platform::SameHidDevice(m_device, device);
    }
    return false;
}

std::size_t CHIDUSB::ListDevices(std::array<HidDeviceRecord, kMaxRecords>& records,
                                 std::vector<std::string>* toolTips) const {
    std::size_t filled = 0;
    if (toolTips)
        toolTips->clear();
    for (const auto& device : platform::ListHidDevices(m_sources)) {
        if (filled == kMaxRecords)
            break;
        if (toolTips)
            toolTips->push_back(platform::HidToolTip(device));
        HidDeviceRecord& record = records[filled++];
        record = HidDeviceRecord{};
        record.productId = device.productId;
        record.vendorId = device.vendorId;
        record.versionNumber = device.version;
        CopyUtf16(device.product, record.productString, 256 / sizeof(char16_t));
    }
    return filled;
}

void CHIDUSB::ReaderLoop() {
    const std::size_t length = std::max<std::size_t>(m_device.inputReportLength, 2);
    std::vector<std::uint8_t> report(m_device.inputReportLength ? length : kDefaultReportLength);
    while (!m_stop->IsSignalled()) {
        if (!m_read.IsOpen())
            break;  // opened for writing only: nothing to read
        int error = 0;
        const ssize_t got = m_read.ReadReport(report.data(), report.size(), *m_stop, error);
        if (got == 0)
            break;  // stop
        if (got < 0)
            break;  // the device went away (EIO, ENODEV): the hot-plug notice tells the owner
        // Only the first 64 data bytes of a longer report reach the buffer.
        Report queued;
        queued.count = std::min(static_cast<std::size_t>(got) - 1, kReportData);
        std::memcpy(queued.data.data(), report.data() + 1, queued.count);
        if (!Queue(queued))
            break;  // the owner is closing the device
    }
}

std::size_t CHIDUSB::QueuedReports() const {
    std::lock_guard lock(m_queueMutex);
    return m_queue.size();
}

bool CHIDUSB::Queue(const Report& report) {
    {
        std::unique_lock lock(m_queueMutex);
        m_queueSpace.wait(lock, [&] { return m_stopping || m_queue.size() < kQueueLimit; });
        if (m_stopping || !m_owner)
            return false;
        m_queue.push_back(report);
        if (m_handlerPosted)
            return true;  // the handler on its way takes this one too
        m_handlerPosted = true;
    }
    m_owner->Post([this] { HandleQueued(); });
    return true;
}

void CHIDUSB::HandleQueued() {
    if (m_handling)
        return;  // called again from a nested event loop: the outer call goes on with the queue
    m_handling = true;
    const auto start = std::chrono::steady_clock::now();
    const auto slice = std::chrono::milliseconds(kHandleSliceMs);
    for (;;) {
        {
            std::lock_guard lock(m_queueMutex);
            if (m_queue.empty() || !m_open || !m_onReport || std::chrono::steady_clock::now() - start >= slice)
                break;
            const Report& next = m_queue.front();
            std::memcpy(m_buffer.data(), next.data.data(), next.count);
            m_received = next.count;
            m_queue.pop_front();
        }
        m_queueSpace.notify_one();
        // A copy: the handler may close the device, which lets go of m_onReport.
        const ReportHandler handler = m_onReport;
        handler();
    }
    m_handling = false;
    bool again = false;
    {
        std::lock_guard lock(m_queueMutex);
        again = m_open && !m_queue.empty() && m_owner;
        m_handlerPosted = again;
    }
    // What is left goes next time round, after the window's other events.
    if (again)
        m_owner->Post([this] { HandleQueued(); });
}

void CHIDUSB::WatchLoop() {
    while (platform::WaitReadable(m_watch.Fd(), *m_watchStop) == platform::WaitResult::Readable) {
        while (const auto event = m_watch.Receive()) {
            if (m_watchOwner && m_onDeviceChange)
                m_watchOwner->Post([handler = m_onDeviceChange, event = *event] { handler(event); });
        }
    }
}
