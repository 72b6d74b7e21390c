#include "runmonitor.h"

#include <QDateTime>
#include <QFile>

#include "atomicfile.h"
#include "stabilitytest.h"

RunMonitor::RunMonitor(StabilityTest& test, morrowgate::RunSettings settings, QObject* parent)
    : QObject(parent), m_test(test), m_settings(std::move(settings)), m_record(Now()) {
    // The events come stamped on the monotonic clock where they happened; the wall clock is read here.
    const auto at = [](qint64 monotonicUs) {
        return morrowgate::Moment{monotonicUs, QDateTime::currentMSecsSinceEpoch()};
    };
    connect(&test, &StabilityTest::OpenSent, this,
            [this, at](qint64 sentUs, bool delivered) { m_record.OpenSent(at(sentUs), delivered); });
    connect(&test, &StabilityTest::OpenAcknowledged, this,
            [this, at](qint64 receivedUs, bool waiting) { m_record.Acknowledged(at(receivedUs), waiting); });
    connect(&test, &StabilityTest::OpenTimedOut, this, [this] { m_record.TimedOut(Now()); });
    connect(&test, &StabilityTest::HeartbeatReceived, this,
            [this, at](qint64 receivedUs) { m_record.Heartbeat(at(receivedUs)); });
    connect(&test, &StabilityTest::LinkChanged, this, [this](const QString& address, int slot, bool connected) {
        if (!connected)
            return;
        if (!m_record.BoardSeen())
            m_boardSlot = slot;
        m_record.BoardConnected(Now(), address.toStdString());
    });
    connect(&test, &StabilityTest::Registered, this, [this](int slot, const QByteArray& id) {
        if (slot == m_boardSlot)
            m_record.BoardRegistered(id.toStdString());
    });
    connect(&test, &StabilityTest::BoardLost, this, [this] { m_record.BoardLost(Now()); });
}

morrowgate::Moment RunMonitor::Now() {
    return {StabilityTest::MonotonicMicros(), QDateTime::currentMSecsSinceEpoch()};
}

morrowgate::RunCounters RunMonitor::Counters() const {
    return {m_test.Opens(), m_test.Acknowledgements(), m_test.Errors(), m_test.Heartbeats()};
}

std::vector<morrowgate::RunCheck> RunMonitor::Checks() const {
    return morrowgate::EvaluateChecks(m_record, Counters(), m_settings.maxP99Ms);
}

std::string RunMonitor::ReportText(bool final, std::optional<int> exitStatus) const {
    return morrowgate::ReportJson(m_record, Counters(), m_settings, Checks(), Now(), final, exitStatus);
}

std::string RunMonitor::JUnitText() const {
    return morrowgate::JUnitXml(m_record, Counters(), Checks(), Now());
}

bool RunMonitor::WriteFile(const QString& path, const std::string& text) {
    return platform::WriteFileAtomically(QFile::encodeName(path).toStdString(), text);
}
