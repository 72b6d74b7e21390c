/*
 * Feeds hand-made events to a RunRecord and checks what the report functions make of it. The JSON
 * and XML are read back with Qt's parsers, so the tests hold on to values and structure and not to
 * spacing. Event times come from At, which keeps both clocks in step, so each expected figure can
 * be worked out from the milliseconds in the calls. The JUnit tests also run xmllint against a
 * schema, for which they need a directory to write to.
 */
#include "runreport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamReader>

using namespace morrowgate;

namespace {

constexpr std::int64_t kWall = 1798938123456;  // 2027-01-03T01:02:03.456Z

// A moment ms after the start of the test run.
Moment At(double ms) {
    // The monotonic clock starts at 5 s and not at 0, so a duration that left out subtracting the
    // start would be 5 s off. Fractions of a millisecond survive only there: At(1020.125) is
    // 6020125 µs, but 1020 ms on the wall clock.
    return {5'000'000 + static_cast<std::int64_t>(ms * 1000.0), kWall + static_cast<std::int64_t>(ms)};
}

// A text that does not parse is reported together with the parser's error. The object returned is
// then empty, so the checks that follow see missing values and do not crash.
QJsonObject Parse(const std::string& json) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << "\n" << json;
    return document.object();
}

// A board that registers, answers two opens after known delays, misses one, answers it late,
// and beats at 0, 10 and 22.5 s.
RunRecord KnownRun() {
    RunRecord record(At(0));
    // Sets the reference for heartbeat gaps at 10 ms. The first beat comes at the same moment, so
    // the first gap is 0.
    record.BoardConnected(At(10), "127.0.0.1");
    record.BoardRegistered("SIM00001");
    record.Heartbeat(At(10));
    record.OpenSent(At(1000), true);
    record.Acknowledged(At(1020.125), true);
    record.OpenSent(At(2000), true);
    record.Acknowledged(At(2024.5), true);
    record.OpenSent(At(3000), true);
    record.TimedOut(At(8000));
    // The timeout has already cleared the send time and nothing is waiting, so this is the first
    // late answer.
    record.Acknowledged(At(8100), false);
    record.Heartbeat(At(10010));
    record.OpenSent(At(11000), false);  // no board in the slot: nothing to measure
    // Waiting is true, yet the undelivered open left no send time, so this counts as the second
    // late answer and adds no latency.
    record.Acknowledged(At(11001), true);
    // Ends the longest gap: 22510 - 10010 = 12500 ms, against 10000 ms for the one before.
    record.Heartbeat(At(22510));
    return record;
}

