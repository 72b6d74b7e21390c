#include "usbdlg.h"

#include <algorithm>

#include <QScopedValueRollback>
#include <QScrollBar>

#include "dataarea.h"
#include "dataareaconvert.h"
#include "handover.h"
#include "plaintext.h"
#include "sendfile.h"
#include "softsettings.h"
#include "ui_usbdlg.h"
#include "window.h"

namespace {

const char* const kNotice = "\r\n进行USB调试时请注意：\r\n\r\n"
                            "1：请检查USB设备是否已与电脑连接，并且其类型为HID\r\n\r\n"
                            "2：若插入或拔出USB设备，请点击查找USB按钮以更新当前USB列表\r\n\r\n"
                            "3：本软件的DLL版本支持CH372 USB和HID USB设备，无DLL版本仅支持HID USB设备";

QString Utf8(const char* text) {
    return QString::fromUtf8(text);
}

QString Hex4(std::uint32_t value) {
    return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper();
}

// An id edit's text as stored: its hexadecimal bytes, first byte high, second low.
std::uint32_t IdOfText(const QString& text) {
    const QByteArray bytes = quillon::HexTextToBytes(text);
    const auto byte = [&](int i) { return i < bytes.size() ? static_cast<std::uint8_t>(bytes[i]) : 0u; };
    return byte(0) << 8 | byte(1);
}

}  // namespace

CUsbDlg::CUsbDlg(QWidget* parent, platform::HidSources sources)
    : QWidget(parent), m_ui(std::make_unique<Ui::CUsbDlg>()), m_handOver(new uikit::HandOver(this)),
      m_hid(std::make_unique<CHIDUSB>(std::move(sources))) {
    m_ui->setupUi(this);
    uikit::ApplyAutomationIds(this);
    // Endpoint 1's area shows the device's information; endpoint 2's sends and receives reports.
    m_console.reset(new quillon::Console(this, quillon::ConsolePage::Usb, nullptr, this));

    connect(m_ui->id1051, &QPushButton::clicked, this, &CUsbDlg::OnFind);
    connect(m_ui->id1007, &QPushButton::clicked, this, &CUsbDlg::OnOpenClose);
    connect(m_ui->id1003, &QComboBox::currentIndexChanged, this, &CUsbDlg::OnDeviceSelected);
    StartUp();
}

CUsbDlg::~CUsbDlg() {
    m_hid->Close();
    if (!quillon::DefaultsRestored()) {
        quillon::StoreSettings(quillon::UsbSettings{IdOfText(m_ui->id1008->text()), IdOfText(m_ui->id1009->text()),
                                                    IdOfText(m_ui->id1015->text())});
    }
}

void CUsbDlg::StartUp() {
    // Only the HID type is offered; endpoint 1 belongs to the other type, so it has no sending
    // here at all (its box and interval stay disabled like its send button).
    m_ui->id1002->addItem(QStringLiteral("HID"));
    m_ui->id1002->setCurrentIndex(0);
    m_ui->id1002->setEnabled(false);
    for (QWidget* control : std::initializer_list<QWidget*>{m_ui->id1034, m_ui->id1014, m_ui->id1029, m_ui->id1050})
        control->setEnabled(false);

    quillon::UsbSettings ids;
    if (quillon::LoadSettings(ids) == quillon::SettingsStatus::Ok) {
        m_ui->id1008->setText(Hex4(ids.pid));
        m_ui->id1009->setText(Hex4(ids.vid));
        m_ui->id1015->setText(Hex4(ids.pvn));
    } else {
        m_ui->id1008->setText(QStringLiteral("0002"));
        m_ui->id1009->setText(QStringLiteral("0472"));
        m_ui->id1015->setText(QStringLiteral("0200"));
    }
    m_open = false;
    m_ui->id1050->setText(QStringLiteral("1000"));
    m_icon = quillon::ShowStateIcon(m_ui->id1045, false);
    InfoArea()->SetText(Utf8(kNotice));
}

void CUsbDlg::OnFind() {
    std::vector<std::string> tips;
    m_recordCount = m_hid->ListDevices(m_records, &tips);
    QSignalBlocker quiet(m_ui->id1003);
    m_ui->id1003->clear();
    if (m_recordCount == 0)
        return;
    QString text = QStringLiteral("\r\n检测到%1个HID_USB设备：\r\n").arg(m_recordCount);
    for (std::size_t i = 0; i < m_recordCount; ++i) {
        const QString product = QString::fromUtf16(m_records[i].productString);
        m_ui->id1003->addItem(product);
        // Which node and board it is: identical boards differ in serial or USB port.
        m_ui->id1003->setItemData(static_cast<int>(i), uikit::PlainToolTip(QString::fromStdString(tips[i])),
                                  Qt::ToolTipRole);
        text += product + QStringLiteral("\r\n");
    }
    InfoArea()->SetText(text);
    m_ui->id1003->setCurrentIndex(0);
    ShowRecord(0);
    m_ui->id1178->setText(QStringLiteral("当前USB HID设备数：%1").arg(m_recordCount));
}

