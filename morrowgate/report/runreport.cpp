/*
 * Turns a RunRecord and the test's own counters into pass/fail checks, an exit status, a one-line
 * latency summary, a JSON document and a JUnit suite. EvaluateChecks comes first: its list feeds
 * ExitStatusOf and both documents, which write the results as given and do not judge again. Both
 * documents are built by appending to a string, so free text has to pass through JsonString or
 * XmlText on its way in. No state is kept here, and the moment of writing comes in as an argument,
 * so equal input gives equal text.
 */
#include "runreport.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace morrowgate {

namespace {

// Shared by the check, the summary line and the JSON, so they all speak of the same percentile.
constexpr double kP99 = 99.0;

// Returns the text with its quotes. The result is plain ASCII whatever bytes come in, so it is
// valid JSON even if the input is not UTF-8.
std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        // Where char is signed, 0xC8 is negative: without the cast it would print as ffffffc8
        // instead of 00c8.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte >= 0x7F) {
            // Device ids are raw bytes: each is shown as the character of its value.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + '"';
}

std::string XmlText(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default:
            // The document declares UTF-8, where a lone 0xC8 would be malformed, so it is written
            // as the reference &#xC8; instead. That is six characters and the terminator, which
            // fits the buffer. Text that is already UTF-8 comes out as one character per byte.
            if (byte >= 0x80) {
                char ref[8];
                std::snprintf(ref, sizeof ref, "&#x%02X;", byte);
                out += ref;
            } else if (byte < 0x20 && c != '\n' && c != '\t') {
                out += '?';  // not allowed in XML 1.0
            } else {
                out += c;
            }
        }
    }
    return out;
}

std::string HexOf(const std::string& bytes) {
    std::string out;
    char pair[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The space goes before each byte but the first, so none trails: "A" and a zero byte give
        // "41 00". The longest piece, a space and two digits, fills pair together with its
        // terminator.
        std::snprintf(pair, sizeof pair, i == 0 ? "%02X" : " %02X", static_cast<unsigned char>(bytes[i]));
        out += pair;
    }
    return out;
}

// A plain int converts equally well to both overloads and would be ambiguous, which is why callers
// wrap ints as std::int64_t{...}.
std::string Number(std::int64_t value) { return std::to_string(value); }
std::string Number(std::uint64_t value) { return std::to_string(value); }

// The value goes in unquoted, as a JSON number, unlike the time below, which is a quoted string.
std::string MsOrNull(std::optional<std::int64_t> us) { return us ? FormatMs(*us) : "null"; }
std::string UtcOrNull(std::optional<Moment> at) { return at ? JsonString(FormatUtc(at->wallMs)) : "null"; }

std::string Limit(double ms) {
    // Up to three decimals, trailing zeros dropped: 30, 12.5.
    std::string text = FormatMs(std::llround(ms * 1000.0));
    // FormatMs always writes a decimal point, so the loop stops there at the latest and never eats
    // zeros of the whole part: 30 goes from "30.000" to "30." and then to "30".
    while (text.back() == '0')
        text.pop_back();
    if (text.back() == '.')
        text.pop_back();
    return text;
}

// Taken from the monotonic clock, so setting the wall clock during the run does not change the
// elapsed time.
std::int64_t ElapsedUs(const RunRecord& record, Moment now) { return now.monotonicUs - record.Start().monotonicUs; }

// Milliseconds shown as thousandths are seconds, so FormatMs serves here too: 8000000 µs become
// 8000 and print as "8.000". Anything below a millisecond is cut off, not rounded.
std::string SecondsText(std::int64_t us) { return FormatMs(us / 1000); }

}  // namespace

std::string FormatMs(std::int64_t us) {
    const bool negative = us < 0;
    // Negated as unsigned, because the smallest int64 has no positive counterpart and negating it
    // as signed would overflow. The sign is printed separately, since dividing -500 by 1000 gives
    // 0 and would lose it; this way it reads "-0.500".
    const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(us) : static_cast<std::uint64_t>(us);
    char text[32];
    std::snprintf(text, sizeof text, "%s%" PRIu64 ".%03" PRIu64, negative ? "-" : "", magnitude / 1000,
                  magnitude % 1000);
    return text;
}

