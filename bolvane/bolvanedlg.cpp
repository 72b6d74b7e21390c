#include "bolvanedlg.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>
#include <variant>

#include <QSocketNotifier>
#include <QTabWidget>
#include <QTimer>

#include "bldlg.h"
#include "codepage.h"
#include "configreply.h"
#include "debugdlg.h"
#include "delivery.h"
#include "dropdowncombo.h"
#include "gprsdlg.h"
#include "handover.h"
#include "hiddevice.h"
#include "messagebox.h"
#include "netdlg.h"
#include "numberedtimers.h"
#include "phonedlg.h"
#include "portlist.h"
#include "portreturn.h"
#include "rs485dlg.h"
#include "serialport.h"
#include "serialports.h"
#include "setframes.h"
#include "ui_bolvanedlg.h"
#include "wifidlg.h"
#include "window.h"

namespace {

const int kBaudRates[] = {4800, 9600, 19200, 38400, 57600, 115200};
constexpr std::size_t kReportData = 64;

void Warn(QWidget* parent, const QString& text) {
    uikit::ShowMessage(parent, text, uikit::MessageKind::Warning);
}

}  // namespace

CVarnelDlg::CVarnelDlg(QWidget* parent)
    : QDialog(parent),
      m_ui(std::make_unique<Ui::CVarnelDlg>()),
      m_serialHandOver(new uikit::HandOver(this)),
      m_hidHandOver(new uikit::HandOver(this)),
      m_serial(std::make_unique<CSerialPort>()) {
    m_ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint);
    m_timers = new uikit::NumberedTimers([this](int id) { OnTimer(id); }, this);
    // A board whose USB link is pulled and plugged back is waited for and reopened.
    m_serial->KeepThroughUnplug([this](CSerialPort::LinkChange change, const std::string& name) {
        m_debug->AppendText(QString::fromStdString(change == CSerialPort::LinkChange::Lost
                                                       ? platform::PortLostText(name)
                                                       : platform::PortBackText(name)) +
                            QStringLiteral("\r\n"));
    });

    m_gprs = new CGPRS_DLG;
    m_wifi = new WIFI_DLG;
    m_net = new CNET_DLG;
    m_bluetooth = new BL_DLG;
    m_rs485 = new RS485_DLG;
    m_debug = new DEBUG_DLG;
    m_phone = new CPHONE_DLG;
    m_pages = {m_gprs, m_wifi, m_net, m_bluetooth, m_rs485, m_debug, m_phone};
    const char* captions[kTabCount] = {"4G/NB", "WIFI", "网口", "蓝牙", "RS485", "调试", "联系我们"};
    for (int tab = 0; tab < kTabCount; ++tab)
        m_ui->id1016->addTab(m_pages[static_cast<std::size_t>(tab)], QString::fromUtf8(captions[tab]));
    connect(m_ui->id1016, &QTabWidget::currentChanged, this, [this](int index) { m_currentTab = index; });

    connect(m_ui->id1001, &uikit::DropDownComboBox::aboutToDropDown, this, &CVarnelDlg::RefreshPortList);
    connect(m_ui->id1000, &QPushButton::clicked, this, &CVarnelDlg::OnOpenClose);
    connect(m_ui->id1005, &QPushButton::clicked, this, &CVarnelDlg::SaveParameters);
    connect(m_debug, &DEBUG_DLG::DebugOnRequested, this, &CVarnelDlg::OnDebugOn);

    uikit::ApplyAutomationIds(this);
    uikit::SetProgramIcon(this, uikit::ToolkitProgramIcon(QStringLiteral("bolvane")));

    RefreshPortList();
    m_ui->id1002->setCurrentIndex(1);
    SelectTab(TabGprs);
    ResetParameterFields();
    m_phone->SetSupportTexts(QStringLiteral("锁控板调试工具组"),
                             QStringLiteral("技术支持：请联系您的锁控板供应商，\r\n并说明板卡类型与固件版本。"),
                             QStringLiteral("购买与售后：请通过供应商的官方渠道办理。"));
}

