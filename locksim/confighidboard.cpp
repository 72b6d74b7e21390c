#include "confighidboard.h"

#include "boardlog.h"
#include "configboardsim.h"
#include "eventloop.h"
#include "fakehiddevice.h"
#include "fakehidprotocol.h"
#include "fakehidsysfs.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

#include <poll.h>
#include <sys/socket.h>

namespace locksim {

namespace {

namespace fs = std::filesystem;
using Clock = EventLoop::Clock;
using lockproto::Bytes;

// Vendor-defined page, 64-byte input and output reports without report ids.
const std::vector<std::uint8_t> kReportDescriptor{
    0x06, 0x00, 0xFF,                                                              // Usage Page (vendor 0xFF00)
    0x09, 0x01,                                                                    // Usage 1
    0xA1, 0x01,                                                                    // Collection (Application)
    0x09, 0x02, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x40, 0x81, 0x02,  // Input: 64 x 8 bits
    0x09, 0x03, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x40, 0x91, 0x02,  // Output: 64 x 8 bits
    0xC0,                                                                          // End Collection
};

/// Takes away the entry a previous run left and everything below its HID device, which must lie
/// inside the root; false when something there could not be removed.
bool RemoveSysfsEntry(const std::string& root, std::string& error) {
    const fs::path link = fs::path(root) / "class/hidraw" / kConfigBoardNode;
    std::error_code ec;
    if (!fs::is_symlink(link, ec))
        return true;
    std::error_code deviceEc;
    std::error_code rootEc;
    const fs::path hidDevice = fs::weakly_canonical(link / "device", deviceEc);
    const fs::path inside = fs::weakly_canonical(root, rootEc);
    const auto [end, rest] = std::mismatch(inside.begin(), inside.end(), hidDevice.begin(), hidDevice.end());
    if (!deviceEc && !rootEc && end == inside.end() && rest != hidDevice.end())
        fs::remove_all(hidDevice, ec);
    if (!ec)
        fs::remove(link, ec);
    if (ec) {
        error = "cannot remove the old entry " + link.string() + ": " + ec.message();
        return false;
    }
    return true;
}

bool AddSysfsEntry(const std::string& root, std::string& error) {
    if (!RemoveSysfsEntry(root, error))
        return false;
    platform::FakeHidrawEntry entry;
    entry.name = kConfigBoardNode;
    entry.vendorId = kConfigBoardVendorId;
    entry.productId = kConfigBoardProductId;
    entry.hidName = std::string("locksim ") + kConfigBoardProduct;
    entry.reportDescriptor = kReportDescriptor;
    entry.bcdDevice = "0100";
    entry.product = kConfigBoardProduct;
    entry.manufacturer = "locksim";
    try {
        platform::AddFakeHidraw(root, entry);
    } catch (const fs::filesystem_error& failure) {
        error = std::string("cannot write the sysfs entry: ") + failure.what();
        return false;
    }
    return true;
}

/// Mounting hides what a directory holds, so only a missing or empty one is taken.
bool IsFreeMountDir(const std::string& dir, std::string& error) {
    std::error_code ec;
    const auto status = fs::status(dir, ec);
    if (!fs::exists(status) || (fs::is_directory(status) && fs::is_empty(dir, ec) && !ec))
        return true;
    error = "--hid wants a missing or empty directory, not " + dir;
    return false;
}

bool IsKernelSysfs(const std::string& root) {
    std::error_code ec;
    return fs::equivalent(root, "/sys", ec);
}

class ConfigHidBoard {
public:
    explicit ConfigHidBoard(const ConfigBoardOptions& options)
        : m_options(options), m_sim(InitialParameters(options)) {}
    ~ConfigHidBoard();
    int Start();
    int Run(const platform::WakeEvent& stop);

private:
    SimTime Now() const { return std::chrono::ceil<SimTime>(Clock::now() - m_start); }
    void OnWritten();
    void Apply(const std::vector<ConfigStep>& steps);
    void SendDue();
    void ArmDebugTimer();
    void Fail(const std::string& why);
    void Log(const std::string& text) const;

