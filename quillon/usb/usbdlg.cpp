#include "usbdlg.h"

#include <algorithm>

#include <QMouseEvent>
#include <QScrollBar>

#include "consolepage.h"
#include "dataarea.h"
#include "dataareacontinuous.h"
#include "dataareaconvert.h"
#include "dataareaframe.h"
#include "dataareasentline.h"
#include "handover.h"
#include "menuedit.h"
#include "moresenddialog.h"
#include "numberedtimers.h"
#include "portmonitordialog.h"
#include "sendfile.h"
#include "softsettings.h"
#include "tooltip.h"
#include "ui_usbdlg.h"
#include "window.h"

namespace {

using quillon::SendAreaText;
using quillon::SetSendAreaText;
using quillon::StateIcon;

const char* const kNotice = "\r\n进行USB调试时请注意：\r\n\r\n"
                            "1：请检查USB设备是否已与电脑连接，并且其类型为HID\r\n\r\n"
                            "2：若插入或拔出USB设备，请点击查找USB按钮以更新当前USB列表\r\n\r\n"
                            "3：本软件的DLL版本支持CH372 USB和HID USB设备，无DLL版本仅支持HID USB设备";

struct Tip {
    const char* control;
    const char* text;
};

const Tip kTips[] = {
    {"id1002", "1：无DLL版本仅支持HID\r\n2：含DLL版本同时支持HID和CH372"},
    {"id1003", "显示已连接的HID USB设备"},
    {"id1008", "产品号"},
    {"id1009", "厂商号"},
    {"id1015", "版本号"},
    {"id1051", "查找已连接电脑的HID USB设备"},
    {"id1007", "打开USB是根据当前的USB类型和USB设备列表选中的设备进行打开的"},
    {"id1010", "若勾选：数据以16进制数进行发送\r\n不勾选：数据以字符形式进行发送"},
    {"id1011", "若勾选：数据以16进制数进行接收\r\n不勾选：数据以字符形式进行接收"},
    {"id1028", "若勾选：端点2数据将连续发送\r\n不勾选：端点2数据将单次发送"},
    {"id1029", "若勾选：端点1数据将连续发送\r\n不勾选：端点1数据将单次发送"},
    {"id1030", "若勾选：接收数据会每隔一段时间自动添加换行\r\n不勾选：接收数据则正常显示"},
    {"id1012", "清空发送区所有数据"},
    {"id1013", "清空接收区所有数据"},
    {"id1034", "注意：启用CH37X USB监视窗口"},
    {"id1038", "注意：启用HID USB监视窗口"},
    {"id1023", "将发送和接收的统计字节数清零"},
    {"id1014", "若USB已打开，则通过端点1发送数据"},
    {"id1021", "若USB已打开，则通过端点2发送数据"},
    {"id1049", "多项发送能够自定义多项发送数据，根据需要自行发送，并具有保存数据和载入数据，是一个非常实用的功能"},
};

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
      m_timers(new uikit::NumberedTimers([this](int id) { OnTimer(id); }, this)),
      m_hid(std::make_unique<CHIDUSB>(std::move(sources))) {
    m_ui->setupUi(this);
    uikit::ApplyAutomationIds(this);
    m_sentLine = std::make_unique<quillon::DataAreaSentLine>(quillon::AreaKind::UsbEndpoint2, m_ui->id1081);
    m_area1 =
        new quillon::DataArea(quillon::AreaKind::UsbEndpoint1, m_ui->id1016, m_ui->id1079, m_sentLine.get(), this);
    m_area2 =
        new quillon::DataArea(quillon::AreaKind::UsbEndpoint2, m_ui->id1019, m_ui->id1080, m_sentLine.get(), this);
    m_area2->AttachContinuousSend(m_ui->id1028, m_ui->id1020, m_timers, kEp2Timer);
    m_frameBreak = new quillon::FrameBreakSwitch(m_ui->id1030, m_ui->id1055, {m_area2}, this);

    connect(m_ui->id1051, &QPushButton::clicked, this, &CUsbDlg::OnFind);
    connect(m_ui->id1007, &QPushButton::clicked, this, &CUsbDlg::OnOpenClose);
    // While a file goes out, a send press or a tick is dropped.
    connect(m_ui->id1021, &QPushButton::clicked, this,
            [this] { m_sendFile->Gate()->Run(quillon::SendGate::WhenHeld::Drop, [this] { OnSend(); }); });
    connect(m_area2, &quillon::DataArea::sendNow, this,
            [this] { m_sendFile->Gate()->Run(quillon::SendGate::WhenHeld::Drop, [this] { OnSend(); }); });
    connect(m_ui->id1012, &QPushButton::clicked, m_ui->id1017, &QPlainTextEdit::clear);
    connect(m_ui->id1013, &QPushButton::clicked, this, [this] {
        m_area1->Clear();
        m_area2->Clear();
    });
    connect(m_ui->id1023, &QPushButton::clicked, this, &CUsbDlg::OnResetCounters);
    connect(m_ui->id1038, &QPushButton::clicked, this, &CUsbDlg::OnMonitorHid);
    connect(m_ui->id1049, &QPushButton::clicked, this, &CUsbDlg::OnMultiSend);
    connect(m_ui->id1011, &QCheckBox::toggled, m_area2, &quillon::DataArea::SetHexDisplay);
    connect(m_ui->id1003, &QComboBox::currentIndexChanged, this, &CUsbDlg::OnDeviceSelected);
    m_ui->id1017->viewport()->installEventFilter(this);

    m_sendFile =
        std::make_unique<quillon::SendFile>(this, [this](const QString& text) { SetSendAreaText(m_ui->id1017, text); });
    StartUp();
}

CUsbDlg::~CUsbDlg() {
    m_sendFile->Release();
    m_hid->Close();
    if (!quillon::DefaultsRestored()) {
        quillon::StoreSettings(quillon::UsbSettings{IdOfText(m_ui->id1008->text()), IdOfText(m_ui->id1009->text()),
                                                    IdOfText(m_ui->id1015->text())});
    }
    quillon::StoreSettings(quillon::SendTextSettings{quillon::SendPage::Usb, SendAreaText(m_ui->id1017)});
    delete m_frameBreak;
    m_frameBreak = nullptr;
    m_area2->SetMonitor(nullptr);
    delete m_area1;
    delete m_area2;
    m_area1 = m_area2 = nullptr;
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
    quillon::SendTextSettings sendText{quillon::SendPage::Usb, {}};
    quillon::LoadSettings(sendText);
    SetSendAreaText(m_ui->id1017, sendText.text);

    m_open = false;
    m_ui->id1050->setText(QStringLiteral("1000"));
    SetLinkIcon(kClosedIcon);
    m_area1->SetText(Utf8(kNotice));

    for (const Tip& tip : kTips) {
        if (auto* control = findChild<QWidget*>(QString::fromLatin1(tip.control))) {
            control->setToolTip(Utf8(tip.text));
            control->installEventFilter(this);
        }
    }
}

void CUsbDlg::OnFind() {
    m_recordCount = m_hid->ListDevices(m_records);
    QSignalBlocker quiet(m_ui->id1003);
    m_ui->id1003->clear();
    if (m_recordCount == 0)
        return;
    QString text = QStringLiteral("\r\n检测到%1个HID_USB设备：\r\n").arg(m_recordCount);
    for (std::size_t i = 0; i < m_recordCount; ++i) {
        const QString product = QString::fromUtf16(m_records[i].productString);
        m_ui->id1003->addItem(product);
        text += product + QStringLiteral("\r\n");
    }
    m_area1->SetText(text);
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
        static_cast<std::uint16_t>(record.vendorId), static_cast<std::uint16_t>(record.productId));
    if (!opened)
        return;
    m_open = true;
    m_awaitingAccess = false;
    m_nodePresent = true;
    m_ui->id1003->setEnabled(false);
    m_ui->id1051->setEnabled(false);
    m_ui->id1007->setText(QStringLiteral("关闭USB"));
    SetLinkIcon(kOpenIcon);

