#include "moresenddialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "dataareaconvert.h"
#include "messagebox.h"
#include "monitorsink.h"
#include "numberedtimers.h"
#include "softsettings.h"
#include "ui_moresenddialog.h"
#include "window.h"

namespace {

quillon::SendPage StorePage(MoreSendKind kind) {
    switch (kind) {
    case MoreSendKind::Serial:
        return quillon::SendPage::Com;
    case MoreSendKind::UsbEndpoints:
    case MoreSendKind::UsbHid:
        return quillon::SendPage::Usb;
    case MoreSendKind::Network:
        return quillon::SendPage::Net;
    case MoreSendKind::Server:
        return quillon::SendPage::Server;
    }
    return quillon::SendPage::Com;
}

// The longest start of the text whose ANSI bytes fit in maxBytes, so no half character is sent.
QByteArray AnsiPrefix(const QString& text, platform::CodePage page, qsizetype maxBytes) {
    QByteArray bytes = quillon::TextToAnsiBytes(text, page);
    if (bytes.size() <= maxBytes)
        return bytes;
    bytes.clear();
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype length =
            text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 1;
        const QByteArray character = quillon::TextToAnsiBytes(text.mid(i, length), page);
        if (bytes.size() + character.size() > maxBytes)
            break;
        bytes += character;
        i += length;
    }
    return bytes;
}

}  // namespace

CMoreSendDialog::CMoreSendDialog(MoreSendSetup setup, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::CMoreSendDialog>()), m_setup(std::move(setup)),
      m_timers(new uikit::NumberedTimers([this](int id) { OnTimer(id); }, this)) {
    m_ui->setupUi(this);
    uikit::ApplyAutomationIds(this);
    if (!m_setup.send2)
        m_setup.send2 = m_setup.send1;

    m_edits = {m_ui->id1008, m_ui->id1009, m_ui->id1015, m_ui->id1016,
               m_ui->id1017, m_ui->id1019, m_ui->id1020, m_ui->id1050};
    m_hexBoxes = {m_ui->id1010, m_ui->id1011, m_ui->id1028, m_ui->id1029,
                  m_ui->id1030, m_ui->id1031, m_ui->id1032, m_ui->id1033};
    m_buttons = {m_ui->id1007, m_ui->id1012, m_ui->id1013, m_ui->id1014,
                 m_ui->id1021, m_ui->id1023, m_ui->id1034, m_ui->id1038};
    for (int row = 0; row < kRows; ++row)
        connect(m_buttons[static_cast<std::size_t>(row)], &QPushButton::clicked, this,
                [this, row] { ThroughGate(quillon::SendGate::WhenHeld::Wait, [this, row] { SendRow(row); }); });

    setWindowTitle(m_setup.title);
    m_ui->id1058->setChecked(true);
    switch (m_setup.kind) {
    case MoreSendKind::UsbEndpoints:
        m_ui->id1058->setText(QStringLiteral("端点1"));
        m_ui->id1059->setText(QStringLiteral("端点2"));
        break;
    case MoreSendKind::Network:
        m_ui->id1058->setText(QStringLiteral("TCP"));
        m_ui->id1059->setText(QStringLiteral("UDP"));
        break;
    case MoreSendKind::Serial:
    case MoreSendKind::UsbHid:
    case MoreSendKind::Server:
        // One target only.
        m_ui->id1058->setText({});
        m_ui->id1059->setText({});
        m_ui->id1058->setEnabled(false);
        m_ui->id1059->setEnabled(false);
        break;
    }
    m_ui->id1055->setMaxLength(5);
    m_ui->id1055->setText(QString::number(kStartIntervalMs));

    connect(m_ui->id1058, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            OnTarget1();
    });
    connect(m_ui->id1059, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            OnTarget2();
    });
    connect(m_ui->id1049, &QPushButton::clicked, this, &CMoreSendDialog::OnCyclic);
    connect(m_ui->id1051, &QPushButton::clicked, this, &CMoreSendDialog::OnSaveRows);
    connect(m_ui->id1052, &QPushButton::clicked, this, &CMoreSendDialog::OnLoadRows);
}

CMoreSendDialog::~CMoreSendDialog() = default;

QLineEdit* CMoreSendDialog::RowEdit(int row) const {
    return m_edits.at(static_cast<std::size_t>(row));
}

QCheckBox* CMoreSendDialog::RowHexBox(int row) const {
    return m_hexBoxes.at(static_cast<std::size_t>(row));
}

QPushButton* CMoreSendDialog::RowButton(int row) const {
    return m_buttons.at(static_cast<std::size_t>(row));
}

int CMoreSendDialog::CyclicInterval() const {
    return m_timers->Period(kCyclicTimer);
}

QByteArray CMoreSendDialog::RowBytes(int row) const {
    const QString text = RowEdit(row)->text();
    if (RowHexBox(row)->isChecked())
        return quillon::HexTextToBytes(text, kRowBytes);
    return AnsiPrefix(text, m_codePage, kRowBytes);
}