    const ConfigBoardOptions& m_options;
    EventLoop m_loop;
    ConfigBoardSim m_sim;
    platform::FakeHidDevice m_device;
    // Written reports cross from the device's event thread to the loop one packet each.
    platform::UniqueFd m_fromDevice;
    platform::UniqueFd m_toLoop;
    bool m_sysfsWritten = false;
    EventLoop::TimerId m_debugTimer = 0;
    Clock::time_point m_start;
    int m_exitCode = 0;
};

ConfigHidBoard::~ConfigHidBoard() {
    // The responder must not send to a closed socket, and the node goes before its sysfs entry.
    m_device.Stop();
    std::string ignored;
    if (m_sysfsWritten)
        RemoveSysfsEntry(m_options.sysfsRoot, ignored);
}

int ConfigHidBoard::Start() {
    std::string error;
    if (!IsFreeMountDir(m_options.hidDir, error)) {
        std::fprintf(stderr, "locksim: %s\n", error.c_str());
        return 2;
    }
    if (!m_options.sysfsRoot.empty() && IsKernelSysfs(m_options.sysfsRoot)) {
        std::fprintf(stderr, "locksim: --sysfs wants a directory of its own, not the kernel's %s\n",
                     m_options.sysfsRoot.c_str());
        return 2;
    }
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        std::fprintf(stderr, "locksim: socketpair: %s\n", std::strerror(errno));
        return 1;
    }
    m_fromDevice.Reset(pair[0]);
    m_toLoop.Reset(pair[1]);
    if (!m_device.Start(m_options.hidDir, kConfigBoardNode, error)) {
        std::fprintf(stderr, "locksim: cannot serve a HID device in %s: %s\n", m_options.hidDir.c_str(), error.c_str());
        return 2;
    }
    const int toLoop = m_toLoop.Get();
    m_device.SetResponder([toLoop](const platform::FakeHidDevice::Report& written) {
        ::send(toLoop, written.data(), written.size(), MSG_NOSIGNAL);
        return std::vector<platform::FakeHidDevice::Report>{};
    });
    if (!m_options.sysfsRoot.empty()) {
        if (!AddSysfsEntry(m_options.sysfsRoot, error)) {
            std::fprintf(stderr, "locksim: %s\n", error.c_str());
            return 2;
        }
        m_sysfsWritten = true;
    }
    // Alone on its line, even with --quiet: whoever started us needs to know where to look.
    std::printf("%s\n", m_device.NodePath().c_str());
    std::fflush(stdout);
    return 0;
}

int ConfigHidBoard::Run(const platform::WakeEvent& stop) {
    m_start = Clock::now();
    m_loop.Watch(stop.Fd(), POLLIN, [this](short) { m_loop.Stop(); });
    if (m_options.duration.count() > 0)
        m_loop.AddTimer(m_start + m_options.duration, [this] { m_loop.Stop(); });
    m_loop.Watch(m_fromDevice.Get(), POLLIN, [this](short) { OnWritten(); });
    char ids[40];
    std::snprintf(ids, sizeof ids, "vendor %04X product %04X", kConfigBoardVendorId, kConfigBoardProductId);
    Log("configuration board type " + std::to_string(m_options.boardType) + ", " + ids + ", on " + m_device.NodePath());
    if (!m_loop.Run())
        return 1;
    return m_exitCode;
}

void ConfigHidBoard::OnWritten() {
    std::uint8_t report[fakehid::kMaxPacket];
    const ssize_t got = ::recv(m_fromDevice.Get(), report, sizeof report, MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    if (got <= 0) {
        Fail(got < 0 ? std::strerror(errno) : "the device thread ended");
        return;
    }
    // Byte 0 is the report id; the frame area follows.
    if (got > 1)
        Apply(m_sim.ReceiveReport(report + 1, static_cast<std::size_t>(got) - 1, Now()));
    SendDue();
}

void ConfigHidBoard::Apply(const std::vector<ConfigStep>& steps) {
    for (const auto& step : steps) {
        if (m_exitCode != 0)
            return;
        Log(DescribeStep(step));
        if (step.kind != ConfigStep::Kind::Sent)
            continue;
        for (const auto& report : InputReportsOf(step.bytes)) {
            // Reports pushed while nobody has the node open are dropped, as hidraw does; a failed
            // push means the device program is gone.
            if (!m_device.PushInput(report)) {
                Fail("the HID device program has gone");
                return;
            }
        }
    }
}

void ConfigHidBoard::SendDue() {
    Apply(m_sim.TakeDue(Now()));
    if (m_exitCode == 0)
        ArmDebugTimer();
}

void ConfigHidBoard::ArmDebugTimer() {
    m_loop.CancelTimer(m_debugTimer);
    m_debugTimer = 0;
    if (const auto due = m_sim.NextDue())
        m_debugTimer = m_loop.AddTimer(m_start + *due, [this] {
            m_debugTimer = 0;
            SendDue();
        });
}

void ConfigHidBoard::Fail(const std::string& why) {
    std::fprintf(stderr, "locksim: %s\n", why.c_str());
    m_exitCode = 1;
    m_loop.Stop();
}

void ConfigHidBoard::Log(const std::string& text) const {
    if (!m_options.quiet)
        PrintBoardLine(1, text);
}

}  // namespace

std::vector<Bytes> InputReportsOf(const Bytes& bytes) {
    std::vector<Bytes> reports;
    for (std::size_t from = 0; from < bytes.size(); from += kConfigReportBytes) {
        const std::size_t n = std::min(kConfigReportBytes, bytes.size() - from);
        Bytes report(kConfigReportBytes, 0);
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(from), n, report.begin());
        reports.push_back(std::move(report));
    }
    return reports;
}

int RunConfigHidBoard(const ConfigBoardOptions& options, const platform::WakeEvent& stop) {
    ConfigHidBoard board(options);
    if (const int failed = board.Start())
        return failed;
    return board.Run(stop);
}

}  // namespace locksim