    QString numbers;
    for (int i = 0; i < 64; ++i)
        numbers += QStringLiteral("%1 ").arg(i, 2, 10, QLatin1Char('0'));
    SetSendAreaText(m_ui->id1017, numbers);
    AppendInfo(QString::fromStdString(m_hid->InfoText()));

    // The monitor's "O" row, the speed from 0, and continuous sending when its box is ticked.
    m_area1->SetTransportOpen(true);
    m_area2->SetTransportOpen(true);
    m_timers->Set(kEp1StatusTimer, kStatusPeriodMs);
    m_timers->Set(kEp2StatusTimer, kStatusPeriodMs);
}

void CUsbDlg::CloseUsb() {
    m_sendFile->Cancel();  // a file send in progress stops with its device
    m_hid->Close();
    m_open = false;
    m_area1->SetTransportOpen(false);
    m_area2->SetTransportOpen(false);
    m_ui->id1003->setEnabled(true);
    m_ui->id1051->setEnabled(true);
    m_ui->id1020->setEnabled(true);
    m_ui->id1007->setText(QStringLiteral("打开USB"));
    SetLinkIcon(kClosedIcon);
    for (int id : {kEp1Timer, kEp2Timer, kEp1StatusTimer, kEp2StatusTimer})
        m_timers->Kill(id);
}

