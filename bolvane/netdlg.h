#pragma once

#include <memory>

#include <QWidget>

#include "tabvalues.h"

namespace Ui {
class CNET_DLG;
}

/// The Ethernet tab: the 4G/NB fields and the work mode.
class CNET_DLG : public QWidget {
    Q_OBJECT
public:
    explicit CNET_DLG(QWidget* parent = nullptr);
    ~CNET_DLG() override;

    /// Takes the values from the controls; false (after the prompt) when a number cannot be read.
    bool Pull(bolvane::NetValues& values);
    void Push(const bolvane::NetValues& values);

private:
    std::unique_ptr<Ui::CNET_DLG> m_ui;
};
