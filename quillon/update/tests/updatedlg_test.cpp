/*
 * Exercises the download dialog through its buttons and reads back its labels, progress bar and
 * the archive file it writes. A table runs whole, cut, redirected, silent and missing downloads;
 * single tests cover stopping, restarting, closing and a refused connection. Test bodies follow a
 * fixed pattern in which a shorter body is the start of a longer one, so a partial file can be
 * compared with a body of its own length. After a click, tests wait for the end of the download or
 * for a figure to appear before they check anything.
 */
#include "updatedlg.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTcpServer>

#include "controls.h"
#include "eventloop.h"
#include "language.h"
#include "plaintextcheck.h"
#include "updatefixture.h"

using platform::testing::HttpTestServer;
using uikit::testing::WaitUntil;

namespace {

// Builds predictable bytes that depend on the position only. The i * 13 part repeats after 256
// bytes, and i / 509 shifts it as the body grows, so a lost, repeated or swapped block does not go
// unnoticed.
QByteArray Body(qsizetype size) {
    QByteArray body(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        body[i] = static_cast<char>(i * 13 + i / 509);
    return body;
}

// Gives a marker text for a file that cannot be opened, so that a missing file is not taken for an
// empty one.
QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

class DownloadDialog : public UpdateTest {
protected:
    void SetUp() override {
        UpdateTest::SetUp();
        m_dialog = std::make_unique<CUpdateDlg>(Servers());
        // Shortened so that a server which sends nothing is given up quickly.
        m_dialog->SetTransferTimeout(300);
        m_dialog->show();
    }
    void TearDown() override {
        // The dialog goes before the base class cleans up, as a test may end with a download still
        // running.
        m_dialog.reset();
        UpdateTest::TearDown();
    }
    template <typename T>
    T* Control(int id) const { return uikit::testing::Control<T>(*m_dialog, id); }
    QString Text(int id) const {
        // Some ids are line edits and others labels. The line edit is looked for first; the label
        // is the fallback.
        if (auto* edit = uikit::testing::FindControl<QLineEdit>(*m_dialog, id))
            return edit->text();
        return uikit::testing::ShownText(*Control<QLabel>(id));  // as the label shows it
    }
    QString Status() const { return Text(1074); }
    // Waits for a download to end after its task has shown everything.
    bool WaitForEnd() {
        // The comma keeps the pump on the success path: it runs once the download has ended and
        // then yields true, while a timeout returns false at once.
        return WaitUntil([&] { return !m_dialog->IsDownloading(); }) && (uikit::testing::Pump(30), true);
    }

    std::unique_ptr<CUpdateDlg> m_dialog;
};

TEST_F(DownloadDialog, StartsWaitingOnThePrimaryServer) {
    EXPECT_EQ(Status(), QStringLiteral("等待下载！"));
    EXPECT_TRUE(Text(1075).isEmpty());
    EXPECT_TRUE(Control<QRadioButton>(1058)->isChecked());
    EXPECT_FALSE(Control<QRadioButton>(1059)->isChecked());
    EXPECT_EQ(Control<QPushButton>(1007)->text(), QStringLiteral("启动下载"));
    EXPECT_EQ(Control<QPushButton>(1012)->text(), QStringLiteral("停止下载"));
    EXPECT_EQ(Control<QRadioButton>(1058)->text(), QStringLiteral("默认下载地址"));
    EXPECT_EQ(Control<QRadioButton>(1059)->text(), QStringLiteral("备用下载地址"));
    EXPECT_TRUE(m_dialog->windowTitle().contains(QStringLiteral("邮件")));
    // Opening the dialog must neither contact a server nor create the file; that waits for the
    // start button.
    EXPECT_TRUE(m_primary.Requests().isEmpty());
    EXPECT_FALSE(QFile::exists(WorkFile("Plenmoor.rar")));
}

// A server behaviour with all that the dialog and the file must show afterwards. Amounts are whole
// KB, while the bar works in bytes when the length is known.
struct Case {
    const char* name;
    void (*serve)(HttpTestServer& primary, HttpTestServer& secondary);
    bool secondary;            // "备用下载地址" chosen
    const char* status;        // the status shown at the end (contained in it)
    qsizetype kept;            // bytes of Body in the file afterwards
    const char* size;          // 1008
    const char* downloaded;    // 1009
    const char* percent;       // 1016
    int barMaximum, barValue;  // 1072
    const char* lastModified;  // 1075
};

const char* kArchive = "/up/Plenmoor.rar";

// In "short body", 3000 of 8000 bytes arrive: 7KB and 2KB after cutting, and 37.5 percent becomes
// 37%. With an unknown or zero length a finished bar stands at 1 of 1, since a QProgressBar with a
// range of 0 to 0 shows a busy indicator. Where no usable answer came, the figures stay blank and
// the bar stays at 0 of 100.
const Case kCases[] = {
    {"whole archive",
     [](HttpTestServer& p, HttpTestServer&) {
         p.Serve(QString::fromLatin1(kArchive), Body(5000), "Last-Modified: Tue, 02 Jan 2024 10:00:00 GMT\r\n");
     },
     false, "下载完成！", 5000, "4KB", "4KB", "100%", 5000, 5000, "Tue, 02 Jan 2024 10:00:00 GMT"},
    {"markup in a header",
     [](HttpTestServer& p, HttpTestServer&) {
         // Header text comes from the server and has to appear letter for letter, not be rendered
         // as rich text.
         p.Serve(QString::fromLatin1(kArchive), Body(10), "Last-Modified: <b>bold</b>&amp; <i>x</i>\r\n");
     },
     false, "下载完成！", 10, "0KB", "0KB", "100%", 10, 10, "<b>bold</b>&amp; <i>x</i>"},
    {"from the secondary",
     [](HttpTestServer& p, HttpTestServer& s) {
         // The primary holds a shorter archive, so a download from the wrong server would show in
         // the file and in all the amounts.
         p.Serve(QString::fromLatin1(kArchive), Body(10));
         s.Serve(QString::fromLatin1(kArchive), Body(3000));
     },
     true, "下载完成！", 3000, "2KB", "2KB", "100%", 3000, 3000, ""},
    {"no Content-Length",
     [](HttpTestServer& p, HttpTestServer&) { p.ServeUntilClose(QString::fromLatin1(kArchive), Body(4096)); }, false,
     "下载完成！", 4096, "未知", "4KB", "100%", 1, 1, ""},
    {"short body",
     [](HttpTestServer& p, HttpTestServer&) { p.ServeShort(QString::fromLatin1(kArchive), Body(3000), 8000); }, false,
     "数据不完整", 3000, "7KB", "2KB", "37%", 8000, 3000, ""},
    {"302",
     [](HttpTestServer& p, HttpTestServer&) {
         p.Serve(QStringLiteral("/files/new.rar"), Body(2000));
         p.Redirect(QString::fromLatin1(kArchive), QStringLiteral("/files/new.rar"));
     },
     false, "下载完成！", 2000, "1KB", "1KB", "100%", 2000, 2000, ""},
    {"empty archive", [](HttpTestServer& p, HttpTestServer&) { p.Serve(QString::fromLatin1(kArchive), {}); }, false,
     "下载完成！", 0, "0KB", "0KB", "100%", 1, 1, ""},
    {"silent server", [](HttpTestServer& p, HttpTestServer&) { p.Silent(QString::fromLatin1(kArchive)); }, false,
     "没有回应", 0, "", "", "", 100, 0, ""},
    {"missing archive", [](HttpTestServer&, HttpTestServer&) {}, false, "404", 0, "", "", "", 100, 0, ""},
};

class DownloadCases : public DownloadDialog, public ::testing::WithParamInterface<Case> {};

TEST_P(DownloadCases, EndsWithTheFiguresAndFileOfWhatArrived) {
    const Case& c = GetParam();
    c.serve(m_primary, m_secondary);
    if (c.secondary)
        Control<QRadioButton>(1059)->setChecked(true);
    Control<QPushButton>(1007)->click();
    ASSERT_TRUE(WaitForEnd());

    EXPECT_TRUE(Status().contains(QString::fromUtf8(c.status))) << Status().toStdString();
    // The status is matched by a part of it, so the failures are also checked not to show the
    // completion text.
    if (QString::fromUtf8(c.status) != QStringLiteral("下载完成！")) {
        EXPECT_NE(Status(), QStringLiteral("下载完成！"));
    }
    // A kept size of 0 still needs an existing, empty file, because FileBytes gives other text for
    // a missing one.
    EXPECT_EQ(FileBytes(WorkFile("Plenmoor.rar")), Body(c.kept));
    EXPECT_EQ(Text(1008), QString::fromUtf8(c.size));
    EXPECT_EQ(Text(1009), QString::fromUtf8(c.downloaded));
    EXPECT_EQ(Text(1016), QString::fromUtf8(c.percent));
    EXPECT_EQ(Control<QProgressBar>(1072)->maximum(), c.barMaximum);
    EXPECT_EQ(Control<QProgressBar>(1072)->value(), c.barValue);
    EXPECT_EQ(Text(1075), QString::fromUtf8(c.lastModified));
    // The server that was not chosen must stay unasked, even after a failure: the dialog does not
    // switch servers by itself.
    EXPECT_EQ((c.secondary ? m_primary : m_secondary).Requests().size(), 0);
}

// Test names may hold only letters, digits and underscores, so "short body" turns into
// "short_body".
INSTANTIATE_TEST_SUITE_P(Server, DownloadCases, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name = info.param.name;
    for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    }
    return name;
});

