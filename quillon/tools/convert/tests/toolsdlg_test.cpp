#include "toolsdlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionButton>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include "controls.h"
#include "fitcheck.h"
#include "plaintextcheck.h"
#include "eventloop.h"
#include "filedialog.h"
#include "glyphpreview.h"
#include "messagebox.h"

namespace {

class ToolsPage : public ::testing::Test {
protected:
    template <typename T = QWidget>
    T* Control(int id) { return uikit::testing::Control<T>(page, id); }
    QString Text(int id) { return Control<QLineEdit>(id)->text(); }
    void Click(int id) { Control<QAbstractButton>(id)->click(); }
    void Type(int id, const QString& text) { Control<QLineEdit>(id)->setText(text); }

    uikit::MessageRecorder messages;
    CToolsDlg page;
};

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Answers the hex-type dialog once it is shown: type 1 or 2, or 0 to cancel it.
void AnswerHexType(int type) {
    QTimer::singleShot(0, [type] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->objectName(), QStringLiteral("id206"));
        EXPECT_TRUE(dialog->findChild<QRadioButton*>(QStringLiteral("id1058"))->isChecked());
        if (type == 2)
            dialog->findChild<QRadioButton*>(QStringLiteral("id1059"))->setChecked(true);
        dialog->findChild<QPushButton*>(type == 0 ? QStringLiteral("id2") : QStringLiteral("id1"))->click();
    });
}

}  // namespace

TEST_F(ToolsPage, StartsWithZeroByteUnlitSegmentsAndDigitTable) {
    EXPECT_EQ(Text(1008), QStringLiteral("00000000"));
    EXPECT_EQ(Text(1009), QStringLiteral("0"));
    EXPECT_EQ(Text(1015), QStringLiteral("00"));
    EXPECT_EQ(Text(1016), QStringLiteral("FF"));
    EXPECT_EQ(Text(1017), QStringLiteral("00"));
    EXPECT_TRUE(Control<QTextEdit>(1019)->toPlainText().startsWith(QStringLiteral("共阳极:0~F\n0xC0,0xF9")));
    EXPECT_TRUE(Control<QPlainTextEdit>(1050)->toPlainText().isEmpty());
}

// However wide the page, the digit table breaks its rows between values, never inside one.
TEST_F(ToolsPage, TheDigitTableBreaksOnlyBetweenValues) {
    auto* table = Control<QTextEdit>(1019);
    for (const int width : {300, 520, 1400}) {
        page.resize(width * 2, 700);
        table->setFixedWidth(width);
        page.show();
        uikit::testing::Pump(10);
        int lines = 0;
        for (QTextBlock block = table->document()->begin(); block.isValid(); block = block.next()) {
            const QTextLayout* layout = block.layout();
            for (int i = 0; i + 1 < layout->lineCount(); ++i) {
                const QTextLine line = layout->lineAt(i);
                EXPECT_EQ(block.text().at(line.textStart() + line.textLength() - 1), QLatin1Char(','))
                    << width << ": " << block.text().mid(line.textStart(), line.textLength()).toStdString();
            }
            if (!block.text().isEmpty())  // the table ends with a line break
                lines += layout->lineCount();
        }
        EXPECT_EQ(lines, 6) << "two rows of eight values per table, at " << width;
    }
}

