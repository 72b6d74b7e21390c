/*
 * Shows a window at a wanted size, lets its layout settle and compares the room each checked
 * control has with the room its text needs. TextsThatDoNotFit walks the child widgets and hands
 * each to the check for its kind; the checks append to one shared list of problems. Labels,
 * buttons and group boxes must show their text whole, while combo boxes and read-only edits go
 * through CheckValue, which also accepts a tool tip holding the value. Room is mostly asked of the
 * widget's style, so results depend on the style and fonts in use.
 */
#include "fitcheck.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QTextDocument>
#include <QToolButton>

namespace uikit::testing {

namespace {

// What a control shows, without mnemonic markers.
QString Shown(QString text) {
    // A doubled marker stands for a real ampersand, so it is parked as \x01 while the single ones
    // are removed: "Save && &Quit" becomes "Save & Quit".
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

// The widest line by the height of all lines; an empty text still counts as one line, since split
// returns one empty part.
QSize TextSize(const QFontMetrics& metrics, const QString& text) {
    const QStringList lines = text.split(QLatin1Char('\n'));
    int width = 0;
    for (const QString& line : lines)
        width = std::max(width, metrics.horizontalAdvance(line));
    return {width, metrics.height() * static_cast<int>(lines.size())};
}

QString Name(const QWidget& control) {
    QString name = control.objectName();
    if (name.isEmpty())
        name = QString::fromLatin1(control.metaObject()->className());
    return name;
}

// Checks that judge the width only pass 0 for both heights.
QString Problem(const QWidget& control, const QString& text, QSize need, QSize room) {
    return QStringLiteral("%1 \"%2\": needs %3x%4, has %5x%6")
        .arg(Name(control), text.left(40))
        .arg(need.width())
        .arg(need.height())
        .arg(room.width())
        .arg(room.height());
}

bool Fits(QSize need, QSize room) {
    return need.width() <= room.width() && need.height() <= room.height();
}

void CheckLabel(const QLabel& label, QStringList& problems) {
    // A wrapped label has no single width that its text needs, so it is not judged.
    if (label.text().isEmpty() || label.wordWrap())
        return;
    QString text = label.text();
    const bool rich =
        label.textFormat() == Qt::RichText || (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    QSize need;
    if (rich) {
        // Markup is measured as laid out, with the label's own font and without the document's
        // default margin, which would add to the need. The report then quotes the plain text
        // instead of the tags.
        QTextDocument document;
        document.setDefaultFont(label.font());
        document.setDocumentMargin(0);
        document.setHtml(text);
        need = document.size().toSize();
        text = document.toPlainText();
    } else {
        need = TextSize(label.fontMetrics(), Shown(text));
    }
    // A negative indent, QLabel's default, counts as 0. With margin 2 and indent 10, the width
    // loses 14 and the height 4.
    const int margin = 2 * label.margin() + std::max(label.indent(), 0);
    const QSize room = label.contentsRect().size() - QSize(margin, 2 * label.margin());
    if (!Fits(need, room))
        problems << Problem(label, text, need, room);
}

void CheckButton(const QAbstractButton& button, QStringList& problems) {
    if (button.text().isEmpty())
        return;
    const QString text = Shown(button.text());
    // The push button's element is the starting choice; check boxes and radio buttons replace it
    // because their indicator takes part of the width.
    QStyle::SubElement element = QStyle::SE_PushButtonContents;
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    option.icon = button.icon();
    option.iconSize = button.iconSize();
    if (qobject_cast<const QCheckBox*>(&button))
        element = QStyle::SE_CheckBoxContents;
    else if (qobject_cast<const QRadioButton*>(&button))
        element = QStyle::SE_RadioButtonContents;
    else if (qobject_cast<const QToolButton*>(&button)) {
        if (!button.icon().isNull())
            return;  // a picture, its text is a tip
        // The text sits inside the button's border.
        const QSize room = button.rect().adjusted(2, 2, -2, -2).size();
        // Tool buttons are measured here without asking the style: a 30x24 button leaves 26x20 for
        // its text.
        const QSize need = TextSize(button.fontMetrics(), text);
        if (!Fits(need, room))
            problems << Problem(button, text, need, room);
        return;
    } else if (!qobject_cast<const QPushButton*>(&button)) {
        // Other kinds of button have no matching style element here and are passed over.
        return;
    }
    QSize room = button.style()->subElementRect(element, &option, &button).size();
    // The icon shares the contents with the text: of 100 pixels, a 16 pixel icon and the gap of 4
    // leave 80.
    if (!button.icon().isNull())
        room.rwidth() -= button.iconSize().width() + 4;
    const QSize need = TextSize(button.fontMetrics(), text);
    if (!Fits(need, room))
        problems << Problem(button, text, need, room);
}

void CheckGroup(const QGroupBox& group, QStringList& problems) {
    if (group.title().isEmpty())
        return;
    QStyleOptionGroupBox option;
    option.initFrom(&group);
    option.text = group.title();
    option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    if (group.isCheckable())
        option.subControls |= QStyle::SC_GroupBoxCheckBox;
    option.lineWidth = 1;
    // The style makes the label as wide as the title; what of it lies outside the box is cut.
    const QRect label = group.style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, &group);
    const QString text = Shown(group.title());
    // QRect::right() is the last pixel inside, so a title ending exactly at the box's edge passes.
    // The 1 added in the report turns that pixel back into a width: a label ending at 210 in a box
    // 200 wide needs 211 and has 200.
    if (label.right() > group.rect().right())
        problems << Problem(group, text, {label.right() + 1, 0}, {group.width(), 0});
}

// A drop-down list or a read-only edit may cut a long value if its tool tip gives it whole.
void CheckValue(const QWidget& control, const QString& value, int room, QStringList& problems) {
    if (value.isEmpty())
        return;
    const int need = control.fontMetrics().horizontalAdvance(value);
    QTextDocument tip;
    tip.setHtml(control.toolTip());
    // The whole value anywhere in the tip: a list's own tip may come first.
    const QString shownTip = Qt::mightBeRichText(control.toolTip()) ? tip.toPlainText() : control.toolTip();
    // The search runs over the tip as it is read, so tags and entities in a rich tip do not hide
    // the value.
    const bool whole = shownTip.contains(value);
    if (need > room && !whole)
        problems << Problem(control, value, {need, 0}, {room, 0}) + QStringLiteral(" (and no tool tip with it)");
}

void CheckCombo(const QComboBox& combo, QStringList& problems) {
    QStyleOptionComboBox option;
    option.initFrom(&combo);
    option.editable = combo.isEditable();
    const QRect field =
        combo.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &combo);
    // Only the current entry is judged; the other entries of the list are not.
    CheckValue(combo, combo.currentText(), field.width(), problems);
}

void CheckEdit(const QLineEdit& edit, QStringList& problems) {
    // An editable field scrolls with the cursor, so a long text in it is no problem.
    if (!edit.isReadOnly())
        return;
    const QMargins margins = edit.textMargins();
    QStyleOptionFrame option;
    option.initFrom(&edit);
    option.lineWidth = edit.hasFrame() ? edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &edit) : 0;
    const QRect contents = edit.style()->subElementRect(QStyle::SE_LineEditContents, &option, &edit);
    // Text margins and 4 more pixels come off the contents: 100 wide with margins of 3 on both
    // sides leaves 90.
    CheckValue(edit, edit.text(), contents.width() - margins.left() - margins.right() - 4, problems);
}

}  // namespace

