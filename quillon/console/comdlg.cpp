/*
 * Runs the serial port page: it fills the lists, opens and closes the chosen port, and mirrors the
 * control and status lines in check boxes. Choices travel from the lists through OnOpenClose into
 * CSerial, which hands received bytes and line changes back through callbacks, while Send queues
 * outgoing bytes. m_open decides whether line changes and sends are accepted, and it has to agree
 * with the button, the icon, the lists and the console. Settings are read once at start and
 * written back on destruction.
 */
#include "comdlg.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include <QCollator>
#include <QFocusEvent>
#include <QLoggingCategory>
#include <QSignalBlocker>

#include "dataarea.h"
#include "handover.h"
#include "portlist.h"
#include "portreturn.h"
#include "serial.h"
#include "serialdevice.h"
#include "sendfile.h"
#include "serialports.h"
#include "softsettings.h"
#include "ui_comdlg.h"
#include "window.h"

// Warnings only unless enabled, e.g. QT_LOGGING_RULES="quillon.serial.debug=true".
Q_LOGGING_CATEGORY(lcComDlg, "quillon.serial", QtWarningMsg)

namespace {

const char* const kBaudRates[] = {"1200",  "2400",  "4800",  "9600",   "14400", "19200",
                                  "38400", "56000", "57600", "115200", "194000"};
// OnOpenClose computes the data bits from the position in this list, not from the text, so the
// entries must stay consecutive and start at 5.
const char* const kDataBits[] = {"5", "6", "7", "8"};
const char* const kStopBits[] = {"1", "2"};
// The position is passed to OpenPort as the parity code: NONE 0, ODD 1, EVEN 2. Reordering the
// entries would change what is opened.
const char* const kParities[] = {"NONE", "ODD", "EVEN"};

const char* const kNotice =
    "\r\n\r\nPlenmoor注意事项：\r\n\r\n"
    "1：请不要让防火墙拦截该软件，否则其不能正常检测更新或进行网络调试\r\n\r\n"
    "2：该软件具备很多人性化功能，如自动保存当前配置、多项发送、双击保存数据记录、端口监视等\r\n\r\n"
    "3：由于很多信息会记录在注册表，因此，容易产生杀毒软件的误报，请允许该软件\r\n\r\n"
    "4：Win7以上的系统，请【使用管理员权限】运行该软件，否则有可能导致强退或保存不了信息\r\n\r\n"
    "5：谢谢大家使用本软件，你们的支持就是我的动力\r\n\r\n\r\n";

// Same order as the boxes in LineStateBox and the slots of m_lineStates; one index serves all
// three.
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

}  // namespace

CComDlg::CComDlg(QWidget* parent) : CComDlg(parent, platform::LineControl::Kernel()) {}

CComDlg::CComDlg(QWidget* parent, platform::LineControl& lines)
    : QWidget(parent), m_ui(std::make_unique<Ui::CComDlg>()), m_serial(std::make_unique<CSerial>(lines)),
      m_handOver(new uikit::HandOver(this)) {
    m_ui->setupUi(this);
    uikit::ApplyAutomationIds(this);
    m_console.reset(new quillon::Console(this, quillon::ConsolePage::Serial, this));
    // Received chunks wait at the port until the status tick (or any change of the area) takes them;
    // while the area shows no chunk ends or times, a steady stream is read at the tick itself.
    Area()->SetWaitingChunks([this] { m_serial->TakeReceived(); },
                             [this](bool needed) { m_serial->SetChunkTimesNeeded(needed); });

    connect(m_ui->id1007, &QPushButton::clicked, this, &CComDlg::OnOpenClose);
    for (QCheckBox* box : {m_ui->id1030, m_ui->id1031, m_ui->id1032}) {
        // The object name carries the number: "id1030" without its first two characters gives
        // 1030, by which OnLineControl finds the box again.
        const int id = box->objectName().mid(2).toInt();
        connect(box, &QCheckBox::toggled, this, [this, id] { OnLineControl(id); });
    }
    for (int id : kLineStateIds) {
        QCheckBox* box = findChild<QCheckBox*>(QStringLiteral("id%1").arg(id));
        QPalette palette = box->palette();
        palette.setColor(QPalette::WindowText, QColor(255, 0, 0));
        box->setPalette(palette);
        // These boxes only display, so a click is caught here and undone by OnLineStateToggled.
        connect(box, &QCheckBox::toggled, this, [this, id] { OnLineStateToggled(id); });
    }
    m_ui->id1002->installEventFilter(this);
    KeepPortThroughUnplug();
    StartUp();
}

