#include "batchscrollbar.h"

#include <gtest/gtest.h>

#include <functional>

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHoverEvent>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWidget>
#include <QWindow>

#include "eventloop.h"

namespace {

// A window holding only a scroll bar, as tall as a receive area's.
struct BarWindow {
    QWidget window;
    QScrollBar* bar;

    explicit BarWindow(QScrollBar* scrollBar) : bar(scrollBar) {
        auto* layout = new QHBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        bar->setParent(&window);
        layout->addWidget(bar);
        window.resize(bar->sizeHint().width(), 370);
    }

    bool Show() {
        window.show();
        const bool exposed = uikit::testing::WaitUntil(
            [this] { return window.windowHandle() != nullptr && window.windowHandle()->isExposed(); });
        uikit::testing::Pump(30);
        return exposed;
    }

    // A growing area sets its batch scroll bar in one change; a plain one is set piece by piece.
    void Set(int maximum, int value) {
        if (auto* batch = dynamic_cast<uikit::BatchScrollBar*>(bar)) {
            batch->SetRangeAndValue(0, maximum, 24, value);
            return;
        }
        bar->setRange(0, maximum);
        bar->setPageStep(24);
        bar->setValue(value);
    }

    // The mouse over the part at a point, as the application reports it.
    void Hover(QPoint at) {
        QHoverEvent move(QEvent::HoverMove, at, bar->mapToGlobal(at), at);
        QCoreApplication::sendEvent(bar, &move);
    }

    QPoint Centre(QStyle::SubControl part) const {
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.orientation = bar->orientation();
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.sliderPosition = bar->sliderPosition();
        option.sliderValue = bar->value();
        option.pageStep = bar->pageStep();
        option.singleStep = bar->singleStep();
        return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, part, bar).center();
    }

    // What the window's backing store holds: the pixels the user sees.
    QImage Shown() const { return window.screen()->grabWindow(window.winId()).toImage(); }
};

}  // namespace

// A text area's scroll bar as a stream fills the area and empties it at its line cap, while the
// mouse rests on one part or another: after every step, the scroll bar that repaints only the
// slider's places must show exactly what a plain scroll bar in the same state shows.
TEST(BatchScrollBar, LooksLikeAPlainScrollBarAfterEveryMove) {
    BarWindow batch(new uikit::BatchScrollBar(Qt::Vertical));
    BarWindow plain(new QScrollBar(Qt::Vertical));
    ASSERT_TRUE(batch.Show());
    ASSERT_TRUE(plain.Show());

    struct Step {
        int maximum;
        int value;
        QStyle::SubControl hover;  // SC_None: the mouse is elsewhere
    };
    const Step steps[] = {
        {10, 10, QStyle::SC_None},  {40, 40, QStyle::SC_None},   {90, 90, QStyle::SC_None},
        {150, 150, QStyle::SC_None}, {176, 176, QStyle::SC_ScrollBarSlider}, {200, 200, QStyle::SC_None},
        {6, 6, QStyle::SC_None},     {60, 60, QStyle::SC_ScrollBarSubLine},  {120, 60, QStyle::SC_None},
        {180, 0, QStyle::SC_None},   {200, 100, QStyle::SC_ScrollBarAddPage}, {240, 240, QStyle::SC_None},
        // An area that empties itself at its line cap: the bar without a range, again and again.
        {0, 0, QStyle::SC_None},     {50, 50, QStyle::SC_None},   {0, 0, QStyle::SC_None},
        {0, 0, QStyle::SC_ScrollBarAddLine}, {30, 30, QStyle::SC_None}, {0, 0, QStyle::SC_None},
    };
    for (const Step& step : steps) {
        for (BarWindow* w : {&batch, &plain}) {
            w->Set(step.maximum, step.value);
            w->Hover(step.hover == QStyle::SC_None ? QPoint(-1, -1) : w->Centre(step.hover));
        }
        uikit::testing::Pump(20);
        EXPECT_EQ(batch.Shown(), plain.Shown()) << "maximum " << step.maximum << ", value " << step.value;
    }
}
