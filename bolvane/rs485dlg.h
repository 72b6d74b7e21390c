#pragma once

#include <memory>

#include <QWidget>

#include "tabvalues.h"

namespace Ui {
class RS485_DLG;
}

/// The RS485 tab: frame header, baud rate, lock feedback, board address, close upload, unlock time.
class RS485_DLG : public QWidget {
    Q_OBJECT
public:
    explicit RS485_DLG(QWidget* parent = nullptr);
    ~RS485_DLG() override;

    /// Takes the values from the controls; false (after the prompt) when a number cannot be read.
    bool Pull(bolvane::Rs485Values& values);
    void Push(const bolvane::Rs485Values& values);

private:
    std::unique_ptr<Ui::RS485_DLG> m_ui;
};
