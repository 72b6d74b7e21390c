#include "processdlg.h"
#include "sendfile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include "eventloop.h"
#include "filedialog.h"

using namespace quillon;
using uikit::testing::WaitUntil;

namespace {

QString U(const char* text) {
    return QString::fromUtf8(text);
}

// A page with its send area text, a recording transport and a sent counter, in its own directory.
class SendFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString MakeFile(const QString& name, qsizetype size) {
        QByteArray bytes(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i)
            bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    FileSendTarget Target(FileTarget kind) {
        return {kind,
                [this](const std::uint8_t* bytes, std::size_t count) -> qint64 {
                    writes.push_back(static_cast<qsizetype>(count));
                    wire.append(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(count));
                    if (onWrite)
                        return onWrite(writes.size());
                    return static_cast<qint64>(count);
                },
                [this](qint64 count) { sent += count; }};
    }

    void SendAll(FileTarget kind) {
        ASSERT_TRUE(m_file.SendLoadedFile(Target(kind)));
        ASSERT_TRUE(WaitUntil([this] { return !m_file.IsSending(); }));
    }

    QTemporaryDir m_dir;
    QWidget m_page;
    QString m_sendArea;
    SendFile m_file{&m_page, [this](const QString& text) { m_sendArea = text; }};

    std::vector<qsizetype> writes;
    QByteArray wire;
    qint64 sent = 0;
    std::function<qint64(std::size_t write)> onWrite;
};

struct BlockCase {
    FileTarget target;
    qsizetype length;
    std::vector<qsizetype> writes;
};

class SendFileBlocks : public SendFileTest, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(SendFileBlocks, WritesTheFileInTheTargetsBlocks) {
    const BlockCase& c = GetParam();
    const QString path = MakeFile(QStringLiteral("data.bin"), c.length);
    ASSERT_EQ(m_file.Load(path), SendFile::LoadResult::Loaded);
    const QByteArray content = m_file.Bytes();
    std::vector<bool> finished;
    QObject::connect(&m_file, &SendFile::finished, [&](bool completed) { finished.push_back(completed); });

    SendAll(c.target);

    EXPECT_EQ(writes, c.writes);
    EXPECT_EQ(wire, content);
    EXPECT_EQ(sent, c.length);
    CProcessDlg* progress = m_file.ProgressWindow(c.target);
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->windowTitle(), FileProgressTitle(c.target));
    EXPECT_EQ(progress->Maximum(), c.length);
    EXPECT_EQ(progress->Position(), c.length);
    EXPECT_EQ(finished, std::vector<bool>{true});
    EXPECT_TRUE(uikit::testing::WaitUntil([&] { return !progress->isVisible(); }))
        << "a finished send's progress window goes by itself";
    EXPECT_FALSE(m_file.IsLoaded());
    EXPECT_EQ(m_sendArea, U("\r\n成功读取外部资源文件：\r\n\r\n") + QDir::toNativeSeparators(path) +
                              U("\r\n\r\n\r\n发送文件完成，请重新载入文件！"));
}

std::string BlockCaseName(const ::testing::TestParamInfo<BlockCase>& info) {
    static const char* const kTargets[] = {"Serial", "Tcp", "Udp", "Server", "UsbHid"};
    return kTargets[static_cast<int>(info.param.target)] + std::to_string(info.param.length);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, SendFileBlocks,
    ::testing::Values(BlockCase{FileTarget::Serial, 1, {1}}, BlockCase{FileTarget::Serial, 1024, {1024}},
                      BlockCase{FileTarget::Serial, 1025, {1024, 1}},
                      BlockCase{FileTarget::Serial, 2048, {1024, 1024, 0}},
                      BlockCase{FileTarget::Tcp, 3000, {1024, 1024, 952}},
                      BlockCase{FileTarget::Udp, 2048, {1024, 1024, 0}}, BlockCase{FileTarget::Server, 1025, {1024, 1}},
                      BlockCase{FileTarget::UsbHid, 64, {64}}, BlockCase{FileTarget::UsbHid, 65, {64, 1}},
                      BlockCase{FileTarget::UsbHid, 128, {64, 64}},
                      BlockCase{FileTarget::UsbHid, 1024, std::vector<qsizetype>(16, 64)}),
    BlockCaseName);