TEST_F(ToolsPage, ByteConverterFieldsAndBoxes) {
    Control<QCheckBox>(1010)->setChecked(true);
    Control<QCheckBox>(1033)->setChecked(true);
    EXPECT_EQ(Text(1008) + Text(1009) + Text(1015), QStringLiteral("1000000112981"));

    struct Case {
        int field;
        int button;
        QString typed;
        QString binary, decimal, hex;  // the three fields afterwards
        bool rangeMessage;
    } cases[] = {
        {1008, 1051, QStringLiteral("1010"), QStringLiteral("1010"), QStringLiteral("160"), QStringLiteral("A0"), false},
        {1008, 1051, QStringLiteral("00000002"), QStringLiteral("00000002"), QStringLiteral("2"), QStringLiteral("02"), false},
        {1009, 1052, QStringLiteral("-1"), QStringLiteral("11111111"), QStringLiteral("-1"), QStringLiteral("FF"), false},
        {1009, 1052, QStringLiteral("300"), QStringLiteral("11111111"), QStringLiteral("300"), QStringLiteral("FF"), true},
        {1015, 1053, QStringLiteral("7f"), QStringLiteral("01111111"), QStringLiteral("127"), QStringLiteral("7f"), false},
        {1015, 1053, QStringLiteral("A"), QStringLiteral("00000000"), QStringLiteral("0"), QStringLiteral("A"), false},
    };
    for (const auto& c : cases) {
        messages.Clear();
        Type(c.field, c.typed);
        Click(c.button);
        EXPECT_EQ(Text(1008), c.binary) << c.typed.toStdString();
        EXPECT_EQ(Text(1009), c.decimal) << c.typed.toStdString();
        EXPECT_EQ(Text(1015), c.hex) << c.typed.toStdString();
        EXPECT_EQ(messages.Texts(), c.rangeMessage ? QStringList{QStringLiteral("最大值不能够超过255！")} : QStringList{});
    }
    // The boxes follow the last value read (0x00 after the single hex digit); 0x7F before it.
    for (int id : {1010, 1011, 1028, 1029, 1030, 1031, 1032, 1033})
        EXPECT_FALSE(Control<QCheckBox>(id)->isChecked()) << id;
    Type(1015, QStringLiteral("7f"));
    Click(1053);
    EXPECT_FALSE(Control<QCheckBox>(1010)->isChecked());
    EXPECT_TRUE(Control<QCheckBox>(1011)->isChecked());
    EXPECT_TRUE(Control<QCheckBox>(1033)->isChecked());
}

TEST_F(ToolsPage, SegmentButtonsGiveDisplayCodes) {
    for (int id : {1007, 1012, 1013, 1014, 1021, 1023})  // a-f: the digit 0
        Control<QToolButton>(id)->setChecked(true);
    EXPECT_EQ(Text(1017), QStringLiteral("3F"));
    EXPECT_EQ(Text(1016), QStringLiteral("C0"));
    Control<QToolButton>(1038)->setChecked(true);  // the dot
    Control<QToolButton>(1007)->setChecked(false);
    EXPECT_EQ(Text(1017), QStringLiteral("BE"));
    EXPECT_EQ(Text(1016), QStringLiteral("41"));
}

TEST_F(ToolsPage, GlyphOutputAndPreview) {
    Type(1020, QStringLiteral("A"));
    Click(1049);
    // unifont's A: rows 00 00 00 00 18 24 24 42 42 7E 42 42 42 42 00 00.
    EXPECT_TRUE(Control<QPlainTextEdit>(1050)->toPlainText().startsWith(
        QStringLiteral("字节正序输出：\n0x00, 0x00, 0x00, 0x00, 0x18, 0x24, 0x24, 0x42, 0x42, 0x7E,")));
    EXPECT_TRUE(messages.Texts().isEmpty());
    auto* preview = page.findChild<GlyphPreview*>();
    ASSERT_NE(preview, nullptr);
    const QImage image = preview->grab().toImage();
    EXPECT_EQ(image.pixelColor(3 * 10 + 5, 4 * 10 + 5), GlyphPreview::PixelColour());  // row 4 = 0x18: columns 3, 4
    EXPECT_NE(image.pixelColor(2 * 10 + 5, 4 * 10 + 5), GlyphPreview::PixelColour());

    Type(1020, QStringLiteral("口"));
    Click(1049);
    const QString chinese = Control<QPlainTextEdit>(1050)->toPlainText();
    EXPECT_EQ(chinese.count(QStringLiteral("0x")), 64);  // 32 bytes in each list
    EXPECT_EQ(preview->grab().toImage().pixelColor(2 * 10 + 5, 2 * 10 + 5), GlyphPreview::PixelColour());
}

