/*
 * Runs a child program through QProcess and gathers its standard output and standard error in two
 * separate strings. The strings grow as QProcess reports new data, so the waiting methods keep the
 * event loop running through WaitUntil, and the accessors give what has arrived so far.
 */
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include "eventloop.h"

// A child program whose output the test reads as it comes; killed when the test ends.
class ChildProcess {
public:
    ChildProcess(const QString& program, const QStringList& arguments) {
        m_process.setProgram(program);
        m_process.setArguments(arguments);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput,
                         [this] { m_out += QString::fromUtf8(m_process.readAllStandardOutput()); });
        QObject::connect(&m_process, &QProcess::readyReadStandardError,
                         [this] { m_err += QString::fromUtf8(m_process.readAllStandardError()); });
        m_process.start();
        m_process.waitForStarted(5000);
    }
    ~ChildProcess() {
        // A program that has already ended is left alone; a running one is killed and waited for,
        // so that m_process is not destroyed with it still running.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    bool WaitForOutput(const QString& text, int timeoutMs = 10000) {
        return uikit::testing::WaitUntil([&] { return m_out.contains(text); }, timeoutMs);
    }
    bool WaitForExit(int timeoutMs = 20000) {
        return uikit::testing::WaitUntil([&] { return m_process.state() == QProcess::NotRunning; }, timeoutMs);
    }
    void Kill() {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // Only asks the program to end and returns at once; WaitForExit tells when it has.
    void Terminate() { m_process.terminate(); }
    int ExitCode() const { return m_process.exitCode(); }
    const QString& Out() const { return m_out; }
    const QString& Err() const { return m_err; }
    // Trimming first drops the final newline: "a\nb\n" gives "b", not an empty string.
    QString LastLine() const { return m_out.trimmed().split(QLatin1Char('\n')).last(); }

private:
    QProcess m_process;
    QString m_out;
    QString m_err;
};