CVarnelDlg::~CVarnelDlg() {
    m_serialHandOver->Interrupt();
    m_serial.reset();
    if (m_hidReader.joinable()) {
        m_usbMode = false;
        m_hidStop->Signal();
        m_hidHandOver->Interrupt();
        m_hidReader.join();
    }
}

void CVarnelDlg::SelectTab(int index) {
    if (index < 0 || index >= kTabCount)
        return;
    m_ui->id1016->setCurrentIndex(index);
    m_currentTab = index;
}

QString CVarnelDlg::DebugText() const {
    return m_debug->Text();
}

// The board is the first device with its ids; it counts as found even when it cannot be opened,
// which is told at once, for each access that failed.
bool CVarnelDlg::DiscoverBoard(platform::HidDevice& reader, platform::HidDevice& writer,
                               platform::HidDeviceInfo* found) {
    for (const auto& info : platform::ListHidDevices(m_hidSources)) {
        if (info.vendorId != kBoardVendor || info.productId != kBoardProduct)
            continue;
        if (found)
            *found = info;
        int error = 0;
        if (!reader.Open(info, error, platform::HidDevice::Access::Read))
            Warn(this, QStringLiteral("读访问打开设备失败!"));
        if (!writer.Open(info, error, platform::HidDevice::Access::Write))
            Warn(this, QStringLiteral("写访问打开设备失败!"));
        return true;
    }
    return false;
}

void CVarnelDlg::RefreshPortList() {
    m_ui->id1001->clear();
    m_portPaths.clear();
    // Probes of its own: an open USB link keeps its descriptors.
    platform::HidDevice readProbe;
    platform::HidDevice writeProbe;
    if (DiscoverBoard(readProbe, writeProbe)) {
        m_ui->id1001->addItem(QString::fromLatin1(kUsbEntry));
        m_portPaths.emplace_back();
    }
    for (const auto& port : platform::ListSerialPorts()) {
        uikit::AddPortItem(m_ui->id1001, port);
        m_portPaths.push_back(port.path);
    }
    m_ui->id1001->setCurrentIndex(m_portPaths.empty() ? -1 : 0);
}

void CVarnelDlg::OnOpenClose() {
    // The button closes whatever link is open, whichever entry the list shows by now.
    if (m_open) {
        CloseLink();
        return;
    }
    const int index = m_ui->id1001->currentIndex();
    if (m_ui->id1001->currentText() == QString::fromLatin1(kUsbEntry))
        OpenUsb();
    else
        OpenSerial(index);
}

void CVarnelDlg::OpenSerial(int portIndex) {
    m_usbMode = false;
    const int baudIndex = m_ui->id1002->currentIndex();
    if (baudIndex < 0) {
        Warn(this, QStringLiteral("请选择波特率！"));
        return;
    }
    const bool opened =
        portIndex >= 0 && portIndex < static_cast<int>(m_portPaths.size()) &&
        !m_portPaths[static_cast<std::size_t>(portIndex)].empty() &&
        m_serial->Initialise(
            m_serialHandOver,
            [this](const std::uint8_t* bytes, std::size_t count, int port) { OnSerialBytes(bytes, count, port); },
            portIndex + 1, m_portPaths[static_cast<std::size_t>(portIndex)], kBaudRates[baudIndex],
            [](const std::string& text) {
                uikit::ShowMessage(nullptr, QString::fromStdString(text), uikit::MessageKind::Error, QMessageBox::Ok,
                                   QStringLiteral("Application Error"));
            }) &&
        m_serial->StartMonitor();
    if (!opened) {
        Warn(this, QStringLiteral("没有发现此串口或被占用！"));
        return;
    }
    m_ui->id1000->setText(QStringLiteral("关闭串口"));
    m_open = true;
    ClearReceiveBuffer();
    m_timers->Set(kReceiveTimer, kTimerPeriodMs);
    SendConfigFrame(bolvane::BuildBoardQuery());
}

