/*
 * Feeds byte chunks to DataArea objects built on real widgets and compares what the edit, the
 * status label, the sent control, the files and the monitor get. The fixture makes the page in a
 * temporary directory that is also the current one, so the record and output files land there and
 * vanish with it. A received chunk changes the area's text at once, but the edit only follows when
 * the event loop runs or FlushView is called, so the tests read the two separately. All areas of a
 * page share one sent line, and their clock is the fixture's m_now, which stands still unless a
 * test moves it.
 */
#include "dataarea.h"
#include "dataareacontinuous.h"
#include "dataareaconvert.h"
#include "dataareaframe.h"
#include "dataareasentline.h"
#include "dataareaview.h"
#include "menuedit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QScrollBar>
#include <QPlainTextDocumentLayout>
#include <QTextBlock>
#include <QTextLayout>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QUrl>
#include <QVBoxLayout>

#include "eventloop.h"
#include "messagebox.h"
#include "monitorsink.h"
#include "numberedtimers.h"

using namespace quillon;
using uikit::testing::WaitUntil;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The expected texts are UTF-8 literals, while the bytes fed to the areas are GBK wherever a test
// does not select another code page.
QString U(const char* text) {
    return QString::fromUtf8(text);
}

// Turns every monitor call into one row in call order, so a single compare of the vector checks
// the contents, the order and that no extra call came. The chunk "abc" becomes "R:616263".
class RecordingMonitor : public MonitorSink {
public:
    void MonitorState(bool opened) override { rows.push_back(opened ? "O" : "C"); }
    void MonitorSent(const std::uint8_t* bytes, std::size_t count) override {
        rows.push_back("S:" + Hex(bytes, count));
    }
    void MonitorReceived(const std::uint8_t* bytes, std::size_t count) override {
        rows.push_back("R:" + Hex(bytes, count));
    }
    std::vector<std::string> rows;

private:
    // The digits are lower case and without spaces, unlike the area's own hexadecimal display, so
    // 0xD6 0xD0 is "d6d0" here and "D6 D0 " there.
    static std::string Hex(const std::uint8_t* bytes, std::size_t count) {
        return QByteArray(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(count)).toHex().toStdString();
    }
};

// Takes the shell's "open" for files, so browsing never starts a program.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    // Qt calls the handler by its name as a string, so Open has to stay invokable and keep this
    // spelling. The handler holds for the whole process, which is why the destructor gives file
    // URLs back.
    OpenedUrls() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "Open"); }
    ~OpenedUrls() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    Q_INVOKABLE void Open(const QUrl& url) { urls.push_back(url); }
    std::vector<QUrl> urls;
};