TEST_F(ToolsPage, CharacterWithoutGlyphGivesBlankGlyphAndNote) {
    // Outside GB2312 but in GBK; in no ANSI code page at all; a single byte with the top bit.
    for (const QString& character : {QStringLiteral("丂"), QStringLiteral("ก"), QStringLiteral("€")}) {
        messages.Clear();
        Type(1020, character);
        Click(1049);
        const QString output = Control<QPlainTextEdit>(1050)->toPlainText();
        EXPECT_EQ(output.count(QStringLiteral("0x00")), 32) << character.toStdString();
        EXPECT_EQ(output.count(QStringLiteral("0xFF")), 32) << character.toStdString();
        ASSERT_EQ(messages.Texts().size(), 1);
        EXPECT_TRUE(messages.Texts()[0].contains(character));
    }
}

// The glyph input holds one whole character: a character of two UTF-16 units is kept whole,
// and what follows the first character goes.
TEST_F(ToolsPage, TheGlyphInputTakesOneWholeCharacter) {
    const QString grin = QStringLiteral("\U0001F600");
    const std::pair<QString, QString> cases[] = {{grin, grin},
                                                 {grin + QStringLiteral("x"), grin},
                                                 {QStringLiteral("ab"), QStringLiteral("a")},
                                                 {QStringLiteral("中"), QStringLiteral("中")}};
    for (const auto& [typed, kept] : cases) {
        Control<QLineEdit>(1020)->clear();
        Control<QLineEdit>(1020)->insert(typed);  // as typed or pasted
        EXPECT_EQ(Text(1020), kept) << typed.toStdString();
    }
    messages.Clear();
    Type(1020, grin);
    Click(1049);
    ASSERT_EQ(messages.Texts().size(), 1);
    EXPECT_TRUE(messages.Texts()[0].contains(grin)) << "the note names the whole character";
}

// A long path is cut by its field but whole in the field's tool tip, as it stands.
TEST_F(ToolsPage, LongPathsAreWholeInTheirToolTips) {
    const QString path = QStringLiteral("/home/engineer/firmware/<b>release</b>&amp;/") +
                         QString(120, QLatin1Char('x')) + QStringLiteral(".hex");
    for (int id : {1055, 1056, 1060})
        Type(id, path);
    for (int id : {1055, 1056, 1060})
        EXPECT_EQ(uikit::testing::ShownToolTip(Control<QLineEdit>(id)->toolTip()), path) << id;
    uikit::testing::ExpectTextsFit(page, uikit::testing::kSmallScreen, QStringLiteral("quillon-tools-longpaths"));
}