void CVarnelDlg::OpenUsb() {
    auto reader = std::make_unique<platform::HidDevice>();
    auto writer = std::make_unique<platform::HidDevice>();
    if (!DiscoverBoard(*reader, *writer, &m_hidBoard)) {
        Warn(this, QStringLiteral("没有发现USB设备！"));
        return;
    }
    // A board that could not be opened still opens the link; its reader and sender say why not.
    m_hidRead = std::move(reader);
    m_hidWrite = std::move(writer);
    m_ui->id1000->setText(QStringLiteral("关闭USB"));
    m_open = true;
    m_usbMode = true;
    {
        std::lock_guard lock(m_blocksMutex);
        m_blocks.clear();
    }
    StartHidReader();
    m_timers->Set(kReceiveTimer, kTimerPeriodMs);
    SendConfigFrame(bolvane::BuildBoardQuery());
}

void CVarnelDlg::CloseLink() {
    if (m_usbMode) {
        m_ui->id1000->setText(QStringLiteral("打开USB"));
        m_open = false;
        m_usbMode = false;
        if (m_hidReader.joinable()) {
            m_hidStop->Signal();
            m_hidHandOver->Interrupt();  // the reader may be posting a message to us
            m_hidReader.join();
        }
        m_hidRead.reset();
        m_hidWrite.reset();
        StopHidWatch();
    } else {
        m_serial->Close();
        m_ui->id1000->setText(QStringLiteral("打开串口"));
        m_open = false;
    }
    m_timers->Kill(kReceiveTimer);
    ResetParameterFields();
}

void CVarnelDlg::SendConfigFrame(const lockproto::Bytes& frame) {
    if (!m_open) {
        Warn(this, QStringLiteral("请先打开端口！"));
        return;
    }
    LinkSend(frame, true);
}

void CVarnelDlg::LinkSend(const lockproto::Bytes& bytes, bool configFrame) {
    if (m_usbMode) {
        HidSend(bytes);
        return;
    }
    m_serial->RequestWrite(bytes.data(), bytes.size());
    if (configFrame)
        ClearReceiveBuffer();
}

void CVarnelDlg::HidSend(const lockproto::Bytes& bytes) {
    if (!m_hidWrite || !m_hidWrite->IsOpen()) {
        Warn(this, QStringLiteral("无效的写报告句柄"));
        return;
    }
    // A frame longer than one report goes as consecutive reports, so the board gets it whole and
    // reassembles it by its length byte.
    std::size_t sent = 0;
    do {
        std::uint8_t report[kReportSize] = {};
        const std::size_t chunk = std::min(kReportData, bytes.size() - sent);
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(sent), chunk, report + 1);
        int error = 0;
        if (!m_hidWrite->WriteReport(report, sizeof report, error)) {
            QString text = QStringLiteral("发送失败，错误代码：%1").arg(error);
            if (error == 1)
                text += QStringLiteral("\n该设备不支持WriteFile函数");
            Warn(this, text);
            return;
        }
        sent += chunk;
    } while (sent < bytes.size());
}

void CVarnelDlg::HidReaderLoop() {
    if (!m_hidRead || !m_hidRead->IsOpen()) {
        m_hidHandOver->Post([this] { Warn(this, QStringLiteral("无效的读报告句柄!")); });
        return;
    }
    // A frame longer than one report is completed from the reports that follow within the quiet
    // time of a serial block; a board that cut it short must not have its next report swallowed.
    constexpr std::chrono::milliseconds kQuietTime(kQuietTicks * kTimerPeriodMs);
    lockproto::Bytes pending;
    std::size_t pendingLength = 0;
    const auto handOver = [this](lockproto::Bytes block) {
        std::lock_guard lock(m_blocksMutex);
        m_blocks.push_back(std::move(block));
    };
    while (m_usbMode) {
        std::uint8_t report[kReportSize] = {};
        int error = 0;
        const ssize_t n = pending.empty() ? m_hidRead->ReadReport(report, sizeof report, *m_hidStop, error)
                                          : m_hidRead->ReadReport(report, sizeof report, *m_hidStop, error, kQuietTime);
        if (n == 0 && m_hidStop->IsSignalled())
            return;
        if (n == 0 && !pending.empty()) {
            handOver(std::exchange(pending, {}));
            continue;
        }
        if (n < 0) {
            // A board that is gone fails every read at once: stop instead of spinning, and let
            // the window wait for it.
            if (error == EIO || error == ENODEV || error == EBADF) {
                m_hidHandOver->Post([this] { OnHidGone(); });
                return;
            }
            continue;
        }
        if (n == 0)
            continue;
        const std::uint8_t* area = report + 1;
        if (!pending.empty()) {
            const std::size_t take = std::min(kReportData, pendingLength - pending.size());
            pending.insert(pending.end(), area, area + take);
            if (pending.size() == pendingLength)
                handOver(std::exchange(pending, {}));
        } else if (area[0] == lockproto::kConfigFrameStart && area[1] > kReportData) {
            pendingLength = area[1];
            pending.assign(area, area + kReportData);
        } else {
            handOver(lockproto::Bytes(area, area + std::min<std::size_t>(area[1], kReportData)));
        }
    }
}

