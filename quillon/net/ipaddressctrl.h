#pragma once

#include <array>

#include <QString>
#include <QWidget>

class QLineEdit;

/// An IPv4 address edit: four octet fields that behave as one address. Three digits or a dot
/// move on to the next field, a backspace in an empty field moves back, a value above 255
/// becomes 255, and a whole address typed or pasted into a field fills all four.
class CIPAddressCtrl : public QWidget {
    Q_OBJECT
public:
    explicit CIPAddressCtrl(QWidget* parent = nullptr);

    /// "%d.%d.%d.%d"; an empty field counts as 0.
    QString Text() const;
    /// Sets the four fields from a dotted address; false (nothing changed) when it is not one.
    bool SetText(const QString& text);
    std::array<int, 4> Octets() const;
    QLineEdit* Field(int index) const { return m_fields.at(static_cast<std::size_t>(index)); }

signals:
    void addressChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnFieldEdited(int index, const QString& text);

    std::array<QLineEdit*, 4> m_fields{};
};