std::string FormatUtc(std::int64_t wallMs) {
    // Rounds down, also before the epoch, so that ms stays within 0 to 999. For -1 this gives
    // second -1 and 999 ms, where plain division would give second 0 and -1 ms.
    const std::int64_t seconds = wallMs >= 0 ? wallMs / 1000 : (wallMs - 999) / 1000;
    const auto ms = static_cast<int>(wallMs - seconds * 1000);
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm utc{};
    ::gmtime_r(&t, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, ms);
    return text;
}

// The order is fixed: three checks are always there, and the latency check comes fourth when a
// limit is set. The documents list them in this order.
std::vector<RunCheck> EvaluateChecks(const RunRecord& record, const RunCounters& counters,
                                     std::optional<double> maxP99Ms) {
    std::vector<RunCheck> checks;
    checks.push_back({"board connected", record.BoardSeen(),
                      record.BoardSeen() ? "" : "no board connected during the run"});
    const auto lost = record.BoardLostAt();
    // A run that never saw a board passes this one, as no loss was recorded; the check before it
    // is the one that fails.
    checks.push_back({"no board lost", !lost, lost ? "board lost at " + FormatUtc(lost->wallMs) : ""});
    // Judged by the counters handed in, not by the timeouts the record saw.
    checks.push_back({"no errors", counters.errors == 0,
                      counters.errors == 0 ? ""
                                           : Number(counters.errors) + " of " + Number(counters.opens) +
                                                 " opens not acknowledged in time"});
    if (maxP99Ms) {
        const LatencyHistogram& latency = record.Latency();
        RunCheck check{"p99 under " + Limit(*maxP99Ms) + " ms", false, ""};
        // The percentile of an empty histogram is 0, which would pass any positive limit, so a run
        // without latencies has to fail before the comparison.
        if (latency.Count() == 0) {
            check.message = "no acknowledged open to measure";
        } else {
            const auto p99 = static_cast<double>(latency.PercentileUs(kP99));
            // Compared in µs and strictly: with a limit of 10 ms, a p99 of exactly 10000 µs fails.
            check.passed = p99 < *maxP99Ms * 1000.0;
            if (!check.passed)
                check.message = "p99 " + FormatMs(static_cast<std::int64_t>(p99)) + " ms is not under " +
                                Limit(*maxP99Ms) + " ms";
        }
        checks.push_back(check);
    }
    return checks;
}

// An empty list gives 0, as nothing in it failed.
int ExitStatusOf(const std::vector<RunCheck>& checks) {
    for (const auto& check : checks) {
        if (!check.passed)
            return 1;
    }
    return 0;
}

std::string LatencyLine(const RunRecord& record) {
    const LatencyHistogram& latency = record.Latency();
    if (latency.Count() == 0)
        return "p50=- p99=- max=-";
    const auto ms = [](std::uint64_t us) { return FormatMs(static_cast<std::int64_t>(us)); };
    // The percentiles are bucket middles, while max is the largest sample counted.
    return "p50=" + ms(latency.PercentileUs(50)) + " p99=" + ms(latency.PercentileUs(kP99)) +
           " max=" + ms(latency.MaxUs());
}

