#include "portlist.h"

#include <QComboBox>
#include <QEvent>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QVariant>

#include "plaintext.h"
#include "portidentity.h"

namespace uikit {

namespace {

// The closed list shows the chosen port cut to its width: while it is cut, the list's tool tip
// gives it whole after the list's own tip, which otherwise stays as it is.
class ChosenPortTip : public QObject {
public:
    explicit ChosenPortTip(QComboBox* list) : QObject(list), m_list(list), m_own(list->toolTip()) {
        setObjectName(QString::fromLatin1(kName));
        list->installEventFilter(this);
        connect(list, &QComboBox::currentIndexChanged, this, &ChosenPortTip::Show);
    }

    void Show() {
        QStyleOptionComboBox option;
        option.initFrom(m_list);
        const int room =
            m_list->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, m_list).width();
        const bool cut = m_list->fontMetrics().horizontalAdvance(m_list->currentText()) > room;
        const QString port = m_list->currentData(kWholeRole).toString();
        QString tip = m_own;
        if (cut && !port.isEmpty())
            tip = PlainToolTip(m_own.isEmpty() ? port : m_own + QStringLiteral("\n") + port);
        if (m_list->toolTip() != tip)
            m_list->setToolTip(tip);
    }

    static constexpr int kWholeRole = Qt::UserRole + 1;
    static constexpr char kName[] = "uikitChosenPortTip";

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_list && event->type() == QEvent::Resize)
            Show();
        return false;
    }

private:
    QComboBox* m_list;
    QString m_own;
};

}  // namespace

void AddPortItem(QComboBox* list, const platform::SerialPortEntry& port, const platform::SerialPortSources& sources) {
    // One per list; the class has no meta-object of its own, so it is found by its name.
    auto* chosen = static_cast<ChosenPortTip*>(
        list->findChild<QObject*>(QString::fromLatin1(ChosenPortTip::kName), Qt::FindDirectChildrenOnly));
    if (!chosen)
        chosen = new ChosenPortTip(list);
    // Identity strings come from the device (USB strings): shown as they stand.
    const QString tip = QString::fromStdString(platform::PortToolTip(platform::ReadPortIdentity(port, sources)));
    list->addItem(QString::fromStdString(port.name), QString::fromStdString(port.path));
    list->setItemData(list->count() - 1, PlainToolTip(tip), Qt::ToolTipRole);
    list->setItemData(list->count() - 1, tip, ChosenPortTip::kWholeRole);
    chosen->Show();
}

}  // namespace uikit
