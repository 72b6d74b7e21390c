// The console over a transport the test plays: a form with the serial page's shared controls, and
// a transport that can be closed, refuse, write less than it was given or tell what went out
// only later, as a transport with its own outgoing queue does.
#include "console.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include "dataarea.h"
#include "dataareacontinuous.h"
#include "dataareasentline.h"
#include "eventloop.h"
#include "listctrlex.h"
#include "menuedit.h"
#include "numberedtimers.h"
#include "portmonitordialog.h"
#include "sendfile.h"
#include "settingsfixture.h"

using quillon::Console;
using uikit::testing::WaitUntil;

namespace {

class FakeTransport : public quillon::ConsoleTransport {
public:
    bool open = true;
    bool refuse = false;
    bool later = false;            // what went out is told by Tell(), not during Send
    std::size_t writeAtMost = 0;   // 0: everything given goes out
    int begun = 0;
    int ended = 0;
    std::vector<QByteArray> sends;

    bool BeginSend() override {
        ++begun;
        return open;
    }
    void EndSend() override { ++ended; }
    bool Send(const std::uint8_t* bytes, std::size_t count, Written written) override {
        if (refuse)
            return false;
        sends.emplace_back(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(count));
        const std::size_t out = writeAtMost ? std::min(count, writeAtMost) : count;
        if (!written)
            return true;
        m_told.emplace_back(std::move(written), out);
        if (!later)
            Tell();
        return true;
    }
    QString MonitorPort() const override { return QStringLiteral("ttyTEST"); }

    // Tells the waiting sends what went out of them.
    void Tell() {
        auto told = std::move(m_told);
        m_told.clear();
        for (std::size_t i = 0; i < told.size(); ++i) {
            const QByteArray& bytes = sends[sends.size() - told.size() + i];
            told[i].first(reinterpret_cast<const std::uint8_t*>(bytes.constData()), told[i].second);
        }
    }
    std::size_t Waiting() const { return m_told.size(); }

private:
    std::vector<std::pair<Written, std::size_t>> m_told;
};

class ConsoleTest : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        // The serial page's shared controls, by number.
        Add<CMenuEdit>(1008);
        for (int id : {1076, 1077})
            Add<QGroupBox>(id);
        Add<QPlainTextEdit>(1009);
        for (int id : {1010, 1011, 1028, 1029})
            Add<QCheckBox>(id);
        for (int id : {1015, 1016})
            Add<QLineEdit>(id);
        for (int id : {1012, 1013, 1014, 1021, 1023, 1086})
            Add<QPushButton>(id);
        NewConsole();
    }
    void TearDown() override {
        m_console.reset();
        SettingsTest::TearDown();
    }

    void NewConsole() {
        m_console.reset();
        m_console = std::make_unique<Console>(&m_page, quillon::ConsolePage::Serial, &m_transport);
    }
    template <typename T> T* Control(int id) { return m_page.findChild<T*>(QStringLiteral("id%1").arg(id)); }
    void SendText(const char* text) {
        Control<QPlainTextEdit>(1009)->setPlainText(QString::fromUtf8(text));
        Control<QPushButton>(1014)->click();
    }
    qint64 SentTotal() const { return m_console->SentLine()->Total(0); }
    bool SendAllowed() const { return m_console->Area(0)->Continuous()->SendAllowed(); }

    QWidget m_page;
    FakeTransport m_transport;
    std::unique_ptr<Console> m_console;

private:
    template <typename T> void Add(int id) { (new T(&m_page))->setObjectName(QStringLiteral("id%1").arg(id)); }
};

}  // namespace