TEST(RunReport, TheJsonCarriesWhatTheRunMeasured) {
    const RunRecord record = KnownRun();
    // Opens, acks, errors and heartbeats, set by hand: the report must show these as they are and
    // not derive them from the record.
    const RunCounters counters{4, 3, 1, 3};
    RunSettings settings;
    settings.intervalMs = 1000;
    settings.durationS = 30;
    settings.maxP99Ms = 25;
    const auto checks = EvaluateChecks(record, counters, settings.maxP99Ms);
    // The exit status of 1 is passed in, and matches the failed check for the one error. The
    // report is written at 30 s, which sets the end, the elapsed time and the current silence.
    const QJsonObject j = Parse(ReportJson(record, counters, settings, checks, At(30000), true, 1));

    EXPECT_EQ(j[QLatin1String("program")].toString().toStdString(), "morrowgate");
    EXPECT_TRUE(j[QLatin1String("final")].toBool());
    EXPECT_EQ(j[QLatin1String("started")].toString().toStdString(), "2027-01-03T01:02:03.456Z");
    EXPECT_EQ(j[QLatin1String("ended")].toString().toStdString(), "2027-01-03T01:02:33.456Z");
    EXPECT_DOUBLE_EQ(j[QLatin1String("elapsed_s")].toDouble(), 30.0);
    EXPECT_EQ(j[QLatin1String("settings")][QLatin1String("interval_ms")].toInt(), 1000);
    EXPECT_EQ(j[QLatin1String("settings")][QLatin1String("duration_s")].toInt(), 30);
    EXPECT_DOUBLE_EQ(j[QLatin1String("settings")][QLatin1String("max_p99_ms")].toDouble(), 25.0);

    const QJsonObject board = j[QLatin1String("board")].toObject();
    EXPECT_TRUE(board[QLatin1String("connected")].toBool());
    EXPECT_EQ(board[QLatin1String("address")].toString().toStdString(), "127.0.0.1");
    EXPECT_EQ(board[QLatin1String("id")].toString().toStdString(), "SIM00001");
    EXPECT_EQ(board[QLatin1String("id_hex")].toString().toStdString(), "53 49 4D 30 30 30 30 31");
    // 10 ms after the start at 03.456.
    EXPECT_EQ(board[QLatin1String("connected_at")].toString().toStdString(), "2027-01-03T01:02:03.466Z");
    EXPECT_FALSE(board[QLatin1String("lost")].toBool());
    EXPECT_TRUE(board[QLatin1String("lost_at")].isNull());

    const QJsonObject counts = j[QLatin1String("counts")].toObject();
    EXPECT_EQ(counts[QLatin1String("opens")].toInt(), 4);
    EXPECT_EQ(counts[QLatin1String("errors")].toInt(), 1);
    EXPECT_EQ(counts[QLatin1String("timeouts")].toInt(), 1);
    EXPECT_EQ(counts[QLatin1String("late_acks")].toInt(), 2) << "the one after its timeout and the one no sent open asked for";

    const QJsonObject latency = j[QLatin1String("latency_ms")].toObject();
    EXPECT_EQ(latency[QLatin1String("count")].toInt(), 2);
    EXPECT_NEAR(latency[QLatin1String("min")].toDouble(), 20.125, 0.04);
    // With two samples p50 has rank 1, the 20.125 ms one. Buckets between 16.384 and 32.768 ms are
    // 64 µs wide, so the middle is at most 32 µs away, hence the tolerance of 0.04.
    EXPECT_NEAR(latency[QLatin1String("p50")].toDouble(), 20.125, 0.04);
    // Rank 2, the larger sample, is approximated in the same way, while max below is kept exactly
    // and compared without tolerance.
    EXPECT_NEAR(latency[QLatin1String("p99")].toDouble(), 24.5, 0.05);
    EXPECT_DOUBLE_EQ(latency[QLatin1String("max")].toDouble(), 24.5);
    // The report holds whole µs, so 22.3125 is written as 22.313.
    EXPECT_NEAR(latency[QLatin1String("mean")].toDouble(), 22.3125, 0.001);

    const QJsonArray histogram = j[QLatin1String("histogram")].toArray();
    // Asserted, since the indexes below go up to 19: one band for each of the 19 edges and one for
    // what lies above.
    ASSERT_EQ(histogram.size(), 20);
    EXPECT_DOUBLE_EQ(histogram[0][QLatin1String("le_ms")].toDouble(), 0.1);
    EXPECT_TRUE(histogram[19][QLatin1String("le_ms")].isNull());
    int inBands = 0;
    for (const auto band : histogram)
        inBands += band[QLatin1String("count")].toInt();
    // Each latency falls into exactly one band, so the bands add up to the latency count.
    EXPECT_EQ(inBands, 2);
    EXPECT_EQ(histogram[8][QLatin1String("count")].toInt(), 2) << "both fall in 20-50 ms";

    const QJsonObject timeouts = j[QLatin1String("timeouts")].toObject();
    EXPECT_EQ(timeouts[QLatin1String("count")].toInt(), 1);
    ASSERT_EQ(timeouts[QLatin1String("list")].toArray().size(), 1);
    const QJsonObject timeout = timeouts[QLatin1String("list")][0].toObject();
    EXPECT_EQ(timeout[QLatin1String("open")].toInt(), 3);
    // The time the timeout fired, 8 s after the start, not the time the open was sent at 3 s.
    EXPECT_EQ(timeout[QLatin1String("at")].toString().toStdString(), "2027-01-03T01:02:11.456Z");
    EXPECT_DOUBLE_EQ(timeout[QLatin1String("after_s")].toDouble(), 8.0);

    EXPECT_DOUBLE_EQ(j[QLatin1String("heartbeat_gap")][QLatin1String("longest_ms")].toDouble(), 12500.0);
    EXPECT_EQ(j[QLatin1String("heartbeat_gap")][QLatin1String("longest_ended_at")].toString().toStdString(), "2027-01-03T01:02:25.966Z");
    // From the last beat at 22510 ms to the writing at 30000 ms.
    EXPECT_DOUBLE_EQ(j[QLatin1String("heartbeat_gap")][QLatin1String("current_ms")].toDouble(), 7490.0);

    const QJsonArray checkList = j[QLatin1String("checks")].toArray();
    // Four and not three, because a limit was set; the indexes below rely on the order
    // EvaluateChecks keeps.
    ASSERT_EQ(checkList.size(), 4);
    EXPECT_EQ(checkList[2][QLatin1String("name")].toString().toStdString(), "no errors");
    EXPECT_FALSE(checkList[2][QLatin1String("passed")].toBool());
    EXPECT_EQ(checkList[3][QLatin1String("name")].toString().toStdString(), "p99 under 25 ms");
    EXPECT_TRUE(checkList[3][QLatin1String("passed")].toBool());
    EXPECT_EQ(j[QLatin1String("exit_status")].toInt(), 1);
}

