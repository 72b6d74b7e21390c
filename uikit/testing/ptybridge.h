#pragma once

#include <memory>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QString>

#include "childprocess.h"
#include "eventloop.h"

// A socat pty pair with a link at each end: the port a program opens, and the board behind it.
// Stopping socat (it removes its links) and starting it again stands for pulling an adapter and
// plugging it back, under the same link name or another.
class PtyBridge {
public:
    PtyBridge(QString portLink, QString boardLink) : m_port(std::move(portLink)), m_board(std::move(boardLink)) {}
    ~PtyBridge() { Stop(); }

    bool Start() { return Start(m_port); }
    bool Start(const QString& portLink) {
        Stop();
        m_port = portLink;
        m_socat = std::make_unique<ChildProcess>(
            QStringLiteral("socat"), QStringList{QStringLiteral("pty,raw,echo=0,link=") + m_port,
                                                 QStringLiteral("pty,raw,echo=0,link=") + m_board});
        if (!uikit::testing::WaitUntil([&] { return QFile::exists(m_port) && QFile::exists(m_board); }))
            return false;
        m_boardFd = ::open(m_board.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        return m_boardFd >= 0;  // socat made both ends raw
    }
    // As an unplug: socat ends on SIGTERM and takes its links away.
    void Stop() {
        if (m_boardFd >= 0)
            ::close(m_boardFd);
        m_boardFd = -1;
        if (!m_socat)
            return;
        m_socat->Terminate();
        m_socat->WaitForExit(5000);
        m_socat.reset();
        uikit::testing::WaitUntil([&] { return !QFile::exists(m_port); }, 2000);
    }

    const QString& PortLink() const { return m_port; }
    bool ToPort(const std::string& bytes) {
        return ::write(m_boardFd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    // What the board received within the time, up to count bytes; the event loop runs meanwhile.
    std::string FromPort(std::size_t count, int timeoutMs = 5000) {
        std::string got;
        uikit::testing::WaitUntil(
            [&] {
                char buffer[256];
                ssize_t n;
                while ((n = ::read(m_boardFd, buffer, sizeof buffer)) > 0)
                    got.append(buffer, static_cast<std::size_t>(n));
                return got.size() >= count;
            },
            timeoutMs);
        return got;
    }

private:
    QString m_port;
    QString m_board;
    std::unique_ptr<ChildProcess> m_socat;
    int m_boardFd = -1;
};
