#include "comdlg.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include <QCollator>
#include <QFocusEvent>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QSignalBlocker>

#include "consolepage.h"
#include "dataarea.h"
#include "dataareacontinuous.h"
#include "dataareaframe.h"
#include "dataareasentline.h"
#include "handover.h"
#include "moresenddialog.h"
#include "sendfile.h"
#include "numberedtimers.h"
#include "portmonitordialog.h"
#include "serial.h"
#include "serialdevice.h"
#include "serialports.h"
#include "softsettings.h"
#include "tooltip.h"
#include "ui_comdlg.h"
#include "window.h"

// Warnings only unless enabled, e.g. QT_LOGGING_RULES="quillon.serial.debug=true".
Q_LOGGING_CATEGORY(lcComDlg, "quillon.serial", QtWarningMsg)

namespace {

const char* const kBaudRates[] = {"1200",  "2400",  "4800",  "9600",   "14400", "19200",
                                  "38400", "56000", "57600", "115200", "194000"};
const char* const kDataBits[] = {"5", "6", "7", "8"};
const char* const kStopBits[] = {"1", "2"};
const char* const kParities[] = {"NONE", "ODD", "EVEN"};

const char* const kNotice =
    "\r\n\r\nPlenmoor注意事项：\r\n\r\n"
    "1：请不要让防火墙拦截该软件，否则其不能正常检测更新或进行网络调试\r\n\r\n"
    "2：该软件具备很多人性化功能，如自动保存当前配置、多项发送、双击保存数据记录、端口监视等\r\n\r\n"
    "3：由于很多信息会记录在注册表，因此，容易产生杀毒软件的误报，请允许该软件\r\n\r\n"
    "4：Win7以上的系统，请【使用管理员权限】运行该软件，否则有可能导致强退或保存不了信息\r\n\r\n"
    "5：谢谢大家使用本软件，你们的支持就是我的动力\r\n\r\n\r\n";

struct Tip {
    const char* control;
    const char* text;
};

const Tip kTips[] = {
    {"id1007", "打开或关闭串口"},
    {"id1002", "注意：这里显示的是没有被占用的串口"},
    {"id1003", "波特率"},
    {"id1004", "数据位"},
    {"id1005", "停止位"},
    {"id1006", "串口数据校验方式"},
    {"id1010", "若勾选：数据以16进制数进行发送\r\n不勾选：数据以字符形式进行发送"},
    {"id1011", "若勾选：数据以16进制数进行接收\r\n不勾选：数据以字符形式进行接收"},
    {"id1028", "若勾选：数据将连续发送\r\n不勾选：数据将单次发送"},
    {"id1029", "若勾选：接收数据会每隔一段时间自动添加换行\r\n不勾选：接收数据则正常显示"},
    {"id1012", "清空发送区所有数据"},
    {"id1013", "清空接收区所有数据"},
    {"id1086", "注意：启用伪监视窗口，仅支持本软件"},
    {"id1021", "将发送和接收的统计字节数清零"},
    {"id1014", "若串口已打开，则发送数据"},
    {"id1023", "多项发送能够自定义多项发送数据，根据需要自行发送，并具有保存数据和载入数据，是一个非常实用的功能"},
    {"id1030", "数据终端准备"},
    {"id1031", "请求发送"},
    {"id1032", "设置串口为中断状态"},
    {"id1206", "清除发送"},
    {"id1207", "数据设备准备好"},
    {"id1208", "振铃指示"},
    {"id1209", "接收线信号检测"},
};

constexpr int kLineStateIds[] = {1206, 1207, 1208, 1209};

QString Utf8(const char* text) {
    return QString::fromUtf8(text);
}

void FillList(QComboBox* list, const auto& items) {
    for (const char* item : items)
        list->addItem(Utf8(item));
}

// Selects the item with the text, or the fallback item when there is none.
void SelectText(QComboBox* list, const QString& text, int fallback) {
    const int index = list->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    list->setCurrentIndex(index >= 0 ? index : fallback);
}

using quillon::SendAreaText;
using quillon::SetSendAreaText;
using quillon::StateIcon;

}  // namespace

CComDlg::CComDlg(QWidget* parent) : CComDlg(parent, platform::LineControl::Kernel()) {}

