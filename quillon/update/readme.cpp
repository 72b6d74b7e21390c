/*
 * Builds the information page, answers its buttons and link labels, and refreshes its text and
 * picture from the update server. The constructor fills the page with built-in content first, so
 * it is complete without a network. Server work runs in background tasks that never touch widgets
 * themselves: they post a function to the window, and that function changes the page or opens a
 * dialog. The server settings are loaded before any task can start, and the destructor ends the
 * tasks while the members they use still exist.
 */
#include "readme.h"

#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QUrl>

#include "httpfetch.h"
#include "messagebox.h"
#include "numberedtimers.h"
#include "softconfiguredlg.h"
#include "ui_readme.h"
#include "updatecheck.h"
#include "updatedlg.h"
#include "window.h"

namespace {

const char* kThanks =
    "\r\n\r\n\r\n                                            感谢有你！\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n";
const char* kPictureFileName = "QuillonB1.bmp";
const char* kVersionText = "V1.8.0";
const QColor kOrangeRed(254, 76, 1);
const QColor kDarkBlue(0, 0, 160);

const char* kNoServer =
    "无法解释服务器的名称和地址：\r\n\r\n1：请检查该软件是否被系统防火墙所拦截\r\n\r\n2：请检查本电脑是否已连接网络\r\n\r\n3："
    "服务器不存在\r\n\r\n";

// Texts are written as the system's; a Qt text box or message breaks lines at "\n" alone.
QString Lines(const char* text) {
    return QString::fromUtf8(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// Bitmaps 210 and 215 of the resources; drawn while the program carries none.
QPixmap Picture(int id, QSize size, const QString& caption) {
    // A missing resource gives a null pixmap rather than an error, and only then is the substitute
    // drawn.
    QPixmap picture(QStringLiteral(":/res/BITMAP/%1").arg(id));
    if (!picture.isNull())
        return picture;
    picture = QPixmap(size);
    QPainter painter(&picture);
    QLinearGradient shade(0, 0, 0, size.height());
    shade.setColorAt(0, QColor(30, 100, 180));
    shade.setColorAt(1, QColor(10, 40, 90));
    painter.fillRect(picture.rect(), shade);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    // The caption scales with the picture: 300 pixels of height give a 30 pixel font, 148 give 14
    // by integer division.
    font.setPixelSize(size.height() / 10);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(picture.rect(), Qt::AlignCenter | Qt::TextWordWrap, caption);
    return picture;
}

// Changes one role in a copy of the widget's palette, so its other colours stay as they are.
void Colour(QWidget* widget, QPalette::ColorRole text, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(text, colour);
    widget->setPalette(palette);
}

}  // namespace

CReadMe::CReadMe(QWidget* parent)
    : QWidget(parent),
      m_ui(std::make_unique<Ui::CReadMe>()),
      m_timers(new uikit::NumberedTimers([this](int id) { OnTimer(id); }, this)) {
    m_ui->setupUi(this);
    uikit::ApplyAutomationIds(this);
    m_ui->id1025->setPixmap(Picture(210, QSize(400, 300), QStringLiteral("Quillon 多功能调试助手\n%1")
                                                              .arg(QString::fromLatin1(kVersionText))));
    m_ui->id1211->setPixmap(Picture(215, QSize(148, 148), QStringLiteral("Fennick")));

    QFont bold(QStringLiteral("宋体"));
    bold.setStyleHint(QFont::SansSerif);
    bold.setPixelSize(14);
    bold.setBold(true);
    m_ui->id1008->setFont(bold);
    m_ui->id1008->setPlainText(Lines(kThanks));

    // Orange-red on black for the text box and the call for support; dark blue for the links.
    for (QWidget* widget : {static_cast<QWidget*>(m_ui->id1008), static_cast<QWidget*>(m_ui->id1185)}) {
        // A text box paints with Text on Base, a label with WindowText on Window. Setting all four
        // roles lets one loop serve both kinds of widget.
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Text, kOrangeRed);
        palette.setColor(QPalette::WindowText, kOrangeRed);
        palette.setColor(QPalette::Base, Qt::black);
        palette.setColor(QPalette::Window, Qt::black);
        widget->setPalette(palette);
    }
    m_ui->id1185->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    const quillon::MakerSettings maker;
    m_ui->id1180->setText(QStringLiteral("淘宝店铺：%1").arg(QString::fromLatin1(quillon::kShopUrl)));
    m_ui->id1181->setText(QStringLiteral("技术博客：%1").arg(QString::fromLatin1(quillon::kBlogUrl)));
    m_ui->id1183->setText(QStringLiteral("官方网站：%1").arg(QString::fromLatin1(quillon::kSiteUrl)));
    m_ui->id1184->setText(QStringLiteral("技术支持QQ：000000000"));
    m_ui->id1210->setText(QStringLiteral("联系邮箱：%1").arg(maker.email));
    for (QLabel* label : {m_ui->id1180, m_ui->id1181, m_ui->id1183, m_ui->id1184, m_ui->id1210})
        Colour(label, QPalette::WindowText, kDarkBlue);
    // QLabel has no clicked signal, so these four pass their mouse events through eventFilter. The
    // labels 1184 and 1210 are plain text and get neither the hand cursor nor the filter.
    for (QLabel* label : {m_ui->id1025, m_ui->id1180, m_ui->id1181, m_ui->id1183}) {
        label->setCursor(Qt::PointingHandCursor);
        label->installEventFilter(this);
    }

    connect(m_ui->id1014, &QPushButton::clicked, this, &CReadMe::OnVersionInfo);
    connect(m_ui->id1013, &QPushButton::clicked, this, &CReadMe::OnDownloadNew);
    connect(m_ui->id1007, &QPushButton::clicked, this, &CReadMe::OnSoftConfigure);

    quillon::LoadSettings(m_servers);
    // The timer is set only if the setting was read successfully and is not zero; otherwise the
    // built-in text and picture stay.
    quillon::AutoUpdateSettings autoUpdate;
    if (quillon::LoadSettings(autoUpdate) == quillon::SettingsStatus::Ok && autoUpdate.value != 0)
        m_timers->Set(kFetchTimer, kFetchDelayMs);
}

CReadMe::~CReadMe() {
    m_window.Close();
    // All three are asked to stop before the first wait, so they wind down side by side instead of
    // one after another. The waits are needed because the task bodies use this object's members
    // through the captured this.
    for (quillon::BackgroundTask* task : {&m_checkTask, &m_infoTask, &m_pictureTask})
        task->RequestStop();
    m_checkTask.Stop();
    m_infoTask.Stop();
    m_pictureTask.Stop();
}

// Looks at the threads only, so it can be false during the delay before the fetch timer fires.
bool CReadMe::IsBusy() const {
    return m_infoTask.IsRunning() || m_pictureTask.IsRunning() || m_checkTask.IsRunning();
}

void CReadMe::OnTimer(int id) {
    if (id != kFetchTimer)
        return;
    // Killed at the first tick, so the fetch is started once per page.
    m_timers->Kill(kFetchTimer);
    StartFetchTasks();
}

// Starts both tasks at once; the page lock lets only one of them fetch at a time. Which one goes
// first is not fixed, and neither depends on the other's result.
void CReadMe::StartFetchTasks() {
    const QUrl info = quillon::UpdateFileUrl(m_servers.primary, m_servers.folder, QString::fromLatin1(quillon::kInfoFile));
    m_infoTask.Start([this, info](const std::atomic<bool>& stop) {
        // The holder frees the lock on every way out of the body. It is not taken only when the
        // stop request came first, and then there is nothing left to do.
        const quillon::TaskLockHolder lock(m_pageLock, stop);
        if (!lock.Taken())
            return;
        QString text;
        // Any result other than 1 leaves the text box unchanged. The text is captured by value
        // because the local variable is gone once the body returns.
        if (quillon::DownloadText(info, text, quillon::kTextCapacity, &stop) == 1)
            m_window.Post([this, text] { m_ui->id1008->setPlainText(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"))); });
    });

    const QUrl picture =
        quillon::UpdateFileUrl(m_servers.primary, m_servers.folder, QString::fromLatin1(quillon::kPictureFile));
    // The current directory is resolved here, before the task starts, so a later change of
    // directory does not move the file.
    const QString path = QDir::current().filePath(QString::fromLatin1(kPictureFileName));
    m_pictureTask.Start([this, picture, path](const std::atomic<bool>& stop) {
        if (picture.isEmpty())
            return;  // no server: no file and no network access
        const quillon::TaskLockHolder lock(m_pageLock, stop);
        if (!lock.Taken())
            return;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        platform::FetchOptions options;
        // The flag belongs to the task object, which outlives its body, so the pointer stays valid
        // for the whole fetch.
        options.stop = &stop;
        // A server that sends without end cannot fill the disk.
        const bool fetched =
            platform::Fetch(
                picture, {},
                [&](const QByteArray& block) {
                    // The sum is tested before writing, so a block that would cross the limit is
                    // refused whole. With a limit of 1000 and 900 bytes in the file, a block of
                    // 100 is written and one of 101 is not.
                    return file.size() + block.size() <= quillon::kMaxPictureBytes && file.write(block) == block.size();
                },
                options)
                .Ok();
        // Closing flushes the buffered bytes, so the posted function finds the complete picture
        // when it reads the path.
        file.close();
        if (fetched) {
            // The pixmap is created inside the posted function because QPixmap belongs to the GUI
            // thread. A file Qt cannot read as an image gives a null pixmap, and the earlier
            // picture stays.
            m_window.Post([this, path] {
                const QPixmap shown(path);
                if (!shown.isNull())
                    m_ui->id1025->setPixmap(shown);
            });
        }
    });
}

void CReadMe::OnVersionInfo() {
    const quillon::MakerSettings maker;
    // One arg call with three strings replaces all markers in a single pass, so a "%1" inside the
    // author or email would not be replaced again.
    QString text = QStringLiteral("版本号：%1\n作者：%2\n联系：%3\n")
                       .arg(QString::fromLatin1(kVersionText), maker.author, maker.email);
    text += Lines(
        "软件特点：\r\n"
        "(1)支持串口、USB、网络数据收发\r\n"
        "(2)USB通信支持CH372 USB芯片,并支持HID USB设备\r\n"
        "(3)网络通信支持TCP/UDP协议,并支持服务器功能\r\n"
        "(4)提供8051生成代码的功能\r\n"
        "(5)提供进制转换、数码管字型码定制、汉字字模制作等功能\r\n"
        "(6)增加校验值计算功能，方便数据调试\r\n"
        "(7)收发数据支持中文\r\n"
        "(8)添加字符串编码功能\r\n"
        "(9)能够在线下载新版本\r\n");
    uikit::ShowMessage(this, text);
}

void CReadMe::OnDownloadNew() {
    // Further clicks end here until the check has finished.
    if (m_checkTask.IsRunning())
        return;
    m_window.Open();
    m_checkTask.Start([this](const std::atomic<bool>& stop) {
        // The check blocks this task's thread, not the window; only the number travels back, and
        // the dialogs are opened from the posted function.
        const int result = quillon::CheckVersionOnServers(m_servers, &stop);
        m_window.Post([this, result] { ShowVersionResult(result); });
    });
}

// 1 opens the update dialog and 0 reports that no update is needed; any other value counts as no
// server reached.
void CReadMe::ShowVersionResult(int result) {
    if (result == 1) {
        CUpdateDlg dialog(m_servers, this);
        dialog.exec();
    } else if (result == 0) {
        uikit::ShowMessage(this, QStringLiteral("当前版本无需进行更新！"));
    } else {
        uikit::ShowMessage(this, Lines(kNoServer), uikit::MessageKind::Error);
    }
}

void CReadMe::OnSoftConfigure() {
    CSoftConfigureDlg dialog(this);
    dialog.exec();
}

bool CReadMe::eventFilter(QObject* watched, QEvent* event) {
    // A click is a left button release inside the label, so dragging off the label before letting
    // go opens nothing. The event type is tested first because the cast to QMouseEvent is valid
    // only for mouse events.
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* label = qobject_cast<QLabel*>(watched);
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (label != nullptr && mouse->button() == Qt::LeftButton &&
            label->rect().contains(mouse->position().toPoint())) {
            OpenLinksOf(label);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// A label that matches none of the four branches opens nothing.
void CReadMe::OpenLinksOf(QLabel* label) {
    // The picture stands for all three pages.
    const char* const all[] = {quillon::kShopUrl, quillon::kBlogUrl, quillon::kSiteUrl};
    if (label == m_ui->id1025) {
        for (const char* url : all)
            QDesktopServices::openUrl(QUrl(QString::fromLatin1(url)));
    } else if (label == m_ui->id1180) {
        QDesktopServices::openUrl(QUrl(QString::fromLatin1(quillon::kShopUrl)));
    } else if (label == m_ui->id1181) {
        QDesktopServices::openUrl(QUrl(QString::fromLatin1(quillon::kBlogUrl)));
    } else if (label == m_ui->id1183) {
        QDesktopServices::openUrl(QUrl(QString::fromLatin1(quillon::kSiteUrl)));
    }
}