TEST_F(DownloadDialog, StopKeepsThePartialFileAndANewStartDownloadsAgain) {
    m_primary.ServeStalled(QString::fromLatin1(kArchive), Body(4096), 100000);
    Control<QPushButton>(1007)->click();
    // Waiting for this figure makes sure that the stop comes in the middle of the transfer. 4096
    // of 100000 bytes give 4KB of 97KB and 4%.
    ASSERT_TRUE(WaitUntil([&] { return Text(1009) == QStringLiteral("4KB"); }));
    EXPECT_EQ(Status(), QStringLiteral("正在下载..."));
    EXPECT_EQ(Text(1008), QStringLiteral("97KB"));
    EXPECT_EQ(Text(1016), QStringLiteral("4%"));

    Control<QPushButton>(1012)->click();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(Status(), QStringLiteral("下载时已被用户取消！"));
    EXPECT_EQ(FileBytes(WorkFile("Plenmoor.rar")), Body(4096));

    // The second archive is shorter than the partial file, so old bytes left at the end, or new
    // ones appended, would break the comparison.
    m_primary.Serve(QString::fromLatin1(kArchive), Body(1500));
    Control<QPushButton>(1007)->click();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(Status(), QStringLiteral("下载完成！"));
    EXPECT_EQ(FileBytes(WorkFile("Plenmoor.rar")), Body(1500));
}