CComDlg::CComDlg(QWidget* parent, platform::LineControl& lines)
    : QWidget(parent), m_ui(std::make_unique<Ui::CComDlg>()), m_serial(std::make_unique<CSerial>(lines)),
      m_handOver(new uikit::HandOver(this)),
      m_timers(new uikit::NumberedTimers([this](int id) { OnTimer(id); }, this)) {
    m_ui->setupUi(this);
    uikit::ApplyAutomationIds(this);
    m_sentLine = std::make_unique<quillon::DataAreaSentLine>(quillon::AreaKind::Serial, m_ui->id1077);
    m_area = new quillon::DataArea(quillon::AreaKind::Serial, m_ui->id1008, m_ui->id1076, m_sentLine.get(), this);
    m_area->AttachContinuousSend(m_ui->id1028, m_ui->id1015, m_timers, kContinuousTimer);
    m_frameBreak = new quillon::FrameBreakSwitch(m_ui->id1029, m_ui->id1016, {m_area}, this);
    // Received chunks wait at the port until the status tick (or any change of the area) takes them;
    // while the area shows no chunk ends or times, a steady stream is read at the tick itself.
    m_area->SetWaitingChunks([this] { m_serial->TakeReceived(); },
                             [this](bool needed) { m_serial->SetChunkTimesNeeded(needed); });

    connect(m_ui->id1007, &QPushButton::clicked, this, &CComDlg::OnOpenClose);
    // While the file goes out, pressing "发送" again means that file, and a tick is one the busy
    // page would not have seen: both are dropped.
    connect(m_ui->id1014, &QPushButton::clicked, this,
            [this] { m_sendFile->Gate()->Run(quillon::SendGate::WhenHeld::Drop, [this] { OnSend(); }); });
    connect(m_area, &quillon::DataArea::sendNow, this,
            [this] { m_sendFile->Gate()->Run(quillon::SendGate::WhenHeld::Drop, [this] { OnSend(); }); });
    connect(m_ui->id1012, &QPushButton::clicked, m_ui->id1009, &QPlainTextEdit::clear);
    connect(m_ui->id1013, &QPushButton::clicked, m_area, &quillon::DataArea::Clear);
    connect(m_ui->id1021, &QPushButton::clicked, this, &CComDlg::OnResetCounters);
    connect(m_ui->id1086, &QPushButton::clicked, this, &CComDlg::OnPseudoMonitor);
    connect(m_ui->id1023, &QPushButton::clicked, this, &CComDlg::OnMultiSend);
    connect(m_ui->id1011, &QCheckBox::toggled, m_area, &quillon::DataArea::SetHexDisplay);
    for (QCheckBox* box : {m_ui->id1030, m_ui->id1031, m_ui->id1032}) {
        const int id = box->objectName().mid(2).toInt();
        connect(box, &QCheckBox::toggled, this, [this, id] { OnLineControl(id); });
    }
    for (int id : kLineStateIds) {
        QCheckBox* box = findChild<QCheckBox*>(QStringLiteral("id%1").arg(id));
        QPalette palette = box->palette();
        palette.setColor(QPalette::WindowText, QColor(255, 0, 0));
        box->setPalette(palette);
        connect(box, &QCheckBox::toggled, this, [this, id] { OnLineStateToggled(id); });
    }
    m_ui->id1002->installEventFilter(this);
    m_ui->id1009->viewport()->installEventFilter(this);

    m_sendFile = std::make_unique<quillon::SendFile>(this, [this](const QString& text) {
        SetSendAreaText(m_ui->id1009, text);
    });
    StartUp();
}

CComDlg::~CComDlg() {
    m_sendFile->Release();
    m_serial->ClosePort();
    if (!quillon::DefaultsRestored()) {
        quillon::SerialSettings settings;
        settings.baud = quillon::NumberOfText(m_ui->id1003->currentText());
        settings.dataBits = quillon::NumberOfText(m_ui->id1004->currentText());
        settings.stopBits = quillon::NumberOfText(m_ui->id1005->currentText());
        settings.port = m_ui->id1002->currentText();
        settings.parity = m_ui->id1006->currentText();
        quillon::StoreSettings(settings);
    }
    quillon::StoreSettings(quillon::SendTextSettings{quillon::SendPage::Com, SendAreaText(m_ui->id1009)});
    // The area closes its output file as it goes; the switch that points at it goes first.
    delete m_frameBreak;
    m_frameBreak = nullptr;
    m_area->SetMonitor(nullptr);
    delete m_area;
    m_area = nullptr;
}

void CComDlg::StartUp() {
    RebuildPortList();
    FillList(m_ui->id1003, kBaudRates);
    FillList(m_ui->id1004, kDataBits);
    FillList(m_ui->id1005, kStopBits);
    FillList(m_ui->id1006, kParities);
    SelectText(m_ui->id1003, QStringLiteral("9600"), 0);
    SelectText(m_ui->id1004, QStringLiteral("8"), 0);
    SelectText(m_ui->id1005, QStringLiteral("1"), 0);
    SelectText(m_ui->id1006, QStringLiteral("NONE"), 0);
    ApplySettings();

    quillon::SendTextSettings sendText{quillon::SendPage::Com, {}};
    quillon::LoadSettings(sendText);
    SetSendAreaText(m_ui->id1009, sendText.text);

    SetPortIcon(kClosedIcon);
    m_open = false;
    m_area->SetText(Utf8(kNotice));

    for (const Tip& tip : kTips) {
        if (auto* control = findChild<QWidget*>(QString::fromLatin1(tip.control))) {
            control->setToolTip(Utf8(tip.text));
            control->installEventFilter(this);
        }
    }
}

