#pragma once

#include <memory>

#include <QDialog>
#include <QString>

#include "bluetoothtypes.h"

namespace Ui {
class CDlgProperties;
}

/// A remote device's properties, read-only.
class CDlgProperties : public QDialog {
    Q_OBJECT
public:
    explicit CDlgProperties(const platform::BluetoothDevice& device, QWidget* parent = nullptr);
    ~CDlgProperties() override;

    /// The value shown beside a caption; empty when there is no such line.
    QString Value(const QString& caption) const;

private:
    std::unique_ptr<Ui::CDlgProperties> m_ui;
};
