#include "grouptitle.h"

#include <QEvent>
#include <QGroupBox>
#include <QPaintEvent>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QStylePainter>

namespace uikit {

namespace {

// The group box's own style option, reached through a derived class because QGroupBox keeps it
// protected: the painted title must look exactly like the one the box paints itself.
struct StyleOptionAccess : QGroupBox {
    static QStyleOptionGroupBox Option(const QGroupBox* group, const QString& title) {
        QStyleOptionGroupBox option;
        (group->*(&StyleOptionAccess::initStyleOption))(&option);
        option.text = title;
        return option;
    }
};

// Paints the box with the title shown in place of the one its layout knows.
class PaintedTitle : public QObject {
    Q_OBJECT
public:
    explicit PaintedTitle(QGroupBox* group) : QObject(group), m_group(group), m_text(group->title()) {
        group->installEventFilter(this);
    }

    const QString& Text() const { return m_text; }

    void Show(const QString& text) {
        if (text == m_text)
            return;
        const QRect before = LabelRect();
        m_text = text;
        const QFontMetrics metrics = m_group->fontMetrics();
        if (m_group->title().isEmpty() ||
            metrics.horizontalAdvance(text) > metrics.horizontalAdvance(m_group->title())) {
            m_group->setTitle(text);
        } else {
            m_group->update(before.united(LabelRect()));
        }
        m_group->setAccessibleName(text);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != m_group || event->type() != QEvent::Paint)
            return false;
        QStyleOptionGroupBox option = StyleOptionAccess::Option(m_group, m_text);
        // A repaint of the title (or check box) alone leaves the frame out: the style keeps the
        // frame off those places anyway, and drawing it means stretching an image over the whole
        // box, however little of it is to be repainted.
        const QStyle* style = m_group->style();
        const QRect title = style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, m_group)
                                .united(style->subControlRect(QStyle::CC_GroupBox, &option,
                                                              QStyle::SC_GroupBoxCheckBox, m_group));
        if ((static_cast<QPaintEvent*>(event)->region() - title).isEmpty())
            option.subControls &= ~QStyle::SC_GroupBoxFrame;
        QStylePainter painter(m_group);
        painter.drawComplexControl(QStyle::CC_GroupBox, option);
        return true;
    }

private:
    QRect LabelRect() const {
        const QStyleOptionGroupBox option = StyleOptionAccess::Option(m_group, m_text);
        return m_group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, m_group);
    }

    QGroupBox* m_group;
    QString m_text;
};

PaintedTitle* TitleOf(const QGroupBox* group) {
    return group->findChild<PaintedTitle*>(QString(), Qt::FindDirectChildrenOnly);
}

}  // namespace

void SetGroupTitle(QGroupBox* group, const QString& text) {
    PaintedTitle* title = TitleOf(group);
    if (!title)
        title = new PaintedTitle(group);
    title->Show(text);
}

QString GroupTitle(const QGroupBox* group) {
    const PaintedTitle* title = TitleOf(group);
    return title ? title->Text() : group->title();
}

}  // namespace uikit

#include "grouptitle.moc"