// The sources are stored first because both calls below read m_sources: one renews the unplug
// handling with them, the other lists their ports.
void CComDlg::SetPortSources(const platform::SerialPortSources& sources) {
    m_sources = sources;
    KeepPortThroughUnplug();
    RebuildPortList();
}

void CComDlg::KeepPortThroughUnplug() {
    // A port whose device is pulled and plugged back stays open; the receive area says so.
    m_serial->KeepThroughUnplug(
        [this](CSerial::LinkChange change, const std::string& name) {
            Area()->AppendText(QStringLiteral("\r\n") +
                               QString::fromStdString(change == CSerial::LinkChange::Lost ? platform::PortLostText(name)
                                                                                          : platform::PortBackText(name)) +
                               QStringLiteral("\r\n"));
        },
        m_sources);
}

// Closes the port before reading the lists. The choices are not stored once the defaults have been
// restored, as that would overwrite them with the old values.
CComDlg::~CComDlg() {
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
}

// The lists must be filled before ApplySettings, which can only select entries that are present.
// The selections in between are what remains when no settings can be loaded.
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

    m_icon = quillon::ShowStateIcon(m_ui->id1044, false);
    m_open = false;
    Area()->SetText(Utf8(kNotice));
}

void CComDlg::ApplySettings() {
    quillon::SerialSettings settings;
    if (quillon::LoadSettings(settings) != quillon::SettingsStatus::Ok)
        return;
    // A stored port that is no longer listed falls back to the first entry.
    SelectText(m_ui->id1002, settings.port, 0);
    SelectText(m_ui->id1006, settings.parity, 0);
    // Rates are compared as numbers rather than as text; one that is not in the list selects index
    // 0, which is 1200.
    int baudIndex = 0;
    for (int i = 0; i < m_ui->id1003->count(); ++i) {
        if (quillon::NumberOfText(m_ui->id1003->itemText(i)) == settings.baud) {
            baudIndex = i;
            break;
        }
    }
    m_ui->id1003->setCurrentIndex(baudIndex);
    // An unknown data bits value falls back to the position of "8", which is 3, not to the first
    // entry "5".
    SelectText(m_ui->id1004, QString::number(settings.dataBits), m_ui->id1004->findText(QStringLiteral("8")));
    SelectText(m_ui->id1005, QString::number(settings.stopBits), 0);
}

// Clearing the list drops the selection, and the first entry is selected afterwards. StartUp
// therefore calls this before the stored port is applied.
void CComDlg::RebuildPortList() {
    std::vector<platform::SerialPortEntry> ports = platform::ListSerialPorts(m_sources);
    // The list is sorted, with numbers in names in their numeric order (ttyUSB2 before ttyUSB10).
    QCollator collator;
    collator.setNumericMode(true);
    std::stable_sort(ports.begin(), ports.end(), [&](const auto& a, const auto& b) {
        return collator.compare(QString::fromStdString(a.name), QString::fromStdString(b.name)) < 0;
    });
    QComboBox* list = m_ui->id1002;
    list->clear();
    for (const auto& port : ports)
        uikit::AddPortItem(list, port, m_sources);
    // An empty list gets index -1, on which OnOpenClose returns without trying to open anything.
    list->setCurrentIndex(list->count() > 0 ? 0 : -1);
}

