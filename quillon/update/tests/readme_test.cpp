/*
 * Drives the update page against a primary and a secondary test server and checks what it shows,
 * fetches, writes and opens. The tests store their settings first and build the page afterwards,
 * because the page decides on its fetch timer while it is constructed. Fetch tests call the timer
 * handler directly, wait until the page is no longer busy and then pump the event loop before they
 * read the widgets. The download button is covered by a table of server behaviours, each with the
 * answer the user should get.
 */
#include "readme.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "codepage.h"
#include "controls.h"
#include "eventloop.h"
#include "numberedtimers.h"
#include "updatefixture.h"

using platform::testing::HttpTestServer;
using uikit::testing::WaitUntil;

namespace {

// The built-in info text, compared whole, so its blank lines and leading spaces count. Tests of
// failed or skipped fetches use it as proof that nothing replaced it.
const QString kThanks = QStringLiteral(
    "\n\n\n                                            感谢有你！\n\n\n\n\n\n\n\n\n\n");

// Encodes a plain picture as a BMP file in memory. Tests tell pictures apart by their size alone,
// so a served one must differ from the built-in 400 x 300.
QByteArray BitmapFile(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(10, 200, 30));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes;
}

class UpdatePage : public UpdateTest {
protected:
    template <typename T = QWidget>
    T* Control(const CReadMe& page, int id) const { return uikit::testing::Control<T>(page, id); }
    QString Info(const CReadMe& page) const { return Control<QPlainTextEdit>(page, 1008)->toPlainText(); }
    QSize PictureSize(const CReadMe& page) const {
        return Control<QLabel>(page, 1025)->pixmap().size();
    }
};

TEST_F(UpdatePage, ShowsItsTextsColoursAndPointers) {
    StoreSettings(0, Servers());
    CReadMe page;
    EXPECT_EQ(page.objectName(), QStringLiteral("id132"));
    EXPECT_EQ(Control<QPushButton>(page, 1014)->text(), QStringLiteral("版本信息"));
    EXPECT_EQ(Control<QPushButton>(page, 1013)->text(), QStringLiteral("下载新版本"));
    EXPECT_EQ(Control<QPushButton>(page, 1007)->text(), QStringLiteral("软件配置"));
    EXPECT_EQ(Control<QLabel>(page, 1185)->text(), QStringLiteral("点击以下网址，支持本软件的发展！"));
    EXPECT_EQ(Info(page), kThanks);
    EXPECT_TRUE(Control<QPlainTextEdit>(page, 1008)->isReadOnly());
    const QFont font = Control(page, 1008)->font();
    EXPECT_TRUE(font.bold());
    EXPECT_EQ(font.pixelSize(), 14);
    EXPECT_EQ(font.family(), QStringLiteral("宋体"));
    EXPECT_EQ(PictureSize(page), QSize(400, 300));
    EXPECT_EQ(Control<QLabel>(page, 1211)->pixmap().size(), QSize(148, 148));

    const QColor orangeRed(254, 76, 1);
    const QColor darkBlue(0, 0, 160);
    EXPECT_EQ(Control(page, 1008)->palette().color(QPalette::Text), orangeRed);
    EXPECT_EQ(Control(page, 1008)->palette().color(QPalette::Base), QColor(Qt::black));
    EXPECT_EQ(Control(page, 1185)->palette().color(QPalette::WindowText), orangeRed);
    EXPECT_EQ(Control(page, 1185)->palette().color(QPalette::Window), QColor(Qt::black));
    EXPECT_TRUE(Control(page, 1185)->autoFillBackground());
    for (int id : {1180, 1181, 1183, 1184, 1210}) {
        EXPECT_EQ(Control(page, id)->palette().color(QPalette::WindowText), darkBlue) << id;
        EXPECT_FALSE(Control<QLabel>(page, id)->text().isEmpty()) << id;
    }
    // The picture and the three links show the hand. 1184 and 1210 share the links' dark blue but
    // keep the arrow, since a click on them opens nothing.
    for (int id : {1025, 1180, 1181, 1183})
        EXPECT_EQ(Control(page, id)->cursor().shape(), Qt::PointingHandCursor) << id;
    for (int id : {1184, 1210, 1185, 1211, 1014})
        EXPECT_EQ(Control(page, id)->cursor().shape(), Qt::ArrowCursor) << id;
    EXPECT_EQ(page.cursor().shape(), Qt::ArrowCursor);
}