// A page with up to two areas, their status controls and the sent line, in its own directory.
class DataAreaPage : public ::testing::Test {
protected:
    // The current directory has to change before the page exists, because the areas name their
    // files relative to it.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_previousDir = QDir::currentPath();
        QDir::setCurrent(m_dir.path());
        NewPage();
    }
    // The page is closed while its directory is still the current one. The directory itself goes
    // later, with the m_dir member, when the process no longer stands in it.
    void TearDown() override {
        ClosePage();
        QDir::setCurrent(m_previousDir);
    }
    // Also serves tests that need several pages in a row. The first call finds nothing to close,
    // which ClosePage accepts.
    void NewPage() {
        ClosePage();
        m_window = std::make_unique<QWidget>();
        m_window->setLayout(new QVBoxLayout);
        m_sentControl = AddControl<QGroupBox>();
    }
    // The order matters: the areas point to the sent line and to widgets of the window, and the
    // sent line points to its group box. The window goes last and deletes the controls as its
    // children.
    void ClosePage() {
        m_areas.clear();
        m_sentLine.reset();
        m_window.reset();
    }

    // The window becomes the parent and so the owner, and callers keep only a plain pointer that
    // ends with the page. Controls are appended to the layout, so their order is the order of the
    // calls.
    template <typename T> T* AddControl() {
        auto* control = new T(m_window.get());
        m_window->layout()->addWidget(control);
        return control;
    }

    // Builds an area with its own edit and status label on the current page. The reference stays
    // good while more areas are added, because the vector holds pointers and only these move when
    // it grows.
    DataArea& Make(AreaKind kind) {
        // The first area of a page decides the kind of the sent line, and later areas join it. Tcp
        // followed by Udp therefore gives one text with both counts.
        if (!m_sentLine)
            m_sentLine = std::make_unique<DataAreaSentLine>(kind, m_sentControl);
        // The label must directly follow the edit in the layout, because StatusLabel finds it by
        // that position.
        auto* edit = AddControl<CMenuEdit>();
        auto* status = AddControl<QLabel>();
        m_areas.push_back(std::make_unique<DataArea>(kind, edit, status, m_sentLine.get()));
        DataArea& area = *m_areas.back();
        // The area reads m_now through the fixture whenever it asks for the time, so a test moves
        // time by assigning the member.
        area.SetClock([this] { return m_now; });
        return area;
    }

    static void Feed(DataArea& area, const Bytes& bytes) { area.Receive(bytes.data(), bytes.size()); }
    // The length comes from strlen, which stops at the first zero; a chunk with a zero byte has to
    // use the other overload.
    static void Feed(DataArea& area, const char* text) {
        area.Receive(reinterpret_cast<const std::uint8_t*>(text), std::strlen(text));
    }
    // Draws the waiting text now, then reads the edit. Without the flush the edit would still hold
    // its former content, as no event loop runs between the calls.
    static QString Shown(DataArea& area) {
        area.FlushView();
        return area.Edit()->Text();
    }
    QString FileOf(const char* name) const { return m_dir.filePath(U(name)); }
    // The marker keeps a missing file apart from an empty one, which some tests expect. The file
    // is opened without text mode, so CR LF and zero bytes arrive unchanged.
    QByteArray ReadFile(const char* name) const {
        QFile file(FileOf(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // Positions are 0 for clear, 1 for pause or resume, 2 for output on or off and 3 for browse.
    // The menu is built anew for each call and has no parent, so the pointer here deletes it.
    void ChooseMenuCommand(DataArea& area, int position) {
        std::unique_ptr<QMenu> menu(area.Edit()->CreateMenu(nullptr));
        menu->actions().at(position)->trigger();
    }

    QTemporaryDir m_dir;
    QString m_previousDir;
    // From here on the declaration order matches ClosePage: members are destroyed in reverse,
    // areas first, then the sent line, then the window.
    std::unique_ptr<QWidget> m_window;
    // Owned by the window, and replaced whenever NewPage makes another one.
    QGroupBox* m_sentControl = nullptr;
    std::unique_ptr<DataAreaSentLine> m_sentLine;
    std::vector<std::unique_ptr<DataArea>> m_areas;
    // Milliseconds, as the frame break compares them with its interval.
    qint64 m_now = 1000;
};

// The status control of an area made by DataAreaPage::Make: the label that follows its edit.
QLabel* StatusLabel(DataArea& area) {
    QWidget* page = area.Edit()->parentWidget();
    auto* layout = page->layout();
    // Relies on Make having added the label right after the edit. With a control of another type
    // in between, the cast would give null.
    const int at = layout->indexOf(area.Edit());
    return qobject_cast<QLabel*>(layout->itemAt(at + 1)->widget());
}

}  // namespace

// The area's text gets a CR before every LF, even where one is already there, so A CR LF B becomes
// "A\r\r\nB". The edit shows that as two plain lines, "A" and "B", and leaves out a zero character
// that the area's text keeps. The case with the zero gives its length of 3, since a terminator
// search would end after "A".
TEST_F(DataAreaPage, ShowsChunksAsHexOrText) {
    struct Case {
        AreaKind kind;
        bool hex;
        std::vector<Bytes> chunks;
        QString text;   // the area's text
        QString shown;  // what the edit shows
    } cases[] = {
        {AreaKind::Tcp, true, {{0x41, 0x0A}}, U("41 0A "), U("41 0A ")},
        {AreaKind::Tcp, false, {{'A', 'B', '\n'}}, U("AB\r\n"), U("AB\n")},
        {AreaKind::Tcp, false, {{'A', '\r', '\n', 'B'}}, U("A\r\r\nB"), U("A\nB")},
        {AreaKind::Udp, false, {{0xD6, 0xD0, 0xCE, 0xC4}}, U("中文"), U("中文")},
        {AreaKind::Serial, false, {{'x', 0xD6}, {0xD0, 'y'}}, U("x中y"), U("x中y")},
        {AreaKind::Serial, false, {{0xD6}, {0xD0, '\n'}}, U("中\r\n"), U("中\n")},
        {AreaKind::Serial, false, {{'A', 0x00, 'B'}}, QString::fromUtf16(u"A\0B", 3), U("AB")},
        {AreaKind::Server, true, {{0x01}, {0xFE}}, U("01 FE "), U("01 FE ")},
    };
    for (const auto& c : cases) {
        DataArea& area = Make(c.kind);
        area.SetHexDisplay(c.hex);
        for (const auto& chunk : c.chunks)
            Feed(area, chunk);
        // Compared before Shown, so this also proves that the text is complete without any
        // drawing.
        EXPECT_EQ(area.Text(), c.text) << area.Text().toStdString();
        EXPECT_EQ(Shown(area), c.shown);
    }
}

// 0xD6 0xD0 is one GBK character. The serial area keeps the first byte until the second arrives,
// while the Tcp area decodes each chunk alone and can't form it. Both totals are 2, so holding a
// byte back loses none from the count.
TEST_F(DataAreaPage, OnlyTheSerialAreaJoinsACharacterCutBetweenChunks) {
    DataArea& serial = Make(AreaKind::Serial);
    DataArea& tcp = Make(AreaKind::Tcp);
    for (DataArea* area : {&serial, &tcp}) {
        Feed(*area, Bytes{0xD6});
        Feed(*area, Bytes{0xD0});
    }
    EXPECT_EQ(serial.Text(), U("中"));
    EXPECT_FALSE(tcp.Text().contains(U("中")));
    EXPECT_EQ(serial.Total(), 2);
    EXPECT_EQ(tcp.Total(), 2);

    // With UTF-8 the area must wait for a longer character: 0xE4 0xB8 is still incomplete, and
    // 0xAD completes it.
    DataArea& utf8 = Make(AreaKind::Serial);
    utf8.SetCodePage(platform::CodePage::Utf8);
    Feed(utf8, Bytes{0xE4, 0xB8});
    Feed(utf8, Bytes{0xAD});
    EXPECT_EQ(utf8.Text(), U("中"));
}

// The 150 chunks arrive without a return to the event loop, so nothing can be drawn in between.
// Once it runs, one text change brings all of them. 150 lines stay below the cap of 200, so the
// area isn't emptied on the way.
TEST_F(DataAreaPage, EditFollowsInBatches) {
    DataArea& area = Make(AreaKind::Tcp);
    int repaints = 0;
    QObject::connect(area.Edit(), &CMenuEdit::textChanged, [&] { ++repaints; });
    for (int i = 0; i < 150; ++i)
        Feed(area, "line\n");
    EXPECT_EQ(repaints, 0) << "nothing is drawn while chunks keep arriving";
    EXPECT_EQ(area.Text().count(U("line\r\n")), 150);
    ASSERT_TRUE(WaitUntil([&] { return !area.Edit()->Text().isEmpty(); }));
    EXPECT_EQ(repaints, 1);
    EXPECT_EQ(area.Edit()->Text(), DataAreaView::ShownForm(area.Text()));
}

// A line feed opens the next line, so 199 rows make 200 lines and "next" still fits, while 200
// rows make 201 lines and the next chunk empties the area first. What remains is that chunk, not
// an empty area.
TEST_F(DataAreaPage, EmptiesTheAreaBeyond200Lines) {
    struct Case {
        int lines;
        bool emptied;
    } cases[] = {{199, false}, {200, true}};
    for (const auto& c : cases) {
        DataArea& area = Make(AreaKind::Serial);
        for (int i = 0; i < c.lines; ++i)
            Feed(area, "row\n");
        Feed(area, "next");
        EXPECT_EQ(area.Text().startsWith(U("row")), !c.emptied) << c.lines;
        EXPECT_TRUE(area.Text().endsWith(U("next")));
        EXPECT_EQ(Shown(area), c.emptied ? U("next") : DataAreaView::ShownForm(area.Text()));
    }

    // Each block of 100 bytes adds 300 characters of "5A ". The cap is tested before a chunk is
    // added, so the text may pass 201 full lines by one block, which is the 300 in the bound.
    // Emptying doesn't touch the total of 10000 * 100 bytes.
    DataArea& hex = Make(AreaKind::Tcp);
    hex.SetHexDisplay(true);
    const Bytes block(100, 0x5A);
    for (int i = 0; i < 10000; ++i)
        Feed(hex, block);
    EXPECT_LE(hex.Text().size(), 201 * DataArea::kAssumedColumns + 300)
        << "a stream without line breaks wraps and is capped too";
    EXPECT_EQ(hex.Total(), 1000000);
}

// The lines a plain edit shows, each as its text (a wrapped line ends where the next one starts).
QStringList ShownLines(QPlainTextEdit* edit) {
    QStringList lines;
    auto* layout = qobject_cast<QPlainTextDocumentLayout*>(edit->document()->documentLayout());
    for (QTextBlock block = edit->document()->firstBlock(); block.isValid(); block = block.next()) {
        // A plain text edit lays out its blocks lazily. Without this call a block that was not yet
        // needed for display could report no lines.
        layout->ensureBlockLayout(block);
        for (int i = 0; i < block.layout()->lineCount(); ++i) {
            const QTextLine line = block.layout()->lineAt(i);
            lines << block.text().mid(line.textStart(), line.textLength());
        }
    }
    return lines;
}

// A stream without line breaks is shown in batches; whatever the area does to cut only the new
// text, its lines must be those of one paragraph in a plain edit of the same size and font, also
// after the width changes, and a copy of everything must be the text without any added break.
TEST(DataAreaView, LongLinesWrapAsOneParagraphAtEveryWidth) {
    // The hexadecimal chunk contains a zero byte, so its string is built with the length 6 and all
    // chunks are fed by data() and size().
    struct Case {
        const char* what;
        bool hex;
        std::string chunk;
    } cases[] = {
        {"hex", true, std::string("\x01\xA5\xFF\x30\x7E\x00", 6)},
        {"text, words and a line break", false, "the quick brown fox jumps over the lazy dog 0123 "},
        {"text, one endless word", false, "abcdefghijklmnopqrstuvwxyz"},
        {"text, words cut between chunks, and tabs", false, "lorem\tipsum dolorsit ametconsectetur"},
        {"text, punctuation", false, "(a-b) c/d, \"e\"! f.g;h [x]: "},
        {"text, GBK Chinese", false, "\xD6\xD0\xCE\xC4\xB2\xE2\xCA\xD4\xA3\xAC ok "},
    };
    for (const auto& c : cases) {
        QWidget window;
        auto* layout = new QHBoxLayout(&window);
        auto* edit = new CMenuEdit(&window);
        auto* status = new QLabel(&window);
        auto* plain = new QPlainTextEdit(&window);
        layout->addWidget(edit);
        layout->addWidget(plain);
        layout->addWidget(status);
        // Declared after the window, so it is destroyed first, while its edit and label still
        // exist. It has no sent line, as nothing is sent here.
        DataArea area(AreaKind::Tcp, edit, status);
        area.SetHexDisplay(c.hex);
        // Font, wrap mode and scroll bar policy must equal those of the tested edit. Otherwise the
        // lines would differ because of the setup and not because of the way new text is added.
        plain->setFont(edit->TextFont());
        plain->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        plain->setVerticalScrollBarPolicy(edit->verticalScrollBarPolicy());
        window.resize(900, 400);
        window.show();
        // The same wrapping can only be expected at the same width, so the test waits until the
        // layout has given both edits an equal share.
        ASSERT_TRUE(WaitUntil([&] { return edit->isVisible() && edit->width() == plain->width(); }));
        // The plain edit receives the whole text at once and wraps it from scratch, while the
        // tested edit has grown batch by batch. Equal lines show that the increments left no
        // trace, and the equal text shows that no break was inserted.
        const auto compare = [&](const char* when) {
            area.FlushView();
            plain->setPlainText(DataAreaView::ShownForm(area.Text()));
            EXPECT_EQ(edit->ShownLines(), ShownLines(plain)) << c.what << ", " << when;
            EXPECT_EQ(edit->Text(), DataAreaView::ShownForm(area.Text())) << c.what << ", " << when;
            // Lets pending layout and scroll events run before the position is read.
            uikit::testing::Pump(20);
            const QScrollBar* bar = edit->verticalScrollBar();
            EXPECT_EQ(bar->value(), bar->maximum()) << c.what << ", " << when << ": the end stays in view";
        };
        // Every batch continues the line that the last one left unfinished, which is where a wrap
        // point can still move.
        for (int batch = 0; batch < 6; ++batch) {
            for (int i = 0; i < 7; ++i)
                area.Receive(reinterpret_cast<const std::uint8_t*>(c.chunk.data()), c.chunk.size());
            // Starts a new paragraph so that wrapping has to begin again at its left edge. In
            // hexadecimal display the byte would only appear as "0A " and break nothing.
            if (batch == 3 && !c.hex)
                area.Receive(reinterpret_cast<const std::uint8_t*>("\n"), 1);
            compare("appended");
            if (batch == 1) {
                // No flush separates the clearing from the new chunks, so the view has to handle
                // both in a single update.
                area.Clear();
                for (int i = 0; i < 9; ++i)
                    area.Receive(reinterpret_cast<const std::uint8_t*>(c.chunk.data()), c.chunk.size());
                compare("cleared and filled again in one batch");
            }
            if (batch == 2) {
                area.Clear();
                area.FlushView();  // the scroll bar goes, and comes back within the next batch
                for (int i = 0; i < 150; ++i)
                    area.Receive(reinterpret_cast<const std::uint8_t*>(c.chunk.data()), c.chunk.size());
                compare("cleared, then more than a screenful in one batch");
            }
        }
        // Guards the comparisons above: if everything fitted on two lines, they would say nothing
        // about wrapping.
        EXPECT_GT(edit->LineCount(), 2) << c.what << ": nothing wrapped";
        // Two equal edits, the label and the margins share 640 pixels, so each edit ends up below
        // 320. Passing that bound in either direction tells that the new layout has arrived. The
        // first compare checks the old text at the new width, the next one text added to it.
        window.resize(640, 400);
        ASSERT_TRUE(WaitUntil([&] { return edit->width() < 320; }));
        compare("narrower");
        area.Receive(reinterpret_cast<const std::uint8_t*>(c.chunk.data()), c.chunk.size());
        compare("appended after the change");
        window.resize(1100, 400);
        ASSERT_TRUE(WaitUntil([&] { return edit->width() > 320; }));
        compare("wider");

        edit->selectAll();
        edit->copy();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), DataAreaView::ShownForm(area.Text())) << c.what;
    }
}