// The keys are the same for every run: what was not measured or not set is written as null instead
// of being left out, so a reader need not test for a missing key.
std::string ReportJson(const RunRecord& record, const RunCounters& counters, const RunSettings& settings,
                       const std::vector<RunCheck>& checks, Moment now, bool final, std::optional<int> exitStatus) {
    const LatencyHistogram& latency = record.Latency();
    // The histogram answers 0 when empty, which would read as a real latency; this flag turns
    // those figures into null.
    const bool measured = latency.Count() > 0;
    const auto percentile = [&](double p) {
        return measured ? FormatMs(static_cast<std::int64_t>(latency.PercentileUs(p))) : "null";
    };
    std::string j = "{\n";
    j += "  \"program\": \"morrowgate\",\n";
    j += "  \"report_version\": 1,\n";
    j += std::string("  \"final\": ") + (final ? "true" : "false") + ",\n";
    j += "  \"started\": " + JsonString(FormatUtc(record.Start().wallMs)) + ",\n";
    j += "  \"written\": " + JsonString(FormatUtc(now.wallMs)) + ",\n";
    // The end is the moment of writing, so a final report has to be given the time the run ended
    // as now.
    j += "  \"ended\": " + (final ? JsonString(FormatUtc(now.wallMs)) : std::string("null")) + ",\n";
    j += "  \"elapsed_s\": " + SecondsText(ElapsedUs(record, now)) + ",\n";

    j += "  \"settings\": {\"port\": " + Number(std::int64_t{settings.port}) +
         ", \"address\": " + Number(std::int64_t{settings.address}) +
         ", \"channel\": " + Number(std::int64_t{settings.channel}) +
         ", \"interval_ms\": " + Number(std::int64_t{settings.intervalMs}) +
         ", \"timeout_ms\": " + Number(std::int64_t{settings.timeoutMs}) + ", \"duration_s\": " +
         (settings.durationS ? Number(std::int64_t{*settings.durationS}) : "null") +
         ", \"max_p99_ms\": " + (settings.maxP99Ms ? Limit(*settings.maxP99Ms) : "null") + "},\n";

    const auto& id = record.BoardId();
    // The id goes in twice: as characters for reading and as hex, where unprintable bytes can be
    // told apart.
    j += std::string("  \"board\": {\"connected\": ") + (record.BoardSeen() ? "true" : "false") +
         ", \"address\": " + (record.BoardAddress() ? JsonString(*record.BoardAddress()) : "null") +
         ", \"id\": " + (id ? JsonString(*id) : "null") + ", \"id_hex\": " + (id ? JsonString(HexOf(*id)) : "null") +
         ", \"connected_at\": " + UtcOrNull(record.BoardConnectedAt()) +
         ", \"lost\": " + (record.BoardLostAt() ? "true" : "false") +
         ", \"lost_at\": " + UtcOrNull(record.BoardLostAt()) + "},\n";

    // Two sources meet here: the first four figures are the test's counters, the timeouts and late
    // answers come from the record.
    j += "  \"counts\": {\"opens\": " + Number(counters.opens) + ", \"acks\": " + Number(counters.acks) +
         ", \"errors\": " + Number(counters.errors) + ", \"heartbeats\": " + Number(counters.heartbeats) +
         ", \"timeouts\": " + Number(record.TimeoutCount()) +
         ", \"late_acks\": " + Number(record.LateAcknowledgements()) + "},\n";

    j += "  \"latency_ms\": {\"count\": " + Number(latency.Count()) +
         ", \"min\": " + (measured ? FormatMs(static_cast<std::int64_t>(latency.MinUs())) : "null") +
         ", \"mean\": " + (measured ? FormatMs(std::llround(latency.MeanUs())) : "null") +
         ", \"p50\": " + percentile(50) + ", \"p90\": " + percentile(90) + ", \"p99\": " + percentile(kP99) +
         ", \"max\": " + (measured ? FormatMs(static_cast<std::int64_t>(latency.MaxUs())) : "null") + "},\n";

    j += "  \"histogram\": [";
    const auto& bands = latency.Bands();
    for (std::size_t i = 0; i < bands.size(); ++i) {
        // There is one band more than there are edges. The last has no upper edge, so its le_ms is
        // null and the edge array must not be read at that index.
        const bool last = i == LatencyHistogram::kBandEdgesUs.size();
        j += i == 0 ? "\n    " : ",\n    ";
        j += "{\"le_ms\": " +
             (last ? std::string("null")
                   : FormatMs(static_cast<std::int64_t>(LatencyHistogram::kBandEdgesUs[i]))) +
             ", \"count\": " + Number(bands[i]) + "}";
    }
    j += "\n  ],\n";

    // Count goes on rising after the list is full, so it can be larger than listed.
    j += "  \"timeouts\": {\"count\": " + Number(record.TimeoutCount()) +
         ", \"listed\": " + Number(std::uint64_t{record.ListedTimeouts().size()}) + ", \"list\": [";
    // Puts the comma before each entry but the first, and after the loop tells whether the list
    // stayed empty and can close as "[]" on the same line.
    bool first = true;
    for (const auto& t : record.ListedTimeouts()) {
        j += first ? "\n    " : ",\n    ";
        first = false;
        j += "{\"open\": " + Number(t.open) + ", \"at\": " + JsonString(FormatUtc(t.wallMs)) +
             ", \"after_s\": " + SecondsText(t.sinceStartUs) + "}";
    }
    j += first ? "]},\n" : "\n  ]},\n";

    j += "  \"heartbeat_gap\": {\"longest_ms\": " + MsOrNull(record.LongestHeartbeatGapUs()) +
         ", \"longest_ended_at\": " + UtcOrNull(record.LongestHeartbeatGapEnd()) +
         ", \"current_ms\": " + MsOrNull(record.CurrentSilenceUs(now)) + "},\n";

    j += "  \"checks\": [";
    for (std::size_t i = 0; i < checks.size(); ++i) {
        j += i == 0 ? "\n    " : ",\n    ";
        j += "{\"name\": " + JsonString(checks[i].name) + ", \"passed\": " + (checks[i].passed ? "true" : "false") +
             ", \"message\": " + JsonString(checks[i].message) + "}";
    }
    j += "\n  ],\n";
    // Written as the caller gave it and not worked out from the checks, so the two agree only if
    // the caller used ExitStatusOf on the same list.
    j += "  \"exit_status\": " + (exitStatus ? Number(std::int64_t{*exitStatus}) : std::string("null")) + "\n";
    j += "}\n";
    return j;
}