void CComDlg::ApplySettings() {
    quillon::SerialSettings settings;
    if (quillon::LoadSettings(settings) != quillon::SettingsStatus::Ok)
        return;
    SelectText(m_ui->id1002, settings.port, 0);
    SelectText(m_ui->id1006, settings.parity, 0);
    int baudIndex = 0;
    for (int i = 0; i < m_ui->id1003->count(); ++i) {
        if (quillon::NumberOfText(m_ui->id1003->itemText(i)) == settings.baud) {
            baudIndex = i;
            break;
        }
    }
    m_ui->id1003->setCurrentIndex(baudIndex);
    SelectText(m_ui->id1004, QString::number(settings.dataBits), m_ui->id1004->findText(QStringLiteral("8")));
    SelectText(m_ui->id1005, QString::number(settings.stopBits), 0);
}

void CComDlg::RebuildPortList() {
    std::vector<platform::SerialPortEntry> ports = platform::ListSerialPorts();
    // The list is sorted, with numbers in names in their numeric order (ttyUSB2 before ttyUSB10).
    QCollator collator;
    collator.setNumericMode(true);
    std::stable_sort(ports.begin(), ports.end(), [&](const auto& a, const auto& b) {
        return collator.compare(QString::fromStdString(a.name), QString::fromStdString(b.name)) < 0;
    });
    QComboBox* list = m_ui->id1002;
    list->clear();
    for (const auto& port : ports)
        list->addItem(QString::fromStdString(port.name), QString::fromStdString(port.path));
    list->setCurrentIndex(list->count() > 0 ? 0 : -1);
}

void CComDlg::OnOpenClose() {
    if (m_open) {
        ClosePort();
        return;
    }
    // Only a listed port can be opened: the list keeps the path opened beside the name shown.
    const int portIndex = m_ui->id1002->currentIndex();
    if (portIndex < 0)
        return;
    const std::string path = m_ui->id1002->itemData(portIndex).toString().toStdString();
    const int baud = m_ui->id1003->currentText().toInt();
    const int dataBitsIndex = m_ui->id1004->currentIndex();
    const int dataBits = dataBitsIndex >= 0 && dataBitsIndex <= 3 ? 5 + dataBitsIndex : 8;
    const int stopCode = m_ui->id1005->currentIndex() == 1 ? 2 : 0;
    const int parity = std::max(0, m_ui->id1006->currentIndex());
    const bool opened = m_serial->OpenPort(
        m_handOver,
        [this](const std::uint8_t* bytes, std::size_t count, std::int64_t ageMs) {
            m_area->Receive(bytes, count, ageMs);
        },
        [this](int message, int value) { OnLineState(message, value); }, path, baud, parity, dataBits, stopCode);
    if (!opened) {
        // The page shows nothing; a refused access is worth a warning, since it has a remedy.
        const int error = m_serial->LastError();
        const std::string text = platform::OpenFailureText(path, error);
        if (error == EACCES)
            qCWarning(lcComDlg, "%s", text.c_str());
        else
            qCDebug(lcComDlg, "%s", text.c_str());
        return;
    }
    m_open = true;
    m_ui->id1007->setText(QStringLiteral("关闭串口"));
    SetListsEnabled(false);
    SetPortIcon(kOpenIcon);
    // Speed from 0, the monitor's "O" row, and continuous sending when its box is ticked.
    m_area->SetTransportOpen(true);
    m_timers->Set(kStatusTimer, kStatusPeriodMs);
}

void CComDlg::ClosePort() {
    m_sendFile->Cancel();  // a file send in progress stops with its port
    m_serial->ClosePort();
    m_open = false;
    m_ui->id1007->setText(QStringLiteral("打开串口"));
    SetListsEnabled(true);
    SetPortIcon(kClosedIcon);
    m_area->SetTransportOpen(false);
    m_timers->Kill(kStatusTimer);
    // The page's own unticking: nothing to apply to a closed port.
    for (QCheckBox* box : {m_ui->id1030, m_ui->id1031, m_ui->id1032, m_ui->id1206, m_ui->id1207, m_ui->id1208,
                           m_ui->id1209})
        SetBoxQuietly(box, false);
    m_lineStates = {};
}