// A command's id is the area's first id plus its position, so the output switch is 2026 for Tcp
// and 2030 for Udp. Only the first four entries are checked; others may follow them.
TEST_F(DataAreaPage, TheMenuHasTheFourCommandsFirst) {
    DataArea& tcp = Make(AreaKind::Tcp);
    DataArea& udp = Make(AreaKind::Udp);
    const QStringList texts = {U("清空"), U("暂停/恢复接收数据"), U("启动/停止文本输出（适用于大量数据接收）"),
                               U("浏览输出文件")};
    for (auto [area, firstId] : {std::pair{&tcp, 2024}, std::pair{&udp, 2028}}) {
        std::unique_ptr<QMenu> menu(area->Edit()->CreateMenu(nullptr));
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(menu->actions().at(i)->text(), texts[i]);
            EXPECT_EQ(menu->actions().at(i)->data().toInt(), firstId + i);
        }
    }
}

// Clearing empties the text but leaves the total at 3. Pausing then drops chunks before they reach
// the text, the counters or the monitor, so "dropped" appears in none of them.
TEST_F(DataAreaPage, MenuCommandsClearAndPause) {
    DataArea& area = Make(AreaKind::Serial);
    RecordingMonitor monitor;
    area.SetMonitor(&monitor);
    std::vector<int> commands;
    QObject::connect(area.Edit(), &CMenuEdit::menuCommand, [&](int id) { commands.push_back(id); });

    Feed(area, "abc");
    ChooseMenuCommand(area, 0);
    EXPECT_EQ(area.Text(), QString());
    EXPECT_EQ(Shown(area), QString());

    ChooseMenuCommand(area, 1);
    EXPECT_TRUE(area.Paused());
    // The label is read without a tick in between, so the command itself has to renew the status
    // text.
    EXPECT_EQ(ControlText(StatusLabel(area)),
              U("接收区：已接收3字节，速度0字节/秒，接收状态[暂停]，输出文本状态[已停止]"));
    Feed(area, "dropped");
    EXPECT_EQ(area.Text(), QString());
    EXPECT_EQ(area.Total(), 3);
    // Ten ticks make up one second, after which the speed is the 3 bytes of "abc".
    for (int i = 0; i < 10; ++i)
        area.UpdateStatusLine();
    EXPECT_EQ(area.Speed(), 3) << "paused bytes are not counted for the speed either";

    ChooseMenuCommand(area, 1);
    EXPECT_FALSE(area.Paused());
    Feed(area, "on");
    EXPECT_EQ(area.Text(), U("on"));
    EXPECT_EQ(commands, (std::vector<int>{2024, 2025, 2025}));
    EXPECT_EQ(monitor.rows, (std::vector<std::string>{"R:616263", "R:6f6e"}));

    area.Edit()->OnCommand(4711);  // not one of the area's commands
    EXPECT_EQ(commands.size(), 3u);
}