// The one button does both jobs, with m_open choosing between them. The page changes only after
// OpenPort has succeeded, so a failed attempt leaves the lists enabled for another try.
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
    // Index 2, shown as "7", gives 5 + 2 = 7; no selection gives 8.
    const int dataBits = dataBitsIndex >= 0 && dataBitsIndex <= 3 ? 5 + dataBitsIndex : 8;
    // The code is not the number of bits shown: "1" is passed as 0 and "2" as 2.
    const int stopCode = m_ui->id1005->currentIndex() == 1 ? 2 : 0;
    // No selection is index -1, which is raised to 0, NONE.
    const int parity = std::max(0, m_ui->id1006->currentIndex());
    const bool opened = m_serial->OpenPort(
        m_handOver,
        [this](const std::uint8_t* bytes, std::size_t count, std::int64_t ageMs) {
            Area()->Receive(bytes, count, ageMs);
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
    m_icon = quillon::ShowStateIcon(m_ui->id1044, true);
    m_console->SetOpen(0, true);
}

// Undoes what a successful OnOpenClose set up. The recorded line states are cleared along with
// their boxes, so nothing from this port shows at the next opening.
void CComDlg::ClosePort() {
    m_console->File()->Cancel();  // a file send in progress stops with its port
    m_serial->ClosePort();
    m_open = false;
    m_ui->id1007->setText(QStringLiteral("打开串口"));
    SetListsEnabled(true);
    m_icon = quillon::ShowStateIcon(m_ui->id1044, false);
    m_console->SetOpen(0, false);
    // The page's own unticking: nothing to apply to a closed port.
    for (QCheckBox* box : {m_ui->id1030, m_ui->id1031, m_ui->id1032, m_ui->id1206, m_ui->id1207, m_ui->id1208,
                           m_ui->id1209})
        SetBoxQuietly(box, false);
    m_lineStates = {};
}

// Returns whether the bytes were accepted, not whether they were written. With the port closed,
// the test of m_open ends the expression early, so written is not passed on and no report follows.
bool CComDlg::Send(const std::uint8_t* bytes, std::size_t count, Written written) {
    // The port's queue takes the bytes (or refuses them when full); the line's progress is told
    // later on this thread, a failed write as nothing written.
    return m_open && m_serial->WriteBytes(count, bytes, quillon::WrittenReport(std::move(written))) != 0;
}

QString CComDlg::MonitorPort() const {
    return m_ui->id1002->currentText();
}

void CComDlg::OnTimer(int id) {
    m_console->OnTimer(id);
}

// The box has already changed when this runs. With no open port it is unticked again, so a tick is
// never kept for later.
void CComDlg::OnLineControl(int id) {
    auto* box = findChild<QCheckBox*>(QStringLiteral("id%1").arg(id));
    if (!box)
        return;
    if (!m_open) {
        SetBoxQuietly(box, false);
        return;
    }
    // 1030 is Dtr, 1031 is Rts, and the remaining connected box, 1032, is Break.
    const CSerial::Line line = id == 1030 ? CSerial::Line::Dtr : id == 1031 ? CSerial::Line::Rts : CSerial::Line::Break;
    const bool on = box->isChecked();
    // A port without the line refuses it: the box keeps showing the line as it is.
    if (!m_serial->SetLine(line, on))
        SetBoxQuietly(box, !on);
}

// The four messages are numbered consecutively from kCtsMessage, so the difference is the index:
// kCtsMessage + 2 updates slot 2 and box 1208. Reports that come while m_open is false are
// dropped, so a late one can't tick a box that ClosePort has cleared.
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
    // Puts the box back to the last reported state, or to unticked when the port is closed.
    SetBoxQuietly(LineStateBox(index), m_open && m_lineStates[static_cast<std::size_t>(index)]);
}

// Without the blocker, setChecked would emit toggled and run OnLineControl or OnLineStateToggled
// as if the user had clicked.
void CComDlg::SetBoxQuietly(QCheckBox* box, bool checked) {
    const QSignalBlocker quiet(box);
    box->setChecked(checked);
}

// The settings can't be changed while a port is open. A disabled list also takes no focus, so
// eventFilter doesn't rebuild the port list during that time.
void CComDlg::SetListsEnabled(bool enabled) {
    for (QComboBox* list : {m_ui->id1002, m_ui->id1003, m_ui->id1004, m_ui->id1005, m_ui->id1006})
        list->setEnabled(enabled);
}

// The index is not checked here; callers must pass 0 to 3.
QCheckBox* CComDlg::LineStateBox(int index) const {
    QCheckBox* const boxes[] = {m_ui->id1206, m_ui->id1207, m_ui->id1208, m_ui->id1209};
    return boxes[index];
}

// Refreshes the ports when their list gains focus, so a device plugged in since then can be
// chosen. The event itself still goes on to the list.
bool CComDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_ui->id1002 && event->type() == QEvent::FocusIn) {
        // The list's own drop-down hands the focus back when it closes: that is no new focus.
        if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
            RebuildPortList();
    }
    return QWidget::eventFilter(watched, event);
}