TEST(RunReport, AReportWhileTheRunGoesAndOneOfARunWithoutBoard) {
    const RunRecord empty(At(0));
    const auto checks = EvaluateChecks(empty, {}, std::nullopt);
    const QJsonObject j = Parse(ReportJson(empty, {}, RunSettings{}, checks, At(1500), false, std::nullopt));
    EXPECT_FALSE(j[QLatin1String("final")].toBool());
    EXPECT_TRUE(j[QLatin1String("ended")].isNull());
    EXPECT_TRUE(j[QLatin1String("exit_status")].isNull());
    EXPECT_TRUE(j[QLatin1String("settings")][QLatin1String("duration_s")].isNull());
    EXPECT_TRUE(j[QLatin1String("settings")][QLatin1String("max_p99_ms")].isNull());
    EXPECT_FALSE(j[QLatin1String("board")][QLatin1String("connected")].toBool());
    EXPECT_TRUE(j[QLatin1String("board")][QLatin1String("id")].isNull());
    // The histogram itself answers 0 when empty, so this makes sure the report does not pass that
    // off as a latency.
    for (const char* field : {"min", "mean", "p50", "p90", "p99", "max"})
        EXPECT_TRUE(j[QLatin1String("latency_ms")][QLatin1String(field)].isNull()) << field;
    EXPECT_TRUE(j[QLatin1String("heartbeat_gap")][QLatin1String("longest_ms")].isNull());
    // Without a connection or a beat there is no moment to measure silence from, so it is null
    // although 1.5 s have passed.
    EXPECT_TRUE(j[QLatin1String("heartbeat_gap")][QLatin1String("current_ms")].isNull());
    EXPECT_EQ(j[QLatin1String("timeouts")][QLatin1String("list")].toArray().size(), 0);
    EXPECT_EQ(LatencyLine(empty), "p50=- p99=- max=-");
}

TEST(RunReport, DeviceIdBytesOfAnyValueStayValidJson) {
    RunRecord record(At(0));
    record.BoardConnected(At(1), "10.0.0.7");
    // The length has to be given, as the string would otherwise end at its zero byte after "A".
    // The eight bytes cover what needs escaping in JSON: zero, quote, backslash, newline, a byte
    // above 0x7F and 0x7F itself.
    record.BoardRegistered(std::string("A\0\"\\\n\xC8z\x7F", 8));
    record.BoardRegistered("SECOND01");  // the first one stays
    const QJsonObject j = Parse(ReportJson(record, {}, RunSettings{}, {}, At(2), false, std::nullopt));
    // Each byte comes back as the character of the same value, so 0xC8 is U+00C8. The length is
    // given here too because of the zero.
    EXPECT_EQ(j[QLatin1String("board")][QLatin1String("id")].toString(), QString::fromUtf16(u"A\u0000\"\\\n\u00C8z\u007F", 8));
    EXPECT_EQ(j[QLatin1String("board")][QLatin1String("id_hex")].toString().toStdString(), "41 00 22 5C 0A C8 7A 7F");
}

TEST(RunReport, TimeoutsAreListedUpToTheBoundAndCountedBeyond) {
    RunRecord record(At(0));
    // Goes 500 past the bound, with each open timing out before the next is sent.
    for (int i = 0; i < 1500; ++i) {
        record.OpenSent(At(i * 10.0), true);
        record.TimedOut(At(i * 10.0 + 5));
    }
    EXPECT_EQ(record.TimeoutCount(), 1500u);
    ASSERT_EQ(record.ListedTimeouts().size(), RunRecord::kListedTimeouts);
    // The last entry is open 1000, so the list keeps the earliest timeouts and does not drop them
    // for later ones.
    EXPECT_EQ(record.ListedTimeouts().back().open, RunRecord::kListedTimeouts);
    EXPECT_EQ(record.Latency().Count(), 0u);
}

