#include "eventloop.h"
#include "grouptitle.h"
#include "opaquepaint.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

namespace {

class PaintCounter : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

QString U(const char* text) {
    return QString::fromUtf8(text);
}

// A window with a list beside a titled group around an edit, as a data page has its settings
// beside its receive area.
struct GroupWindow {
    QWidget window;
    QComboBox* beside;
    QGroupBox* group;
    QPlainTextEdit* edit;

    GroupWindow(const QString& title, bool checkable) {
        auto* layout = new QHBoxLayout(&window);
        beside = new QComboBox(&window);
        beside->addItem(QStringLiteral("115200"));
        layout->addWidget(beside);
        group = new QGroupBox(title, &window);
        group->setCheckable(checkable);
        auto* inner = new QVBoxLayout(group);
        edit = new QPlainTextEdit(group);
        edit->setPlainText(QStringLiteral("41 42 43 0A\n").repeated(40));
        inner->addWidget(edit);
        layout->addWidget(group);
    }

    bool Show(int width) {
        window.resize(width, 300);
        window.show();
        const bool exposed = uikit::testing::WaitUntil(
            [this] { return window.windowHandle() != nullptr && window.windowHandle()->isExposed(); });
        uikit::testing::Pump(50);
        return exposed;
    }

    // What the window's backing store holds: the pixels the user sees.
    QImage Shown() const { return window.screen()->grabWindow(window.winId()).toImage(); }
};

struct TitleCase {
    const char* name;
    bool checkable;
    std::vector<const char*> titles;
};

class SetGroupTitleTest : public ::testing::TestWithParam<TitleCase> {};

// The title alone is repainted, and the window then looks exactly like one whose box got the last
// title the ordinary way: no piece of a longer title is left behind a shorter one.
TEST_P(SetGroupTitleTest, RepaintsTheTitleOnlyAndLooksLikeTheBoxsOwnTitle) {
    const TitleCase& c = GetParam();
    GroupWindow w(U("接收区：已接收0字节"), c.checkable);
    ASSERT_TRUE(w.Show(900)) << "the window was never shown";
    uikit::SetGroupTitle(w.group, w.group->title());  // takes the box over; filters installed later see first
    PaintCounter editPaints;
    PaintCounter groupPaints;
    w.edit->viewport()->installEventFilter(&editPaints);
    w.group->installEventFilter(&groupPaints);

    for (const char* title : c.titles) {
        uikit::SetGroupTitle(w.group, U(title));
        uikit::testing::Pump(20);
    }
    EXPECT_EQ(uikit::GroupTitle(w.group), U(c.titles.back()));
    EXPECT_EQ(w.group->accessibleName(), U(c.titles.back()));
    EXPECT_GT(groupPaints.count, 0) << "the title was never repainted";
    EXPECT_EQ(editPaints.count, 0) << "a title change repainted the edit inside the group";

    GroupWindow reference(U(c.titles.back()), c.checkable);
    ASSERT_TRUE(reference.Show(900));
    EXPECT_EQ(w.Shown(), reference.Shown()) << "the painted title differs from the box's own";
}

INSTANTIATE_TEST_SUITE_P(
    Titles, SetGroupTitleTest,
    ::testing::Values(
        TitleCase{"Longer", false, {"接收区：已接收1234字节，速度1152字节/秒，接收状态[允许]，输出文本状态[已停止]"}},
        TitleCase{"Shorter", false,
                  {"接收区：已接收1234567字节，速度115200字节/秒，接收状态[允许]，输出文本状态[输出中]",
                   "接收区：已接收0字节"}},
        TitleCase{"Ticking", false,
                  {"接收区：已接收999字节，速度99字节/秒，", "接收区：已接收9字节，速度0字节/秒，",
                   "接收区：已接收99字节，速度9字节/秒，", "接收区：已接收9字节，速度9字节/秒，"}},
        TitleCase{"Checkable", true, {"EP1：已接收123456字节，速度1000字节/秒", "EP1：已接收0字节"}}),
    [](const ::testing::TestParamInfo<TitleCase>& info) { return std::string(info.param.name); });

// In a window at its narrowest, titles no wider than one shown before move nothing: the list
// beside the box and the box keep their places.
TEST(SetGroupTitle, NarrowerTitlesLeaveTheLayoutAlone) {
    GroupWindow w(U("接收区：已接收0字节"), false);
    ASSERT_TRUE(w.Show(100));
    uikit::SetGroupTitle(w.group, U("接收区：已接收1234567字节，速度115200字节/秒，接收状态[允许]"));
    uikit::testing::Pump(50);
    w.window.resize(w.window.minimumSizeHint());
    uikit::testing::Pump(50);
    const QRect beside = w.beside->geometry();
    const QRect group = w.group->geometry();
    for (const char* title : {"接收区：已接收1字节，速度1字节/秒，接收状态[允许]", "接收区：已接收0字节",
                              "接收区：已接收123456字节，速度11520字节/秒，接收状态[允许]"}) {
        uikit::SetGroupTitle(w.group, U(title));
        uikit::testing::Pump(20);
        EXPECT_EQ(w.beside->geometry(), beside) << title;
        EXPECT_EQ(w.group->geometry(), group) << title;
    }
}

// The box repaints its strip behind a scroll bar that moves inside it, and after it was resized;
// each time the window must look as one whose box got the title the ordinary way.
TEST(SetGroupTitle, PartsOfTheBoxRepaintedLaterLookLikeTheBoxsOwn) {
    GroupWindow w(U("接收区：已接收0字节"), false);
    GroupWindow reference(U("接收区：已接收12字节"), false);
    ASSERT_TRUE(w.Show(700));
    ASSERT_TRUE(reference.Show(700));
    uikit::SetGroupTitle(w.group, U("接收区：已接收12字节"));
    const auto compare = [&](const char* when) {
        uikit::testing::Pump(50);
        EXPECT_EQ(w.Shown(), reference.Shown()) << when;
    };
    compare("title");
    for (GroupWindow* window : {&w, &reference})
        window->edit->appendPlainText(QStringLiteral("44 45 46 0A\n").repeated(20));
    compare("the scroll bar inside moved");

    // A scroll bar that paints all of itself leaves the box alone when it moves.
    uikit::RepaintWithoutParents(w.edit->verticalScrollBar());
    w.window.hide();
    ASSERT_TRUE(w.Show(700));
    PaintCounter groupPaints;
    w.group->installEventFilter(&groupPaints);
    for (GroupWindow* window : {&w, &reference})
        window->edit->verticalScrollBar()->setValue(3);
    compare("the scroll bar moved again");
    EXPECT_EQ(groupPaints.count, 0) << "the box was repainted beneath its scroll bar";
    for (GroupWindow* window : {&w, &reference})
        window->window.resize(500, 260);
    compare("resized");
}

TEST(SetGroupTitle, TheSameTitleAgainRepaintsNothing) {
    GroupWindow w(U("接收区：已接收0字节"), false);
    ASSERT_TRUE(w.Show(600));
    uikit::SetGroupTitle(w.group, U("接收区：已接收1字节"));
    uikit::testing::Pump(50);
    PaintCounter groupPaints;
    w.group->installEventFilter(&groupPaints);
    uikit::SetGroupTitle(w.group, U("接收区：已接收1字节"));
    uikit::testing::Pump(50);
    EXPECT_EQ(groupPaints.count, 0);
}

}  // namespace