// Display mode and output are independent, so the file follows a change of mode between chunks.
// Its text is in the code page and has CR LF.
TEST_F(DataAreaPage, OutputFileGetsTheShownTextWithAZeroAfterEveryChunk) {
    DataArea& area = Make(AreaKind::Serial);
    ChooseMenuCommand(area, 2);
    EXPECT_TRUE(area.OutputOn());
    EXPECT_TRUE(ControlText(StatusLabel(area)).endsWith(U("接收状态[允许]，输出文本状态[输出中]")));
    area.SetHexDisplay(true);
    Feed(area, Bytes{0x41, 0x0A});
    area.SetHexDisplay(false);
    Feed(area, Bytes{0xD6});  // held back: an empty text still ends with its zero
    Feed(area, Bytes{0xD0, '\n'});
    ChooseMenuCommand(area, 2);
    EXPECT_FALSE(area.OutputOn());
    // The 13 bytes are "41 0A " and a zero (7), the lone zero of the held chunk (1), then the two
    // GBK bytes, CR LF and a zero (5). The length is given because the literal has zeros inside.
    EXPECT_EQ(ReadFile("串口数据输出记录.txt"), QByteArray("41 0A \0\0\xD6\xD0\r\n\0", 13));

    Feed(area, "after");
    EXPECT_EQ(ReadFile("串口数据输出记录.txt").size(), 13) << "nothing is written while output is off";
    ChooseMenuCommand(area, 2);
    EXPECT_EQ(ReadFile("串口数据输出记录.txt"), QByteArray()) << "output on again starts a new file";
}

