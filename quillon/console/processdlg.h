#pragma once

#include <memory>

#include <QDialog>
#include <QString>

namespace Ui {
class CProcessDlg;
}

/// The progress window of a file send: one bar, the target's title. Closing it asks to stop the
/// send it shows; it is kept and shown again for the target's next send.
class CProcessDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 205;
    /// The page message that sets the bar's position.
    static constexpr int kPositionMessage = 1124;

    explicit CProcessDlg(const QString& title, QWidget* parent = nullptr);
    ~CProcessDlg() override;

    /// The bar goes from 0 to maximum (any size a file length may have).
    void SetRange(qint64 maximum);
    /// Message 1124: the bar's position.
    void SetPosition(qint64 position);
    qint64 Maximum() const { return m_maximum; }
    qint64 Position() const { return m_position; }
    /// Shows the window centred on its owner.
    void ShowCentred();

signals:
    /// The user closed the window.
    void closed();

protected:
    void reject() override;

private:
    std::unique_ptr<Ui::CProcessDlg> m_ui;
    qint64 m_maximum = 0;
    qint64 m_position = 0;
    qint64 m_scale = 1;
};
