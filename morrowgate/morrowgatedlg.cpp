#include "morrowgatedlg.h"

#include <QScrollBar>

#include "filedialog.h"
#include "messagebox.h"
#include "stabilitytest.h"
#include "ui_morrowgatedlg.h"
#include "window.h"

CMorrowgateDlg::CMorrowgateDlg(QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::CMorrowgateDlg>()), m_test(new StabilityTest(this)) {
    m_ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    uikit::ApplyAutomationIds(this);
    uikit::SetProgramIcon(this, uikit::ToolkitProgramIcon(QStringLiteral("morrowgate")));
    uikit::AddAboutEntry(this, QStringLiteral("关于 Morrowgate(&A)..."), [this] {
        uikit::ShowAbout(this, QStringLiteral("关于 Morrowgate"),
                         QStringLiteral("Morrowgate V1.0\n锁板稳定性测试服务器\n\n帧头: LOCK"));
    });

    m_test->SetValueSource([this](TestValues& v) {
        v.servicePort = m_ui->id1001->value();
        v.boardAddress = m_ui->id1002->value();
        v.channel = m_ui->id1003->value();
        v.interval = m_ui->id1004->value();
        v.timeout = m_ui->id1008->value();
    });
    connect(m_test, &StabilityTest::LogAppended, this, &CMorrowgateDlg::AppendLogLine);
    connect(m_test, &StabilityTest::LogCleared, m_ui->id1009, &QPlainTextEdit::clear);
    connect(m_test, &StabilityTest::CountersChanged, this, &CMorrowgateDlg::ShowCounters);
    connect(m_test, &StabilityTest::RunningChanged, this, [this](bool running) {
        m_ui->id1012->setText(running ? QStringLiteral("停止测试") : QStringLiteral("启动测试"));
    });

    connect(m_ui->id1000, &QPushButton::clicked, this, &CMorrowgateDlg::OnCreatePort);
    connect(m_ui->id1012, &QPushButton::clicked, this, &CMorrowgateDlg::OnStartStop);
    connect(m_ui->id1011, &QPushButton::clicked, this, &CMorrowgateDlg::OnSave);
    connect(m_ui->id1010, &QPushButton::clicked, this, &CMorrowgateDlg::OnClear);

    m_ui->id1013->setCurrentIndex(0);
    ShowCounters();
}

CMorrowgateDlg::~CMorrowgateDlg() = default;

void CMorrowgateDlg::OnCreatePort() {
    if (m_test->IsPortCreated())
        return;
    const bool rs485 = m_ui->id1013->currentIndex() == 1;
    switch (m_test->CreatePort(rs485 ? StabilityTest::BoardType::Rs485 : StabilityTest::BoardType::FourG)) {
    case StabilityTest::CreateResult::Created:
        m_ui->id1000->setText(rs485 ? QStringLiteral("关闭串口") : QStringLiteral("关闭端口"));
        break;
    case StabilityTest::CreateResult::ListenFailed:
        uikit::ShowMessage(this, QStringLiteral("创建服务器出错!"), uikit::MessageKind::Error);
        break;
    case StabilityTest::CreateResult::StartFailed:
        uikit::ShowMessage(this, QStringLiteral("启动服务出错!"), uikit::MessageKind::Error);
        break;
    case StabilityTest::CreateResult::AlreadyCreated:
        break;
    }
}

void CMorrowgateDlg::OnStartStop() {
    m_test->StartStop();
}

void CMorrowgateDlg::OnSave() {
    const QString path =
        uikit::AskSaveFileName(this, QStringLiteral("*.txt"), QStringLiteral("*.txt|*.txt|*.*|*.*||"));
    if (!path.isEmpty())
        m_test->SaveLog(path);  // a file that cannot be written is skipped silently
}

void CMorrowgateDlg::OnClear() {
    m_test->ClearLog();
}

void CMorrowgateDlg::ShowCounters() {
    m_ui->id1005->setText(QString::number(m_test->Opens()));
    m_ui->id1006->setText(QString::number(m_test->Errors()));
    m_ui->id1007->setText(QString::number(m_test->Heartbeats()));
}

void CMorrowgateDlg::AppendLogLine(const QString& line) {
    // The widget keeps lines apart by itself; the log text keeps its "\r\n".
    QString shown = line;
    shown.chop(2);
    m_ui->id1009->appendPlainText(shown);
    m_ui->id1009->verticalScrollBar()->setValue(m_ui->id1009->verticalScrollBar()->maximum());
}