QString CMoreSendDialog::MonitorTitle(MoreSendKind kind, int target) {
    switch (kind) {
    case MoreSendKind::Serial:
        return QStringLiteral("伪串口监视器");
    case MoreSendKind::UsbEndpoints:
        return target == 2 ? QStringLiteral("CH37x_USB_EP2监视器") : QStringLiteral("CH37x_USB_EP1监视器");
    case MoreSendKind::UsbHid:
        return QStringLiteral("HID_USB_EP2监视器");
    case MoreSendKind::Network:
        return target == 2 ? QStringLiteral("UDP监视器") : QStringLiteral("TCP监视器");
    case MoreSendKind::Server:
        break;
    }
    return {};
}

void CMoreSendDialog::SendRow(int row) {
    if (row < 0 || row >= kRows || RowEdit(row)->text().isEmpty())
        return;
    const QByteArray bytes = RowBytes(row);

    // The server window never looks one up and keeps its remembered one (none).
    if (m_setup.kind != MoreSendKind::Server) {
        QWidget* window = nullptr;
        m_monitor = FindMonitorWindow(MonitorTitle(m_setup.kind, m_target), &window);
        m_monitorWindow = window;
    }
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    const auto count = static_cast<std::size_t>(bytes.size());
    if (m_monitorWindow && m_monitor)
        m_monitor->MonitorSent(data, count);

    const MoreSendOperation& send = m_target == 2 ? m_setup.send2 : m_setup.send1;
    if (send)
        send(data, count);
}

void CMoreSendDialog::OnTarget1() {
    m_target = 1;
}

void CMoreSendDialog::OnTarget2() {
    m_target = 2;
}

void CMoreSendDialog::OnCyclic() {
    if (m_cyclic) {
        StopCyclic();
        return;
    }
    bool ok = false;
    int interval = m_ui->id1055->text().toInt(&ok);
    if (!ok || interval <= 0) {
        interval = kStartIntervalMs;
        m_ui->id1055->setText(QString::number(kStartIntervalMs));
    }
    m_cyclicRow = 0;
    m_cyclic = true;
    m_timers->Set(kCyclicTimer, interval);
    m_ui->id1055->setEnabled(false);
    m_ui->id1049->setText(QStringLiteral("停止"));
}

void CMoreSendDialog::StopCyclic() {
    m_timers->Kill(kCyclicTimer);
    m_cyclic = false;
    m_ui->id1049->setText(QStringLiteral("循环发送"));
    m_ui->id1055->setEnabled(true);
    SetRowEditsEnabled(-1);
}

void CMoreSendDialog::OnTimer(int id) {
    if (id != kCyclicTimer || !m_cyclic)
        return;
    // A tick during the page's file send is dropped whole: the next one sends this row.
    ThroughGate(quillon::SendGate::WhenHeld::Drop, [this] {
        // The disabled row is the one going out now.
        const int row = m_cyclicRow;
        SetRowEditsEnabled(row);
        m_cyclicRow = (row + 1) % kRows;
        SendRow(row);
    });
}

void CMoreSendDialog::ThroughGate(quillon::SendGate::WhenHeld whenHeld, std::function<void()> send) {
    if (!m_setup.gate) {
        send();
        return;
    }
    m_setup.gate->Run(whenHeld, [window = QPointer<CMoreSendDialog>(this), send = std::move(send)] {
        if (window)
            send();
    });
}

void CMoreSendDialog::SetRowEditsEnabled(int disabledRow) {
    for (int row = 0; row < kRows; ++row)
        RowEdit(row)->setEnabled(row != disabledRow);
}

void CMoreSendDialog::OnSaveRows() {
    quillon::MoreSendSettings values;
    values.page = StorePage(m_setup.kind);
    for (int row = 0; row < kRows; ++row)
        values.rows[static_cast<std::size_t>(row)] = RowEdit(row)->text().left(kSavedRowChars);
    if (quillon::StoreSettings(values) == quillon::SettingsStatus::Ok)
        uikit::ShowMessage(this, QStringLiteral("保存数据成功！"));
    else
        uikit::ShowMessage(this, QStringLiteral("保存数据失败！"), uikit::MessageKind::Warning);
}

void CMoreSendDialog::OnLoadRows() {
    quillon::MoreSendSettings values;
    values.page = StorePage(m_setup.kind);
    if (quillon::LoadSettings(values) != quillon::SettingsStatus::Ok)
        uikit::ShowMessage(this, QStringLiteral("载入数据失败！"), uikit::MessageKind::Warning);
    // Rows that were not read become empty; the Hex boxes stay.
    for (int row = 0; row < kRows; ++row)
        RowEdit(row)->setText(values.rows[static_cast<std::size_t>(row)]);
}

MonitorSink* FindMonitorWindow(const QString& title, QWidget** window) {
    if (!title.isEmpty()) {
        for (QWidget* candidate : QApplication::topLevelWidgets()) {
            if (candidate->windowTitle() != title)
                continue;
            if (auto* sink = dynamic_cast<MonitorSink*>(candidate)) {
                if (window)
                    *window = candidate;
                return sink;
            }
        }
    }
    if (window)
        *window = nullptr;
    return nullptr;
}

CMoreSendDialog* OpenMultiSend(QPointer<CMoreSendDialog>& window, QWidget* page, const MoreSendSetup& setup) {
    if (!window)
        window = new CMoreSendDialog(setup, page);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}
