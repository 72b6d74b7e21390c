#pragma once

#include <QWidget>

class QLabel;

/// The Bluetooth page: one picture; a click starts the Bluetooth assistant program.
class CMcuAvrDlg : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kProgramFile = "Fennick_Bluetooth.exe";
    static constexpr int kProgramResource = 218;

    explicit CMcuAvrDlg(QWidget* parent = nullptr);

    /// Starts the assistant unless it runs already, writing it out of the resources first when
    /// the current directory does not hold it; tells the user when it cannot be written.
    void BluetoothLaunch();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* m_picture;
};