TEST(RunReport, ChecksDecideTheExitStatus) {
    // Makes a record with a single latency of ms. One sample is both the smallest and the largest,
    // and a percentile is kept between those, so p99 is exactly ms and the case at the limit can
    // test that the comparison is strict.
    const auto withLatency = [](double ms) {
        RunRecord r(At(0));
        r.BoardConnected(At(1), "127.0.0.1");
        r.OpenSent(At(100), true);
        r.Acknowledged(At(100 + ms), true);
        return r;
    };
    RunRecord lost = withLatency(10);
    // The loss comes after the answer, so the latency is measured and just the one check fails.
    lost.BoardLost(At(500));
    const struct {
        const char* name;
        RunRecord record;
        // Opens, acks, errors and heartbeats. In the "errors" case these alone report failures
        // while the record holds no timeout, which pins down that the check goes by the counters.
        RunCounters counters;
        std::optional<double> maxP99;
        // One entry per check in the order of EvaluateChecks: three without a limit, four with
        // one.
        std::vector<bool> passed;
    } cases[] = {
        {"clean", withLatency(10), {1, 1, 0, 0}, std::nullopt, {true, true, true}},
        {"no board", RunRecord(At(0)), {1, 0, 1, 0}, std::nullopt, {false, true, false}},
        {"lost", lost, {1, 1, 0, 0}, std::nullopt, {true, false, true}},
        {"errors", withLatency(10), {5, 1, 4, 0}, std::nullopt, {true, true, false}},
        {"p99 under", withLatency(10), {1, 1, 0, 0}, 10.5, {true, true, true, true}},
        {"p99 at the limit", withLatency(10), {1, 1, 0, 0}, 10.0, {true, true, true, false}},
        {"p99 over", withLatency(30), {1, 1, 0, 0}, 25.0, {true, true, true, false}},
        {"p99 without latencies", RunRecord(At(0)), {1, 0, 1, 0}, 25.0, {false, true, false, false}},
    };
    for (const auto& c : cases) {
        const auto checks = EvaluateChecks(c.record, c.counters, c.maxP99);
        // Has to stop the test on a mismatch, because the loop below indexes c.passed by the
        // position in checks.
        ASSERT_EQ(checks.size(), c.passed.size()) << c.name;
        bool all = true;
        for (std::size_t i = 0; i < checks.size(); ++i) {
            EXPECT_EQ(checks[i].passed, c.passed[i]) << c.name << ": " << checks[i].name;
            // A message must be there exactly when the check failed, as the JUnit failure text is
            // taken from it.
            EXPECT_EQ(checks[i].message.empty(), checks[i].passed) << c.name << ": " << checks[i].name;
            all = all && c.passed[i];
        }
        EXPECT_EQ(ExitStatusOf(checks), all ? 0 : 1) << c.name;
    }
}

