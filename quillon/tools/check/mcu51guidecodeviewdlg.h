#pragma once

#include <memory>

#include <QDialog>
#include <QString>

namespace Ui {
class CMcu51GuideCodeViewDlg;
}

/// The code preview window: one edit filling a modal window, showing a long generated text
/// under a title the caller gives. It keeps nothing after it closes.
class CMcu51GuideCodeViewDlg : public QDialog {
    Q_OBJECT
public:
    CMcu51GuideCodeViewDlg(const QString& title, const QString& text, QWidget* parent = nullptr);
    ~CMcu51GuideCodeViewDlg() override;

    /// Shows the text modally under the title, until the user closes the window.
    static void Show(QWidget* parent, const QString& title, const QString& text);

private:
    std::unique_ptr<Ui::CMcu51GuideCodeViewDlg> m_ui;
};