TEST_F(ConsoleTest, ATextSendCountsAndCopiesOnlyWhatTheTransportSaysWentOut) {
    m_console->SetOpen(0, true);
    m_console->OpenMonitor(0);
    CPortMonitorDialog* monitor = m_console->MonitorWindow(0);
    ASSERT_NE(monitor, nullptr);
    EXPECT_EQ(monitor->PortName(), QStringLiteral("ttyTEST"));
    monitor->OnStartMonitor();
    const int rowsBefore = monitor->List()->RowCount();

    // Told later: nothing counts, and no tick may send, until the transport tells.
    m_transport.later = true;
    m_transport.writeAtMost = 2;
    SendText("abc");
    ASSERT_EQ(m_transport.sends.size(), 1u);
    EXPECT_EQ(m_transport.sends[0], QByteArray("abc"));
    EXPECT_EQ(SentTotal(), 0);
    EXPECT_EQ(monitor->List()->RowCount(), rowsBefore);
    EXPECT_FALSE(SendAllowed());
    EXPECT_EQ(m_transport.ended, 1);  // the command ended when the bytes were handed over
    m_transport.Tell();
    EXPECT_EQ(SentTotal(), 2);
    EXPECT_EQ(monitor->List()->RowCount(), rowsBefore + 1);
    EXPECT_TRUE(SendAllowed());

    // Refused: nothing counts and sending is allowed again at once.
    m_transport.refuse = true;
    SendText("de");
    EXPECT_EQ(SentTotal(), 2);
    EXPECT_TRUE(SendAllowed());
    EXPECT_EQ(m_transport.Waiting(), 0u);

    // Closed: the transport is not handed anything.
    m_transport.refuse = false;
    m_transport.open = false;
    SendText("fg");
    EXPECT_EQ(m_transport.sends.size(), 1u);
    EXPECT_EQ(m_transport.begun, 3);
}

TEST_F(ConsoleTest, AFileGoesOutInBlocksCountedAsTheTransportTellsAndEndsItsCommandOnce) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("image.bin")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(2500, 'x'));
    file.close();
    ASSERT_EQ(m_console->File()->Load(file.fileName()), quillon::SendFile::LoadResult::Loaded);

    m_transport.writeAtMost = 1000;
    Control<QPushButton>(1014)->click();
    EXPECT_TRUE(m_console->File()->IsSending());
    ASSERT_TRUE(WaitUntil([&] { return !m_console->File()->IsSending(); }));
    ASSERT_EQ(m_transport.sends.size(), 3u);
    EXPECT_EQ(m_transport.sends[0].size(), 1024);
    EXPECT_EQ(m_transport.sends[2].size(), 452);
    EXPECT_EQ(SentTotal(), 1000 + 1000 + 452);
    EXPECT_EQ(m_transport.begun, 1);
    EXPECT_EQ(m_transport.ended, 1);
    EXPECT_FALSE(m_console->File()->IsLoaded());
}

TEST_F(ConsoleTest, StatusAndContinuousTimersFollowTheOpenStateAndTheSendTextIsKept) {
    uikit::NumberedTimers* timers = m_console->Timers();
    const int status = Console::StatusTimer(0, 1);
    const int continuous = Console::ContinuousTimer(0);
    m_console->SetOpen(0, true);
    EXPECT_EQ(timers->Period(status), Console::kStatusPeriodMs);
    Control<QCheckBox>(1028)->setChecked(true);
    EXPECT_TRUE(timers->IsActive(continuous));
    m_console->OnTimer(continuous);  // a tick runs the send command; an empty send area sends nothing
    EXPECT_EQ(m_transport.begun, 1);
    EXPECT_TRUE(m_transport.sends.empty());
    m_console->SetOpen(0, false);
    EXPECT_FALSE(timers->IsActive(status));
    EXPECT_FALSE(timers->IsActive(continuous));

    // The going console stores the text, the next one shows it again.
    Control<QPlainTextEdit>(1009)->setPlainText(QStringLiteral("first\nsecond"));
    NewConsole();
    EXPECT_EQ(Control<QPlainTextEdit>(1009)->toPlainText(), QStringLiteral("first\nsecond"));
}
