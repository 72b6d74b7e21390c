/*
 * Works the CMcu51GuideDlg page through its widgets: a test finds a control by its id, changes it,
 * and reads the register labels, the log, the recorded message boxes or the files written. The
 * page's handlers run during the change, so the result can be checked on the next line. The
 * fixture gives each test a new page and a temporary current directory, where the page writes its
 * output under fixed names. Within a test the page keeps its state, so later steps build on the
 * registers, times and modes left by earlier ones.
 */
#include "mcu51guidedlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include "codepage.h"
#include "controls.h"
#include "fitcheck.h"
#include "eventloop.h"
#include "messagebox.h"
#include "sdccbuild.h"

namespace {

// Gives an empty array when the file cannot be opened, so a missing file and an empty one look the
// same. A caller that compares two results has to rule out empty ones first.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ASSERT_TRUE returns from this helper alone, which is why it must be void; after a failure the
// calling test goes on.
void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The page works in its own current directory, with message boxes recorded.
class WizardPage : public ::testing::Test {
protected:
    void SetUp() override {
        m_previousDir = QDir::currentPath();
        // The page saves into the current directory, so this has to point into m_work before a
        // test clicks a save button.
        QDir::setCurrent(m_work.path());
        m_page = std::make_unique<CMcu51GuideDlg>();
    }
    void TearDown() override {
        // The page goes first, then the old directory comes back. m_work deletes its folder in its
        // destructor, and on some platforms a folder cannot be removed while it is the current
        // directory of a process.
        m_page.reset();
        QDir::setCurrent(m_previousDir);
    }
    template <typename T> T* Control(const QString& id) { return uikit::testing::Control<T>(*m_page, id); }
    template <typename T> T* Control(const char* id) { return uikit::testing::Control<T>(*m_page, id); }
    QString Label(const char* id) { return Control<QLabel>(id)->text(); }
    // toPlainText separates lines with \n, whatever breaks the entries were added with. Dropping
    // empty parts removes the open line after the last entry, so an empty log gives an empty list.
    QStringList LogLines() {
        return Control<QPlainTextEdit>("id1163")->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // An empty log gives an empty string, because last() must not be called on an empty list.
    QString LastLog() {
        const QStringList lines = LogLines();
        return lines.isEmpty() ? QString() : lines.last();
    }
    QString Path(const QString& name) const { return QDir(m_work.path()).filePath(name); }

    // Opens a modal window through the given action and returns its title and text.
    std::pair<QString, QString> CaptureModal(const std::function<void()>& open) {
        std::pair<QString, QString> seen;
        // The callback runs while the window is open, and closing it there lets a blocking open()
        // return. If no window appears, both strings stay empty, which a test uses to show that
        // there was no preview.
        uikit::testing::WithNextModal(open, [&seen](QWidget* modal) {
            seen.first = modal->windowTitle();
            // A modal window without this edit leaves the text empty but still reports its title.
            if (auto* edit = modal->findChild<QPlainTextEdit*>(QStringLiteral("id1008")))
                seen.second = edit->toPlainText();
            modal->close();
        });
        return seen;
    }

    uikit::MessageRecorder m_messages;
    QTemporaryDir m_work;
    QString m_previousDir;
    std::unique_ptr<CMcu51GuideDlg> m_page;
};

}  // namespace

TEST_F(WizardPage, StartsWithTheListsOnTheirDefaultsAndNothingLogged) {
    const std::pair<const char*, const char*> selections[] = {
        {"id1144", "12.0000"},
        {"id1145", "12T"},
        {"id1138", "9600"},
        {"id1177", "正常运行"},
        {"id1126", "0:13位定时器/计数器"},
        {"id1132", "0:13位定时器/计数器"},
        {"id1134", "0:16位重载"},
        {"id1137", "0:8位移位寄存器"},
        {"id1158", "0:电平触发"},
        {"id1135", "0:定时器"},
    };
    for (const auto& [id, text] : selections)
        EXPECT_EQ(Control<QComboBox>(id)->currentText(), QString::fromUtf8(text)) << id;
    // With 30 entries the last crystal index is 29.
    EXPECT_EQ(Control<QComboBox>("id1144")->count(), 30);
    EXPECT_EQ(Control<QComboBox>("id1138")->itemText(10), QStringLiteral("194000"));
    EXPECT_EQ(Control<QComboBox>("id1132")->itemText(3), QStringLiteral("3:波特率发生器"));
    for (const char* id : {"id1160", "id1161", "id1162"})
        EXPECT_EQ(Control<QLineEdit>(id)->text(), QStringLiteral("0")) << id;
    EXPECT_EQ(Control<QLineEdit>("id1196")->text(), QStringLiteral("1000"));
    EXPECT_TRUE(LogLines().isEmpty()) << "setting the start selections runs no handler";
    EXPECT_EQ(Label("id1172"), QStringLiteral("RCAPTH2=0x00"));
    EXPECT_EQ(Label("id1157"), QStringLiteral("P3=0x00"));
    EXPECT_EQ(Control<QPushButton>("id1021")->toolTip(), QStringLiteral("通过新窗口方式来预览软件延时代码"));
}

TEST_F(WizardPage, CheckBoxesSetTheirBitShowTheRegisterAndLog) {
    // The rows share one page, so bits in the same register add up and the order matters: id1011
    // makes IE 0x80, then id1153 adds 0x20 and the label shows 0xA0.
    struct Case {
        const char* box;
        const char* label;
        const char* shown;
        const char* logged;  // empty: port bits log nothing
    } cases[] = {
        {"id1094", "id1154", "P0=0x80", ""},
        {"id1095", "id1155", "P1=0x01", ""},
        {"id1118", "id1157", "P3=0x80", ""},
        {"id1011", "id1174", "IE=0x80", "> 全局中断已开启！"},
        {"id1153", "id1174", "IE=0xA0", "> 允许定时器/计数器2触发中断！"},
        {"id1124", "id1175", "IP=0x10", "> 串口中断响应为高优先级！"},
        {"id1130", "id1165", "TMOD=0x80", "> 门控开启，定时器/计数器1将受到双重控制，即要求TR1和INT1同时为高！"},
        {"id1136", "id1166", "T2CON=0x04", "> 定时器/计数器2运行！"},
        {"id1129", "id1164", "TCON=0x10", "> 定时器/计数器0运行！"},
        {"id1142", "id1176", "SCON=0x04", "> 串口允许接收第9位"},
        {"id1143", "id1167", "PCON=0x80", "> 串口波特率倍增[注意：只适合用于定时器/计数器1]"},
    };
    for (const auto& c : cases) {
        Control<QCheckBox>(c.box)->setChecked(true);
        EXPECT_EQ(Label(c.label), QString::fromUtf8(c.shown)) << c.box;
        if (*c.logged) {
            EXPECT_EQ(LastLog(), QString::fromUtf8(c.logged)) << c.box;
        }
    }
    // Taken after the rows: of the two boxes cleared below, the interrupt box adds one line and
    // the port box none, hence lines + 1 at the end.
    const qsizetype lines = LogLines().size();
    Control<QCheckBox>("id1011")->setChecked(false);
    // Clearing one box must leave the other bit alone: 0xA0 without 0x80 is 0x20.
    EXPECT_EQ(Label("id1174"), QStringLiteral("IE=0x20"));
    EXPECT_EQ(LastLog(), QStringLiteral("> 全局中断已关闭！"));
    Control<QCheckBox>("id1094")->setChecked(false);
    EXPECT_EQ(LogLines().size(), lines + 1);
}

TEST_F(WizardPage, TimerControlsComputeTheReloads) {
    Control<QComboBox>("id1126")->setCurrentIndex(1);
    EXPECT_EQ(LastLog(), QStringLiteral("> 定时器/计数器0为16位定时器/计数器"));
    // setText runs the edit's change handler as typing would. With 16 bits at 12 MHz the reload is
    // 65536 - 1000 = 0xFC18.
    Control<QLineEdit>("id1160")->setText(QStringLiteral("1000"));
    EXPECT_EQ(Label("id1168"), QStringLiteral("TH0=0xFC"));
    EXPECT_EQ(Label("id1169"), QStringLiteral("TL0=0x18"));
    Control<QLineEdit>("id1160")->setText(QString());
    EXPECT_EQ(m_page->State().timerTimeUs[0], 1000u) << "an emptied edit changes nothing";
    // The leading digits count and the rest is dropped: 100 gives 65536 - 100 = 0xFF9C.
    Control<QLineEdit>("id1160")->setText(QStringLiteral("100us"));
    EXPECT_EQ(Label("id1168"), QStringLiteral("TH0=0xFF"));
    EXPECT_EQ(Label("id1169"), QStringLiteral("TL0=0x9C"));

    // The mode change recomputes from the stored 100 us: 256 - 100 = 156 = 0x9C. The 300 counts
    // set next do not fit in 8 bits, so this 0x9C is the value that has to stay.
    Control<QComboBox>("id1126")->setCurrentIndex(2);
    Control<QLineEdit>("id1160")->setText(QStringLiteral("300"));
    EXPECT_EQ(LastLog(), QStringLiteral("> 定时器/计数器0计数值已溢出！"));
    EXPECT_EQ(Label("id1168"), QStringLiteral("TH0=0x9C")) << "an overflow keeps the last reload";

    // Index 0 is also timer 2's start mode, the 16-bit reload: 65536 - 50000 = 15536 = 0x3CB0.
    Control<QComboBox>("id1134")->setCurrentIndex(0);
    Control<QLineEdit>("id1162")->setText(QStringLiteral("50000"));
    EXPECT_EQ(Label("id1172"), QStringLiteral("RCAPTH2=0x3C"));
    EXPECT_EQ(Label("id1173"), QStringLiteral("RCAPTL2=0xB0"));

    Control<QComboBox>("id1133")->setCurrentIndex(1);
    EXPECT_TRUE(Label("id1200").isEmpty());
    // 0x40 is timer 1's counter bit, and the 2 is the 8-bit mode timer 0 still has from above.
    // While timer 1 counts events its unit label is blank; going back to timer mode brings the us
    // back.
    EXPECT_EQ(Label("id1165").right(2), QStringLiteral("42")) << Label("id1165").toStdString();
    Control<QComboBox>("id1133")->setCurrentIndex(0);
    EXPECT_EQ(Label("id1200"), QStringLiteral("us"));
}

TEST_F(WizardPage, CrystalSpeedAndBaudRefreshTheBaudReload) {
    Control<QComboBox>("id1144")->setCurrentText(QStringLiteral("11.0592"));
    EXPECT_TRUE(LogLines().contains(QStringLiteral("> MCU外接晶振频率：11059200Hz，相关的定时器/计数器将被刷新！")));
    // Index 3 makes timer 1 the baud-rate generator: 11059200 / (9600 x 384) = 3 and 256 - 3 =
    // 0xFD.
    Control<QComboBox>("id1132")->setCurrentIndex(3);
    EXPECT_EQ(Label("id1170"), QStringLiteral("TH1=0xFD"));
    EXPECT_EQ(Label("id1165"), QStringLiteral("TMOD=0x20"));
    Control<QCheckBox>("id1143")->setChecked(true);
    EXPECT_EQ(Label("id1170"), QStringLiteral("TH1=0xFD")) << "doubling waits for the next baud change";
    // The new baud rate picks up the doubling set before it: 11059200 / (4800 x 192) = 12 and 256
    // - 12 = 0xF4.
    Control<QComboBox>("id1138")->setCurrentText(QStringLiteral("4800"));
    EXPECT_EQ(LastLog(), QStringLiteral("> 串口波特率设置为4800"));
    EXPECT_EQ(Label("id1170"), QStringLiteral("TH1=0xF4"));
    // 2T runs six times as fast as 12T, so q grows from 12 to 72 and the reload is 256 - 72 =
    // 0xB8. The speed line comes before the refresh lines, so it is looked for in the whole log,
    // while the baud line is the last one.
    Control<QComboBox>("id1145")->setCurrentText(QStringLiteral("2T"));
    EXPECT_TRUE(LogLines().contains(QStringLiteral("> MCU运行速度提高6倍，相关的定时器/计数器将被刷新！")));
    EXPECT_EQ(Label("id1170"), QStringLiteral("TH1=0xB8"));  // 66355200 / (4800 x 192) = 72
    EXPECT_EQ(LastLog(), QStringLiteral("> 串口波特率设置为4800"));
}

// Timer 1 as the baud-rate generator at 12 MHz gives 10416.7 Bd for 9600: the log says so, and
// the page still fits its texts with that line in it.
TEST_F(WizardPage, ARateTheReloadMissesIsLogged) {
    // 12000000 / (9600 x 384) = 3.26 is cut to 3, so the reload is the same 0xFD as at 11.0592
    // MHz. The label alone cannot show the difference; the log line does.
    Control<QComboBox>("id1132")->setCurrentIndex(3);
    EXPECT_EQ(Label("id1170"), QStringLiteral("TH1=0xFD"));
    EXPECT_EQ(LastLog(), QStringLiteral("> 定时器/计数器1实际产生的波特率为10416.7，与设定的9600相差8.5%！"));
    Control<QComboBox>("id1144")->setCurrentText(QStringLiteral("11.0592"));
    EXPECT_EQ(LastLog(), QStringLiteral("> 串口波特率设置为9600")) << "an exact rate says nothing more";
    // 11059200 / (115200 x 384) = 0.25 is cut to 0, and a reload of 0 counts 256: 11059200 / (384
    // x 256) = 112.5 Bd.
    Control<QComboBox>("id1138")->setCurrentText(QStringLiteral("115200"));
    EXPECT_EQ(LastLog(), QStringLiteral("> 定时器/计数器1实际产生的波特率为112.5，与设定的115200相差99.9%！"));
    uikit::testing::ExpectTextsFit(*m_page, uikit::testing::kSmallScreen, QStringLiteral("quillon-mcu51-baud"));
}

TEST_F(WizardPage, LogIsCappedAndEmptiedByADoubleClick) {
    auto* box = Control<QCheckBox>("id1011");
    // Setting the opposite of the current state makes each pass a real change; setChecked with the
    // value the box already has would signal nothing and log nothing.
    for (int i = 0; i < 201; ++i)
        box->setChecked(!box->isChecked());
    EXPECT_EQ(LogLines().size(), 1) << "the 201st entry finds 201 lines and empties the log first";
    // A QPlainTextEdit gets its mouse input through its viewport, so the double click is sent
    // there. sendEvent delivers it before returning, and the log can be read at once.
    QWidget* viewport = Control<QPlainTextEdit>("id1163")->viewport();
    QMouseEvent event(QEvent::MouseButtonDblClick, QPointF(5, 5), viewport->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &event);
    EXPECT_TRUE(LogLines().isEmpty());
    // An emptied log must still take new entries.
    box->setChecked(!box->isChecked());
    EXPECT_EQ(LogLines().size(), 1);
}

TEST_F(WizardPage, PreviewsTheWizardAndDelayCode) {
    // This turns on the timer 0 interrupt while the global enable stays off, so the preview has to
    // hold both a numbered warning and an interrupt function. Timer 0 has interrupt number 1 on
    // the 8051.
    Control<QCheckBox>("id1149")->setChecked(true);
    const auto [title, text] = CaptureModal([this] { Control<QPushButton>("id1007")->click(); });
    EXPECT_EQ(title, QStringLiteral("向导代码预览"));
    EXPECT_TRUE(text.startsWith(QStringLiteral("/*****")));
    EXPECT_TRUE(text.contains(QStringLiteral("1.全局中断没有开启，所有中断响应将不被执行！")));
    EXPECT_TRUE(text.contains(QStringLiteral("void T0Isr(void) interrupt 1")));

    // The delay edit still holds its start value of 1000.
    const auto [delayTitle, delayText] = CaptureModal([this] { Control<QPushButton>("id1021")->click(); });
    EXPECT_EQ(delayTitle, QStringLiteral("延时代码预览"));
    EXPECT_TRUE(
        delayText.contains(QStringLiteral("  for(i=1;i>0;i--)\n     for(j=199;j>0;j--)\n        for(k=1;k>0;k--);")))
        << delayText.toStdString();
    // Checked before the failing case, so that the one message counted below must come from it.
    EXPECT_TRUE(m_messages.Messages().empty());

    // A delay of 2 has no solution at 12 MHz: the click ends in a message box, which the recorder
    // takes, and CaptureModal returns two empty strings.
    Control<QLineEdit>("id1196")->setText(QStringLiteral("2"));
    const auto [noTitle, noText] = CaptureModal([this] { Control<QPushButton>("id1021")->click(); });
    EXPECT_TRUE(noTitle.isEmpty()) << "no preview without a solution";
    ASSERT_EQ(m_messages.Texts().size(), 1);
    EXPECT_EQ(
        m_messages.Texts()[0],
        QStringLiteral(
            "计算软件延时精度不足，解决方法如下：\r\n\r\n1：请选择常用的晶振如12MHz、24MHz等，尽量不要选择特殊晶振！"
            "\r\n\r\n2：请检查软件延时是否过小或过大！\r\n\r\n"));
}

// The C file holds the code-page text and nothing after it, replaces a longer file whole and
// builds with an 8051 compiler.
TEST_F(WizardPage, SavesTheCFileWhole) {
    Control<QCheckBox>("id1011")->setChecked(true);
    Control<QCheckBox>("id1152")->setChecked(true);
    Control<QCheckBox>("id1153")->setChecked(true);
    // If the save did not cut the old file, x bytes would follow the new text and both the ending
    // and the full comparison would fail.
    WriteAll(Path(QStringLiteral("C51GuideView.c")), QByteArray(100000, 'x'));
    Control<QPushButton>("id1013")->click();
    // An assertion, because without a successful save the checks below would read the old x bytes.
    ASSERT_EQ(m_messages.Texts(), QStringList{QStringLiteral("输出C文件成功，名称：C51GuideView.c")});
    const QByteArray bytes = ReadAll(Path(QStringLiteral("C51GuideView.c")));
    EXPECT_TRUE(bytes.endsWith("}\r\n\r\n\r\n")) << "no string terminator after the text";
    EXPECT_TRUE(bytes.contains(platform::EncodeText(QStringLiteral("//添加你的代码"))));
    // The bytes are compared with WizardCode() encoded separately, so a write that changed the
    // \r\n breaks would fail as well.
    EXPECT_EQ(bytes, platform::EncodeText(m_page->WizardCode())) << "the code-page text, replacing the longer file";
    const SdccResult built = BuildWithSdcc(Path(QStringLiteral("C51GuideView.c")).toStdString());
    EXPECT_TRUE(built.ok) << built.output;
}

TEST_F(WizardPage, SaveThatCannotWriteIsNotReportedAsDone) {
    // A folder of the same name makes opening the file for writing fail, whatever rights the user
    // running the test has.
    QDir(m_work.path()).mkdir(QStringLiteral("C51GuideView.c"));
    Control<QPushButton>("id1013")->click();
    ASSERT_EQ(m_messages.Messages().size(), 1u);
    EXPECT_EQ(m_messages.Messages()[0].kind, uikit::MessageKind::Error);
    EXPECT_NE(m_messages.Texts()[0], QStringLiteral("输出C文件成功，名称：C51GuideView.c"));
}

TEST_F(WizardPage, ExportsAKeilProjectWhoseMainBuilds) {
    Control<QComboBox>("id1132")->setCurrentIndex(3);
    Control<QCheckBox>("id1131")->setChecked(true);
    Control<QCheckBox>("id1139")->setChecked(true);
    Control<QCheckBox>("id1148")->setChecked(true);
    // The project folder already exists and holds an old main.c, so the export has to accept the
    // folder and overwrite the file.
    QDir(m_work.path()).mkdir(QStringLiteral("M51Project"));
    WriteAll(Path(QStringLiteral("M51Project/main.c")), QByteArray(100000, 'x'));
    Control<QPushButton>("id1014")->click();
    ASSERT_EQ(m_messages.Texts(), QStringList{QStringLiteral("Keil工程M51Project创建成功！")});
    const std::pair<const char*, const char*> templates[] = {
        {"M51Project/M51Project.Uv2", ":/res/KeilProject/203"},
        {"M51Project/M51Project.Opt", ":/res/KeilProject/202"},
        {"M51Project/STARTUP.A51", ":/res/KeilProject/201"},
    };
    for (const auto& [file, resource] : templates) {
        const QByteArray bytes = ReadAll(Path(QString::fromLatin1(file)));
        // ReadAll gives an empty array for a file it cannot open, so a missing export and a
        // missing resource would compare equal without this check.
        EXPECT_FALSE(bytes.isEmpty()) << file;
        EXPECT_EQ(bytes, ReadAll(QString::fromLatin1(resource))) << file;
    }
    const QByteArray project = ReadAll(Path(QStringLiteral("M51Project/M51Project.Uv2")));
    // The project file was just shown to be a byte copy of its resource, so these parts check the
    // content of the template: target, group, source names, chip, clock and output settings.
    for (const char* part : {"Target (M51Project)", "Group (Main)", "STARTUP.A51", "Main.c", "AT89S52", "Atmel",
                             "CLOCK(33000000)", "OutDir (.\\output\\)", "OutName (M51Project)", "GenHex=1"})
        EXPECT_TRUE(project.contains(part)) << part;
    const QByteArray main = ReadAll(Path(QStringLiteral("M51Project/main.c")));
    EXPECT_EQ(main, platform::EncodeText(m_page->WizardCode())) << "the code-page text, replacing the longer file";
    EXPECT_TRUE(main.endsWith("}\r\n\r\n\r\n"));
    const SdccResult built = BuildWithSdcc(Path(QStringLiteral("M51Project/main.c")).toStdString());
    EXPECT_TRUE(built.ok) << built.output;
}

// A template that cannot be written stops the export with its message; earlier files stay.
TEST_F(WizardPage, ExportStopsAtTheFirstFileThatCannotBeWritten) {
    // The rows follow the order of writing: Uv2, Opt, STARTUP.A51, main.c, so each row lets one
    // more file through. The written lists are in name order instead, since they are compared with
    // a sorted listing, which puts Opt before Uv2.
    struct Case {
        const char* blocked;  // made a folder so it cannot be written as a file
        const char* message;
        QStringList written;
    } cases[] = {
        {"M51Project.Uv2", "创建M51Project.Uv2文件失败！", {}},
        {"M51Project.Opt", "创建M51Project.Opt文件失败！", {QStringLiteral("M51Project.Uv2")}},
        {"STARTUP.A51",
         "创建STARTUP.A51文件失败！",
         {QStringLiteral("M51Project.Opt"), QStringLiteral("M51Project.Uv2")}},
        {"main.c",
         "创建main.c文件失败！",
         {QStringLiteral("M51Project.Opt"), QStringLiteral("M51Project.Uv2"), QStringLiteral("STARTUP.A51")}},
    };
    for (const auto& c : cases) {
        QDir project(Path(QStringLiteral("M51Project")));
        // Clears what the previous row left; its blocking folder would otherwise stop the export
        // at the wrong file.
        project.removeRecursively();
        // mkpath creates the project folder together with the blocking folder inside it.
        QDir(m_work.path()).mkpath(QStringLiteral("M51Project/") + QString::fromLatin1(c.blocked));
        m_messages.Clear();
        Control<QPushButton>("id1014")->click();
        EXPECT_EQ(m_messages.Texts(), QStringList{QString::fromUtf8(c.message)}) << c.blocked;
        // QDir::Files leaves the blocking folder out, so the list holds just the files that were
        // written.
        QStringList files = project.entryList(QDir::Files, QDir::Name);
        EXPECT_EQ(files, c.written) << c.blocked;
    }
}