TEST_F(ToolsPage, FileConversionsWriteBesideTheInput) {
    QTemporaryDir dir;
    const QByteArray hex = ":020000040000FA\r\n:0400000001020304F2\r\n:00000001FF\r\n";
    const QByteArray textHead = "const unsigned char ucHexToTextBuf[]={\r\n\r\n";
    struct Case {
        const char* what;
        int choose, edit, convert;
        QString input;
        QByteArray content;
        int hexType;  // -1: no dialog, 0: dialog cancelled
        QString message;
        QString output;
        QByteArray expected;
    } cases[] = {
        {"bin to text", 1189, 1055, 1186, QStringLiteral("fw.bin"), QByteArray("\x5A", 1), -1,
         QStringLiteral("二进制文件转换为文本成功，并输出到二进制文件当前目录！"), QStringLiteral("fw.h"),
         "const unsigned char ucBinToTextBuf[]={\r\n\r\n0x5A\r\n};\r\n"},
        {"hex to text, type 2", 1190, 1056, 1187, QStringLiteral("app.hex"), hex, 2,
         QStringLiteral("十六进制文件转换为文本成功，并输出到十六进制文件当前目录！"), QStringLiteral("app.h"),
         textHead + "/*00000000H:*/0x01,0x02,0x03,0x04\r\n};\r\n"},
        {"hex to bin, type 1", 1191, 1060, 1192, QStringLiteral("boot.hex"), hex, 1,
         QStringLiteral("十六进制文件转换为二进制文件成功，并输出到十六进制文件当前目录！"), QStringLiteral("boot.bin"),
         QByteArray("\x01\x02\x03\x04", 4)},
        {"hex to bin past 64 KiB", 1191, 1060, 1192, QStringLiteral("big.hex"),
         ":0400000001020304F2\r\n:020000040001F9\r\n:0200000005069F\r\n:00000001FF\r\n", 1,
         QStringLiteral("十六进制文件转换为二进制文件成功，并输出到十六进制文件当前目录！"), QStringLiteral("big.bin"),
         QByteArray("\x01\x02\x03\x04\x05\x06", 6)},
        {"hex to bin without end record", 1191, 1060, 1192, QStringLiteral("bad.hex"), ":0400000001020304F2\r\n", 1,
         QStringLiteral("当前十六进制文件无效！"), QStringLiteral("bad.bin"), QByteArray()},
        {"hex to text without end record", 1190, 1056, 1187, QStringLiteral("bad2.hex"), ":0400000001020304F2\r\n", 1,
         QStringLiteral("十六进制文件转换为文本失败！"), QStringLiteral("bad2.h"), "<missing>"},
        {"hex to text cancelled", 1190, 1056, 1187, QStringLiteral("c.hex"), hex, 0, QString(), QStringLiteral("c.h"),
         "<missing>"},
    };
    for (const auto& c : cases) {
        uikit::FileDialogRecorder dialogs;
        messages.Clear();
        const QString input = dir.filePath(c.input);
        WriteFile(input, c.content);
        dialogs.QueueAnswer(input);
        Click(c.choose);
        EXPECT_EQ(Text(c.edit), input) << c.what;
        if (c.hexType >= 0)
            AnswerHexType(c.hexType);
        Click(c.convert);
        if (!c.message.isEmpty()) {
            ASSERT_TRUE(uikit::testing::WaitUntil([&] { return !messages.Texts().isEmpty(); })) << c.what;
        }
        uikit::testing::Pump(20);
        EXPECT_EQ(messages.Texts(), c.message.isEmpty() ? QStringList{} : QStringList{c.message}) << c.what;
        EXPECT_EQ(ReadFile(dir.filePath(c.output)), c.expected) << c.what;
        EXPECT_FALSE(page.Converting());
    }
}

TEST_F(ToolsPage, CancelledChoiceEmptiesThePathAndConversionFails) {
    uikit::FileDialogRecorder dialogs;
    Type(1055, QStringLiteral("/somewhere/fw.bin"));
    dialogs.QueueAnswer(QString());
    Click(1189);
    EXPECT_TRUE(Text(1055).isEmpty());
    ASSERT_EQ(dialogs.Requests().size(), 1u);
    EXPECT_EQ(dialogs.Requests()[0].defaultExtension, QStringLiteral("bin"));
    Click(1186);
    ASSERT_TRUE(uikit::testing::WaitUntil([&] { return !messages.Texts().isEmpty(); }));
    EXPECT_EQ(messages.Texts(), QStringList{QStringLiteral("二进制文件转换为文本失败！")});
}

namespace {

// Each bit box stands over its digit in the "7  6  5  4  3  2  1  0" label under the row, so the
// user ticks the bit the label names.
TEST_F(ToolsPage, BitBoxesStandOverTheirDigits) {
    page.resize(page.sizeHint());
    page.show();
    QApplication::processEvents();
    const auto* label = page.findChild<QLabel*>(QStringLiteral("bitLabel"));
    ASSERT_NE(label, nullptr);
    const QString text = label->text();
    const QFontMetrics metrics = label->fontMetrics();
    const int ids[] = {1010, 1011, 1028, 1029, 1030, 1031, 1032, 1033};
    for (int bit = 7; bit >= 0; --bit) {
        const int at = static_cast<int>(text.indexOf(QString::number(bit)));
        ASSERT_GE(at, 0);
        const int digitCentre =
            label->mapTo(&page, QPoint(label->contentsRect().left() + metrics.horizontalAdvance(text.left(at)) +
                                           metrics.horizontalAdvance(text.at(at)) / 2,
                                       0))
                .x();
        auto* box = Control<QCheckBox>(ids[7 - bit]);
        QStyleOptionButton option;
        option.initFrom(box);
        const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
        const int boxCentre = box->mapTo(&page, indicator.center()).x();
        EXPECT_NEAR(boxCentre, digitCentre, 3) << "bit " << bit;
    }
}

}  // namespace
