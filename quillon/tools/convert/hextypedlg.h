#pragma once

#include <memory>
#include <optional>

#include <QDialog>

#include "fileconvert.h"

namespace Ui {
class CHexTypeDlg;
}

/// Asks which records of a HEX file to take before a HEX conversion.
class CHexTypeDlg : public QDialog {
    Q_OBJECT
public:
    explicit CHexTypeDlg(QWidget* parent = nullptr);
    ~CHexTypeDlg() override;

    quillon::HexType Type() const { return m_type; }

    /// Shows the dialog; the chosen type, or nothing when it was cancelled.
    static std::optional<quillon::HexType> Ask(QWidget* parent);

private:
    std::unique_ptr<Ui::CHexTypeDlg> m_ui;
    quillon::HexType m_type = quillon::HexType::Type1;
};
