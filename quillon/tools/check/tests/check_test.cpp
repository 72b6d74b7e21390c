/*
 * Drives a live CCheck page the way a user would: text goes into the input edit, a double-click
 * changes the mode, a button starts the computation, and the result edits are read back as
 * strings. The CheckPage fixture wraps these steps, so the tests address controls by id. The
 * results are a snapshot taken at the button press, so a test sets mode, CRC-16 variant and text
 * first and presses last. The preview is tested twice: once as the window shows it, and once by
 * compiling the routines from the resource and comparing their output with the page.
 */
#include "check.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QStyleOptionGroupBox>
#include <QTemporaryDir>
#include <QTimer>

#include <string>
#include <vector>

#include "codepage.h"
#include "controls.h"
#include "eventloop.h"

namespace {

// The order must match the expected rows in the tests. CRC-16 and CRC-32 have to stay last,
// because the compiled-source test takes the first nine entries as the values that do not depend
// on the CRC-16 variant.
const QStringList kFieldsInOrder{QStringLiteral("id1015"), QStringLiteral("id1009"), QStringLiteral("id1016"),
                                 QStringLiteral("id1060"), QStringLiteral("id1017"), QStringLiteral("id1019"),
                                 QStringLiteral("id1064"), QStringLiteral("id1088"), QStringLiteral("id1050"),
                                 QStringLiteral("id1055"), QStringLiteral("id1056")};

// GoogleTest builds a new fixture for each test, so every test starts with a fresh page in hex
// mode and no mode, text or list choice carries over from the test before.
class CheckPage : public ::testing::Test {
protected:
    template <typename T> T* Control(const char* id) { return uikit::testing::Control<T>(m_page, id); }
    void Type(const QString& text) { Control<QPlainTextEdit>("id1008")->setPlainText(text); }
    void Press(const char* id) { Control<QPushButton>(id)->click(); }
    QString Field(const char* id) { return Control<QLineEdit>(id)->text(); }
    // 偶校验, 奇校验, 校验和-8, IntelHex, 校验和-16, 校验和-32, TCP/IP, BCC, CRC-8, CRC-16, CRC-32.
    std::vector<std::string> Fields() {
        std::vector<std::string> values;
        for (const QString& id : kFieldsInOrder)
            values.push_back(m_page.findChild<QLineEdit*>(id)->text().toStdString());
        return values;
    }
    // Switches between hex and text mode, so calling it twice restores the first mode. Tests that
    // need a certain mode compare HexMode() first and call this only when it differs.
    void DoubleClickEdit() {
        // A scroll area gets its mouse input through the viewport widget, so the event is sent
        // there and not to the edit itself.
        QWidget* viewport = Control<QPlainTextEdit>("id1008")->viewport();
        QMouseEvent event(QEvent::MouseButtonDblClick, QPointF(5, 5), viewport->mapToGlobal(QPointF(5, 5)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        // sendEvent delivers synchronously: the mode has already changed when this returns, and no
        // event loop has to run.
        QApplication::sendEvent(viewport, &event);
    }

    CCheck m_page;
};

// Opens a modal window through the given action and returns its title and text once it shows.
std::pair<QString, QString> CaptureModal(const std::function<void()>& open) {
    std::pair<QString, QString> seen;
    // The action blocks while its modal window is open, so the window has to be read from inside
    // this callback. Capturing seen by reference is sound because the window is closed before this
    // function returns.
    uikit::testing::WithNextModal(open, [&seen](QWidget* modal) {
        seen.first = modal->windowTitle();
        // A modal without this edit leaves the text empty, while the title is still recorded.
        if (auto* edit = modal->findChild<QPlainTextEdit*>(QStringLiteral("id1008")))
            seen.second = edit->toPlainText();
        // Closing ends the modal loop; without it the action that opened the window would not
        // return and the test would hang.
        modal->close();
    });
    return seen;
}

}  // namespace

TEST_F(CheckPage, StartsInHexModeWithTheFixedLists) {
    EXPECT_EQ(Control<QGroupBox>("id1087")->title(), QStringLiteral("校验数据[16进制]（双击文本框切换数据类型）"));
    EXPECT_TRUE(Control<QPlainTextEdit>("id1008")->toPlainText().isEmpty());
    // The comparison is exact, so the trailing spaces in some entries count. The order of the
    // id1002 entries matters too, since the other tests choose the CRC-16 variant by index.
    const std::pair<const char*, QStringList> lists[] = {
        {"id1003", {QStringLiteral("0x31-国际标准")}},
        {"id1002",
         {QStringLiteral("0x8005-美国标准"), QStringLiteral("0x1021-CCITT标准"), QStringLiteral("0xA001-RTU标准  ")}},
        {"id1004", {QStringLiteral("0x04C11DB7-文件校验标准  ")}},
    };
    for (const auto& [id, entries] : lists) {
        auto* list = Control<QComboBox>(id);
        QStringList shown;
        for (int i = 0; i < list->count(); ++i)
            shown << list->itemText(i);
        EXPECT_EQ(shown, entries) << id;
        EXPECT_EQ(list->currentIndex(), 0) << id;
    }
}

// The button id1007 gives the plain results and id1013 the complemented ones: the 8-bit sum DD
// becomes 22 and the RTU CRC 4B37 becomes B4C8. For empty input the parity of zero 1 bits is even,
// which gives 01 in the first field, CRC-16 keeps its initial FFFF, and in CRC-32 the initial
// value and the final XOR cancel to 00000000.
TEST_F(CheckPage, ComputesTheTypedDataInEitherMode) {
    struct Case {
        bool hexMode;
        QString text;
        int crc16;
        const char* button;
        std::vector<std::string> fields;
    } cases[] = {
        {false,
         QStringLiteral("123456789"),
         0,
         "id1007",
         {"00", "01", "DD", "23", "01DD", "000001DD", "FE22", "31", "A2", "AEE7", "CBF43926"}},
        {false,
         QStringLiteral("123456789"),
         1,
         "id1007",
         {"00", "01", "DD", "23", "01DD", "000001DD", "FE22", "31", "A2", "29B1", "CBF43926"}},
        {false,
         QStringLiteral("123456789"),
         2,
         "id1013",
         {"FF", "FE", "22", "DC", "FE22", "FFFFFE22", "01DD", "CE", "5D", "B4C8", "340BC6D9"}},
        {true,
         QStringLiteral("31 32 33 34 35 36 37 38 39"),
         0,
         "id1007",
         {"00", "01", "DD", "23", "01DD", "000001DD", "FE22", "31", "A2", "AEE7", "CBF43926"}},
        {true,
         QStringLiteral("313233343536373839"),
         2,
         "id1007",
         {"00", "01", "DD", "23", "01DD", "000001DD", "FE22", "31", "A2", "4B37", "CBF43926"}},
        {true,
         QString(),
         0,
         "id1007",
         {"01", "00", "00", "00", "0000", "00000000", "FFFF", "00", "00", "FFFF", "00000000"}},
        {true,
         QString(),
         1,
         "id1013",
         {"FE", "FF", "FF", "FF", "FFFF", "FFFFFFFF", "0000", "FF", "FF", "0000", "FFFFFFFF"}},
        {true,
         QStringLiteral("DB"),
         0,
         "id1007",
         {"01", "00", "DB", "25", "00DB", "000000DB", "FF24", "DB", "EE", "FFD8", "C303E4D1"}},
    };
    for (const auto& c : cases) {
        // The page is shared by all rows, so the mode left by the previous row is changed only
        // where this row needs the other one.
        if (m_page.HexMode() != c.hexMode)
            DoubleClickEdit();
        Control<QComboBox>("id1002")->setCurrentIndex(c.crc16);
        Type(c.text);
        Press(c.button);
        EXPECT_EQ(Fields(), c.fields) << c.text.toStdString() << " variant " << c.crc16;
    }
}

// The sums of 01 02 03 are 06; shorter data shows in the 8-bit sum and the BCC.
TEST_F(CheckPage, HexTextEndsAtTheFirstCharacterOutsideAPair) {
    // Spaces may stand between pairs but not inside one. "123" gives the single byte 12 because
    // the last digit has no partner, "0x01" stops at the x before any pair is complete, and a
    // comma, tab or line break ends the data after 01. The 16-bit sum shows the carry that the
    // 8-bit sum loses: FF + FE is 01FD.
    struct Case {
        QString text;
        const char* sum8;
        const char* sum16;
        const char* bcc;
    } cases[] = {
        {QStringLiteral("01 02 03"), "06", "0006", "00"},       {QStringLiteral("010203"), "06", "0006", "00"},
        {QStringLiteral("  01  02   03 "), "06", "0006", "00"}, {QStringLiteral("01,02"), "01", "0001", "01"},
        {QStringLiteral("0x01"), "00", "0000", "00"},           {QStringLiteral("123"), "12", "0012", "12"},
        {QStringLiteral("ff FE"), "FD", "01FD", "01"},          {QStringLiteral("01\n02"), "01", "0001", "01"},
        {QStringLiteral("01\t02"), "01", "0001", "01"},         {QStringLiteral("0 1"), "00", "0000", "00"},
    };
    for (const auto& c : cases) {
        Type(c.text);
        Press("id1007");
        EXPECT_EQ(Field("id1016"), QLatin1String(c.sum8)) << c.text.toStdString();
        EXPECT_EQ(Field("id1017"), QLatin1String(c.sum16)) << c.text.toStdString();
        EXPECT_EQ(Field("id1088"), QLatin1String(c.bcc)) << c.text.toStdString();
    }
}

// Text goes out in the ANSI code page (GBK), line breaks as CR LF.
TEST_F(CheckPage, TextModeChecksTheCodePageBytes) {
    DoubleClickEdit();
    ASSERT_FALSE(m_page.HexMode());
    // The line break adds two bytes: 41 + 0D + 0A + 42 is 9A, and the XOR of the four is 04. With
    // a bare LF the sum would be 8D.
    Type(QStringLiteral("A\nB"));  // 41 0D 0A 42
    Press("id1007");
    EXPECT_EQ(Field("id1017"), QStringLiteral("009A"));
    EXPECT_EQ(Field("id1088"), QStringLiteral("04"));
    Type(QStringLiteral("中"));  // D6 D0
    Press("id1007");
    EXPECT_EQ(Field("id1017"), QStringLiteral("01A6"));
    EXPECT_EQ(Field("id1088"), QStringLiteral("06"));
}

TEST_F(CheckPage, ResultsChangeOnlyWhenAComputeButtonIsPressed) {
    Type(QStringLiteral("31 32 33 34 35 36 37 38 39"));
    Press("id1007");
    ASSERT_EQ(Field("id1055"), QStringLiteral("AEE7"));
    // Three inputs change here, the variant, the text and the mode, and none of them may touch the
    // results already shown.
    Control<QComboBox>("id1002")->setCurrentIndex(1);
    Type(QStringLiteral("00"));
    DoubleClickEdit();
    EXPECT_EQ(Field("id1055"), QStringLiteral("AEE7"));
    EXPECT_EQ(Field("id1016"), QStringLiteral("DD"));
    Press("id1012");
    EXPECT_TRUE(Control<QPlainTextEdit>("id1008")->toPlainText().isEmpty());
    EXPECT_EQ(Field("id1016"), QStringLiteral("DD")) << "clearing keeps the results";
    // The double-click above left the page in text mode; this one returns to hex mode, so the
    // digits are read as bytes again. The result is now 29B1 because the variant chosen earlier is
    // still selected.
    DoubleClickEdit();
    Type(QStringLiteral("31 32 33 34 35 36 37 38 39"));
    Press("id1007");
    EXPECT_EQ(Field("id1055"), QStringLiteral("29B1"));
}

TEST_F(CheckPage, DoubleClickSwitchesTheModeAndCaptionButNotTheText) {
    Type(QStringLiteral("12 34"));
    DoubleClickEdit();
    EXPECT_FALSE(m_page.HexMode());
    EXPECT_EQ(Control<QGroupBox>("id1087")->title(), QStringLiteral("校验数据[字符串]（双击文本框切换数据类型）"));
    EXPECT_EQ(Control<QPlainTextEdit>("id1008")->toPlainText(), QStringLiteral("12 34"));
    // A plain text edit selects the word under a double-click by default, so an empty selection
    // shows that the page kept the event from the edit.
    EXPECT_FALSE(Control<QPlainTextEdit>("id1008")->textCursor().hasSelection()) << "the double-click is consumed";
    DoubleClickEdit();
    EXPECT_TRUE(m_page.HexMode());
    EXPECT_EQ(Control<QGroupBox>("id1087")->title(), QStringLiteral("校验数据[16进制]（双击文本框切换数据类型）"));
}

// Longer data is checked on its first 4096 bytes and the page says so.
TEST_F(CheckPage, ChecksAtMostTheFirst4096BytesAndSaysSo) {
    // With bytes of value 1 the 16-bit sum is the number of bytes checked: 4096 is 1000 in
    // hexadecimal. If the limit failed, 4097 bytes would show 1001 and 5000 would show 1388.
    // Exactly 4096 bytes must not raise the note.
    struct Case {
        bool hexMode;
        int count;
        const char* sum16;
        bool note;
    } cases[] = {
        {true, 4096, "1000", false},
        {true, 4097, "1000", true},
        {false, 4096, "1000", false},
        {false, 5000, "1000", true},
    };
    for (const auto& c : cases) {
        if (m_page.HexMode() != c.hexMode)
            DoubleClickEdit();
        // Bytes of value 1: "01" pairs in hex mode, the control character U+0001 as text.
        Type(c.hexMode ? QStringLiteral("01").repeated(c.count) : QString(QChar(1)).repeated(c.count));
        Press("id1007");
        EXPECT_EQ(Field("id1017"), QLatin1String(c.sum16)) << c.count;
        EXPECT_EQ(Control<QLabel>("truncationNote")->text().isEmpty(), !c.note) << c.count;
    }
    // Relies on the last row being over the limit, so that the note is still on the page.
    EXPECT_EQ(Control<QLabel>("truncationNote")->text(), QStringLiteral("数据超过4096字节，只校验了前4096字节"));
}

TEST_F(CheckPage, SourcePreviewShowsTheReferenceRoutines) {
    const auto [title, text] = CaptureModal([this] { Press("id1014"); });
    EXPECT_EQ(title, QStringLiteral("校验源码预览"));
    // The search for a part starts where the previous one was found, which checks the order as
    // well as the presence. A missing part leaves the position alone, so the parts after it are
    // still tested.
    qsizetype at = 0;
    for (const char* part : {"校验和", "CheckSum8", "CheckSum16", "CheckSum32", "IntelHexCheckSum", "NetCheckSum",
                             "BCCVerify", "奇偶校验", "OddParity", "EvenParity", "循环冗余校验", "CRC8TAB", "//F",
                             "CRC8(", "CRC16Default", "CRC16CCITT", "CRC16RTU", "Reflect", "CRC32Default"}) {
        const qsizetype found = text.indexOf(QString::fromUtf8(part), at);
        EXPECT_GE(found, 0) << part << " missing or out of order";
        if (found >= 0)
            at = found;
    }
}

// The preview's routines must compute what the page computes: build them with the host's C
// compiler and run them on the check text and on a longer pattern.
TEST_F(CheckPage, SourcePreviewRoutinesComputeThePageValues) {
    const QString cc = QStandardPaths::findExecutable(QStringLiteral("cc"));
    ASSERT_FALSE(cc.isEmpty()) << "a C compiler is part of the build tools";
    QFile resource(QStringLiteral(":/res/Verify/214"));
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
    // The resource is decoded to Unicode and written as UTF-8, so the compiler reads the same text
    // whatever encoding the resource uses.
    const QString source = platform::DecodeText(resource.readAll());
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("check.c")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(source.toUtf8());
    // The added main relies on the reference source for UCHAR, ULONG and the routines. It takes
    // the data as a command-line argument and measures it with strlen, so test data must not
    // contain a zero byte.
    file.write(R"(
#include <stdio.h>
#include <string.h>
int main(int argc, char** argv) {
    const UCHAR* d = (const UCHAR*)argv[1];
    ULONG n = (ULONG)strlen(argv[1]);
    (void)argc;
    printf("%02X %02X %02X %02X %04X %08lX %04X %02X %02X %04X %04X %04X %08lX\n", OddParity(d, n), EvenParity(d, n),
           CheckSum8(d, n), IntelHexCheckSum(d, n), CheckSum16(d, n), (unsigned long)CheckSum32(d, n), NetCheckSum(d, n),
           BCCVerify(d, n), CRC8(d, n), CRC16Default(d, n), CRC16CCITT(d, n), CRC16RTU(d, n), CRC32Default(d, n));
    return 0;
}
)");
    // Closing flushes the buffered text to disk before the compiler opens the file.
    file.close();
    const QString program = dir.filePath(QStringLiteral("check"));
    QProcess build;
    // With -Wall -Werror a mere warning in the previewed source fails this test.
    build.start(cc, {QStringLiteral("-std=c99"), QStringLiteral("-Wall"), QStringLiteral("-Werror"),
                     QStringLiteral("-o"), program, file.fileName()});
    ASSERT_TRUE(build.waitForFinished(60000));
    ASSERT_EQ(build.exitCode(), 0) << build.readAllStandardError().toStdString();

    // 44 characters repeated 30 times make 1320 bytes, below the page's 4096-byte limit; longer
    // data would be cut by the page but not by the program.
    const QString pattern = QStringLiteral("The quick brown fox jumps over the lazy dog ").repeated(30);
    for (const QString& data : {QStringLiteral("123456789"), pattern}) {
        QProcess run;
        run.start(program, {data});
        ASSERT_TRUE(run.waitForFinished(10000));
        const QString fromSource = QString::fromLatin1(run.readAllStandardOutput()).trimmed();

        // The program prints the parities, sums, TCP/IP, BCC and CRC-8, the three CRC-16 and the CRC-32.
        if (m_page.HexMode())
            DoubleClickEdit();
        Type(data);
        std::vector<std::string> expected;
        // The page shows one CRC-16 at a time, so it is computed once per variant. The nine
        // leading fields are taken from the first pass, the three CRC-16 values follow, and CRC-32
        // comes last, which makes the thirteen values in the order main prints them.
        for (int variant = 0; variant < 3; ++variant) {
            Control<QComboBox>("id1002")->setCurrentIndex(variant);
            Press("id1007");
            if (variant == 0) {
                const std::vector<std::string> all = Fields();
                expected.assign(all.begin(), all.begin() + 9);
            }
            expected.push_back(Field("id1055").toStdString());
        }
        expected.push_back(Field("id1056").toStdString());
        std::string joined;
        for (const auto& value : expected)
            joined += (joined.empty() ? "" : " ") + value;
        EXPECT_EQ(fromSource.toStdString(), joined) << data.left(20).toStdString();
    }
}

// The input box's caption names the mode and how to switch it; it is shown whole in either mode.
TEST_F(CheckPage, InputCaptionIsShownWholeInEitherMode) {
    auto* box = Control<QGroupBox>("id1087");
    // The smallest size the layout asks for is the hardest case for the caption.
    m_page.resize(m_page.minimumSizeHint());
    m_page.show();
    for (int mode = 0; mode < 2; ++mode) {
        QApplication::processEvents();
        QStyleOptionGroupBox option;
        option.initFrom(box);
        option.text = box->title();
        option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        option.textAlignment = box->alignment();
        // The style reports the rectangle it gives the caption. It must be at least as wide as the
        // text, or the caption is clipped, and it must end inside the box.
        const QRect label = box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
        EXPECT_GE(label.width(), box->fontMetrics().horizontalAdvance(box->title())) << box->title().toStdString();
        EXPECT_LE(label.right(), box->width()) << box->title().toStdString();
        // Moves on to the other mode's caption for the next pass.
        DoubleClickEdit();
    }
}