void CVarnelDlg::StartHidReader() {
    m_hidStop = std::make_unique<platform::WakeEvent>();
    m_hidHandOver->Resume();
    m_hidReader = std::thread(&CVarnelDlg::HidReaderLoop, this);
}

void CVarnelDlg::OnHidGone() {
    if (!m_usbMode || m_hidWatch)
        return;
    if (m_hidReader.joinable())
        m_hidReader.join();  // it has just handed this over and ended
    m_hidRead.reset();
    m_hidWrite.reset();
    m_debug->AppendText(QStringLiteral("USB已断开，等待重新连接：%1\r\n").arg(QString::fromStdString(m_hidBoard.name)));
    // The same watch as the assistant's USB page: the node folder, and sysfs' hidraw folder
    // where a simulated board comes and goes.
    m_hidWatch = std::make_unique<platform::HidNodeWatch>(m_hidSources.devRoot, m_hidSources.sysfsRoot);
    int error = 0;
    if (m_hidWatch->Start(error)) {
        m_hidNotifier = new QSocketNotifier(m_hidWatch->Fd(), QSocketNotifier::Read, this);
        connect(m_hidNotifier, &QSocketNotifier::activated, this, &CVarnelDlg::OnHidWatch);
    }
    OnHidWatch();  // it may be back already
}

void CVarnelDlg::OnHidWatch() {
    if (!m_hidWatch)
        return;
    while (m_hidWatch->Receive()) {
    }
    for (const auto& info : platform::ListHidDevices(m_hidSources)) {
        if (!platform::SameHidDevice(m_hidBoard, info))
            continue;
        auto reader = std::make_unique<platform::HidDevice>();
        auto writer = std::make_unique<platform::HidDevice>();
        int error = 0;
        // A node whose rights udev has not set yet is tried again at its next change.
        if (!reader->Open(info, error, platform::HidDevice::Access::Read) ||
            !writer->Open(info, error, platform::HidDevice::Access::Write))
            return;
        StopHidWatch();
        m_hidBoard = info;
        m_hidRead = std::move(reader);
        m_hidWrite = std::move(writer);
        StartHidReader();
        m_debug->AppendText(QStringLiteral("USB已重新连接：%1\r\n").arg(QString::fromStdString(info.name)));
        return;
    }
}

void CVarnelDlg::StopHidWatch() {
    delete m_hidNotifier;
    m_hidNotifier = nullptr;
    m_hidWatch.reset();
}

void CVarnelDlg::OnSerialBytes(const std::uint8_t* bytes, std::size_t count, int portNumber) {
    if (portNumber < 1 || portNumber > 255)
        return;
    for (std::size_t i = 0; i < count; ++i)
        m_buffer[m_count++] = bytes[i];
    m_countdown = kQuietTicks;
}

void CVarnelDlg::OnTimer(int id) {
    if (id != kReceiveTimer)
        return;
    if (m_countdown > 0 && --m_countdown == 0) {
        // Text is shown from the whole buffer: after a burst that wrapped the count, the bytes
        // past it are the burst's too (otherwise they are zero).
        HandleBlock(m_buffer.data(), m_count, m_buffer.size());
        if (!m_usbMode)
            ClearReceiveBuffer();
    }
    std::deque<lockproto::Bytes> blocks;
    {
        std::lock_guard lock(m_blocksMutex);
        blocks.swap(m_blocks);
    }
    for (const auto& block : blocks)
        HandleBlock(block.data(), block.size(), block.size());
}

