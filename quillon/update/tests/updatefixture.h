#pragma once

#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QObject>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include "httptestserver.h"
#include "messagebox.h"
#include "softsettings.h"
#include "updatecheck.h"

inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

constexpr char kMarker[] = "ABCDEFG";

inline QByteArray VersionFile(const char* version) {
    return QByteArray(kMarker) + version + "\r\n";
}

// Catches the pages the program would open in the desktop's browser.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    OpenedUrls() {
        for (const char* scheme : {"http", "https"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "Open");
    }
    ~OpenedUrls() override {
        for (const char* scheme : {"http", "https"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    QStringList urls;

public slots:
    void Open(const QUrl& url) { urls << url.toString(); }
};

// Every test gets its own settings folder and current directory, a primary and a secondary
// update server on loopback (folder "up", marker ABCDEFG) and a message recorder.
class UpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_config.isValid());
        ASSERT_TRUE(m_work.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        m_previousDir = QDir::currentPath();
        QDir::setCurrent(m_work.path());
    }
    void TearDown() override {
        QDir::setCurrent(m_previousDir);
        qunsetenv("XDG_CONFIG_HOME");
    }

    quillon::UpdateServerSettings Servers() const {
        return {m_primary.Address(), m_secondary.Address(), QStringLiteral("up"), QString::fromLatin1(kMarker)};
    }
    void StoreSettings(unsigned autoUpdate, const quillon::UpdateServerSettings& servers) {
        ASSERT_EQ(quillon::StoreSettings(quillon::AutoUpdateSettings{autoUpdate}), quillon::SettingsStatus::Ok);
        ASSERT_EQ(quillon::StoreSettings(servers), quillon::SettingsStatus::Ok);
    }
    QString WorkFile(const char* name) const { return QDir(m_work.path()).filePath(QString::fromLatin1(name)); }
    static QString Path(const char* file) { return QStringLiteral("/up/") + QString::fromLatin1(file); }

    // A left click let go over the middle of the widget.
    static void ClickOn(QWidget* widget) {
        const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(widget, &event);
        }
    }

    // Runs act on the next modal window once it is open (while a modal loop runs the test). A
    // watch that saw no window ends with the test, so it never acts on a later test's window
    // with this test's captures.
    void WhenModal(std::function<void(QWidget*)> act) {
        auto* poll = new QTimer(&m_modalWatches);
        QObject::connect(poll, &QTimer::timeout, poll, [poll, act = std::move(act)] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                poll->stop();
                poll->deleteLater();
                act(modal);
            }
        });
        poll->start(10);
    }

    uikit::MessageRecorder m_messages;
    platform::testing::HttpTestServer m_primary;
    platform::testing::HttpTestServer m_secondary;

private:
    QTemporaryDir m_config;
    QTemporaryDir m_work;
    QObject m_modalWatches;
    QString m_previousDir;
};