// The sender's tag takes 16 bytes, "hi" 2, CR LF 2 and the zero 1, which makes 21. The file is
// read while output is still on, so the bytes have to be out of the buffer by then.
TEST_F(DataAreaPage, OutputFileOfTheServerHasTheSenderAndIsFlushedAtOnce) {
    DataArea& area = Make(AreaKind::Server);
    ChooseMenuCommand(area, 2);
    const QByteArray hi("hi");
    area.ReceiveFrom(reinterpret_cast<const std::uint8_t*>(hi.data()), 2, U("127.0.0.1"), 5000);
    EXPECT_EQ(area.Text(), U("[127.0.0.1:5000]hi\r\n"));
    EXPECT_EQ(ReadFile("服务器数据输出记录.txt"), QByteArray("[127.0.0.1:5000]hi\r\n\0", 21))
        << "the server area's file is flushed after every chunk";
}

// "浏览输出文件" while output is on must show every chunk so far, on the areas without the flush too.
TEST_F(DataAreaPage, OutputFileHasEveryChunkWhileOutputIsOn) {
    // The areas stay on the page with their output on, so at the end six files are open side by
    // side. Each holds "ab", a zero, "c", CR LF and a zero, 7 bytes.
    for (AreaKind kind : {AreaKind::Serial, AreaKind::Tcp, AreaKind::Udp, AreaKind::Server, AreaKind::UsbEndpoint1,
                          AreaKind::UsbEndpoint2}) {
        DataArea& area = Make(kind);
        ChooseMenuCommand(area, 2);
        Feed(area, "ab");
        Feed(area, "c\n");
        EXPECT_EQ(ReadFile(area.Values().outputFile), QByteArray("ab\0c\r\n\0", 7)) << area.Values().outputFile;
    }
}

