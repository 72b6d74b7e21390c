#include "grouptitle.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHash>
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
        if (m_group->title() != m_layoutTitle || m_layoutWidth < 0) {
            m_layoutTitle = m_group->title();
            m_layoutRect = TitleRect(m_layoutTitle);
            m_layoutWidth = LabelWidth(m_layoutTitle);
        }
        m_text = text;
        if (m_group->title().isEmpty() || LabelWidth(text) > m_layoutWidth) {
            m_layoutWidth = -1;
            m_group->setTitle(text);
        } else {
            // A title no wider than the layout's shows within the layout title's place.
            m_group->update(m_layoutRect);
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
            // What the title's place and widths were measured with changed.
            m_layoutWidth = -1;
            m_widths.clear();
            m_digitsChecked = false;
            return false;
        default:
            return false;
        }
        QStyleOptionGroupBox option = StyleOptionAccess::Option(m_group, m_text);
        // A repaint of the title (or check box) alone leaves the frame out: the style keeps the
        // frame off those places anyway, and drawing it means stretching an image over the whole
        // box, however little of it is to be repainted.
        if (m_layoutWidth >= 0 && (static_cast<QPaintEvent*>(event)->region() - m_layoutRect).isEmpty())
            option.subControls &= ~QStyle::SC_GroupBoxFrame;
        QStylePainter painter(m_group);
        painter.drawComplexControl(QStyle::CC_GroupBox, option);
        return true;
    }

private:
    static constexpr int kMaxWidths = 64;

    QRect LabelRect(const QString& text) const {
        const QStyleOptionGroupBox option = StyleOptionAccess::Option(m_group, text);
        return m_group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, m_group);
    }

    // The label's width as the style measures it. Measuring lays the text out, which for a
    // Chinese status line costs more than painting it; a status line changes in its digits, and
    // where every digit is as wide as any other the width of a text with other digits is known.
    int LabelWidth(const QString& text) {
        if (!m_digitsChecked) {
            const QFontMetricsF metrics(m_group->font());
            m_digitsEven = true;
            for (char16_t digit = u'1'; digit <= u'9'; ++digit)
                m_digitsEven = m_digitsEven && metrics.horizontalAdvance(QChar(digit)) == metrics.horizontalAdvance(u'0');
            m_digitsChecked = true;
        }
        if (!m_digitsEven)
            return LabelRect(text).width();
        QString key = text;
        for (QChar& c : key) {
            if (c >= u'1' && c <= u'9')
                c = u'0';
        }
        auto width = m_widths.constFind(key);
        if (width == m_widths.cend()) {
            if (m_widths.size() >= kMaxWidths)
                m_widths.clear();
            width = m_widths.insert(key, LabelRect(text).width());
        }
        return *width;
    }

    // The label's and check box's place for a text.
    QRect TitleRect(const QString& text) const {
        QRect rect = LabelRect(text);
        if (m_group->isCheckable()) {
            const QStyleOptionGroupBox option = StyleOptionAccess::Option(m_group, text);
            rect |= m_group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxCheckBox,
                                                     m_group);
        }
        return rect;
    }

    QGroupBox* m_group;
    QString m_text;
    QString m_layoutTitle;   // the title the layout knows
    QRect m_layoutRect;      // its label's and check box's place
    int m_layoutWidth = -1;  // its label's width; -1: to be measured
    QHash<QString, int> m_widths;  // label widths by text with every digit made 0
    bool m_digitsChecked = false;
    bool m_digitsEven = false;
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
