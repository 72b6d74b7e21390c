#include "ipaddressctrl.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QStringList>

namespace {

// Three digits with the dot that moves on, or a whole address to spread over the fields.
const QRegularExpression kFieldInput(QStringLiteral("[0-9]{0,3}\\.?|([0-9]{1,3}\\.){3}[0-9]{1,3}"));

}  // namespace

CIPAddressCtrl::CIPAddressCtrl(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int i = 0; i < 4; ++i) {
        if (i > 0)
            layout->addWidget(new QLabel(QStringLiteral("."), this));
        auto* field = new QLineEdit(this);
        field->setObjectName(QStringLiteral("octet%1").arg(i));
        field->setAlignment(Qt::AlignCenter);
        field->setValidator(new QRegularExpressionValidator(kFieldInput, field));
        field->setFixedWidth(field->fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 8);
        field->installEventFilter(this);
        connect(field, &QLineEdit::textEdited, this, [this, i](const QString& text) { OnFieldEdited(i, text); });
        connect(field, &QLineEdit::textChanged, this, &CIPAddressCtrl::addressChanged);
        layout->addWidget(field);
        m_fields[static_cast<std::size_t>(i)] = field;
    }
    layout->addStretch();
}

QString CIPAddressCtrl::Text() const {
    const auto octets = Octets();
    return QStringLiteral("%1.%2.%3.%4").arg(octets[0]).arg(octets[1]).arg(octets[2]).arg(octets[3]);
}

std::array<int, 4> CIPAddressCtrl::Octets() const {
    std::array<int, 4> octets{};
    for (std::size_t i = 0; i < 4; ++i)
        octets[i] = std::min(255, m_fields[i]->text().toInt());
    return octets;
}

bool CIPAddressCtrl::SetText(const QString& text) {
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    std::array<int, 4> octets{};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        octets[static_cast<std::size_t>(i)] = parts[i].toInt(&ok);
        if (!ok || parts[i].size() > 3 || octets[static_cast<std::size_t>(i)] < 0 ||
            octets[static_cast<std::size_t>(i)] > 255)
            return false;
    }
    for (std::size_t i = 0; i < 4; ++i)
        m_fields[i]->setText(QString::number(octets[i]));
    return true;
}

void CIPAddressCtrl::OnFieldEdited(int index, const QString& text) {
    QLineEdit* field = m_fields[static_cast<std::size_t>(index)];
    if (text.count(QLatin1Char('.')) == 3) {
        SetText(text);
        m_fields[3]->setFocus();
        return;
    }
    QString digits = text;
    const bool dot = digits.endsWith(QLatin1Char('.'));
    if (dot)
        digits.chop(1);
    if (digits.toInt() > 255)
        digits = QStringLiteral("255");
    if (digits != text)
        field->setText(digits);
    if (index < 3 && ((dot && !digits.isEmpty()) || digits.size() == 3)) {
        m_fields[static_cast<std::size_t>(index + 1)]->setFocus();
        m_fields[static_cast<std::size_t>(index + 1)]->selectAll();
    }
}

bool CIPAddressCtrl::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        for (int i = 1; i < 4; ++i) {
            QLineEdit* field = m_fields[static_cast<std::size_t>(i)];
            if (watched == field && key->key() == Qt::Key_Backspace && field->cursorPosition() == 0 &&
                !field->hasSelectedText()) {
                QLineEdit* previous = m_fields[static_cast<std::size_t>(i - 1)];
                previous->setFocus();
                previous->end(false);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}
