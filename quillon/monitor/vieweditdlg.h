#pragma once

#include <memory>

#include <QDialog>
#include <QString>

namespace Ui {
class CViewEditDlg;
}

/// The preview window: one edit filling the window that shows a monitor row's complete data,
/// in bold blue 16-pixel type.
class CViewEditDlg : public QDialog {
    Q_OBJECT
public:
    /// The caption is given at creation; the window is modeless.
    explicit CViewEditDlg(const QString& caption, QWidget* parent = nullptr);
    ~CViewEditDlg() override;

    /// Replaces the edit's text (an empty text empties it).
    void SetPreviewText(const QString& text);
    QString PreviewText() const;

private:
    std::unique_ptr<Ui::CViewEditDlg> m_ui;
};
