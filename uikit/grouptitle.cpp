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

// The box's own kind of style, keeping the places of the box's parts between titles that differ
// only in their digits.
class KeptPlacesStyle : public QProxyStyle {
public:
    /// Made only for a font whose digits are all equally wide.
    explicit KeptPlacesStyle(QStyle* base) : QProxyStyle(base) {}

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                         const QWidget* widget) const override {
        const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
        if (control != CC_GroupBox || !box)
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
            m_keptStyle.reset();
            m_keptStyleChecked = false;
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
        Style()->drawComplexControl(QStyle::CC_GroupBox, &option, &painter, m_group);
        return true;
    }

private:
    // The box's style, or one like it that keeps the places of the box's parts: measuring lays
    // the title out, which for a Chinese status line costs more than painting it. A status line
    // changes in its digits, and where every digit is as wide as any other the places of a text
    // with other digits are known.
    const QStyle* Style() {
        if (!m_keptStyleChecked) {
            m_keptStyleChecked = true;
            const QFontMetricsF metrics(m_group->font());
            bool digitsEven = true;
            for (char16_t digit = u'1'; digit <= u'9'; ++digit)
                digitsEven = digitsEven && metrics.horizontalAdvance(QChar(digit)) == metrics.horizontalAdvance(u'0');
            QStyle* base = digitsEven ? QStyleFactory::create(m_group->style()->name()) : nullptr;
            if (base)
                m_keptStyle = std::make_unique<KeptPlacesStyle>(base);
        }
        return m_keptStyle ? static_cast<const QStyle*>(m_keptStyle.get()) : m_group->style();
    }

    QRect PartRect(const QString& text, QStyle::SubControl part) {
        const QStyleOptionGroupBox& option = StyleOptionAccess::Fill(m_group, text, &m_option);
        return Style()->subControlRect(QStyle::CC_GroupBox, &option, part, m_group);
    }

    int LabelWidth(const QString& text) { return PartRect(text, QStyle::SC_GroupBoxLabel).width(); }

    // The label's and check box's place for a text.
    QRect TitleRect(const QString& text) {
        QRect rect = PartRect(text, QStyle::SC_GroupBoxLabel);
        if (m_group->isCheckable())
            rect |= PartRect(text, QStyle::SC_GroupBoxCheckBox);
        return rect;
    }

    QGroupBox* m_group;
    QStyleOptionGroupBox m_option;  // filled again for each use
    QString m_text;
    QString m_layoutTitle;   // the title the layout knows
    QRect m_layoutRect;      // its label's and check box's place
    int m_layoutWidth = -1;  // its label's width; -1: to be measured
    std::unique_ptr<KeptPlacesStyle> m_keptStyle;  // none where digits differ in width
    bool m_keptStyleChecked = false;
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