void CVarnelDlg::HandleBlock(const std::uint8_t* bytes, std::size_t count, std::size_t shown) {
    using namespace bolvane;
    const ConfigFrameOutcome outcome = HandleConfigFrame(bytes, count, m_tabs);
    if (std::holds_alternative<NotConfigFrame>(outcome)) {
        // Plain text from the board, shown as a C string: up to its first zero byte.
        const auto* end = std::find(bytes, bytes + shown, 0);
        const QByteArray text(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(end - bytes));
        m_debug->AppendText(platform::DecodeText(text) + QStringLiteral("\r\n"));
    } else if (const auto* report = std::get_if<BoardTypeReport>(&outcome)) {
        const lockproto::Bytes request = report->readRequest;
        const int tab = static_cast<int>(report->tab);
        QTimer::singleShot(50, this, [this, request, tab] {
            if (!m_open)
                return;  // the link closed during the pause
            SendConfigFrame(request);
            SelectTab(tab);
        });
    } else if (const auto* result = std::get_if<SetResult>(&outcome)) {
        uikit::ShowMessage(this, QString::fromStdString(result->message));
    } else if (const auto* read = std::get_if<TabValuesRead>(&outcome)) {
        if (read->selectTab)
            SelectTab(static_cast<int>(read->tab));
        std::visit(
            [this](const auto& values) {
                using T = std::decay_t<decltype(values)>;
                if constexpr (std::is_same_v<T, GprsValues>)
                    m_tabs.gprs = values;
                else if constexpr (std::is_same_v<T, WifiValues>)
                    m_tabs.wifi = values;
                else if constexpr (std::is_same_v<T, NetValues>)
                    m_tabs.net = values;
                else if constexpr (std::is_same_v<T, BluetoothValues>)
                    m_tabs.bluetooth = values;
                else
                    m_tabs.rs485 = values;
            },
            read->values);
        PushTab(static_cast<int>(read->tab));
    }
}

void CVarnelDlg::SaveParameters() {
    if (m_currentTab < TabGprs || m_currentTab > TabRs485)
        return;
    if (!PullTab(m_currentTab))
        return;
    const bolvane::SetFrame set = bolvane::BuildSetFrame(static_cast<bolvane::ConfigTab>(m_currentTab), m_tabs);
    if (!set.check.Ok()) {
        Warn(this, QString::fromStdString(set.check.message));
        return;
    }
    SendConfigFrame(set.frame);
}

void CVarnelDlg::OnDebugOn() {
    if (!m_open) {
        Warn(this, QStringLiteral("请先打开端口！"));
        return;
    }
    static const char kDebugOn[] = "DEBUG_ON";
    LinkSend(lockproto::Bytes(kDebugOn, kDebugOn + 8), false);
}

void CVarnelDlg::ClearReceiveBuffer() {
    m_buffer.fill(0);
    m_count = 0;
    m_countdown = 0;
}

void CVarnelDlg::ResetParameterFields() {
    bolvane::ResetParameterFields(m_tabs);
    for (int tab = TabGprs; tab <= TabRs485; ++tab)
        PushTab(tab);
}

void CVarnelDlg::PushTab(int tab) {
    switch (tab) {
    case TabGprs:
        m_gprs->Push(m_tabs.gprs);
        break;
    case TabWifi:
        m_wifi->Push(m_tabs.wifi);
        break;
    case TabNet:
        m_net->Push(m_tabs.net);
        break;
    case TabBluetooth:
        m_bluetooth->Push(m_tabs.bluetooth);
        break;
    case TabRs485:
        m_rs485->Push(m_tabs.rs485);
        break;
    default:
        break;
    }
}

bool CVarnelDlg::PullTab(int tab) {
    switch (tab) {
    case TabGprs:
        return m_gprs->Pull(m_tabs.gprs);
    case TabWifi:
        return m_wifi->Pull(m_tabs.wifi);
    case TabNet:
        return m_net->Pull(m_tabs.net);
    case TabBluetooth:
        return m_bluetooth->Pull(m_tabs.bluetooth);
    case TabRs485:
        return m_rs485->Pull(m_tabs.rs485);
    default:
        return false;
    }
}
