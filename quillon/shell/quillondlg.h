#pragma once

#include <array>

#include <QDialog>

class QTabWidget;

/// The assistant's main window: a tab control with the twelve pages, created once and kept
/// until the program ends.
class CQuillonDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kPageCount = 12;

    explicit CQuillonDlg(QWidget* parent = nullptr);
    ~CQuillonDlg() override;

    /// Shows the page of the given tab and hides the others; other indices change nothing.
    void OnSelectionChange(int index);
    QWidget* Page(int tab) const;
    QTabWidget* Tabs() const { return m_tabs; }

private:
    QWidget* CreatePage(int dialogId);

    QTabWidget* m_tabs;
    std::array<QWidget*, kPageCount> m_pages{};
};