TEST(RunReport, TimesAndDurationsAreWrittenExactly) {
    const struct {
        std::int64_t us;
        // The cases include a negative duration, whose sign must appear once, and an hour in µs,
        // which does not fit into 32 bits.
        const char* ms;
    } durations[] = {{0, "0.000"}, {999, "0.999"}, {20125, "20.125"}, {-1500, "-1.500"}, {3600000000, "3600000.000"}};
    for (const auto& d : durations)
        EXPECT_EQ(FormatMs(d.us), d.ms);
    EXPECT_EQ(FormatUtc(0), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(FormatUtc(kWall), "2027-01-03T01:02:03.456Z");
    // One millisecond before the epoch has to round down to the previous second with 999 ms.
    EXPECT_EQ(FormatUtc(-1), "1969-12-31T23:59:59.999Z");
}

// Gives each test a directory of its own for the file that xmllint reads, and removes it
// afterwards, also when an assertion in the test body failed.
class JUnitFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name is part of the path, so the tests of this fixture do not share a
        // directory.
        m_dir = std::filesystem::temp_directory_path() /
                ("junit_test." + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "." +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    // xmllint's verdict on the text against our schema.
    bool Valid(const std::string& xml) const {
        const auto path = m_dir / "suite.xml";
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // written and closed before xmllint opens it.
        std::ofstream(path) << xml;
        // JUNIT_XSD_PATH has to be defined by the build as a string literal, since it is joined to
        // its neighbours at compile time.
        const std::string command =
            "xmllint --noout --schema '" JUNIT_XSD_PATH "' '" + path.string() + "' >/dev/null 2>&1";
        // True only for exit status 0. A missing xmllint or schema gives false as well, so a
        // refusal means something only once a good text was accepted.
        return std::system(command.c_str()) == 0;
    }

    std::filesystem::path m_dir;
};

TEST_F(JUnitFile, OneSuiteWithACasePerCheckThatTheSchemaAccepts) {
    RunRecord record = KnownRun();
    // Adds a second failure to the one error in the counters, and the 20 ms limit below a third,
    // as p99 is near 24.5 ms. Of four checks only "board connected" passes.
    record.BoardLost(At(25000));
    const RunCounters counters{4, 3, 1, 3};
    const auto checks = EvaluateChecks(record, counters, 20.0);
    const std::string xml = JUnitXml(record, counters, checks, At(30000));
    EXPECT_TRUE(Valid(xml)) << xml;

    QXmlStreamReader reader(QByteArray::fromStdString(xml));
    QStringList cases;
    QStringList failed;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (reader.name() == u"testsuite") {
            EXPECT_EQ(reader.attributes().value(QLatin1String("name")), u"morrowgate");
            EXPECT_EQ(reader.attributes().value(QLatin1String("tests")), u"4");
            EXPECT_EQ(reader.attributes().value(QLatin1String("failures")), u"3");
            EXPECT_EQ(reader.attributes().value(QLatin1String("time")), u"30.000");
        } else if (reader.name() == u"testcase") {
            cases << reader.attributes().value(QLatin1String("name")).toString();
        } else if (reader.name() == u"failure") {
            // A failure is nested in its testcase, so the last name collected is the case it
            // belongs to.
            failed << cases.last() + QLatin1String(": ") + reader.attributes().value(QLatin1String("message")).toString();
        }
    }
    // The loop also ends when the reader meets malformed XML, so without this a document cut short
    // could go unnoticed.
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    EXPECT_EQ(cases.join(QLatin1Char('|')).toStdString(), "board connected|no board lost|no errors|p99 under 20 ms");
    // The p99 figure is asked from the record, because it is the middle of a bucket and not the
    // sample itself.
    EXPECT_EQ(failed.join(QLatin1Char('|')).toStdString(),
              "no board lost: board lost at 2027-01-03T01:02:28.456Z|"
              "no errors: 1 of 4 opens not acknowledged in time|"
              "p99 under 20 ms: p99 " + FormatMs(static_cast<std::int64_t>(record.Latency().PercentileUs(99))) +
                  " ms is not under 20 ms");
}

TEST_F(JUnitFile, TheSchemaRefusesWhatAJUnitReaderWouldNot) {
    const RunRecord record(At(0));
    // With no board and no limit this gives three checks, of which "board connected" fails, so the
    // texts replaced below, such as the count of 3 and a closing failure tag, are all present.
    const std::string good = JUnitXml(record, {}, EvaluateChecks(record, {}, std::nullopt), At(1));
    // Shows that the setup works and the unbroken text is accepted; otherwise each refusal below
    // would prove nothing.
    ASSERT_TRUE(Valid(good));
    const struct {
        const char* name;
        std::string from;
        std::string to;
    } breaks[] = {
        {"case without name", "<testcase name=\"board connected\"", "<testcase"},
        {"count that is no number", "tests=\"3\"", "tests=\"three\""},
        {"two outcomes", "</failure>", "</failure><failure/>"},
        {"unknown element", "<properties>", "<properties><extra/>"},
    };
    for (const auto& b : breaks) {
        // Starts from the good text each time, so a refusal is due to this one change.
        std::string bad = good;
        const auto at = bad.find(b.from);
        // If the wording of the suite changes and the pattern is no longer found, the test stops
        // here, as replace would throw on npos.
        ASSERT_NE(at, std::string::npos) << b.name;
        bad.replace(at, b.from.size(), b.to);
        EXPECT_FALSE(Valid(bad)) << b.name;
    }
}

}  // namespace