std::string JUnitXml(const RunRecord& record, const RunCounters& counters, const std::vector<RunCheck>& checks,
                     Moment now) {
    // Counted ahead of the cases, because the suite's opening tag already carries the total.
    std::size_t failures = 0;
    for (const auto& check : checks)
        failures += check.passed ? 0 : 1;
    // The checks have no duration of their own, so the suite and each case show the time of the
    // whole run.
    const std::string time = SecondsText(ElapsedUs(record, now));
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    x += "<testsuite name=\"morrowgate\" tests=\"" + std::to_string(checks.size()) + "\" failures=\"" +
         std::to_string(failures) + "\" errors=\"0\" skipped=\"0\" time=\"" + time + "\" timestamp=\"" +
         FormatUtc(record.Start().wallMs) + "\">\n";
    x += "  <properties>\n";
    // Appends straight to x, so it may be called only while the properties element is open.
    const auto property = [&](const std::string& name, const std::string& value) {
        x += "    <property name=\"" + XmlText(name) + "\" value=\"" + XmlText(value) + "\"/>\n";
    };
    // A run without a board gets empty values here, so the property names stay the same from run
    // to run.
    property("board.address", record.BoardAddress().value_or(""));
    property("board.id", record.BoardId() ? HexOf(*record.BoardId()) : "");
    property("opens", Number(counters.opens));
    property("acks", Number(counters.acks));
    property("errors", Number(counters.errors));
    property("heartbeats", Number(counters.heartbeats));
    property("latency", LatencyLine(record));
    x += "  </properties>\n";
    for (const auto& check : checks) {
        // The tag stays open until the outcome is known: a passed check closes it at once, a
        // failed one gets a failure element inside.
        x += "  <testcase name=\"" + XmlText(check.name) + "\" classname=\"morrowgate.stability\" time=\"" + time +
             "\"";
        if (check.passed) {
            x += "/>\n";
            continue;
        }
        // The message is written twice, as attribute and as element text, so it is there for
        // readers that show just one of them.
        x += ">\n    <failure message=\"" + XmlText(check.message) + "\" type=\"check\">" + XmlText(check.message) +
             "</failure>\n  </testcase>\n";
    }
    // Goes in without XmlText, as these lines consist of fixed words, numbers, "=", "." and "-".
    x += "  <system-out>opens=" + Number(counters.opens) + " acks=" + Number(counters.acks) +
         " errors=" + Number(counters.errors) + " heartbeats=" + Number(counters.heartbeats) + "\n" +
         LatencyLine(record) + "</system-out>\n";
    x += "</testsuite>\n";
    return x;
}

}  // namespace morrowgate