TEST_F(SendFileTest, LoadAsksForABinOrTextFileAndShowsThePath) {
    const QString path = MakeFile(QStringLiteral("firmware.nb0"), 10);
    uikit::FileDialogRecorder dialogs;
    dialogs.QueueAnswer(path);

    EXPECT_EQ(m_file.LoadSendFile(), SendFile::LoadResult::Loaded);

    ASSERT_EQ(dialogs.Requests().size(), 1u);
    EXPECT_FALSE(dialogs.Requests()[0].save);
    EXPECT_EQ(dialogs.Requests()[0].filter,
              QStringLiteral("BIN Files (*.bin;*.nb0)|*.bin;*.nb0|TXT Files (*.txt)|*.txt;|ALL Files (*.*)|*.*||"));
    EXPECT_TRUE(m_file.IsLoaded());
    EXPECT_EQ(m_file.Length(), 10);
    EXPECT_EQ(m_sendArea, U("\r\n成功读取外部资源文件：\r\n\r\n") + QDir::toNativeSeparators(path) + U("\r\n\r\n"));
    EXPECT_EQ(m_file.MessageText(), m_sendArea);
}

TEST_F(SendFileTest, CancelledOrUnreadableChoiceKeepsTheLoadedFile) {
    ASSERT_EQ(m_file.Load(MakeFile(QStringLiteral("a.bin"), 5)), SendFile::LoadResult::Loaded);
    const QString shown = m_sendArea;
    QFile sparse(m_dir.filePath(QStringLiteral("huge.bin")));
    ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
    ASSERT_TRUE(sparse.resize(static_cast<qint64>(SendFile::kMaxLength) + 1));  // too long to be held
    sparse.close();

    uikit::FileDialogRecorder dialogs;
    for (const QString& answer :
         {QString(), m_dir.filePath(QStringLiteral("missing.bin")), m_dir.path(), sparse.fileName()}) {
        dialogs.QueueAnswer(answer);
        EXPECT_EQ(m_file.LoadSendFile(), SendFile::LoadResult::Unread) << answer.toStdString();
        EXPECT_TRUE(m_file.IsLoaded());
        EXPECT_EQ(m_file.Length(), 5);
        EXPECT_EQ(m_sendArea, shown);
    }
}

TEST_F(SendFileTest, EmptyFileReportsFailureAndUnloads) {
    ASSERT_EQ(m_file.Load(MakeFile(QStringLiteral("a.bin"), 5)), SendFile::LoadResult::Loaded);

    EXPECT_EQ(m_file.Load(MakeFile(QStringLiteral("empty.txt"), 0)), SendFile::LoadResult::Empty);

    EXPECT_FALSE(m_file.IsLoaded());
    EXPECT_EQ(m_sendArea, U("读取外部资源文件失败！"));
    EXPECT_FALSE(m_file.SendLoadedFile(Target(FileTarget::Serial)));
    EXPECT_TRUE(writes.empty());
}

TEST_F(SendFileTest, LoadingAgainReplacesTheFile) {
    ASSERT_EQ(m_file.Load(MakeFile(QStringLiteral("a.bin"), 5)), SendFile::LoadResult::Loaded);
    ASSERT_EQ(m_file.Load(MakeFile(QStringLiteral("b.bin"), 7)), SendFile::LoadResult::Loaded);
    SendAll(FileTarget::Serial);
    EXPECT_EQ(writes, std::vector<qsizetype>{7});
}

