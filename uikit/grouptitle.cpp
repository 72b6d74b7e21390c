#include "grouptitle.h"

#include <memory>

#include <QEvent>
#include <QFontMetricsF>
#include <QHash>
#include <QGroupBox>
#include <QPaintEvent>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QStylePainter>

namespace uikit {

namespace {

// The group box's own style option, reached through a derived class because QGroupBox keeps it
// protected: the painted title must look exactly like the one the box paints itself.
// An option made afresh looks up the default font and palette; a kept one is only filled again.
struct StyleOptionAccess : QGroupBox {
    static const QStyleOptionGroupBox& Fill(const QGroupBox* group, const QString& title, QStyleOptionGroupBox* option) {
        (group->*(&StyleOptionAccess::initStyleOption))(option);
        option->text = title;
        return *option;
    }
};

// A text with every digit made 0: where all digits are equally wide, texts with the same key are
// equally wide.
QString DigitKey(const QString& text) {
    QString key = text;
    for (QChar& c : key) {
        if (c >= u'1' && c <= u'9')
            c = u'0';
    }
    return key;
}

// The box's own kind of style, keeping the places of the box's parts: painting a group box
// measures its title again, and for a Chinese status line that costs twice the drawing.
class KeptPlacesStyle : public QProxyStyle {
public:
    explicit KeptPlacesStyle(QStyle* base) : QProxyStyle(base) {}

    /// Places are kept only while every digit is as wide as any other.
    void SetKeeping(bool keeping) {
        m_keeping = keeping;
        m_places.clear();
    }

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                         const QWidget* widget) const override {
        const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
        if (control != CC_GroupBox || !box || !m_keeping)
            return QProxyStyle::subControlRect(control, option, part, widget);
        const Key key{part, box->rect, box->subControls, box->features, box->textAlignment, DigitKey(box->text)};
        const auto kept = m_places.constFind(key);
        if (kept != m_places.cend())
            return *kept;
        if (m_places.size() >= kMaxPlaces)
            m_places.clear();
        return *m_places.insert(key, QProxyStyle::subControlRect(control, option, part, widget));
    }

private:
    static constexpr int kMaxPlaces = 64;
    struct Key {
        SubControl part;
        QRect rect;
        SubControls parts;
        QStyleOptionFrame::FrameFeatures features;
        Qt::Alignment alignment;
        QString text;
        bool operator==(const Key& other) const {
            return part == other.part && rect == other.rect && parts == other.parts && features == other.features &&
                   alignment == other.alignment && text == other.text;
        }
        friend size_t qHash(const Key& key, size_t seed = 0) { return qHashMulti(seed, key.text, int(key.part), key.rect.width()); }
    };
    bool m_keeping = false;
    mutable QHash<Key, QRect> m_places;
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
            m_paintStyle.reset();
            return false;
        default:
            return false;
        }
        QStyleOptionGroupBox option = StyleOptionAccess::Fill(m_group, m_text, &m_option);
        // A repaint of the title (or check box) alone leaves the frame out: the style keeps the
        // frame off those places anyway, and drawing it means stretching an image over the whole
        // box, however little of it is to be repainted.
        if (m_layoutWidth >= 0 && (static_cast<QPaintEvent*>(event)->region() - m_layoutRect).isEmpty())
            option.subControls &= ~QStyle::SC_GroupBoxFrame;
        QStylePainter painter(m_group);
        if (KeptPlacesStyle* style = PaintStyle())
            style->drawComplexControl(QStyle::CC_GroupBox, &option, &painter, m_group);
        else
            painter.drawComplexControl(QStyle::CC_GroupBox, option);
        return true;
    }

private:
    static constexpr int kMaxWidths = 64;

    QRect LabelRect(const QString& text) const {
        const QStyleOptionGroupBox& option = StyleOptionAccess::Fill(m_group, text, &m_option);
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
        const QString key = DigitKey(text);
        auto width = m_widths.constFind(key);
        if (width == m_widths.cend()) {
            if (m_widths.size() >= kMaxWidths)
                m_widths.clear();
            width = m_widths.insert(key, LabelRect(text).width());
        }
        return *width;
    }

    // A style like the box's that keeps its parts' places, once the digits are known to be even.
    KeptPlacesStyle* PaintStyle() {
        if (!m_digitsChecked)
            LabelWidth(m_text);
        if (!m_digitsEven)
            return nullptr;
        if (!m_paintStyle || m_paintStyleName != m_group->style()->name()) {
            m_paintStyleName = m_group->style()->name();
            QStyle* base = QStyleFactory::create(m_paintStyleName);
            m_paintStyle.reset(base ? new KeptPlacesStyle(base) : nullptr);
            if (m_paintStyle)
                m_paintStyle->SetKeeping(true);
        }
        return m_paintStyle.get();
    }

    // The label's and check box's place for a text.
    QRect TitleRect(const QString& text) const {
        QRect rect = LabelRect(text);
        if (m_group->isCheckable()) {
            const QStyleOptionGroupBox& option = StyleOptionAccess::Fill(m_group, text, &m_option);
            rect |= m_group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxCheckBox,
                                                     m_group);
        }
        return rect;
    }

    QGroupBox* m_group;
    mutable QStyleOptionGroupBox m_option;  // filled again for each use
    QString m_text;
    QString m_layoutTitle;   // the title the layout knows
    QRect m_layoutRect;      // its label's and check box's place
    int m_layoutWidth = -1;  // its label's width; -1: to be measured
    QHash<QString, int> m_widths;  // label widths by text with every digit made 0
    bool m_digitsChecked = false;
    bool m_digitsEven = false;
    std::unique_ptr<KeptPlacesStyle> m_paintStyle;
    QString m_paintStyleName;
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