QStringList TextsThatDoNotFit(QWidget& window, QSize size, const QString& name) {
    // Each dimension takes the larger value: 1024x768 with a minimum hint of 1100x700 becomes
    // 1100x768. The comparison with the wanted size below then reports the window itself.
    window.resize(size.expandedTo(window.minimumSizeHint()));
    window.show();
    // Showing and resizing post layout events, and handling those can post more; the sizes read
    // below need them done.
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    const QByteArray shots = qgetenv("UI_SHOTS_DIR");
    if (!shots.isEmpty()) {
        window.grab().save(
            QDir(QString::fromLocal8Bit(shots))
                .filePath(QStringLiteral("%1-%2x%3.png").arg(name).arg(size.width()).arg(size.height())));
    }
    QStringList problems;
    if (window.width() > size.width() || window.height() > size.height())
        problems << QStringLiteral("the window needs %1x%2").arg(window.width()).arg(window.height());
    for (QWidget* control : window.findChildren<QWidget*>()) {
        // Skips controls hidden within the window, such as those on a tab page not in front, and
        // children that are windows of their own or belong to one.
        if (!control->isVisibleTo(&window) || control->window() != &window)
            continue;
        // A label with a picture fails this test and matches none of the later casts, so it goes
        // unchecked.
        if (const auto* label = qobject_cast<const QLabel*>(control); label && label->pixmap().isNull())
            CheckLabel(*label, problems);
        else if (const auto* button = qobject_cast<const QAbstractButton*>(control))
            CheckButton(*button, problems);
        else if (const auto* group = qobject_cast<const QGroupBox*>(control))
            CheckGroup(*group, problems);
        else if (const auto* combo = qobject_cast<const QComboBox*>(control))
            CheckCombo(*combo, problems);
        else if (const auto* edit = qobject_cast<const QLineEdit*>(control))
            CheckEdit(*edit, problems);
    }
    for (QString& problem : problems)
        problem.prepend(QStringLiteral("%1 at %2x%3: ").arg(name).arg(size.width()).arg(size.height()));
    return problems;
}

}  // namespace uikit::testing
