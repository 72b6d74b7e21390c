/*
 * Turns one device record into a read-only form of caption and value rows. The constructor first
 * collects the rows as text, then makes one label for each and names it after its caption, which
 * is the key Value searches by. Nothing keeps the record, so later changes to the device do not
 * show.
 */
#include "dlgproperties.h"

#include <QLabel>

#include "btformat.h"
#include "plaintext.h"
#include "ui_dlgproperties.h"
#include "window.h"

namespace {

constexpr int kWidestValue = 480;  // pixels

QString Time(const QDateTime& time) {
    // Without this check an unset time would need a number; as it is, the row stays blank.
    return time.isValid() ? QString::fromStdString(btassist::FormatUtcTime(time.toSecsSinceEpoch())) : QString();
}

QString YesNo(bool yes) {
    return QString::fromUtf8(btassist::YesNo(yes));
}

}  // namespace

CDlgProperties::CDlgProperties(const platform::BluetoothDevice& device, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::CDlgProperties>()) {
    m_ui->setupUi(this);
    uikit::ApplyAutomationIds(this);
    connect(m_ui->id1, &QPushButton::clicked, this, &QDialog::accept);
    // The alias wins, so the first two rows differ only where an alias is set.
    const QString name = device.alias.isEmpty() ? device.name : device.alias;
    setWindowTitle(name + QStringLiteral(" 属性"));
    const std::pair<QString, QString> lines[] = {
        {QStringLiteral("名称"), name},
        {QStringLiteral("设备名"), device.name},
        {QStringLiteral("地址"),
         platform::FormatBluetoothAddress(platform::ParseBluetoothAddress(device.address).value_or(0))},
        {QStringLiteral("类型"), QString::number(device.deviceClass)},
        {QStringLiteral("被记住"), YesNo(device.Remembered())},
        {QStringLiteral("已配对"), YesNo(device.paired)},
        {QStringLiteral("已绑定"), YesNo(device.bonded)},
        {QStringLiteral("已信任"), YesNo(device.trusted)},
        {QStringLiteral("已连接"), YesNo(device.connected)},
        {QStringLiteral("已阻止"), YesNo(device.blocked)},
        {QStringLiteral("信号强度"), device.rssi ? QString::number(*device.rssi) + QStringLiteral(" dBm") : QString()},
        {QStringLiteral("服务个数"), QString::number(device.uuids.size())},
        {QStringLiteral("发现时刻(UTC)"), Time(device.lastSeen)},
        {QStringLiteral("使用时刻(UTC)"), Time(device.lastUsed)},
    };
    for (const auto& [caption, value] : lines) {
        auto* label = new QLabel(this);
        // Names and values come from the device: as they stand, and a name of up to 248 bytes
        // cut short to keep the window on the screen, whole in the tool tip.
        const QString shown = label->fontMetrics().elidedText(value, Qt::ElideRight, kWidestValue);
        uikit::ShowPlainText(label, shown);
        // The tool tip is set only when the text was cut.
        if (shown != value)
            uikit::SetPlainToolTip(label, value);
        // Captions must stay distinct, since a search by name gives one label.
        label->setObjectName(caption);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_ui->fields->addRow(caption, label);
    }
}

CDlgProperties::~CDlgProperties() = default;

QString CDlgProperties::Value(const QString& caption) const {
    const auto* label = findChild<QLabel*>(caption);
    // This is the text as shown, so an overlong value comes back in its shortened form.
    return label ? label->text() : QString();
}
