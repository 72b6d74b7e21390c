#include "comadvancemonitordlg.h"

#include <QItemSelectionModel>
#include <QKeyEvent>

#include "handover.h"
#include "listctrlex.h"
#include "messagebox.h"
#include "monitortasks.h"
#include "portlist.h"
#include "recordfile.h"
#include "sermondriver.h"
#include "tooltip.h"
#include "ui_comadvancemonitordlg.h"
#include "vieweditdlg.h"
#include "window.h"

namespace {

struct Tip {
    const char* control;
    const char* text;
};

const Tip kTips[] = {
    {"id1002", "注意：这里显示的是没有被占用的串口"},
    {"id1007", "注意：第一次启动监视，要首先点击[安装驱动]按钮"},
    {"id1012", "注意：停止监视前必须首先关闭被监视的串口"},
    {"id1013", "清空串口监视所有的数据"},
    {"id1014", "输出所有数据记录到本地文件"},
    {"id1021", "第一运行或驱动被卸载，必须安装驱动"},
    {"id1023", "卸载驱动"},
    {"id1010", "监视到的数据以16进制数形式显示"},
};

QString Utf8(const char* text) {
    return QString::fromUtf8(text);
}

}  // namespace

CComAdvanceMonitorDlg::CComAdvanceMonitorDlg(QWidget* parent, std::unique_ptr<monitor::SerMonDriver> driver,
                                             platform::SerialPortSources ports)
    : QWidget(parent), m_ui(std::make_unique<Ui::CComAdvanceMonitorDlg>()),
      m_driver(driver ? std::move(driver) : monitor::MakeSermonDriver()) {
    m_ui->setupUi(this);
    uikit::ApplyAutomationIds(this);

    // The ports free at start, sorted; the list is not refreshed later. Listing opens no port.
    for (const platform::SerialPortEntry& port : platform::ListSerialPorts(ports)) {
        if (!port.name.empty())
            uikit::AddPortItem(m_ui->id1002, port, ports);
    }
    m_ui->id1002->model()->sort(0);
    m_ui->id1002->setCurrentIndex(m_ui->id1002->count() > 0 ? 0 : -1);

    m_ui->id1085->SetDataColumnWidth(CListCtrlEx::kSerialMonitorDataWidth);
    m_ui->id1007->setEnabled(true);
    m_ui->id1012->setEnabled(false);
    for (const Tip& tip : kTips) {
        if (auto* control = findChild<QWidget*>(QString::fromLatin1(tip.control))) {
            control->setToolTip(Utf8(tip.text));
            control->installEventFilter(this);
        }
    }

    connect(m_ui->id1007, &QPushButton::clicked, this, &CComAdvanceMonitorDlg::OnStartMonitor);
    connect(m_ui->id1012, &QPushButton::clicked, this, &CComAdvanceMonitorDlg::OnStopMonitor);
    connect(m_ui->id1013, &QPushButton::clicked, this, &CComAdvanceMonitorDlg::OnClear);
    connect(m_ui->id1014, &QPushButton::clicked, this, &CComAdvanceMonitorDlg::OnSaveRecord);
    connect(m_ui->id1021, &QPushButton::clicked, this, &CComAdvanceMonitorDlg::OnInstallDriver);
    connect(m_ui->id1023, &QPushButton::clicked, this, &CComAdvanceMonitorDlg::OnRemoveDriver);
    connect(m_ui->id1010, &QCheckBox::toggled, m_ui->id1085, &CListCtrlEx::SetHex);
    connect(m_ui->id1085, &CListCtrlEx::RowClicked, this, &CComAdvanceMonitorDlg::OnRowClicked);
    // A row chosen with the keys or through the accessibility bus is previewed as a clicked one.
    connect(m_ui->id1085->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { OnRowClicked(current.row()); });
}

CComAdvanceMonitorDlg::~CComAdvanceMonitorDlg() {
    if (m_portOpen)
        uikit::ShowMessage(this, QStringLiteral("请关闭被监视的串口，然后点击确定退出！"));
    if (m_tasks && !m_tasks->MonitorEnded() && m_watching)
        m_driver->StopMonitor(m_context);
    EndTasks();
}

