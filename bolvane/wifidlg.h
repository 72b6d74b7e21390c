#pragma once

#include <memory>

#include <QWidget>

#include "tabvalues.h"

namespace Ui {
class WIFI_DLG;
}

/// The WIFI tab: the 4G/NB fields and the network's account and password.
class WIFI_DLG : public QWidget {
    Q_OBJECT
public:
    explicit WIFI_DLG(QWidget* parent = nullptr);
    ~WIFI_DLG() override;

    /// Takes the values from the controls; false (after the prompt) when a number cannot be read.
    bool Pull(bolvane::WifiValues& values);
    void Push(const bolvane::WifiValues& values);

private:
    std::unique_ptr<Ui::WIFI_DLG> m_ui;
};
