#pragma once

#include <memory>

#include <QDialog>

namespace Ui {
class CDlgVisible;
}

/// Connectability and discoverability of a radio. A radio that takes no connections cannot be
/// found either: clearing "允许被连接" clears and disables "允许被搜索".
class CDlgVisible : public QDialog {
    Q_OBJECT
public:
    CDlgVisible(bool connectable, bool discoverable, QWidget* parent = nullptr);
    ~CDlgVisible() override;

    bool Connectable() const;
    /// Discoverable only when both boxes are ticked.
    bool Discoverable() const;

private:
    std::unique_ptr<Ui::CDlgVisible> m_ui;
};