std::size_t CUsbDlg::WriteHid(const std::uint8_t* bytes, std::size_t count) {
    return m_open ? m_hid->WriteReport(bytes, count) : 0;
}

void CUsbDlg::OnSend() {
    if (!m_open)
        return;
    if (m_sendFile->IsLoaded()) {
        m_sendFile->SendLoadedFile({quillon::FileTarget::UsbHid,
                                    [this](const std::uint8_t* bytes, std::size_t count) -> qint64 {
                                        return static_cast<qint64>(WriteHid(bytes, count));
                                    },
                                    [this](qint64 count) { m_area2->AddSent(count); }});
        return;
    }
    QByteArray bytes = m_area2->SendBytes(SendAreaText(m_ui->id1017), m_ui->id1010->isChecked());
    if (bytes.isEmpty())
        return;
    bytes.truncate(static_cast<qsizetype>(kSendLimit));
    quillon::ContinuousSend* continuous = m_area2->Continuous();
    continuous->SetSendAllowed(false);
    const std::size_t written =
        WriteHid(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size()));
    continuous->SetSendAllowed(true);
    // One report went out: the monitor and the counter see its data length, the text's bytes
    // padded with zeros.
    if (static_cast<std::size_t>(bytes.size()) < written)
        bytes.append(QByteArray(static_cast<qsizetype>(written) - bytes.size(), '\0'));
    m_area2->Sent(reinterpret_cast<const std::uint8_t*>(bytes.constData()), written);
}

void CUsbDlg::OnTimer(int id) {
    if (id == kEp2Timer)
        m_area2->Continuous()->OnTimer();
    else if (id == kEp1StatusTimer)
        m_area1->UpdateStatusLine();
    else if (id == kEp2StatusTimer)
        m_area2->UpdateStatusLine();
}

void CUsbDlg::OnReport() {
    if (!m_hid->ReadHandleValid())
        return;
    const std::size_t count = m_hid->ReceivedCount();
    m_hid->ClearReceivedCount();
    if (count > 0)
        m_area2->Receive(m_hid->ReceiveBuffer(), count);
}

void CUsbDlg::OnDeviceChange(const platform::HidNodeWatch::Event& event) {
    if (QString::fromStdString(event.path).compare(QString::fromStdString(m_hid->DevicePath()), Qt::CaseInsensitive) !=
        0)
        return;
    using Kind = platform::HidNodeWatch::Kind;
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

void CUsbDlg::OnMonitorHid() {
    if (!m_monitor) {
        m_monitor = new CPortMonitorDialog(QStringLiteral("EP2"), Utf8(kMonitorTitle), this);
        m_area2->SetMonitor(m_monitor);
    }
    m_monitor->show();
    m_monitor->raise();
}

void CUsbDlg::OnResetCounters() {
    m_area1->ResetCounter();
    m_area2->ResetCounter();
    m_sentLine->Reset();
}

void CUsbDlg::OnMultiSend() {
    const auto send = [this](const std::uint8_t* bytes, std::size_t count) -> qint64 {
        return static_cast<qint64>(WriteHid(bytes, count));
    };
    OpenMultiSend(m_moreSend, this, MoreSendSetup{QStringLiteral("USB多项发送"), MoreSendKind::UsbHid, send, send, m_sendFile->Gate()});
}

void CUsbDlg::OnSendAreaDoubleClick() {
    m_sendFile->LoadSendFile();
}

void CUsbDlg::AppendInfo(const QString& text) {
    m_area1->AppendText(text);
    m_area1->FlushView();
    QScrollBar* bar = m_ui->id1016->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void CUsbDlg::SetLinkIcon(int icon) {
    m_icon = icon;
    m_ui->id1045->setPixmap(StateIcon(icon));
}

bool CUsbDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_ui->id1017->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            OnSendAreaDoubleClick();
            return true;
        }
    } else if (uikit::ShowWrappedTip(watched, event, kTipWidth)) {
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
