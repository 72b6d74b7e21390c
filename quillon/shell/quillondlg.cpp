#include "quillondlg.h"

#include <algorithm>

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "bmp2hexdlg.h"
#include "check.h"
#include "comadvancemonitordlg.h"
#include "comdlg.h"
#include "mcu51guidedlg.h"
#include "mcuavrdlg.h"
#include "messagebox.h"
#include "netdlg.h"
#include "numberedtimers.h"
#include "readme.h"
#include "serverdlg.h"
#include "shelltasks.h"
#include "softsettings.h"
#include "toolsdlg.h"
#include "usbdlg.h"
#include "unicodedlg.h"
#include "updatecheck.h"
#include "window.h"

namespace {

struct PageEntry {
    const char* caption;
    int dialogId;
};

// Tab order and captions.
const PageEntry kPages[CQuillonDlg::kPageCount] = {
    {"串口调试", 129}, {"串口监视器", 193}, {"USB调试", 130},    {"网络调试", 131},
    {"网络服务器", 179}, {"蓝牙调试", 159},  {"小工具", 133},     {"C51代码向导", 191},
    {"数据校验", 167},   {"编码转换", 176},  {"位图转16进制", 177}, {"升级与配置", 132},
};

const char* const kIconResource = ":/res/ICON/128";

// Icon 128 of the resources; a drawn one while the program carries none.
QIcon ProgramIcon() {
    const QString resource = QString::fromLatin1(kIconResource);
    if (QFile::exists(resource))
        return QIcon(resource);
    return uikit::ToolkitProgramIcon(QStringLiteral("quillon"));
}

const char* kTitleUpdatesOn = "Plenmoor [自动更新：已开启]";
const char* kTitleUpdatesOff = "Plenmoor [自动更新：已关闭，可在|升级与配置|选项卡开启]";

}  // namespace

CQuillonDlg::CQuillonDlg(QWidget* parent)
    : QDialog(parent),
      m_tabs(new QTabWidget(this)),
      m_timers(new uikit::NumberedTimers([this](int id) { OnTimer(id); }, this)) {
    setObjectName(QStringLiteral("id102"));
    setWindowTitle(QStringLiteral("Quillon 多功能调试助手"));
    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    resize(1010, 640);  // room for all twelve tab captions
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(7, 7, 7, 7);
    m_tabs->setObjectName(QStringLiteral("id1001"));
    layout->addWidget(m_tabs);
    uikit::AddAboutEntry(this, QStringLiteral("关于 Quillon(&A)..."), [this] {
        const quillon::MakerSettings maker;
        uikit::ShowAbout(
            this, QStringLiteral("关于 Quillon"),
            QStringLiteral("Quillon 多功能调试助手\n串口、USB、网络调试与单片机开发工具\n\n作者：%1\n联系：%2  %3")
                .arg(maker.author, maker.email, maker.blog));
    });
    uikit::SetProgramIcon(this, ProgramIcon());

    // A page is built when its tab is first shown (the first one now): until then its tab holds an
    // empty stand-in. Each page reads its settings as it is built and stores them as it goes.
    for (int tab = 0; tab < kPageCount; ++tab)
        m_tabs->addTab(new QWidget(m_tabs), QString::fromUtf8(kPages[tab].caption));
    connect(m_tabs, &QTabWidget::currentChanged, this, &CQuillonDlg::OnSelectionChange);
    m_tabs->setCurrentIndex(0);
    EnsurePage(0);
    uikit::ApplyAutomationIds(this);

    switch (quillon::PrepareSettingsAtStart()) {
    case quillon::AutoUpdateAtStart::On:
        StartUpdateTasks();
        setWindowTitle(QString::fromUtf8(kTitleUpdatesOn));
        break;
    case quillon::AutoUpdateAtStart::Off:
        setWindowTitle(QString::fromUtf8(kTitleUpdatesOff));
        break;
    case quillon::AutoUpdateAtStart::NotStored:
        break;  // written as on for the next start; the title stays as it is
    }
}

CQuillonDlg::~CQuillonDlg() {
    // A page going away makes another tab the current one: that builds nothing now.
    disconnect(m_tabs, &QTabWidget::currentChanged, this, &CQuillonDlg::OnSelectionChange);
    m_updateTasks.reset();
    // Pages close their transports and store their settings as they are destroyed, in tab order;
    // a page never shown read nothing and stores nothing.
    for (QWidget*& page : m_pages) {
        delete page;
        page = nullptr;
    }
}

