#pragma once

#include <memory>

#include <QDialog>

class StabilityTest;

namespace Ui {
class CMorrowgateDlg;
}

/// The stability test window: board type, server port, test values, counters and the log.
class CMorrowgateDlg : public QDialog {
    Q_OBJECT
public:
    explicit CMorrowgateDlg(QWidget* parent = nullptr);
    ~CMorrowgateDlg() override;

    StabilityTest& Test() { return *m_test; }

    void OnCreatePort();
    void OnStartStop();
    void OnSave();
    void OnClear();

private:
    void ShowCounters();
    void AppendLogLine(const QString& line);

    std::unique_ptr<Ui::CMorrowgateDlg> m_ui;
    StabilityTest* m_test;
};