TEST_F(DownloadDialog, ASecondStartWhileOneRunsIsIgnored) {
    m_primary.ServeStalled(QString::fromLatin1(kArchive), Body(2048), 100000);
    Control<QPushButton>(1007)->click();
    ASSERT_TRUE(WaitUntil([&] { return Text(1009) == QStringLiteral("2KB"); }));
    Control<QPushButton>(1007)->click();
    // Long enough for a second request to arrive, yet shorter than the transfer timeout of 300,
    // after which the stalled download would end by itself.
    uikit::testing::Pump(100);
    EXPECT_EQ(m_primary.Requests().size(), 1);
    EXPECT_TRUE(m_dialog->IsDownloading());
    EXPECT_EQ(FileBytes(WorkFile("Plenmoor.rar")), Body(2048));
}

TEST_F(DownloadDialog, ClosingStopsTheDownloadAndWaitsForIt) {
    m_primary.ServeStalled(QString::fromLatin1(kArchive), Body(2048), 100000);
    Control<QPushButton>(1007)->click();
    ASSERT_TRUE(WaitUntil([&] { return Text(1009) == QStringLiteral("2KB"); }));
    m_dialog->reject();
    // Checked without a wait: reject() may return only when the task has ended.
    EXPECT_FALSE(m_dialog->IsDownloading());
    EXPECT_FALSE(m_dialog->isVisible());
    EXPECT_EQ(FileBytes(WorkFile("Plenmoor.rar")), Body(2048));
}

// Qt's own failure texts join ours in the programs' language.
TEST_F(DownloadDialog, ARefusedConnectionIsToldInChinese) {
    // The translation has to be in place before the connection fails, as the expected status is
    // Qt's own error text.
    ASSERT_TRUE(uikit::UseProgramLanguage(*QCoreApplication::instance()));
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    // The system picked a free port. It is read before the server closes, since a closed
    // QTcpServer reports port 0.
    const QString address = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();  // nobody listens there any more
    // Replaces the dialog from SetUp, because a dialog gets its servers when it is constructed.
    m_dialog = std::make_unique<CUpdateDlg>(
        quillon::UpdateServerSettings{address, {}, QStringLiteral("up"), QString::fromLatin1(kMarker)});
    m_dialog->show();
    Control<QPushButton>(1007)->click();
    EXPECT_TRUE(WaitUntil([&] { return Status() == QStringLiteral("连接被拒绝"); })) << Status().toStdString();
}

TEST_F(DownloadDialog, NoAddressMeansNoNetworkAndNoFile) {
    // Settings without any address: the start button must lead to a plain status text, with no
    // file created and neither server asked.
    m_dialog = std::make_unique<CUpdateDlg>(quillon::UpdateServerSettings{});
    m_dialog->show();
    Control<QPushButton>(1007)->click();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(Status(), QStringLiteral("没有设置下载地址"));
    EXPECT_FALSE(QFile::exists(WorkFile("Plenmoor.rar")));
    EXPECT_TRUE(m_primary.Requests().isEmpty());
    EXPECT_TRUE(m_secondary.Requests().isEmpty());
}

}  // namespace
