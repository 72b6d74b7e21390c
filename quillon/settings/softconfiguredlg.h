#pragma once

#include <memory>

#include <QDialog>

namespace Ui {
class CSoftConfigureDlg;
}

/// "软件配置": switches automatic update checks and restores the default settings. Nothing here
/// changes the running program; the stored values act at the next start.
class CSoftConfigureDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 184;

    explicit CSoftConfigureDlg(QWidget* parent = nullptr);
    ~CSoftConfigureDlg() override;

    /// 1007 "配置": stores AutoUpdate from box 1010.
    void OnConfigure();
    /// 1014 "恢复": writes all defaults and sets the defaults-restored flag.
    void OnRestore();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ShowStatus(const QString& text);

    std::unique_ptr<Ui::CSoftConfigureDlg> m_ui;
};