TEST_F(SendFileTest, FailedBlockIsNotRetriedNorCounted) {
    ASSERT_EQ(m_file.Load(MakeFile(QStringLiteral("a.bin"), 2500)), SendFile::LoadResult::Loaded);
    onWrite = [](std::size_t write) -> qint64 { return write == 2 ? 0 : write == 3 ? 452 : 1024; };

    SendAll(FileTarget::Serial);

    EXPECT_EQ(writes, (std::vector<qsizetype>{1024, 1024, 452}));
    EXPECT_EQ(sent, 1024 + 452);
    EXPECT_EQ(m_file.ProgressWindow(FileTarget::Serial)->Position(), 2500);
    EXPECT_FALSE(m_file.IsLoaded());
}

TEST_F(SendFileTest, ClosingTheProgressWindowStopsTheSendAndKeepsTheFile) {
    ASSERT_EQ(m_file.Load(MakeFile(QStringLiteral("a.bin"), 5000)), SendFile::LoadResult::Loaded);
    const QString shown = m_sendArea;
    std::vector<bool> finished;
    QObject::connect(&m_file, &SendFile::finished, [&](bool completed) { finished.push_back(completed); });
    ASSERT_TRUE(m_file.SendLoadedFile(Target(FileTarget::Tcp)));
    m_file.SendNextBlock();
    CProcessDlg* progress = m_file.ProgressWindow(FileTarget::Tcp);
    EXPECT_TRUE(progress->isVisible());
    EXPECT_EQ(progress->Position(), 1024);

    progress->close();
    uikit::testing::Pump(50);

    EXPECT_EQ(writes, std::vector<qsizetype>{1024});
    EXPECT_EQ(finished, std::vector<bool>{false});
    EXPECT_FALSE(m_file.IsSending());
    EXPECT_TRUE(m_file.IsLoaded());
    EXPECT_EQ(m_sendArea, shown);

    // The next send starts from the beginning in the same window.
    writes.clear();
    SendAll(FileTarget::Tcp);
    EXPECT_EQ(writes, (std::vector<qsizetype>{1024, 1024, 1024, 1024, 904}));
    EXPECT_EQ(m_file.ProgressWindow(FileTarget::Tcp), progress);
}

TEST_F(SendFileTest, RunningSendRefusesAnotherSendOrLoad) {
    ASSERT_EQ(m_file.Load(MakeFile(QStringLiteral("a.bin"), 3000)), SendFile::LoadResult::Loaded);
    ASSERT_TRUE(m_file.SendLoadedFile(Target(FileTarget::Serial)));
    uikit::FileDialogRecorder dialogs;
    dialogs.QueueAnswer(MakeFile(QStringLiteral("b.bin"), 9));

    EXPECT_FALSE(m_file.SendLoadedFile(Target(FileTarget::Udp)));
    EXPECT_EQ(m_file.LoadSendFile(), SendFile::LoadResult::Busy);
    EXPECT_TRUE(dialogs.Requests().empty());
    ASSERT_TRUE(WaitUntil([this] { return !m_file.IsSending(); }));
    EXPECT_EQ(writes, (std::vector<qsizetype>{1024, 1024, 952}));
    EXPECT_EQ(m_file.ProgressWindow(FileTarget::Udp), nullptr);
}

TEST_F(SendFileTest, WindowGetsItsEventsBetweenBlocks) {
    ASSERT_EQ(m_file.Load(MakeFile(QStringLiteral("a.bin"), 4096)), SendFile::LoadResult::Loaded);
    bool eventSeen = false;
    std::vector<bool> seenAtWrite;
    onWrite = [&](std::size_t write) -> qint64 {
        seenAtWrite.push_back(eventSeen);
        if (write == 1)
            QTimer::singleShot(0, [&] { eventSeen = true; });
        // A slow transport: every block outlasts the time the sender keeps the window.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        return 1024;
    };
    ASSERT_TRUE(m_file.SendLoadedFile(Target(FileTarget::Serial)));
    ASSERT_TRUE(WaitUntil([this] { return !m_file.IsSending(); }));
    ASSERT_EQ(seenAtWrite.size(), 5u);
    EXPECT_TRUE(seenAtWrite.back());
}