TEST_F(DataAreaPage, OutputFileProblemsAreReportedAndOutputStaysOff) {
    uikit::MessageRecorder messages;
    DataArea& serial = Make(AreaKind::Serial);
    // A directory under the file's name makes creating the file fail.
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(U("串口数据输出记录.txt")));
    ChooseMenuCommand(serial, 2);
    EXPECT_FALSE(serial.OutputOn());
    EXPECT_EQ(messages.Texts(), QStringList{U("创建文本输出文件失败！")});

    messages.Clear();
    DataArea& tcp = Make(AreaKind::Tcp);
    // Opening this Linux device succeeds but writing to it fails as on a full disk. The link
    // brings it in under the output file's name, so the error comes with the first chunk and not
    // with the menu command.
    ASSERT_TRUE(QFile::link(U("/dev/full"), FileOf("TCP数据输出记录.txt")));
    ChooseMenuCommand(tcp, 2);
    ASSERT_TRUE(tcp.OutputOn());
    Feed(tcp, "data");
    EXPECT_FALSE(tcp.OutputOn());
    EXPECT_TRUE(ControlText(StatusLabel(tcp)).endsWith(U("输出文本状态[已停止]")));
    EXPECT_EQ(messages.Texts(), QStringList{U("写入文本输出文件失败，已停止文本输出！")});
    EXPECT_EQ(tcp.Text(), U("data")) << "the area still shows what came";
}

// Output was never switched on here, so the file doesn't exist; the command passes on its absolute
// path all the same.
TEST_F(DataAreaPage, BrowseOpensTheOutputFile) {
    OpenedUrls opened;
    DataArea& area = Make(AreaKind::Udp);
    ChooseMenuCommand(area, 3);
    ASSERT_EQ(opened.urls.size(), 1u);
    EXPECT_EQ(opened.urls[0].toLocalFile(), QDir(m_dir.path()).absoluteFilePath(U("UDP数据输出记录.txt")));
}

