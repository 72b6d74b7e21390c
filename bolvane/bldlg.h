#pragma once

#include <memory>

#include <QWidget>

#include "tabvalues.h"

namespace Ui {
class BL_DLG;
}

/// The Bluetooth tab: zone code, cabinet number, key, encryption, broadcast time.
class BL_DLG : public QWidget {
    Q_OBJECT
public:
    explicit BL_DLG(QWidget* parent = nullptr);
    ~BL_DLG() override;

    /// Takes the values from the controls; false (after the prompt) when a number cannot be read.
    bool Pull(bolvane::BluetoothValues& values);
    void Push(const bolvane::BluetoothValues& values);

private:
    std::unique_ptr<Ui::BL_DLG> m_ui;
};
