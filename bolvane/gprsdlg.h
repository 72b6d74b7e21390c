#pragma once

#include <memory>

#include <QWidget>

#include "tabvalues.h"

namespace Ui {
class CGPRS_DLG;
}

/// The 4G/NB tab: server address and port, device id, frame header, lock feedback.
class CGPRS_DLG : public QWidget {
    Q_OBJECT
public:
    explicit CGPRS_DLG(QWidget* parent = nullptr);
    ~CGPRS_DLG() override;

    /// Takes the values from the controls; false (after the prompt) when a number cannot be read.
    bool Pull(bolvane::GprsValues& values);
    void Push(const bolvane::GprsValues& values);

private:
    std::unique_ptr<Ui::CGPRS_DLG> m_ui;
};
