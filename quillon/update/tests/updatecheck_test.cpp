/*
 * Tests the functions beneath the update features: judging a version file, building addresses,
 * falling back from primary to secondary, fetching text and titles, and formatting download
 * figures. The pure functions are checked with tables, the rest against test servers that record
 * their requests. Those request lists matter as much as the results, because they show whether a
 * server was asked at all.
 */
#include "updatecheck.h"

#include <gtest/gtest.h>

#include "codepage.h"
#include "httptestserver.h"

using namespace quillon;
using platform::testing::HttpTestServer;

namespace {

constexpr char kMarker[] = "ABCDEFG";

QByteArray VersionFile(const char* version) {
    return QByteArray(kMarker) + version + "\r\n";
}

// The result is 1 for a number above the current 180, 0 for one that is not, and -1 when the
// marker is not found. The twenty nines exceed any 64-bit integer and must still count as newer,
// not wrap to a small or negative number.
TEST(VersionOfFile, ComparesTheNumberAfterTheMarker) {
    const std::pair<QByteArray, int> cases[] = {
        {VersionFile("180"), 0},       {VersionFile("181"), 1},
        {VersionFile("179"), 0},       {VersionFile("1000"), 1},
        {VersionFile(""), 0},          {VersionFile("99999999999999999999"), 1},
        {"XXXXXXX181", -1},            {"", -1},
        {"ABCDEF181", -1},  // the marker cut short
    };
    for (const auto& [file, expected] : cases)
        EXPECT_EQ(VersionOfFile(file, kMarker), expected) << file.toStdString();
    EXPECT_EQ(VersionOfFile(VersionFile("181"), {}), -1);
}

// Slashes around the folder and after the server are evened out to one each. A server without a
// scheme gets http, while a given https and a base path are kept.
TEST(UpdateFileUrl, JoinsServerFolderAndFile) {
    const struct {
        const char* server;
        const char* folder;
        const char* url;
    } cases[] = {
        {"http://127.0.0.1:8000", "", "http://127.0.0.1:8000/f.xml"},
        {"http://127.0.0.1:8000/", "/up/", "http://127.0.0.1:8000/up/f.xml"},
        {"mirror.test", "a/b", "http://mirror.test/a/b/f.xml"},
        {"https://mirror.test/base", "up", "https://mirror.test/base/up/f.xml"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UpdateFileUrl(QString::fromUtf8(c.server), QString::fromUtf8(c.folder), QStringLiteral("f.xml")),
                  QUrl(QString::fromUtf8(c.url)));
    // A blank server gives an empty address instead of one made of folder and file alone.
    EXPECT_TRUE(UpdateFileUrl(QStringLiteral("  "), QStringLiteral("up"), QStringLiteral("f.xml")).isEmpty());
}

class Servers : public ::testing::Test {
protected:
    UpdateServerSettings Settings() const {
        return {m_primary.Address(), m_secondary.Address(), QStringLiteral("up"), QString::fromLatin1(kMarker)};
    }
    HttpTestServer m_primary;
    HttpTestServer m_secondary;
};

// A 0 from the primary is a valid answer and ends the check, even though the secondary holds 181.
// In the third row the primary has a number but no marker, gives -1, and the secondary's 181 turns
// the result into 1.
TEST_F(Servers, TheSecondaryCountsOnlyWhenThePrimaryGivesMinusOne) {
    const QString path = QStringLiteral("/up/VERSIONEx.xml");
    const struct {
        QByteArray primary;  // empty: not served
        QByteArray secondary;
        int result;
        bool secondaryAsked;
    } cases[] = {
        {VersionFile("180"), VersionFile("181"), 0, false},
        {VersionFile("181"), {}, 1, false},
        {"no marker here 181", VersionFile("181"), 1, true},
        {{}, VersionFile("181"), 1, true},
        {{}, VersionFile("180"), 0, true},
        {{}, "ABCDEF 181", -1, true},
    };
    for (const auto& c : cases) {
        // New servers for each case, so that the request count below starts at zero.
        HttpTestServer primary;
        HttpTestServer secondary;
        if (!c.primary.isEmpty())
            primary.Serve(path, c.primary);
        if (!c.secondary.isEmpty())
            secondary.Serve(path, c.secondary);
        const UpdateServerSettings settings{primary.Address(), secondary.Address(), QStringLiteral("up"),
                                            QString::fromLatin1(kMarker)};
        EXPECT_EQ(CheckVersionOnServers(settings), c.result) << c.primary.toStdString();
        EXPECT_EQ(secondary.Requests().size(), c.secondaryAsked ? 1 : 0) << c.primary.toStdString();
    }
}

// The primary does serve a newer version, so a result of -1 together with an empty request list
// shows that the blank addresses were respected. Text and title fetches have to hold to the same
// rule.
TEST_F(Servers, NoAddressesMeanNoNetworkAccess) {
    m_primary.Serve(QStringLiteral("/up/VERSIONEx.xml"), VersionFile("181"));
    UpdateServerSettings settings = Settings();
    settings.primary.clear();
    settings.secondary.clear();
    EXPECT_EQ(CheckVersionOnServers(settings), -1);
    QString text;
    EXPECT_EQ(DownloadText(UpdateFileUrl(settings.primary, settings.folder, QStringLiteral("FennickInfo.xml")), text),
              -1);
    EXPECT_TRUE(FetchTitles(settings).empty());
    EXPECT_TRUE(m_primary.Requests().isEmpty());
}

// The capacity counts characters after conversion, with one place held back: 5 keeps the first
// four characters of the text, although each of them takes more than one byte on the wire.
TEST_F(Servers, DownloadTextConvertsFromTheAnsiCodePageAndKeepsCapacityMinusOne) {
    const QString info = QStringLiteral("升级信息：新版本");
    m_primary.Serve(QStringLiteral("/up/FennickInfo.xml"), platform::EncodeText(info));
    const QUrl url = UpdateFileUrl(m_primary.Address(), QStringLiteral("up"), QStringLiteral("FennickInfo.xml"));
    QString text;
    ASSERT_EQ(DownloadText(url, text), 1);
    EXPECT_EQ(text, info);
    ASSERT_EQ(DownloadText(url, text, 5), 1);
    EXPECT_EQ(text, info.left(4));
}

// The primary's first list lacks the marker, so the secondary's is used. Once the primary serves a
// marked list, it wins again. The marker is not cut off: it stays in the first title, and may be
// all of it.
TEST_F(Servers, TitlesComeFromTheFirstListCarryingTheMarker) {
    const QString path = QStringLiteral("/up/FennickTitleInfoEx.xml");
    m_primary.Serve(path, "first#list#$");
    m_secondary.Serve(path, platform::EncodeText(QStringLiteral("ABCDEFG 标题一#标题二#$")));
    EXPECT_EQ(FetchTitles(Settings()), (std::vector<QString>{QStringLiteral("ABCDEFG 标题一"), QStringLiteral("标题二")}));
    m_primary.Serve(path, "ABCDEFG#B#$");
    EXPECT_EQ(FetchTitles(Settings()), (std::vector<QString>{QStringLiteral("ABCDEFG"), QStringLiteral("B")}));
}

// A title counts once its '#' is reached, and '$' ends the list. "A#B$" therefore gives only A,
// since B is not closed, and in "A#$B#" the B comes too late. Line breaks vanish, even inside a
// title.
TEST(ParseTitleList, SplitsOnHashUpToDollar) {
    const std::pair<const char*, std::vector<QString>> cases[] = {
        {"A#B#$", {QStringLiteral("A"), QStringLiteral("B")}},
        {"A#B$", {QStringLiteral("A")}},
        {"$", {}},
        {"AB$", {}},
        {"A\r\nB#C\n#$", {QStringLiteral("AB"), QStringLiteral("C")}},
        {"A#B#", {QStringLiteral("A"), QStringLiteral("B")}},  // no '$': the text ends the list
        {"A#$B#", {QStringLiteral("A")}},
    };
    for (const auto& [text, titles] : cases)
        EXPECT_EQ(ParseTitleList(QString::fromUtf8(text)), titles) << text;

    // Forty titles, numbered from 0, go in and 32 come out, so the last one kept is "31".
    QString many;
    for (int i = 0; i < 40; ++i)
        many += QString::number(i) + u'#';
    const std::vector<QString> titles = ParseTitleList(many + u'$');
    ASSERT_EQ(titles.size(), 32u);
    EXPECT_EQ(titles.back(), QStringLiteral("31"));
}

// Amounts are cut down to whole KB, so 1023 bytes show as 0KB. The speed uses milliseconds: 10240
// bytes in 2600 ms is about 3.8 KB a second, shown as 3; with the time cut to 2 seconds it would
// be 5. A size of -1 means unknown and leaves the percentage empty.
TEST(FiguresOf, FollowTheBytesAndTheTime) {
    const struct {
        qint64 total, size, elapsedMs;
        const char *sizeText, *downloaded, *speed, *percent;
    } cases[] = {
        {0, 10240, 0, "10KB", "0KB", "0KB/秒", "0%"},
        {5120, 10240, 400, "10KB", "5KB", "0KB/秒", "50%"},  // under a second: no speed yet
        {5120, 10240, 900, "10KB", "5KB", "0KB/秒", "50%"},
        {8192, 10240, 2000, "10KB", "8KB", "4KB/秒", "80%"},
        {10240, 10240, 2600, "10KB", "10KB", "3KB/秒", "100%"},
        {3000, -1, 1000, "未知", "2KB", "2KB/秒", ""},
        {1023, 1023, 1000, "0KB", "0KB", "0KB/秒", "100%"},
    };
    for (const auto& c : cases) {
        const DownloadFigures f = FiguresOf(c.total, c.size, c.elapsedMs);
        EXPECT_EQ(f.size, QString::fromUtf8(c.sizeText)) << c.total;
        EXPECT_EQ(f.downloaded, QString::fromUtf8(c.downloaded)) << c.total;
        EXPECT_EQ(f.speed, QString::fromUtf8(c.speed)) << c.total << " " << c.elapsedMs;
        EXPECT_EQ(f.percent, QString::fromUtf8(c.percent)) << c.total;
    }
}

}  // namespace
