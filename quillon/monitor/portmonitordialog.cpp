#include "portmonitordialog.h"

#include "listctrlex.h"
#include "plaintext.h"
#include "recordfile.h"
#include "ui_portmonitordialog.h"
#include "window.h"

CPortMonitorDialog::CPortMonitorDialog(const QString& portName, const QString& title, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::CPortMonitorDialog>()), m_portName(portName.left(kMaxPortNameLength)),
      m_title(title) {
    m_ui->setupUi(this);
    uikit::ApplyAutomationIds(this);
    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint);
    // The port's name comes from outside (a device, a peer's address): shown as it stands.
    uikit::ShowPlainText(m_ui->id1087, QStringLiteral("正在被监视的端口：%1").arg(m_portName));
    setWindowTitle(m_title);
    m_ui->id1085->SetDataColumnWidth(CListCtrlEx::kPseudoMonitorDataWidth);
    m_ui->id1007->setEnabled(true);
    m_ui->id1012->setEnabled(false);

    connect(m_ui->id1007, &QPushButton::clicked, this, &CPortMonitorDialog::OnStartMonitor);
    connect(m_ui->id1012, &QPushButton::clicked, this, &CPortMonitorDialog::OnStopMonitor);
    connect(m_ui->id1013, &QPushButton::clicked, this, &CPortMonitorDialog::OnClear);
    connect(m_ui->id1014, &QPushButton::clicked, this, &CPortMonitorDialog::OnSaveRecord);
    connect(m_ui->id1010, &QCheckBox::toggled, this, &CPortMonitorDialog::OnHex);
}

CPortMonitorDialog::~CPortMonitorDialog() = default;

CListCtrlEx* CPortMonitorDialog::List() const {
    return m_ui->id1085;
}

void CPortMonitorDialog::MonitorState(bool opened) {
    if (m_showing)
        m_ui->id1085->AddStateRow(opened);
}

void CPortMonitorDialog::MonitorSent(const std::uint8_t* bytes, std::size_t count) {
    if (m_showing)
        m_ui->id1085->AddDataRow(monitor::kSentType, bytes, count);
}

void CPortMonitorDialog::MonitorReceived(const std::uint8_t* bytes, std::size_t count) {
    if (m_showing)
        m_ui->id1085->AddDataRow(monitor::kReceivedType, bytes, count);
}

void CPortMonitorDialog::OnStartMonitor() {
    m_showing = true;
    m_ui->id1007->setEnabled(false);
    m_ui->id1012->setEnabled(true);
}

void CPortMonitorDialog::OnStopMonitor() {
    m_showing = false;
    m_ui->id1007->setEnabled(true);
    m_ui->id1012->setEnabled(false);
}

void CPortMonitorDialog::OnClear() {
    m_ui->id1085->ClearRows();
}

void CPortMonitorDialog::OnSaveRecord() {
    m_ui->id1085->SaveRecordFile(m_title + QStringLiteral(".txt"), monitor::kPseudoMonitorAscBlanks,
                                 QStringLiteral("保存当前监视器数据记录成功,并保存在该软件的当前目录！"));
}

void CPortMonitorDialog::OnHex() {
    m_ui->id1085->SetHex(m_ui->id1010->isChecked());
}
