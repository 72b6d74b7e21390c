#include "automationids.h"
#include "eventloop.h"
#include "filedialog.h"
#include "handover.h"
#include "logview.h"
#include "messagebox.h"
#include "numberedtimers.h"
#include "plaintext.h"
#include "plaintextcheck.h"
#include "tooltip.h"
#include "window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <thread>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QMessageBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidgetItem>
#include <QVBoxLayout>

using uikit::testing::WaitUntil;

TEST(HandOver, RunsTheCallOnTheWindowThreadAndWaitsForIt) {
    uikit::HandOver handOver;
    QThread* ranOn = nullptr;
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        EXPECT_TRUE(handOver.Deliver([&] { ranOn = QThread::currentThread(); }));
        returned = true;
    });
    ASSERT_TRUE(WaitUntil([&] { return returned.load(); }));
    worker.join();
    EXPECT_EQ(ranOn, QThread::currentThread());
}

TEST(HandOver, CloseReleasesAWorkerTheWindowNeverServes) {
    uikit::HandOver handOver;
    bool ran = false;
    // The window thread does not process events here, as when it is busy stopping a transport.
    auto delivered = std::async(std::launch::async, [&] { return handOver.Deliver([&] { ran = true; }); });
    EXPECT_EQ(delivered.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    handOver.Close();
    ASSERT_EQ(delivered.wait_for(std::chrono::seconds(2)), std::future_status::ready) << "worker still blocked";
    EXPECT_FALSE(delivered.get());
    uikit::testing::Pump(20);
    EXPECT_FALSE(ran) << "a cancelled call must not run later";

    auto refused = std::async(std::launch::async, [&] { return handOver.Deliver([&] { ran = true; }); });
    ASSERT_EQ(refused.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_FALSE(refused.get());

    handOver.Open();
    auto again = std::async(std::launch::async, [&] { return handOver.Deliver([&] { ran = true; }); });
    ASSERT_TRUE(WaitUntil([&] { return again.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_TRUE(again.get());
    EXPECT_TRUE(ran);
}

TEST(HandOver, ACallThatClosesTheHandOverStillCompletes) {
    uikit::HandOver handOver;
    auto delivered = std::async(std::launch::async, [&] { return handOver.Deliver([&] { handOver.Close(); }); });
    ASSERT_TRUE(WaitUntil([&] { return delivered.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_TRUE(delivered.get());
}

TEST(Window, AutomationIdsReachTheAccessibilityInterface) {
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    auto* button = new QPushButton(QStringLiteral("创建端口"), &dialog);
    button->setObjectName(QStringLiteral("id1000"));
    auto* plain = new QLineEdit(&dialog);
    plain->setObjectName(QStringLiteral("searchField"));
    layout->addWidget(button);
    layout->addWidget(plain);

    uikit::ApplyAutomationIds(&dialog);
    EXPECT_TRUE(button->accessibleDescription().isEmpty()) << "off unless UI_AUTOMATION_IDS=1";

    qputenv("UI_AUTOMATION_IDS", "1");
    uikit::ApplyAutomationIds(&dialog);
    qunsetenv("UI_AUTOMATION_IDS");
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(access->text(QAccessible::Description), QStringLiteral("id1000"));
    EXPECT_EQ(access->text(QAccessible::Name), QStringLiteral("创建端口")) << "the caption stays the name";
    EXPECT_TRUE(plain->accessibleDescription().isEmpty());

    for (const auto& [name, isId] : {std::pair{"id1000", true}, {"id7", true}, {"id", false}, {"id10a", false},
                                     {"xid10", false}})
        EXPECT_EQ(uikit::IsControlId(QString::fromLatin1(name)), isId) << name;
}

TEST(Dialogs, RecordersAnswerInsteadOfShowing) {
    uikit::MessageRecorder messages(QMessageBox::No);
    EXPECT_EQ(uikit::ShowMessage(nullptr, QStringLiteral("创建服务器出错!")), QMessageBox::No);
    uikit::ShowAbout(nullptr, QStringLiteral("关于"), QStringLiteral("text"));
    ASSERT_EQ(messages.Messages().size(), 2u);
    EXPECT_EQ(messages.Texts().first(), QStringLiteral("创建服务器出错!"));
    EXPECT_EQ(messages.Messages()[1].kind, uikit::MessageKind::About);

    uikit::FileDialogRecorder files;
    files.QueueAnswer(QStringLiteral("/tmp/a.txt"));
    EXPECT_EQ(uikit::AskSaveFileName(nullptr, QStringLiteral("*.txt"), QStringLiteral("*.txt|*.txt|*.*|*.*||")),
              QStringLiteral("/tmp/a.txt"));
    EXPECT_TRUE(uikit::AskSaveFileName(nullptr, {}, {}).isEmpty()) << "no answer queued is a cancel";
    ASSERT_EQ(files.Requests().size(), 2u);
    EXPECT_TRUE(files.Requests()[0].save);
    EXPECT_EQ(files.Requests()[0].filter, QStringLiteral("*.txt|*.txt|*.*|*.*||"));

    EXPECT_EQ(uikit::ToQtNameFilter(QStringLiteral("*.txt|*.txt|*.*|*.*||")),
              QStringLiteral("*.txt (*.txt);;*.* (*)"));
    EXPECT_EQ(uikit::ToQtNameFilter(QStringLiteral("HEX文件|*.hex;*.ihx||")), QStringLiteral("HEX文件 (*.hex *.ihx)"));
}

TEST(Dialogs, AboutBoxCarriesItsAutomationId) {
    const AutomationIdsOn ids;
    QStringList wrong{QStringLiteral("never shown")};
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            wrong = WithoutAutomationId({{box, 100}, {box->findChild<QPushButton*>(QStringLiteral("id1")), 1}});
            box->close();
        }
    });
    watch.start(10);
    uikit::ShowAbout(nullptr, QStringLiteral("关于"), QStringLiteral("text"));
    EXPECT_EQ(wrong, QStringList());
}

// Markup from outside shows as it stands in every place the toolkit puts text.
TEST(PlainText, MarkupShowsAsItStands) {
    const QString markup = uikit::testing::MarkupText();
    QLabel label;
    uikit::ShowPlainText(&label, markup);
    EXPECT_EQ(uikit::testing::ShownText(label), markup);

    QWidget control;
    uikit::SetPlainToolTip(&control, markup + QStringLiteral("\nline 2"));
    EXPECT_EQ(uikit::testing::ShownToolTip(control.toolTip()), markup + QStringLiteral("\nline 2"));
    QTreeWidgetItem row;
    uikit::SetPlainToolTip(&row, 1, markup);
    EXPECT_EQ(uikit::testing::ShownToolTip(row.toolTip(1)), markup);
    EXPECT_EQ(uikit::PlainToolTip(QStringLiteral("a < b")), QStringLiteral("a < b")) << "plain tips stay as they are";

    // The message and about boxes, shown for real and closed once their text was read.
    const struct {
        const char* what;
        std::function<void()> show;
    } boxes[] = {
        {"message", [&] { uikit::ShowMessage(nullptr, markup); }},
        {"about", [&] { uikit::ShowAbout(nullptr, QStringLiteral("关于"), markup); }},
    };
    for (const auto& box : boxes) {
        QStringList shown;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (QWidget* dialog = QApplication::activeModalWidget()) {
                for (const QLabel* text : dialog->findChildren<QLabel*>())
                    shown << uikit::testing::ShownText(*text);
                dialog->close();
            }
        });
        watch.start(10);
        box.show();
        EXPECT_TRUE(shown.contains(markup)) << box.what << ": " << shown.join(u'|').toStdString();
    }
}

TEST(Dialogs, FileDialogFiltersShowTheirTextsOnceAndMatchTheirPatterns) {
    struct Case {
        const char* filter;
        QStringList shown;
        QStringList firstPatterns;
    };
    const Case cases[] = {
        {"BIN Files (*.bin;*.nb0)|*.bin;*.nb0|TXT Files (*.txt)|*.txt;|ALL Files (*.*)|*.*||",
         {QStringLiteral("BIN Files (*.bin;*.nb0)"), QStringLiteral("TXT Files (*.txt)"),
          QStringLiteral("ALL Files (*.*)")},
         {QStringLiteral("*.bin"), QStringLiteral("*.nb0")}},
        {"*.txt|*.txt|*.*|*.*||", {QStringLiteral("*.txt"), QStringLiteral("*.*")}, {QStringLiteral("*.txt")}},
        {"HEX文件|*.hex;*.ihx||", {QString::fromUtf8("HEX文件")}, {QStringLiteral("*.hex"), QStringLiteral("*.ihx")}},
    };
    for (const Case& c : cases) {
        QFileDialog dialog;
        uikit::PrepareFileDialog(dialog, {false, {}, QString::fromUtf8(c.filter), {}});
        auto* list = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        ASSERT_NE(list, nullptr) << "our own dialog, whose list shows the texts as given";
        QStringList shown;
        for (int i = 0; i < list->count(); ++i)
            shown << list->itemText(i);
        EXPECT_EQ(shown, c.shown) << c.filter;
        auto* model = dialog.findChild<QFileSystemModel*>();
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->nameFilters(), c.firstPatterns) << c.filter;
    }
}

TEST(NumberedTimers, FireWithTheirIdAndHonourTheMinimumPeriod) {
    std::vector<int> fired;
    uikit::NumberedTimers timers([&](int id) {
        fired.push_back(id);
        if (id == 2)
            timers.Kill(2);  // a one-shot timer kills itself when it fires
    });
    timers.Set(2, 0);
    EXPECT_EQ(timers.Period(2), uikit::NumberedTimers::kMinimumPeriodMs);
    ASSERT_TRUE(WaitUntil([&] { return !fired.empty(); }));
    uikit::testing::Pump(50);
    EXPECT_EQ(fired, std::vector<int>{2});
    EXPECT_FALSE(timers.IsActive(2));
    EXPECT_EQ(timers.Period(5), -1);
}

TEST(LogView, AppendsInBatchesAndKeepsTheLastLines) {
    QPlainTextEdit edit;
    uikit::LogView log(&edit, 3000);
    log.Append(QStringLiteral("a\r\n"));
    EXPECT_TRUE(edit.toPlainText().isEmpty()) << "shown with the next batch, not at once";
    ASSERT_TRUE(WaitUntil([&] { return !edit.toPlainText().isEmpty(); }));
    EXPECT_EQ(log.Text(), QStringLiteral("a\r\n"));

    for (int i = 0; i < 3100; ++i)
        log.Append(QStringLiteral("line %1\r\n").arg(i));
    const QString text = log.Text();
    EXPECT_EQ(text.count(QStringLiteral("\r\n")), 3000);
    EXPECT_TRUE(text.startsWith(QStringLiteral("line 100\r\n")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("line 3099\r\n")));

    log.Clear();
    EXPECT_TRUE(log.Text().isEmpty());
}

// Lines appended while batches are shown and trimmed come out complete and in order.
TEST(LogView, KeepsEveryLineInOrderAcrossBatches) {
    QPlainTextEdit edit;
    uikit::LogView log(&edit, 3000);
    QStringList expected;
    for (int batch = 0; batch < 6; ++batch) {
        for (int i = 0; i < 700; ++i) {
            const QString line = QStringLiteral("%1-%2 -接收: 4C 4F 43 4B 01 04 00 00 00 ").arg(batch).arg(i);
            expected << line;
            log.Append(line + QStringLiteral("\r\n"));
            if (i == 350)
                uikit::testing::Pump(uikit::LogView::kBatchMs + 20);  // a batch shows half of them
        }
    }
    const QStringList kept = expected.mid(expected.size() - 3000);
    EXPECT_EQ(log.Text(), kept.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
}

TEST(HandOver, DestroyingItReleasesAWaitingWorkerSafely) {
    auto* handOver = new uikit::HandOver;
    bool ran = false;
    auto delivered = std::async(std::launch::async, [&] { return handOver->Deliver([&] { ran = true; }); });
    EXPECT_EQ(delivered.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    delete handOver;
    ASSERT_EQ(delivered.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_FALSE(delivered.get());
    uikit::testing::Pump(20);
    EXPECT_FALSE(ran);
}

TEST(HandOver, PostedCallsRunLaterInOrderUnlessClosed) {
    uikit::HandOver handOver;
    std::vector<int> ran;
    std::thread worker([&] {
        handOver.Post([&] { ran.push_back(1); });
        handOver.Post([&] { ran.push_back(2); });
    });
    worker.join();  // the worker never waited
    EXPECT_TRUE(ran.empty());
    ASSERT_TRUE(WaitUntil([&] { return ran.size() == 2; }));
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));

    handOver.Post([&] { ran.push_back(3); });
    handOver.Close();
    uikit::testing::Pump(20);
    EXPECT_EQ(ran.size(), 2u) << "a closed hand-over drops what was posted";
}

TEST(WrapTip, LongTipsAreBrokenToTheWidth) {
    const QFontMetrics metrics(QToolTip::font());
    const QString tips[] = {
        QString::fromUtf8("多项发送能够自定义多项发送数据，根据需要自行发送，并具有保存数据和载入数据，是一个非常实用的功能"),
        QString::fromUtf8("若勾选：数据以16进制数进行发送\r\n不勾选：数据以字符形式进行发送"),
        QStringLiteral("words that are never cut in the middle however narrow the tip is made to be"),
    };
    constexpr int kWide = 500;
    for (const QString& tip : tips) {
        for (int width : {kWide, 120}) {
            const QStringList lines = uikit::WrapTip(tip, width).split(QLatin1Char('\n'));
            if (width < kWide) {
                EXPECT_GT(lines.size(), 2) << tip.toStdString();
            }
            for (const QString& line : lines) {
                EXPECT_TRUE(metrics.horizontalAdvance(line) <= width || line.size() == 1) << line.toStdString();
                EXPECT_FALSE(line.isEmpty());
            }
            QString joined = lines.join(QString());
            QString expected = tip;
            expected.remove(QStringLiteral("\r\n")).remove(QLatin1Char(' '));
            EXPECT_EQ(joined.remove(QLatin1Char(' ')), expected) << "nothing lost";
            if (tip.startsWith(QLatin1Char('w'))) {
                for (const QString& line : lines)
                    EXPECT_FALSE(line.startsWith(QLatin1Char(' ')) || line.endsWith(QLatin1Char(' ')));
            }
        }
    }
    ASSERT_GT(metrics.horizontalAdvance(tips[0]), kWide);
    EXPECT_GT(uikit::WrapTip(tips[0], kWide).count(QLatin1Char('\n')), 0);
    EXPECT_EQ(uikit::WrapTip(tips[1], kWide), tips[1].split(QStringLiteral("\r\n")).join(QLatin1Char('\n')))
        << "short lines stay as they are";
}

TEST(Window, ToolkitProgramIconsComeAtEveryMenuSizeAndTellTheProgramsApart) {
    const QString programs[] = {QStringLiteral("ketterly"), QStringLiteral("morrowgate"), QStringLiteral("bolvane"),
                                QStringLiteral("quillon")};
    QList<QImage> pictures;
    for (const QString& program : programs) {
        for (int size : {16, 48, 256}) {
            const QImage image = uikit::ToolkitProgramImage(program, size);
            ASSERT_EQ(image.size(), QSize(size, size)) << program.toStdString() << " " << size;
            EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "rounded corner stays clear: " << program.toStdString();
            EXPECT_EQ(qAlpha(image.pixel(size / 8, size / 2)), 255) << program.toStdString() << " " << size;
        }
        pictures.append(uikit::ToolkitProgramImage(program, 48));
        const QList<QSize> sizes = uikit::ToolkitProgramIcon(program).availableSizes();
        EXPECT_TRUE(sizes.contains(QSize(16, 16)) && sizes.contains(QSize(256, 256))) << program.toStdString();
    }
    for (int i = 0; i < pictures.size(); ++i) {
        for (int j = i + 1; j < pictures.size(); ++j)
            EXPECT_NE(pictures[i], pictures[j]) << programs[i].toStdString() << " / " << programs[j].toStdString();
    }
    EXPECT_TRUE(uikit::ToolkitProgramImage(QStringLiteral("other"), 48).isNull());
    EXPECT_TRUE(uikit::ToolkitProgramIcon(QStringLiteral("other")).isNull());
}
