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
        const QRect before = TitleRect();
        if (m_layoutWidth < 0 || m_group->title() != m_layoutTitle) {
            m_layoutTitle = m_group->title();
            m_layoutWidth = LabelRect(m_layoutTitle).width();
        }
        m_text = text;
        m_labelRect = QRect();
        m_titleRect = QRect();
        // Widths as the style measures the label, so each text is measured once.
        if (m_group->title().isEmpty() || LabelRect(text).width() > m_layoutWidth) {
            m_layoutWidth = -1;
            m_group->setTitle(text);
        } else {
            m_group->update(before.united(TitleRect()));
        }
        m_group->setAccessibleName(text);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != m_group)
            return false;
        switch (event->type()) {
        case QEvent::Paint:
            break;
        case QEvent::Resize:
        case QEvent::FontChange:
        case QEvent::StyleChange:
        case QEvent::LayoutDirectionChange:
        case QEvent::EnabledChange:
            // What the title's place and width were measured with changed.
            m_labelRect = QRect();
            m_titleRect = QRect();
            m_layoutWidth = -1;
            return false;
        default:
            return false;
        }
        QStyleOptionGroupBox option = StyleOptionAccess::Option(m_group, m_text);
        // A repaint of the title (or check box) alone leaves the frame out: the style keeps the
        // frame off those places anyway, and drawing it means stretching an image over the whole
        // box, however little of it is to be repainted.
        if ((static_cast<QPaintEvent*>(event)->region() - TitleRect()).isEmpty())
            option.subControls &= ~QStyle::SC_GroupBoxFrame;
        QStylePainter painter(m_group);
        painter.drawComplexControl(QStyle::CC_GroupBox, option);
        return true;
    }

private:
    QRect LabelRect(const QString& text) {
        const QStyleOptionGroupBox option = StyleOptionAccess::Option(m_group, text);
        const QRect label =
            m_group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, m_group);
        if (text == m_text)
            m_labelRect = label;
        return label;
    }

    // The title's and check box's place for the shown text, measured once per text.
    QRect TitleRect() {
        if (m_titleRect.isNull()) {
            m_titleRect = m_labelRect.isNull() ? LabelRect(m_text) : m_labelRect;
            if (m_group->isCheckable()) {
                const QStyleOptionGroupBox option = StyleOptionAccess::Option(m_group, m_text);
                m_titleRect |= m_group->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                                QStyle::SC_GroupBoxCheckBox, m_group);
            }
        }
        return m_titleRect;
    }

    QGroupBox* m_group;
    QString m_text;
    QRect m_labelRect;         // the label's place for m_text; null: to be measured
    QRect m_titleRect;         // the label's and check box's; null: to be measured
    QString m_layoutTitle;     // the title the layout knows
    int m_layoutWidth = -1;    // its width; -1: to be measured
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