TEST_F(SendFileTest, GateHoldsOtherSendsUntilTheFileHasGoneOut) {
    struct Case {
        const char* name;
        bool stopped;  // the progress window is closed after the first block
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"completed", false, {"before", "pressed@3000"}},
        {"stopped", true, {"before"}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(m_file.Load(MakeFile(QStringLiteral("a.bin"), 3000)), SendFile::LoadResult::Loaded);
        wire.clear();
        SendGate* gate = m_file.Gate();
        std::vector<std::string> ran;
        const auto send = [&](const char* what) {
            return [&ran, this, what] { ran.push_back(what + std::string("@") + std::to_string(wire.size())); };
        };
        gate->Run(SendGate::WhenHeld::Drop, [&] { ran.push_back("before"); });
        ASSERT_TRUE(m_file.SendLoadedFile(Target(FileTarget::Serial)));
        gate->Run(SendGate::WhenHeld::Wait, send("pressed"));
        gate->Run(SendGate::WhenHeld::Drop, send("tick"));
        if (c.stopped) {
            m_file.SendNextBlock();
            m_file.ProgressWindow(FileTarget::Serial)->close();
        }
        ASSERT_TRUE(WaitUntil([this] { return !m_file.IsSending(); })) << c.name;
        EXPECT_EQ(ran, c.expected) << c.name;
        EXPECT_FALSE(gate->Held()) << c.name;
        EXPECT_EQ(gate->Waiting(), 0u) << c.name;
    }
}

TEST_F(SendFileTest, ReleaseDuringASendStopsIt) {
    ASSERT_EQ(m_file.Load(MakeFile(QStringLiteral("a.bin"), 3000)), SendFile::LoadResult::Loaded);
    ASSERT_TRUE(m_file.SendLoadedFile(Target(FileTarget::Serial)));
    m_file.Release();
    uikit::testing::Pump(50);
    EXPECT_TRUE(writes.empty());
    EXPECT_FALSE(m_file.IsLoaded());
    EXPECT_FALSE(m_file.IsSending());
}

}  // namespace

namespace {

// A transport that queues: each block waits until the test says the line took it.
TEST_F(SendFileTest, AQueuedBlockWaitsForItsReportSoTheLinePacesTheFile) {
    ASSERT_EQ(m_file.Load(MakeFile(QStringLiteral("paced.bin"), 3000)), SendFile::LoadResult::Loaded);
    const QByteArray content = m_file.Bytes();
    std::vector<std::function<void(qint64)>> due;
    int offered = 0;
    FileSendTarget target{FileTarget::Tcp, {}, [this](qint64 count) { sent += count; }};
    target.queue = [&](const std::uint8_t* bytes, std::size_t count, std::function<void(qint64)> done) {
        ++offered;
        if (offered == 2)
            return false;  // the queue is full: this block fails, the next follows
        wire.append(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(count));
        due.push_back(std::move(done));
        return true;
    };
    ASSERT_TRUE(m_file.SendLoadedFile(target));
    uikit::testing::Pump(50);
    EXPECT_EQ(offered, 1) << "the next block waits for this one's report";
    EXPECT_EQ(sent, 0);
    due.back()(1024);
    ASSERT_TRUE(WaitUntil([&] { return offered == 3; }));
    uikit::testing::Pump(50);
    EXPECT_EQ(offered, 3);
    EXPECT_EQ(sent, 1024) << "the refused block counts nothing";
    due.back()(952);
    ASSERT_TRUE(WaitUntil([&] { return !m_file.IsSending(); }));
    EXPECT_EQ(sent, 1024 + 952);
    EXPECT_EQ(wire, content.left(1024) + content.mid(2048));
    EXPECT_EQ(m_file.ProgressWindow(FileTarget::Tcp)->Position(), 3000);
}

}  // namespace