CListCtrlEx* CComAdvanceMonitorDlg::List() const {
    return m_ui->id1085;
}

void CComAdvanceMonitorDlg::OnInstallDriver() {
    // The service's program is installed beside this one: there is no driver file to write out.
    if (m_driver->DeviceOpen())
        return;
    switch (m_driver->StartService()) {
    case platform::SermonInstallStep::NoPrivilege:
        uikit::ShowMessage(this, QStringLiteral("驱动缺失，请点击[安装驱动]按钮！"));
        return;
    case platform::SermonInstallStep::NoProgram:
        uikit::ShowMessage(this, QStringLiteral("创建服务失败！"));
        return;
    case platform::SermonInstallStep::StartFailed:
        uikit::ShowMessage(this, QStringLiteral("启动服务失败，可能找不到正确的驱动文件[A]！"));
        return;
    case platform::SermonInstallStep::NotReachable:
        break;
    case platform::SermonInstallStep::Done:
        if (m_driver->OpenDevice()) {
            uikit::ShowMessage(this, QStringLiteral("安装驱动成功！"));
            return;
        }
        break;
    }
    // Started, yet nothing answers: a service left running unreachable would only be in the way.
    m_driver->StopService();
    uikit::ShowMessage(this, QStringLiteral("启动服务失败，可能找不到正确的驱动文件[B]！"));
}

void CComAdvanceMonitorDlg::OnRemoveDriver() {
    if (!m_driver->DeviceOpen())
        return;
    m_driver->CloseDevice();
    switch (m_driver->StopService()) {
    case platform::SermonRemoveStep::NoPrivilege:
        return;
    case platform::SermonRemoveStep::NotRunning:
    case platform::SermonRemoveStep::StopFailed:
        uikit::ShowMessage(this, QStringLiteral("错误：卸载驱动失败！"));
        return;
    case platform::SermonRemoveStep::Done:
        uikit::ShowMessage(this, QStringLiteral("卸载驱动成功！"));
        return;
    }
}

void CComAdvanceMonitorDlg::OnStartMonitor() {
    if (!m_driver->OpenDevice()) {
        // Not reachable: start the service that is there, as a start after a reboot needs.
        const char* failure = nullptr;
        switch (m_driver->StartService()) {
        case platform::SermonInstallStep::NoPrivilege:
            failure = "串口高级监视器安装驱动失败，可能当前系统不是管理员权限或者之前驱动卸载失败！";
            break;
        case platform::SermonInstallStep::NoProgram:
            failure = "检测到当前系统没有安装驱动，请点击[安装驱动]按钮！";
            break;
        case platform::SermonInstallStep::StartFailed:
            failure = "发生未知错误，驱动程序异常，尝试重启系统！";
            break;
        case platform::SermonInstallStep::NotReachable:
            failure = "发生未知错误，访问驱动程序失败！";
            break;
        case platform::SermonInstallStep::Done:
            if (!m_driver->OpenDevice())
                failure = "发生未知错误，访问驱动程序失败！";
            break;
        }
        if (failure) {
            uikit::ShowMessage(this, Utf8(failure));
            return;
        }
    }
    std::uint32_t context = 0;
    if (m_driver->StartMonitor(m_ui->id1002->currentText().toStdString(), context) != platform::SermonStatus::Ok) {
        uikit::ShowMessage(this, QStringLiteral("启动监视失败，当前串口可能被占用！"));
        return;
    }
    m_context = context;
    m_watching = true;
    m_ui->id1007->setEnabled(false);
    m_ui->id1002->setEnabled(false);
    m_ui->id1012->setEnabled(true);
    StartTasks();

    if (!m_preview) {
        m_preview = new CViewEditDlg(Utf8(kPreviewCaption), this);
        DockPreview();
    }
    m_preview->show();
}

