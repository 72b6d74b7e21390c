#pragma once

#include <memory>

#include <QWidget>

#include "checksum.h"

namespace Ui {
class CCheck;
}

/// The checksum page: data typed as hexadecimal or plain text, eleven check values computed
/// at the press of a button (or their complements), and a preview of reference C routines.
class CCheck : public QWidget {
    Q_OBJECT
public:
    /// The data buffer's size; longer data is checked on its first kMaxData bytes.
    static constexpr int kMaxData = 4096;

    explicit CCheck(QWidget* parent = nullptr);
    ~CCheck() override;

    bool HexMode() const { return m_hexMode; }
    /// Computes the eleven results of the edit's data and shows them.
    void Compute(bool invert);
    /// Switches between hexadecimal and text input (the edit's double-click).
    void ToggleInputMode();
    /// Shows the reference source text in the code preview window.
    void ShowSource();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QByteArray InputBytes(bool* truncated) const;

    std::unique_ptr<Ui::CCheck> m_ui;
    bool m_hexMode = true;
    quillon::Crc16Variant m_crc16 = quillon::Crc16Variant::Default;
};
