#pragma once

#include <memory>

#include <QDialog>

#include "searchoptions.h"

namespace Ui {
class CDlgScan;
}

/// The search options: method, the device search's flags and time, the selection window's flags.
/// Made anew for every search, so it always opens with the defaults.
class CDlgScan : public QDialog {
    Q_OBJECT
public:
    explicit CDlgScan(QWidget* parent = nullptr);
    ~CDlgScan() override;

    /// The options as the boxes stand.
    btassist::SearchOptions Options() const;

private:
    std::unique_ptr<Ui::CDlgScan> m_ui;
};
