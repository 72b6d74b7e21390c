#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QString>

#include "runrecord.h"
#include "runreport.h"

class StabilityTest;

/// Follows a stability test for the headless runner: measures its opens into a RunRecord and
/// writes the report and JUnit texts of the run.
class RunMonitor : public QObject {
    Q_OBJECT
public:
    RunMonitor(StabilityTest& test, morrowgate::RunSettings settings, QObject* parent = nullptr);

    /// Now on the clocks the record uses.
    static morrowgate::Moment Now();

    const morrowgate::RunRecord& Record() const { return m_record; }
    morrowgate::RunCounters Counters() const;
    std::vector<morrowgate::RunCheck> Checks() const;
    /// The report as it stands: final at the end with the exit status, else a report while running.
    std::string ReportText(bool final, std::optional<int> exitStatus) const;
    std::string JUnitText() const;

    /// Writes text to path atomically; false (and errno) when it could not.
    static bool WriteFile(const QString& path, const std::string& text);

private:
    StabilityTest& m_test;
    morrowgate::RunSettings m_settings;
    morrowgate::RunRecord m_record;
    int m_boardSlot = -1;  // of the first board, whose id is kept
};
