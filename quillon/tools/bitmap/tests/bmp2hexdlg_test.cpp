/*
 * Drives the bitmap page through its controls, as a user would, and checks the files, messages and
 * display text that result. The fixture writes pictures into a temporary directory, feeds their
 * paths to the page through a recorded file dialog and collects message texts. Each test chooses a
 * picture first and then presses the generate button, since the page works on the path chosen
 * last.
 */
#include "bmp2hexdlg.h"
#include "bmpfixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include "codepage.h"
#include "controls.h"
#include "filedialog.h"
#include "messagebox.h"

namespace {

// Button 1007 asks for a picture and 1012 generates the code; 1008 holds the path and 1009 the
// displayed text.
class BitmapPage : public ::testing::Test {
protected:
    template <typename T>
    T* Control(int id) { return uikit::testing::FindControl<T>(page, id); }
    void Choose(const QString& path) {
        // The answer has to be waiting before the click, because the click is what asks for it.
        dialogs.QueueAnswer(path);
        Control<QPushButton>(1007)->click();
    }
    QString Write(const QString& name, const std::vector<std::uint8_t>& bytes) {
        const QString path = dir.filePath(name);
        QFile file(path);
        // EXPECT is used because gtest's ASSERT macros return without a value and so need a void
        // function.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
        return path;
    }

    QTemporaryDir dir;
    // Both recorders stand before the page, so they are constructed before it and destroyed after
    // it.
    uikit::MessageRecorder messages;
    uikit::FileDialogRecorder dialogs;
    CBmp2HexDlg page;
};

// The marker keeps a file that cannot be opened apart from one that is empty.
QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

}  // namespace

TEST_F(BitmapPage, WritesTheHeaderFileBesideThePicture) {
    // One row of eight black pixels gives the single value 0xFF; its one byte is padded to 4, the
    // size in the first line.
    const QString picture = Write(QStringLiteral("logo.bmp"), MakeBmp(1, 8, 1, {{0x00}}));
    Choose(picture);
    EXPECT_EQ(Control<QLineEdit>(1008)->text(), picture);
    ASSERT_EQ(dialogs.Requests().size(), 1u);
    EXPECT_EQ(dialogs.Requests()[0].defaultExtension, QStringLiteral("bmp"));

    for (int press = 0; press < 2; ++press) {
        // Removing the file before each press proves that the second press writes it again from
        // the same path.
        QFile::remove(dir.filePath(QStringLiteral("logo.h")));
        Control<QPushButton>(1012)->click();
        EXPECT_TRUE(messages.Texts().isEmpty());
        const QByteArray header = ReadFile(dir.filePath(QStringLiteral("logo.h")));
        EXPECT_TRUE(header.startsWith(platform::EncodeText(QStringLiteral("//大小：      4\r\n"))));
        EXPECT_TRUE(header.endsWith("0xFF \r\n\r\n    };\r\n\r\n")) << "no terminating zero after the text";
        EXPECT_EQ(Control<QLineEdit>(1008)->text(), picture);
    }
    // The edit returns line breaks as a bare newline, so the expected text has no carriage
    // returns, unlike the file.
    const QString shown = Control<QPlainTextEdit>(1009)->toPlainText();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("//大小：      4\n")));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("    };\n\n...\n") + QString(53, QLatin1Char('.')) +
                               QStringLiteral("\n\n保存的*.h文件在当前位图文件目录下创建！\n")));
}

TEST_F(BitmapPage, DisplayShowsTheFirst512Characters) {
    std::vector<std::uint8_t> row;
    // A hundred values of 12 characters each make the text far longer than the 512 characters
    // shown.
    for (int i = 0; i < 100; ++i)
        row.insert(row.end(), {0x11, 0x22, 0x33});
    Choose(Write(QStringLiteral("wide.bmp"), MakeBmp(24, 100, 1, {row})));
    Control<QPushButton>(1012)->click();
    const QByteArray header = ReadFile(dir.filePath(QStringLiteral("wide.h")));
    // Decoding first makes the limit count characters, not the bytes of the encoded file.
    const QString text = platform::DecodeText(header);
    ASSERT_GT(text.size(), 512);
    QString shown = Control<QPlainTextEdit>(1009)->toPlainText();
    // Restoring the carriage returns lets the display be compared with the file's own text.
    shown.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    EXPECT_TRUE(shown.startsWith(text.left(512) + QStringLiteral("...\r\n")));
}

TEST_F(BitmapPage, FailuresAreToldAndWriteNothing) {
    std::vector<std::uint8_t> notBmp = MakeBmp(24, 1, 1, {{1, 2, 3}});
    notBmp[1] = 'X';
    struct Case {
        const char* what;
        QString name;
        std::vector<std::uint8_t> bytes;
        QString message;  // start of the message
    } cases[] = {
        {"not BM", QStringLiteral("a.bmp"), notBmp, QStringLiteral("不支持的BMP文件！")},
        {"width not a multiple of 8", QStringLiteral("b.bmp"), MakeBmp(1, 12, 1, {{0, 0}}),
         QStringLiteral("//大小：      4\r\n//宽度：      12\r\n")},
    };
    for (const auto& c : cases) {
        messages.Clear();
        // The placeholder shows afterwards that a failed conversion left the display alone.
        Control<QPlainTextEdit>(1009)->setPlainText(QStringLiteral("before"));
        Choose(Write(c.name, c.bytes));
        Control<QPushButton>(1012)->click();
        ASSERT_EQ(messages.Texts().size(), 1) << c.what;
        EXPECT_TRUE(messages.Texts()[0].startsWith(c.message)) << c.what;
        // Dropping the last three characters turns a.bmp into a.h, the file that must not appear.
        EXPECT_FALSE(QFile::exists(dir.filePath(c.name.chopped(3) + QStringLiteral("h")))) << c.what;
        EXPECT_EQ(Control<QPlainTextEdit>(1009)->toPlainText(), QStringLiteral("before")) << c.what;
    }

    messages.Clear();
    // The b.bmp chosen before would bring the width message, so this text shows that cancelling
    // does not leave the old path in use.
    Choose(QString());  // cancelled: empty path, nothing to read
    Control<QPushButton>(1012)->click();
    EXPECT_EQ(messages.Texts(), QStringList{QStringLiteral("不支持的BMP文件！")});

    messages.Clear();
    // The picture itself is valid; a directory with the output's name makes only the creation of
    // the file fail.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("c.h")));  // the .h path cannot be a file
    Choose(Write(QStringLiteral("c.bmp"), MakeBmp(24, 1, 1, {{1, 2, 3}})));
    Control<QPushButton>(1012)->click();
    EXPECT_EQ(messages.Texts(), QStringList{QStringLiteral("创建*.h文件失败！")});
}
