#pragma once

#include <QString>
#include <QWidget>

class QLabel;

/// The Bluetooth page: one picture; a click starts the Bluetooth assistant program.
class CMcuAvrDlg : public QWidget {
    Q_OBJECT
public:
    /// The assistant's executable, installed in the same folder as the running program.
    static constexpr const char* kProgramFile = "quillon-bluetooth";

    explicit CMcuAvrDlg(QWidget* parent = nullptr);

    /// Starts the assistant from the program folder unless it runs already; tells the user when
    /// it is missing there or cannot be started.
    void BluetoothLaunch();

    /// The folder the assistant is started from (the running program's own folder by default).
    void SetProgramFolder(const QString& folder) { m_programFolder = folder; }
    /// The process table the "already running" check reads ("/proc" by default).
    void SetProcessTable(const QString& procRoot) { m_procRoot = procRoot; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* m_picture;
    QString m_programFolder;
    QString m_procRoot = QStringLiteral("/proc");
};