TEST_F(UpdatePage, WithAutoUpdateOffNothingIsFetched) {
    StoreSettings(0, Servers());
    m_primary.Serve(Path("FennickInfo.xml"), "info");
    CReadMe page;
    // The inactive timer is what rules out a later fetch; the short pump below would only catch
    // one begun at once.
    EXPECT_FALSE(page.Timers().IsActive(CReadMe::kFetchTimer));
    uikit::testing::Pump(50);
    EXPECT_FALSE(page.IsBusy());
    EXPECT_TRUE(m_primary.Requests().isEmpty());
    EXPECT_EQ(Info(page), kThanks);
    EXPECT_EQ(PictureSize(page), QSize(400, 300));
}

TEST_F(UpdatePage, InfoTextAndPictureComeFromThePrimaryThreeSecondsAfterTheStart) {
    StoreSettings(1, Servers());
    const QString info = QStringLiteral("新版本说明\r\n第二行");
    const QByteArray bitmap = BitmapFile(64, 32);
    m_primary.Serve(Path("FennickInfo.xml"), platform::EncodeText(info));
    m_primary.Serve(Path("QuillonB1.xml"), bitmap);
    // The secondary offers different text and an 8 x 8 picture, so content taken from the wrong
    // server would show in the page as well as in the request list.
    m_secondary.Serve(Path("FennickInfo.xml"), "secondary");
    m_secondary.Serve(Path("QuillonB1.xml"), BitmapFile(8, 8));
    CReadMe page;
    EXPECT_EQ(page.Timers().Period(CReadMe::kFetchTimer), 3000);
    // Calling the handler directly spares the test the three seconds. The handler must also stop
    // its timer, or the fetch would be repeated every period.
    page.OnTimer(CReadMe::kFetchTimer);
    EXPECT_FALSE(page.Timers().IsActive(CReadMe::kFetchTimer));
    ASSERT_TRUE(WaitUntil([&] { return !page.IsBusy(); }));
    // The tasks may have ended with results still queued for the window, so the queue gets a turn
    // before the widgets are read.
    uikit::testing::Pump(30);

    // The served line end is CR LF, but QPlainTextEdit gives its lines back joined by a single
    // line feed.
    EXPECT_EQ(Info(page), QStringLiteral("新版本说明\n第二行"));
    EXPECT_EQ(PictureSize(page), QSize(64, 32));
    // The picture is served under an .xml name and stored as a .bmp; the stored bytes must be
    // exactly the served ones.
    QFile file(WorkFile("QuillonB1.bmp"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bitmap);
    EXPECT_TRUE(m_secondary.Requests().isEmpty());
}

TEST_F(UpdatePage, FailedFetchesKeepTheBuiltInTextAndPicture) {
    StoreSettings(1, Servers());
    // Two kinds of failure: the text promises 100 bytes and delivers three, while the picture
    // arrives complete but cannot be decoded.
    m_primary.ServeShort(Path("FennickInfo.xml"), "cut", 100);
    m_primary.Serve(Path("QuillonB1.xml"), "not a picture");
    CReadMe page;
    page.OnTimer(CReadMe::kFetchTimer);
    ASSERT_TRUE(WaitUntil([&] { return !page.IsBusy(); }));
    uikit::testing::Pump(30);
    // One request for the text and one for the picture: a failed fetch is not repeated on the
    // primary.
    EXPECT_EQ(m_primary.Requests().size(), 2);
    EXPECT_EQ(Info(page), kThanks);
    EXPECT_EQ(PictureSize(page), QSize(400, 300));
}

TEST_F(UpdatePage, APictureOverTheCapIsNotTakenNorWrittenBeyondIt) {
    StoreSettings(1, Servers());
    // A good bitmap whose file runs on past the cap: its header alone would load.
    m_primary.Serve(Path("QuillonB1.xml"), BitmapFile(64, 32) + QByteArray(quillon::kMaxPictureBytes, '\0'));
    CReadMe page;
    page.OnTimer(CReadMe::kFetchTimer);
    ASSERT_TRUE(WaitUntil([&] { return !page.IsBusy(); }));
    uikit::testing::Pump(30);
    EXPECT_EQ(PictureSize(page), QSize(400, 300));
    // A missing file passes too, since QFileInfo reports size 0 for it. What counts is that no
    // more than the cap reaches the disk.
    EXPECT_LE(QFileInfo(WorkFile("QuillonB1.bmp")).size(), quillon::kMaxPictureBytes);
}

// Both answers stall after two of 100 promised bytes, so whichever task gets the page lock first
// keeps it and the other cannot send its request.
TEST_F(UpdatePage, InfoAndPictureTasksTakeThePageLockInTurn) {
    StoreSettings(1, Servers());
    m_primary.ServeStalled(Path("FennickInfo.xml"), "in", 100);
    m_primary.ServeStalled(Path("QuillonB1.xml"), "BM", 100);
    {
        CReadMe page;
        page.OnTimer(CReadMe::kFetchTimer);
        ASSERT_TRUE(WaitUntil([&] { return !m_primary.Requests().isEmpty(); }));
        // Gives the second task ample time to reach the server, so that a single request shows it
        // is held back by the lock and is not merely late.
        uikit::testing::Pump(300);
        EXPECT_EQ(m_primary.Requests().size(), 1) << m_primary.Requests().join(u' ').toStdString();
        EXPECT_TRUE(page.IsBusy());
    }  // closing the page ends both tasks though the server keeps silent
    // Closing the page frees the lock, yet the waiting task must not use that moment to send its
    // own request.
    EXPECT_EQ(m_primary.Requests().size(), 1);
}

// The timer handler still starts its work here, but with no address the tasks must end before they
// ask a server or create the picture file.
TEST_F(UpdatePage, AutoUpdateOnWithoutAddressesTouchesNoNetworkAndNoFile) {
    quillon::UpdateServerSettings none = Servers();
    none.primary.clear();
    none.secondary.clear();
    StoreSettings(1, none);
    CReadMe page;
    page.OnTimer(CReadMe::kFetchTimer);
    ASSERT_TRUE(WaitUntil([&] { return !page.IsBusy(); }));
    EXPECT_FALSE(QFile::exists(WorkFile("QuillonB1.bmp")));
    EXPECT_EQ(Info(page), kThanks);
}

// What the download button leads to.
enum class Outcome { NoUpdate, Download, Error };

// One server behaviour and the answer expected from the download button. With addresses false the
// servers still run, but both addresses are blanked in the settings.
struct VersionCase {
    const char* name;
    // A plain function pointer, which a lambda without captures converts to. Such a lambda cannot
    // reach the fixture, so the cases get the servers as arguments and spell the route out.
    void (*serve)(HttpTestServer& primary, HttpTestServer& secondary);
    bool addresses;
    Outcome outcome;
    int secondaryRequests;
};

// Version 180 counts as current and 181 as newer. The last number of a row is how often the
// secondary is asked: 0 when the primary settled the matter, 1 when its answer was unusable.
const VersionCase kVersionCases[] = {
    {"180", [](HttpTestServer& p, HttpTestServer&) { p.Serve(QStringLiteral("/up/VERSIONEx.xml"), VersionFile("180")); },
     true, Outcome::NoUpdate, 0},
    {"181", [](HttpTestServer& p, HttpTestServer&) { p.Serve(QStringLiteral("/up/VERSIONEx.xml"), VersionFile("181")); },
     true, Outcome::Download, 0},
    {"marker missing",
     [](HttpTestServer& p, HttpTestServer& s) {
         // Both files carry a newer number, but without the marker neither counts, so the
         // secondary is asked too and the result is an error.
         p.Serve(QStringLiteral("/up/VERSIONEx.xml"), "XXXXXXX181");
         s.Serve(QStringLiteral("/up/VERSIONEx.xml"), "XXXXXXX181");
     },
     true, Outcome::Error, 1},
    {"marker only on the secondary",
     [](HttpTestServer& p, HttpTestServer& s) {
         p.Serve(QStringLiteral("/up/VERSIONEx.xml"), "XXXXXXX180");
         s.Serve(QStringLiteral("/up/VERSIONEx.xml"), VersionFile("181"));
     },
     true, Outcome::Download, 1},
    {"short body on the primary",
     [](HttpTestServer& p, HttpTestServer& s) {
         // The primary offers 181 but breaks off before the promised 500 bytes, so its answer is
         // discarded and the secondary's 180 decides: no update.
         p.ServeShort(QStringLiteral("/up/VERSIONEx.xml"), VersionFile("181"), 500);
         s.Serve(QStringLiteral("/up/VERSIONEx.xml"), VersionFile("180"));
     },
     true, Outcome::NoUpdate, 1},
    {"no Content-Length",
     [](HttpTestServer& p, HttpTestServer&) {
         // Without a length the closing of the connection marks the end of the body, and the file
         // still counts as complete.
         p.ServeUntilClose(QStringLiteral("/up/VERSIONEx.xml"), VersionFile("181"));
     },
     true, Outcome::Download, 0},
    {"302",
     [](HttpTestServer& p, HttpTestServer&) {
         // The redirect has to be followed on the same server; falling back to the secondary would
         // break the expected count of 0.
         p.Serve(QStringLiteral("/moved/VERSIONEx.xml"), VersionFile("181"));
         p.Redirect(QStringLiteral("/up/VERSIONEx.xml"), QStringLiteral("/moved/VERSIONEx.xml"));
     },
     true, Outcome::Download, 0},
    {"no addresses",
     [](HttpTestServer& p, HttpTestServer& s) {
         // Both servers hold a newer version, so an error can come only from the blanked
         // addresses.
         p.Serve(QStringLiteral("/up/VERSIONEx.xml"), VersionFile("181"));
         s.Serve(QStringLiteral("/up/VERSIONEx.xml"), VersionFile("181"));
     },
     false, Outcome::Error, 0},
};

class VersionCheck : public UpdatePage, public ::testing::WithParamInterface<VersionCase> {};

// Clicks the download button once per case and sorts the result into a message or the dialog named
// id181. The two exclude each other, so each branch also checks that the other did not appear.
TEST_P(VersionCheck, DownloadButtonAnswersAsTheServersSay) {
    const VersionCase& c = GetParam();
    c.serve(m_primary, m_secondary);
    quillon::UpdateServerSettings servers = Servers();
    if (!c.addresses)
        servers.primary = servers.secondary = QString();
    StoreSettings(0, servers);
    CReadMe page;
    QString modalShown;
    // Set up before the click, because a modal dialog would otherwise stay open waiting for a
    // user. It notes which dialog came up and closes it.
    WhenModal([&](QWidget* modal) {
        modalShown = modal->objectName();
        static_cast<QDialog*>(modal)->reject();
    });
    Control<QPushButton>(page, 1013)->click();
    // Being idle is not enough: the wait also needs a message or a dialog, so it cannot end before
    // the page has answered.
    ASSERT_TRUE(WaitUntil([&] { return !page.IsBusy() && (!m_messages.Messages().empty() || !modalShown.isEmpty()); }));
    uikit::testing::Pump(30);

    switch (c.outcome) {
    case Outcome::NoUpdate:
        ASSERT_EQ(m_messages.Texts(), QStringList{QStringLiteral("当前版本无需进行更新！")});
        EXPECT_TRUE(modalShown.isEmpty());
        break;
    case Outcome::Download:
        EXPECT_TRUE(m_messages.Messages().empty());
        EXPECT_EQ(modalShown, QStringLiteral("id181"));
        break;
    case Outcome::Error:
        // Has to stop the test on failure, since the next lines index the first message.
        ASSERT_EQ(m_messages.Messages().size(), 1u);
        EXPECT_EQ(m_messages.Messages()[0].kind, uikit::MessageKind::Error);
        EXPECT_EQ(m_messages.Messages()[0].text,
                  QStringLiteral("无法解释服务器的名称和地址：\n\n1：请检查该软件是否被系统防火墙所拦截\n\n2："
                                 "请检查本电脑是否已连接网络\n\n3：服务器不存在\n\n"));
        EXPECT_TRUE(modalShown.isEmpty());
        break;
    }
    EXPECT_EQ(m_secondary.Requests().size(), c.secondaryRequests);
    if (!c.addresses) {
        EXPECT_TRUE(m_primary.Requests().isEmpty());
    }
}

// GoogleTest accepts only letters, digits and underscores in these names, so "no Content-Length"
// becomes "no_Content_Length". Case names must stay distinct after that replacement.
INSTANTIATE_TEST_SUITE_P(Servers, VersionCheck, ::testing::ValuesIn(kVersionCases), [](const auto& info) {
    std::string name = info.param.name;
    for (char& ch : name) {
        // The cast matters because isalnum is undefined for negative values, which a plain char
        // may hold.
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    }
    return name;
});

TEST_F(UpdatePage, PictureOpensAllThreePagesAndEachLinkItsOwn) {
    StoreSettings(0, Servers());
    CReadMe page;
    page.show();
    OpenedUrls opened;
    ClickOn(Control(page, 1025));
    // The list is compared in order: shop, blog, then site, all from one click on the picture.
    EXPECT_EQ(opened.urls, (QStringList{QString::fromLatin1(quillon::kShopUrl), QString::fromLatin1(quillon::kBlogUrl),
                                        QString::fromLatin1(quillon::kSiteUrl)}));
    const std::pair<int, const char*> links[] = {
        {1180, quillon::kShopUrl}, {1181, quillon::kBlogUrl}, {1183, quillon::kSiteUrl}};
    for (const auto& [id, url] : links) {
        // Emptied before each click, so that the comparison sees only what this link opened.
        opened.urls.clear();
        ClickOn(Control(page, id));
        EXPECT_EQ(opened.urls, QStringList{QString::fromLatin1(url)}) << id;
    }
    opened.urls.clear();
    ClickOn(Control(page, 1184));
    ClickOn(Control(page, 1210));
    EXPECT_TRUE(opened.urls.isEmpty());
}

TEST_F(UpdatePage, VersionInfoAndSettingsButtons) {
    StoreSettings(0, Servers());
    CReadMe page;
    Control<QPushButton>(page, 1014)->click();
    ASSERT_EQ(m_messages.Messages().size(), 1u);
    const QString text = m_messages.Messages()[0].text;
    EXPECT_TRUE(text.startsWith(QStringLiteral("版本号：V1.8.0\n"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral(
        "软件特点：\n(1)支持串口、USB、网络数据收发\n(2)USB通信支持CH372 USB芯片,并支持HID USB设备\n"
        "(3)网络通信支持TCP/UDP协议,并支持服务器功能\n(4)提供8051生成代码的功能\n"
        "(5)提供进制转换、数码管字型码定制、汉字字模制作等功能\n(6)增加校验值计算功能，方便数据调试\n"
        "(7)收发数据支持中文\n(8)添加字符串编码功能\n(9)能够在线下载新版本\n")))
        << text.toStdString();
    // The checked start holds one line end and the checked tail ten, so 13 leaves two for the
    // lines between them, whose wording is not compared.
    EXPECT_EQ(text.count(u'\n'), 13);

    QString modalShown;
    WhenModal([&](QWidget* modal) {
        modalShown = modal->objectName();
        static_cast<QDialog*>(modal)->reject();
    });
    Control<QPushButton>(page, 1007)->click();
    // Read without a wait: the click returns once the modal dialog has been closed by the handler
    // above.
    EXPECT_EQ(modalShown, QStringLiteral("id184"));
}

}  // namespace
