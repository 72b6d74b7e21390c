#include "streamview.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QWindow>

#include "eventloop.h"

namespace {

using uikit::testing::Pump;
using uikit::testing::WaitUntil;

// A top-level window holding one text area of a fixed size.
struct AreaWindow {
    QWidget window;
    QAbstractScrollArea* area;

    explicit AreaWindow(QAbstractScrollArea* textArea) : area(textArea) {
        auto* layout = new QHBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        area->setParent(&window);
        layout->addWidget(area);
        window.resize(430, 190);
    }
    bool Show() {
        window.show();
        return WaitUntil([this] { return window.windowHandle() && window.windowHandle()->isExposed(); });
    }
    // What the window's backing store holds inside the area's viewport: the text the user sees.
    QImage ShownText() const {
        const QImage shown = window.screen()->grabWindow(window.winId()).toImage();
        const QWidget* viewport = area->viewport();
        return shown.copy(QRect(viewport->mapTo(&window, QPoint(0, 0)), viewport->size()));
    }
};

void Click(QWidget* viewport, QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QMouseEvent press(QEvent::MouseButtonPress, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      modifiers);
    QApplication::sendEvent(viewport, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        modifiers);
    QApplication::sendEvent(viewport, &release);
}

void Key(QWidget* widget, int key, Qt::KeyboardModifiers modifiers) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(widget, &event);
}

// The view draws its own lines and moves those already drawn when text is added. After every batch
// of a stream (wrapping hex, short lines, long lines, an emptied area) the pixels it shows must be
// those it draws afresh; and scrolled to the top, those of a read-only plain text edit of the same
// size holding the same text.
TEST(StreamView, ShowsWhatAReadOnlyPlainTextEditShows) {
    auto* view = new uikit::StreamView;
    auto* plain = new QPlainTextEdit;
    plain->setReadOnly(true);
    plain->setFont(view->TextFont());
    plain->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    AreaWindow viewWindow(view);
    AreaWindow plainWindow(plain);
    ASSERT_TRUE(viewWindow.Show());
    ASSERT_TRUE(plainWindow.Show());
    const auto sameAsPlainAtTheTop = [&] {
        plain->setPlainText(view->Text());
        view->verticalScrollBar()->setValue(0);
        plain->verticalScrollBar()->setValue(0);
        Pump(30);
        return viewWindow.ShownText() == plainWindow.ShownText();
    };

    const QString hex = QStringLiteral("4C 4F 43 4B 09 00 88 01 A5 FF ");
    struct Step {
        const char* what;
        QString text;
        bool replace;
        int repeats;
    } steps[] = {
        {"a short line", QStringLiteral("AT+OK"), true, 1},
        {"more of it", QStringLiteral(" 12 34"), false, 1},
        {"hex that wraps", hex.repeated(6), false, 1},
        {"hex beyond a screenful", hex.repeated(30), false, 1},
        {"a few more hex bytes", hex.left(9), false, 6},
        {"short lines", QStringLiteral("\nline one\nline two\n"), false, 1},
        {"lines, one by one", QStringLiteral("row\n"), false, 9},
        {"a long line", QStringLiteral("the quick brown fox jumps over the lazy dog ").repeated(5), false, 1},
        {"emptied", QString(), true, 1},
        {"filled again", hex.repeated(12), true, 1},
        {"half a line at a time", hex.left(15), false, 20},
    };
    for (const Step& step : steps) {
        for (int repeat = 0; repeat < step.repeats; ++repeat) {
            if (step.replace) {
                view->SetText(step.text);
            } else {
                view->Append(step.text);
            }
            Pump(30);
            const QImage drawnAfresh = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
            EXPECT_TRUE(viewWindow.ShownText().convertToFormat(QImage::Format_RGB32) == drawnAfresh)
                << step.what << ", repeat " << repeat;
        }
        if (step.repeats == 1 && step.replace) {
            EXPECT_TRUE(sameAsPlainAtTheTop()) << step.what;
        }
    }
    EXPECT_TRUE(sameAsPlainAtTheTop()) << "at the end";
}