void CComDlg::OnSend() {
    if (!m_open)
        return;
    if (FileLoaded()) {
        SendLoadedFile();
        return;
    }
    const QByteArray bytes = m_area->SendBytes(SendAreaText(m_ui->id1009), m_ui->id1010->isChecked());
    if (bytes.isEmpty())
        return;
    quillon::ContinuousSend* continuous = m_area->Continuous();
    continuous->SetSendAllowed(false);
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    const std::size_t written = m_serial->WriteBytes(static_cast<std::size_t>(bytes.size()), data);
    continuous->SetSendAllowed(true);
    // A failed write counts nothing and shows nothing in the monitor.
    m_area->Sent(data, written);
}

std::size_t CComDlg::WriteToPort(const std::uint8_t* bytes, std::size_t count) {
    return m_serial->WriteBytes(count, bytes);
}

void CComDlg::OnTimer(int id) {
    if (id == kContinuousTimer)
        m_area->Continuous()->OnTimer();
    else if (id == kStatusTimer)
        m_area->UpdateStatusLine();
}

void CComDlg::OnLineControl(int id) {
    auto* box = findChild<QCheckBox*>(QStringLiteral("id%1").arg(id));
    if (!box)
        return;
    if (!m_open) {
        SetBoxQuietly(box, false);
        return;
    }
    const CSerial::Line line = id == 1030 ? CSerial::Line::Dtr : id == 1031 ? CSerial::Line::Rts : CSerial::Line::Break;
    const bool on = box->isChecked();
    // A port without the line refuses it: the box keeps showing the line as it is.
    if (!m_serial->SetLine(line, on))
        SetBoxQuietly(box, !on);
}

void CComDlg::OnLineState(int message, int value) {
    const int index = message - CSerial::kCtsMessage;
    if (index < 0 || index >= 4 || !m_open)
        return;
    m_lineStates[static_cast<std::size_t>(index)] = value != 0;
    SetBoxQuietly(LineStateBox(index), value != 0);
}

void CComDlg::OnLineStateToggled(int id) {
    const auto* found = std::find(std::begin(kLineStateIds), std::end(kLineStateIds), id);
    if (found == std::end(kLineStateIds))
        return;
    const int index = static_cast<int>(found - std::begin(kLineStateIds));
    SetBoxQuietly(LineStateBox(index), m_open && m_lineStates[static_cast<std::size_t>(index)]);
}

void CComDlg::SetBoxQuietly(QCheckBox* box, bool checked) {
    const QSignalBlocker quiet(box);
    box->setChecked(checked);
}

void CComDlg::OnPseudoMonitor() {
    if (!m_monitor) {
        m_monitor = new CPortMonitorDialog(m_ui->id1002->currentText(), Utf8(kMonitorTitle), this);
        m_area->SetMonitor(m_monitor);
    }
    m_monitor->show();
    m_monitor->raise();
}

void CComDlg::OnResetCounters() {
    m_area->ResetCounter();
    m_sentLine->Reset();
}

void CComDlg::OnMultiSend() {
    // Both targets of the serial window write through this page's port.
    OpenMultiSend(m_moreSend, this,
                  MoreSendSetup{QStringLiteral("串口多项发送"), MoreSendKind::Serial,
                                [this](const std::uint8_t* bytes, std::size_t count) -> qint64 {
                                    return static_cast<qint64>(WriteToPort(bytes, count));
                                },
                                {}, m_sendFile->Gate()});
}

void CComDlg::OnSendAreaDoubleClick() {
    m_sendFile->LoadSendFile();
}

bool CComDlg::FileLoaded() const {
    return m_sendFile->IsLoaded();
}

void CComDlg::SendLoadedFile() {
    m_sendFile->SendLoadedFile({quillon::FileTarget::Serial,
                                [this](const std::uint8_t* bytes, std::size_t count) -> qint64 {
                                    return static_cast<qint64>(WriteToPort(bytes, count));
                                },
                                [this](qint64 count) { m_area->AddSent(count); }});
}

void CComDlg::SetPortIcon(int icon) {
    m_icon = icon;
    m_ui->id1044->setPixmap(StateIcon(icon));
}

void CComDlg::SetListsEnabled(bool enabled) {
    for (QComboBox* list : {m_ui->id1002, m_ui->id1003, m_ui->id1004, m_ui->id1005, m_ui->id1006})
        list->setEnabled(enabled);
}

QCheckBox* CComDlg::LineStateBox(int index) const {
    QCheckBox* const boxes[] = {m_ui->id1206, m_ui->id1207, m_ui->id1208, m_ui->id1209};
    return boxes[index];
}

bool CComDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_ui->id1002 && event->type() == QEvent::FocusIn) {
        // The list's own drop-down hands the focus back when it closes: that is no new focus.
        if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
            RebuildPortList();
    } else if (watched == m_ui->id1009->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            OnSendAreaDoubleClick();
            return true;
        }
    } else if (uikit::ShowWrappedTip(watched, event, kTipWidth)) {
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