// The record file is a copy of the area's whole text, including what SetText put there, and has
// one zero at its end. The output file has one after every chunk.
TEST_F(DataAreaPage, DoubleClickWritesTheRecordFile) {
    uikit::MessageRecorder messages;
    DataArea& area = Make(AreaKind::Tcp);
    area.SetText(U("TCP连接成功！"));
    Feed(area, Bytes{'\n', 0xD6, 0xD0, '!'});
    const QPointF at(5, 5);
    QMouseEvent right(QEvent::MouseButtonDblClick, at, at, Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    // The event goes to the viewport, because that is the widget of a scroll area that gets the
    // mouse.
    QApplication::sendEvent(area.Edit()->viewport(), &right);
    EXPECT_FALSE(QFile::exists(FileOf("TCP数据接收记录.txt")));

    QMouseEvent left(QEvent::MouseButtonDblClick, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(area.Edit()->viewport(), &left);
    EXPECT_EQ(ReadFile("TCP数据接收记录.txt"),
              QByteArray("TCP\xC1\xAC\xBD\xD3\xB3\xC9\xB9\xA6\xA3\xA1\r\n\xD6\xD0!\0", 19));
    EXPECT_EQ(messages.Texts(), QStringList{U("保存TCP数据接收记录成功,并保存在该软件的当前目录！")});

    messages.Clear();
    DataArea& serial = Make(AreaKind::Serial);
    Feed(serial, "x");
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(U("串口数据接收记录.txt")));
    serial.SaveRecordFile();
    EXPECT_EQ(messages.Texts(), QStringList{U("保存串口数据接收记录失败！")});
}

// A tick stands for a tenth of a second. The total grows by 25 with each one, while the speed
// stays 0 until the tenth tick sets it to 10 * 25 = 250. Reopening the transport restarts the
// speed but keeps the total.
TEST_F(DataAreaPage, StatusLineEveryTenthTickShowsTheLastSecond) {
    DataArea& area = Make(AreaKind::Tcp);
    area.SetTransportOpen(true);
    std::vector<QString> lines;
    for (int tick = 1; tick <= 10; ++tick) {
        // The parentheses make 25 bytes of 'x'; braces would make a chunk of two bytes.
        Feed(area, Bytes(25, 'x'));
        area.UpdateStatusLine();
        lines.push_back(ControlText(StatusLabel(area)));
    }
    EXPECT_EQ(lines[0], U("TCP：已接收25字节，速度0字节/秒接收状态[允许]，输出文本状态[已停止]"));
    EXPECT_EQ(lines[8], U("TCP：已接收225字节，速度0字节/秒接收状态[允许]，输出文本状态[已停止]"));
    EXPECT_EQ(lines[9], U("TCP：已接收250字节，速度250字节/秒接收状态[允许]，输出文本状态[已停止]"));

    area.SetTransportOpen(false);
    area.SetTransportOpen(true);
    area.UpdateStatusLine();
    EXPECT_EQ(area.Speed(), 0) << "the speed starts again after reopening";
    EXPECT_EQ(area.Total(), 250);
}

// A reset takes two steps: the shared sent line is reset once, and then each area resets its
// received count. The texts after it are shorter, without speed and states.
TEST_F(DataAreaPage, CounterResetShowsTheResetTexts) {
    struct Case {
        std::vector<AreaKind> areas;
        QString sentAfter;
        QString sentReset;
        QStringList receivedReset;
    } cases[] = {
        {{AreaKind::Serial}, U("发送区：已发送7字节"), U("发送区：已发送0字节"), {U("接收区：已接收0字节")}},
        {{AreaKind::Tcp, AreaKind::Udp},
         U("发送区：TCP已发送7字节，UDP已发送8字节"),
         U("发送区：TCP已发送0字节，UDP已发送0字节"),
         {U("TCP：已接收0字节"), U("UDP：已接收0字节")}},
        {{AreaKind::Server}, U("发送区：已发送7字节"), U("发送区：已发送0字节"), {U("接收区：已接收0字节")}},
        {{AreaKind::UsbEndpoint1, AreaKind::UsbEndpoint2},
         U("发送区：EP1已发送7字节，EP2已发送8字节"),
         U("发送区：EP1已发送0字节，EP2已发送0字节"),
         {U("EP1：已接收0字节"), U("EP2：已接收0字节")}},
    };
    for (const auto& c : cases) {
        // The sent line's kind is fixed by the first area of a page, so each case needs a page of
        // its own.
        NewPage();
        std::vector<DataArea*> areas;
        for (AreaKind kind : c.areas)
            areas.push_back(&Make(kind));
        for (std::size_t i = 0; i < areas.size(); ++i) {
            Feed(*areas[i], "abc");
            areas[i]->AddSent(3);
            // The first area sends 3 + 4 = 7 bytes and the second 3 + 5 = 8, so swapped counts
            // would be noticed.
            areas[i]->AddSent(static_cast<qint64>(4 + i));
        }
        EXPECT_EQ(ControlText(m_sentControl), c.sentAfter);
        m_sentLine->Reset();
        for (std::size_t i = 0; i < areas.size(); ++i) {
            areas[i]->ResetCounter();
            EXPECT_EQ(ControlText(StatusLabel(*areas[i])), c.receivedReset[static_cast<qsizetype>(i)]);
            EXPECT_EQ(areas[i]->Total(), 0);
        }
        EXPECT_EQ(ControlText(m_sentControl), c.sentReset);
    }
}

// The monitor gets bytes when the area shows them: 0xD6 is missing from the first row and comes
// with its second half as "R:d6d0". Sending zero bytes adds neither a row nor a count.
TEST_F(DataAreaPage, MonitorGetsStateSentAndReceivedCopies) {
    DataArea& area = Make(AreaKind::Serial);
    RecordingMonitor monitor;
    area.SetMonitor(&monitor);
    area.SetTransportOpen(true);
    Feed(area, Bytes{'a', 0xD6});
    Feed(area, Bytes{0xD0});
    const Bytes sent{0x01, 0x02};
    area.Sent(sent.data(), sent.size());
    area.Sent(sent.data(), 0);
    area.SetTransportOpen(false);
    EXPECT_EQ(monitor.rows, (std::vector<std::string>{"O", "R:61", "R:d6d0", "S:0102", "C"}));
    EXPECT_EQ(ControlText(m_sentControl), U("发送区：已发送2字节"));
}

TEST_F(DataAreaPage, FrameBreakFollowsItsBoxAndEditForBothAreas) {
    uikit::MessageRecorder messages;
    DataArea& tcp = Make(AreaKind::Tcp);
    DataArea& udp = Make(AreaKind::Udp);
    auto* box = AddControl<QCheckBox>();
    auto* edit = AddControl<QLineEdit>();
    // One switch serves both areas, but each keeps its own reference time, as the loops below show
    // by starting the clock again for the second area.
    FrameBreakSwitch frame(box, edit, {&tcp, &udp});
    EXPECT_EQ(edit->text(), U("40"));

    // Ticking is refused while the edit is empty, and the box unticks itself. Clearing the edit
    // has already set the interval to 1.
    edit->clear();
    box->click();
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(frame.On());
    EXPECT_EQ(messages.Texts(), QStringList{U("帧换行时间不能为空！")});
    EXPECT_EQ(frame.Interval(), 1) << "an empty edit sets 1 at once";

    edit->setText(U("40"));
    box->click();
    ASSERT_TRUE(frame.On());
    for (DataArea* area : {&tcp, &udp}) {
        std::string breaks;
        for (m_now = 0; m_now <= 120; m_now += 10) {
            // The size before the chunk lets mid() return just what this chunk added.
            const qsizetype before = area->Text().size();
            Feed(*area, "x");
            breaks += area->Text().mid(before) == U("x\r\n") ? 'B' : '.';
        }
        EXPECT_EQ(breaks, "....B...B...B");
    }

    // A new interval applies while the switch is on. The last break was at 120 and Clear keeps
    // that reference, so the chunk at 1000 is only 880 later and gets no break. Those at 2000,
    // 3000 and 4000 do.
    edit->setText(U("1000"));
    for (DataArea* area : {&tcp, &udp}) {
        area->Clear();
        for (m_now = 1000; m_now <= 4000; m_now += 1000)
            Feed(*area, "f");
        EXPECT_EQ(area->Text(), U("ff\r\nf\r\nf\r\n"));
    }
    box->click();
    EXPECT_FALSE(frame.On());
}

// The timer runs only when the transport is open and the box is ticked, and the edit is read only
// while open. The steps build on each other, as each interval carries over to the next.
TEST_F(DataAreaPage, ContinuousSendingRunsOnlyWhileOpenAndTicked) {
    DataArea& area = Make(AreaKind::Serial);
    auto* box = AddControl<QCheckBox>();
    auto* edit = AddControl<QLineEdit>();
    constexpr int kTimer = 1;
    int sends = 0;
    // Timers are told apart by number, and the test passes on its own number alone, as a window
    // with several timers would.
    uikit::NumberedTimers timers([&](int id) {
        if (id == kTimer)
            area.Continuous()->OnTimer();
    });
    ContinuousSend* send = area.AttachContinuousSend(box, edit, &timers, kTimer);
    QObject::connect(&area, &DataArea::sendNow, [&] { ++sends; });
    EXPECT_EQ(edit->text(), U("1000"));
    EXPECT_EQ(edit->maxLength(), 5);

    box->click();
    EXPECT_FALSE(box->isChecked()) << "closed: the box unticks itself";
    edit->setText(U("300"));
    area.SetTransportOpen(true);
    EXPECT_FALSE(timers.IsActive(kTimer));
    box->click();
    EXPECT_EQ(timers.Period(kTimer), 1000) << "the edit was not read while closed";

    edit->setText(U("250"));
    EXPECT_EQ(timers.Period(kTimer), 250);
    // An empty edit gives the interval 1, but the timer has a lower limit for its period, so the
    // two values differ.
    edit->clear();
    EXPECT_EQ(send->Interval(), 1);
    EXPECT_EQ(timers.Period(kTimer), uikit::NumberedTimers::kMinimumPeriodMs);

    // Called directly instead of waiting for the timer. The second call falls while sending is not
    // allowed and is skipped, not made up for later.
    send->OnTimer();
    send->SetSendAllowed(false);
    send->OnTimer();
    send->SetSendAllowed(true);
    EXPECT_EQ(sends, 1) << "no send while one is in progress";

    area.SetTransportOpen(false);
    EXPECT_FALSE(timers.IsActive(kTimer));
    EXPECT_TRUE(box->isChecked()) << "closing keeps the box";
    // The edit changes while closed and is not read, so reopening goes on with the interval of 1
    // from before.
    edit->setText(U("500"));
    area.SetTransportOpen(true);
    EXPECT_EQ(timers.Period(kTimer), uikit::NumberedTimers::kMinimumPeriodMs) << "opening starts the timer again";
    box->click();
    EXPECT_FALSE(timers.IsActive(kTimer));
}

// Hexadecimal text is read up to the first pair that isn't valid, so "0x12" gives nothing. Plain
// text is encoded in the chosen page, and its CR LF stays as it is. The literals write 'A' as
// \x41, because an A after \xD0 would be taken as another digit of that escape.
TEST(DataAreaSendConversion, HexOrAnsiBytes) {
    struct Case {
        QString text;
        bool hex;
        platform::CodePage page;
        QByteArray bytes;
    } cases[] = {
        {U("12 34"), true, platform::CodePage::Gbk, QByteArray("\x12\x34")},
        {U("12中34"), true, platform::CodePage::Gbk, QByteArray("\x12")},
        {U("0x12"), true, platform::CodePage::Gbk, QByteArray()},
        {U("中A"), false, platform::CodePage::Gbk, QByteArray("\xD6\xD0\x41")},
        {U("中A"), false, platform::CodePage::Utf8, QByteArray("\xE4\xB8\xAD\x41")},
        {U("a\r\nb"), false, platform::CodePage::Gbk, QByteArray("a\r\nb")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SendTextToBytes(c.text, c.hex, c.page), c.bytes) << c.text.toStdString();
    // The last argument limits the bytes produced, not the characters read.
    EXPECT_EQ(HexTextToBytes(U("11 22 33"), 2), QByteArray("\x11\x22"));
    EXPECT_EQ(TextToAnsiBytes(U("abc"), platform::CodePage::Gbk, 2), QByteArray("ab"));
}

#include "dataarea_test.moc"