TEST(StreamView, SelectsWithTheMouseAndCopies) {
    auto* view = new uikit::StreamView;
    AreaWindow window(view);
    ASSERT_TRUE(window.Show());
    view->SetText(QStringLiteral("alpha beta\ngamma delta\n"));
    Pump(20);
    QWidget* viewport = view->viewport();
    const QFontMetricsF metrics(view->TextFont());
    const int lineHeight = static_cast<int>(metrics.lineSpacing());
    const auto at = [&](int line, const QString& before) {
        return QPoint(uikit::StreamView::kMargin + static_cast<int>(metrics.horizontalAdvance(before)) + 1,
                      uikit::StreamView::kMargin + line * lineHeight + lineHeight / 2);
    };

    Click(viewport, at(0, QString()));
    EXPECT_FALSE(view->HasSelection()) << "a click places no selection";
    // A drag from the start to just after "gam" on the second line.
    const QPoint end = at(1, QStringLiteral("gam"));
    QMouseEvent press(QEvent::MouseButtonPress, at(0, QString()), viewport->mapToGlobal(at(0, QString())),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &press);
    QMouseEvent move(QEvent::MouseMove, end, viewport->mapToGlobal(end), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, end, viewport->mapToGlobal(end), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(viewport, &release);
    EXPECT_EQ(view->SelectedText(), QStringLiteral("alpha beta\ngam"));
    Key(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("alpha beta\ngam"));

    Click(viewport, at(0, QStringLiteral("alp")), Qt::ShiftModifier);
    EXPECT_EQ(view->SelectedText(), QStringLiteral("alp")) << "shift-click moves the selection's end";

    Key(view, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(view->SelectedText(), view->Text());
    view->Append(QStringLiteral("more"));
    EXPECT_FALSE(view->HasSelection()) << "text added at the end gives the selection up";
}

TEST(StreamView, AddedTextIsShownAtTheEndWhereverTheViewWasScrolled) {
    auto* view = new uikit::StreamView;
    AreaWindow window(view);
    ASSERT_TRUE(window.Show());
    for (int i = 0; i < 60; ++i)
        view->Append(QStringLiteral("line %1\n").arg(i));
    Pump(20);
    QScrollBar* bar = view->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(bar->maximum() + bar->pageStep(), view->LineCount()) << "the last line is the last one shown";
    bar->setValue(3);
    Key(view, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(bar->value(), bar->maximum());
    bar->setValue(3);
    view->Append(QStringLiteral("last"));
    EXPECT_EQ(bar->value(), bar->maximum());
}

// Assistive technology reads the view as the read-only plain text edit it stands in for: its
// text, where each character is, and a selection it can read and make.
TEST(StreamView, AssistiveTechnologyReadsTheTextAndTheSelection) {
    auto* view = new uikit::StreamView;
    AreaWindow window(view);
    ASSERT_TRUE(window.Show());
    view->SetText(QStringLiteral("alpha beta\ngamma delta"));
    Pump(20);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(view);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::EditableText);
    EXPECT_TRUE(accessible->state().readOnly);
    EXPECT_TRUE(accessible->state().multiLine);
    QAccessibleTextInterface* text = accessible->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->characterCount(), view->Text().size());
    EXPECT_EQ(text->text(6, 10), QStringLiteral("beta"));
    for (int offset : {0, 7, 13, 20})
        EXPECT_EQ(text->offsetAtPoint(text->characterRect(offset).center()), offset) << offset;

    text->setSelection(0, 11, 16);
    EXPECT_EQ(view->SelectedText(), QStringLiteral("gamma"));
    view->selectAll();
    int start = -1;
    int end = -1;
    text->selection(0, &start, &end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, view->Text().size());
}

}  // namespace