QWidget* CQuillonDlg::CreatePage(int dialogId) {
    if (dialogId == 129)
        return new CComDlg(m_tabs);
    if (dialogId == 130) {
        // A simulated board (locksim config --hid) lives in folders of its own.
        platform::HidSources sources;
        if (qEnvironmentVariableIsSet("HID_SYSFS_ROOT"))
            sources.sysfsRoot = qEnvironmentVariable("HID_SYSFS_ROOT").toStdString();
        if (qEnvironmentVariableIsSet("HID_DEV_ROOT"))
            sources.devRoot = qEnvironmentVariable("HID_DEV_ROOT").toStdString();
        return new CUsbDlg(m_tabs, sources);
    }
    if (dialogId == 193)
        return new CComAdvanceMonitorDlg(m_tabs);
    if (dialogId == 159)
        return new CMcuAvrDlg(m_tabs);
    if (dialogId == 191)
        return new CMcu51GuideDlg(m_tabs);
    if (dialogId == 167)
        return new CCheck(m_tabs);
    if (dialogId == 133)
        return new CToolsDlg(m_tabs);
    if (dialogId == 177)
        return new CBmp2HexDlg(m_tabs);
    if (dialogId == 131)
        return new CNetDlg(m_tabs);
    if (dialogId == 179)
        return new CServerDlg(m_tabs);
    if (dialogId == 176)
        return new CUnicode(m_tabs);
    if (dialogId == 132)
        return new CReadMe(m_tabs);
    // Pages still to come show an empty page.
    auto* page = new QWidget(m_tabs);
    page->setObjectName(QStringLiteral("id%1").arg(dialogId));
    return page;
}

void CQuillonDlg::moveEvent(QMoveEvent* event) {
    QDialog::moveEvent(event);
    DockMonitorPreview();
}

void CQuillonDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    DockMonitorPreview();
}

void CQuillonDlg::DockMonitorPreview() {
    // The serial monitor's preview window sits at this window's top-right corner.
    if (auto* monitor = qobject_cast<CComAdvanceMonitorDlg*>(m_pages[kSerialMonitorTab]))
        monitor->DockPreview();
}

void CQuillonDlg::OnSelectionChange(int index) {
    if (index < 0 || index >= kPageCount)
        return;
    EnsurePage(index);
    if (m_tabs->currentIndex() != index)
        m_tabs->setCurrentIndex(index);
}

QWidget* CQuillonDlg::EnsurePage(int tab) {
    QWidget*& page = m_pages[static_cast<std::size_t>(tab)];
    if (page)
        return page;
    page = CreatePage(kPages[tab].dialogId);
    uikit::ApplyAutomationIds(page);
    // The page takes its stand-in's place in the tab, which stays the current one if it was.
    const QSignalBlocker quiet(m_tabs);
    const bool current = m_tabs->currentIndex() == tab;
    QWidget* standIn = m_tabs->widget(tab);
    m_tabs->removeTab(tab);
    m_tabs->insertTab(tab, page, QString::fromUtf8(kPages[tab].caption));
    delete standIn;
    if (current)
        m_tabs->setCurrentIndex(tab);
    return page;
}

QWidget* CQuillonDlg::Page(int tab) {
    return tab >= 0 && tab < kPageCount ? EnsurePage(tab) : nullptr;
}

QWidget* CQuillonDlg::BuiltPage(int tab) const {
    return tab >= 0 && tab < kPageCount ? m_pages[static_cast<std::size_t>(tab)] : nullptr;
}

void CQuillonDlg::StartUpdateTasks() {
    quillon::UpdateServerSettings servers;
    quillon::LoadSettings(servers);
    m_updateTasks = std::make_unique<quillon::ShellUpdateTasks>(
        servers, m_window,
        quillon::ShellUpdateTasks::Window{
            [this] { uikit::ShowMessage(this, quillon::NewVersionMessage()); },
            [this](const std::vector<QString>& titles) { RotateTitles(titles); }});
    m_timers->Set(kVersionCheckTimer, kVersionCheckDelayMs);
    m_timers->Set(kTitleFeedTimer, kTitleFeedDelayMs);
}

bool CQuillonDlg::UpdateTasksRunning() const {
    return m_updateTasks && m_updateTasks->IsRunning();
}

void CQuillonDlg::OnTimer(int id) {
    switch (id) {
    case kVersionCheckTimer:
        m_timers->Kill(id);
        if (m_updateTasks)
            m_updateTasks->StartVersionCheck();
        break;
    case kTitleFeedTimer:
        m_timers->Kill(id);
        if (m_updateTasks)
            m_updateTasks->StartTitleFeed();
        break;
    case kTitleTimer:
        if (!m_titles.empty()) {
            setWindowTitle(m_titles[m_nextTitle]);
            m_nextTitle = (m_nextTitle + 1) % m_titles.size();
        }
        break;
    default:
        break;
    }
}

void CQuillonDlg::RotateTitles(const std::vector<QString>& titles) {
    m_titles = titles;
    m_nextTitle = 0;
    OnTimer(kTitleTimer);
    m_timers->Set(kTitleTimer, kTitlePeriodMs);
}
