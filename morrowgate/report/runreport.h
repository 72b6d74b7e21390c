#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runrecord.h"

namespace morrowgate {

/// What the run was asked to do.
struct RunSettings {
    int port = 7200;
    int address = 0;
    int channel = 1;
    int intervalMs = 3000;
    int timeoutMs = 5000;
    std::optional<int> durationS;
    std::optional<double> maxP99Ms;
};

/// The test's own counters, as the summary line shows them.
struct RunCounters {
    std::int64_t opens = 0;
    std::int64_t acks = 0;
    std::int64_t errors = 0;
    std::int64_t heartbeats = 0;
};

/// One pass/fail check of a run; the run passes when all do.
struct RunCheck {
    std::string name;
    bool passed = false;
    std::string message;  // why it failed; empty when it passed
};

/// The checks that decide the exit status: a board connected, none was lost, no errors, and,
/// with a limit, the 99th percentile latency under it.
std::vector<RunCheck> EvaluateChecks(const RunRecord& record, const RunCounters& counters,
                                     std::optional<double> maxP99Ms);

/// 0 when every check passed, 1 otherwise.
int ExitStatusOf(const std::vector<RunCheck>& checks);

/// "p50=20.104 p99=24.981 max=25.310" in ms; "-" for each without latencies.
std::string LatencyLine(const RunRecord& record);

/// The run as one JSON document (field by field in the README). While the run goes final is
/// false and exitStatus empty.
std::string ReportJson(const RunRecord& record, const RunCounters& counters, const RunSettings& settings,
                       const std::vector<RunCheck>& checks, Moment now, bool final, std::optional<int> exitStatus);

/// The checks as one JUnit test suite named "morrowgate", a test case each.
std::string JUnitXml(const RunRecord& record, const RunCounters& counters, const std::vector<RunCheck>& checks,
                     Moment now);

/// µs as milliseconds with three decimals ("20.104").
std::string FormatMs(std::int64_t us);
/// ms since the epoch as UTC ISO 8601 with milliseconds ("2027-01-04T01:02:03.456Z").
std::string FormatUtc(std::int64_t wallMs);

}  // namespace morrowgate