void CComAdvanceMonitorDlg::OnStopMonitor() {
    if (m_portOpen) {
        uikit::ShowMessage(this, QStringLiteral("检测到被监视的串口没有关闭！"));
        return;
    }
    const platform::SermonStatus status = m_driver->StopMonitor(m_context);
    m_watching = false;
    if (status != platform::SermonStatus::Ok) {
        uikit::ShowMessage(this, QStringLiteral("发生未知错误！"));
        return;
    }
    m_ui->id1007->setEnabled(true);
    m_ui->id1002->setEnabled(true);
    m_ui->id1012->setEnabled(false);
    // The tasks end on their own once the window has taken their last rows.
    m_tasks->StopMonitor();
    m_tasks->EndDelivery();
}

void CComAdvanceMonitorDlg::OnClear() {
    m_ui->id1085->ClearRows();
}

void CComAdvanceMonitorDlg::OnSaveRecord() {
    m_ui->id1085->SaveRecordFile(Utf8(kRecordFileName), monitor::kSerialMonitorAscBlanks,
                                 QStringLiteral("保存串口高级监视器数据记录成功,并保存在该软件的当前目录！"));
}

void CComAdvanceMonitorDlg::OnRowClicked(int row) {
    if (m_preview && row >= 0 && row < m_ui->id1085->RowCount())
        m_preview->SetPreviewText(m_ui->id1085->Text(row, 3).left(kPreviewLimit));
}

void CComAdvanceMonitorDlg::MonitorState(bool opened) {
    m_ui->id1085->AddStateRow(opened);
    m_portOpen = opened;
}

void CComAdvanceMonitorDlg::MonitorSent(const std::uint8_t* bytes, std::size_t count) {
    m_ui->id1085->AddDataRow(monitor::kSentType, bytes, count);
}

void CComAdvanceMonitorDlg::MonitorReceived(const std::uint8_t* bytes, std::size_t count) {
    m_ui->id1085->AddDataRow(monitor::kReceivedType, bytes, count);
}

void CComAdvanceMonitorDlg::DockPreview() {
    if (!m_preview)
        return;
    const QRect shell = window()->frameGeometry();
    m_preview->move(shell.x() + shell.width(), shell.y());
}

void CComAdvanceMonitorDlg::StartTasks() {
    EndTasks();  // the previous run's tasks, ended at its stop
    m_handOver = std::make_unique<uikit::HandOver>();
    m_tasks = std::make_unique<monitor::MonitorTasks>(m_driver->Records(m_context), *m_handOver, *this,
                                                      [this] { OnMonitorError(); });
    m_tasks->Start();
}

void CComAdvanceMonitorDlg::EndTasks() {
    if (!m_tasks)
        return;
    m_tasks->StopMonitor();
    m_tasks->EndDelivery();
    // A task waiting for the window to take a row is released, so waiting for it cannot hang.
    m_handOver->Close();
    m_tasks.reset();
    m_handOver.reset();
}

void CComAdvanceMonitorDlg::OnMonitorError() {
    uikit::ShowMessage(this, QStringLiteral("串口监视线程出现错误！"));
    if (!m_watching || m_driver->ServiceAnswers())
        return;
    // The service has gone (killed, or removed from elsewhere): nothing is watched any more and
    // no close of the port will ever be reported, so the page is idle again and a new install or
    // start can follow.
    m_portOpen = false;
    m_watching = false;
    m_driver->CloseDevice();
    m_ui->id1007->setEnabled(true);
    m_ui->id1002->setEnabled(true);
    m_ui->id1012->setEnabled(false);
    m_tasks->StopMonitor();
    m_tasks->EndDelivery();
}

bool CComAdvanceMonitorDlg::eventFilter(QObject* watched, QEvent* event) {
    if (uikit::ShowWrappedTip(watched, event, kTipWidth))
        return true;
    return QWidget::eventFilter(watched, event);
}

void CComAdvanceMonitorDlg::keyPressEvent(QKeyEvent* event) {
    // Enter would reach the main window and press whatever button it takes for its default.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