void CUsbDlg::OnDeviceSelected(int index) {
    if (m_ui->id1003->count() > 0)
        ShowRecord(index);
}

void CUsbDlg::ShowRecord(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= m_recordCount)
        return;
    const HidDeviceRecord& record = m_records[static_cast<std::size_t>(index)];
    m_ui->id1008->setText(Hex4(record.productId));
    m_ui->id1009->setText(Hex4(record.vendorId));
    m_ui->id1015->setText(Hex4(record.versionNumber));
}

void CUsbDlg::OnOpenClose() {
    if (m_open) {
        CloseUsb();
        return;
    }
    // The device is the one chosen in the list, not the one the id fields name.
    const int index = m_ui->id1003->currentIndex();
    if (m_ui->id1003->count() == 0 || index < 0 || static_cast<std::size_t>(index) >= m_recordCount)
        return;
    const HidDeviceRecord& record = m_records[static_cast<std::size_t>(index)];
    const bool opened = m_hid->Open(
        m_handOver, [this] { OnReport(); },
        [this](const platform::HidNodeWatch::Event& event) { OnDeviceChange(event); },
        static_cast<std::uint16_t>(record.vendorId), static_cast<std::uint16_t>(record.productId),
        m_reopening ? &m_hid->Device() : nullptr);
    if (!opened)
        return;
    m_open = true;
    m_awaitingAccess = false;
    m_nodePresent = true;
    m_ui->id1003->setEnabled(false);
    m_ui->id1051->setEnabled(false);
    m_ui->id1007->setText(QStringLiteral("关闭USB"));
    m_icon = quillon::ShowStateIcon(m_ui->id1045, true);

    QString numbers;
    for (int i = 0; i < 64; ++i)
        numbers += QStringLiteral("%1 ").arg(i, 2, 10, QLatin1Char('0'));
    quillon::SetSendAreaText(m_console->SendArea(), numbers);
    AppendInfo(QString::fromStdString(m_hid->InfoText()));

    m_console->SetOpen(0, true);
    m_console->SetOpen(1, true);
}

void CUsbDlg::CloseUsb() {
    m_console->File()->Cancel();  // a file send in progress stops with its device
    m_hid->Close();
    m_open = false;
    m_console->SetOpen(0, false);
    m_console->SetOpen(1, false);
    m_ui->id1003->setEnabled(true);
    m_ui->id1051->setEnabled(true);
    m_ui->id1020->setEnabled(true);
    m_ui->id1007->setText(QStringLiteral("打开USB"));
    m_icon = quillon::ShowStateIcon(m_ui->id1045, false);
}

bool CUsbDlg::Send(const std::uint8_t* bytes, std::size_t count, Written written) {
    if (!m_open)
        return false;
    // The device's writer takes the report; once it went out, what went is told on this thread as
    // its data bytes: the bytes given padded with zeros, the report's data length.
    return m_hid->WriteReport(bytes, std::min(count, kSendLimit), quillon::WrittenReport(std::move(written))) != 0;
}

void CUsbDlg::OnSend() {
    m_console->Send(1);
}

void CUsbDlg::OnReport() {
    if (!m_hid->ReadHandleValid())
        return;
    const std::size_t count = m_hid->ReceivedCount();
    m_hid->ClearReceivedCount();
    if (count > 0)
        ReportArea()->Receive(m_hid->ReceiveBuffer(), count);
}

void CUsbDlg::OnDeviceChange(const platform::HidNodeWatch::Event& event) {
    using Kind = platform::HidNodeWatch::Kind;
    // A removal is of the node the link had; an arrival is of the same board under any node.
    const bool ours = event.kind == Kind::Removed
                          ? QString::fromStdString(event.path).compare(QString::fromStdString(m_hid->DevicePath()),
                                                                       Qt::CaseInsensitive) == 0
                          : m_hid->IsOpenedDevice(event.path);
    if (!ours)
        return;
    const QScopedValueRollback reopening(m_reopening, true);
    if (event.kind == Kind::AttributesChanged) {
        // A node that arrived before udev let us open it: try again now that it did.
        if (m_awaitingAccess && !m_open)
            OnOpenClose();
        m_awaitingAccess = m_awaitingAccess && !m_open;
        return;
    }
    const bool arrived = event.kind == Kind::Arrived;
    // A removal is told whenever the node goes, closing the link when it is open; an arrival
    // opens a closed link. A notice that comes twice never undoes the first.
    if (arrived ? m_open : !m_nodePresent)
        return;
    m_nodePresent = arrived;
    if (arrived != m_open)
        OnOpenClose();
    m_awaitingAccess = arrived && !m_open;
    AppendInfo(Utf8(arrived ? "\r\nHID：USB已连接" : "\r\nHID：USB已拔出"));
}

void CUsbDlg::AppendInfo(const QString& text) {
    InfoArea()->AppendText(text);
    InfoArea()->FlushView();
    QScrollBar* bar = m_ui->id1016->verticalScrollBar();
    bar->setValue(bar->maximum());
}
