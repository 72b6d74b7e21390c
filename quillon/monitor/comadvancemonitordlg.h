#pragma once

#include <cstdint>
#include <memory>

#include <QWidget>

#include "monitorsink.h"
#include "serialports.h"
#include "sermondriver.h"

class CListCtrlEx;
class CViewEditDlg;

namespace monitor {
class MonitorTasks;
}

namespace uikit {
class HandOver;
}

namespace Ui {
class CComAdvanceMonitorDlg;
}

/// The serial monitor page: watches a serial port that another program uses, through the watching
/// service sermond, and shows as rows when that program opens and closes the port and what it
/// sends and receives. Received bytes are gathered into one row per 40 ms; every sent record is
/// a row of its own. "安装驱动" and "卸载驱动" start and stop the service.
class CComAdvanceMonitorDlg : public QWidget, public MonitorSink {
    Q_OBJECT
public:
    static constexpr int kDialogId = 193;
    static constexpr int kTipWidth = 500;
    /// A clicked row's data shown in the preview, in characters.
    static constexpr int kPreviewLimit = 2047;
    static constexpr const char* kPreviewCaption = "串口监视数据预览";
    static constexpr const char* kRecordFileName = "串口高级监视器.txt";

    /// driver: the service to use (null: sermond at its default socket); ports: where the port
    /// list is looked for.
    explicit CComAdvanceMonitorDlg(QWidget* parent = nullptr, std::unique_ptr<monitor::SerMonDriver> driver = {},
                                   platform::SerialPortSources ports = {});
    ~CComAdvanceMonitorDlg() override;

    // Control handlers, public so tests drive them as the page does.
    void OnInstallDriver();
    void OnRemoveDriver();
    void OnStartMonitor();
    void OnStopMonitor();
    void OnClear();
    void OnSaveRecord();
    void OnRowClicked(int row);

    // Row messages, on the window thread.
    void MonitorState(bool opened) override;
    void MonitorSent(const std::uint8_t* bytes, std::size_t count) override;
    void MonitorReceived(const std::uint8_t* bytes, std::size_t count) override;

    /// Moves the preview window, when it exists, so that its top-left corner is at the shell
    /// window's top-right corner; the shell calls it whenever it moves or is resized.
    void DockPreview();

    bool Watching() const { return m_watching; }
    bool PortOpen() const { return m_portOpen; }
    CListCtrlEx* List() const;
    CViewEditDlg* Preview() const { return m_preview; }
    monitor::SerMonDriver& Driver() const { return *m_driver; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void StartTasks();
    void EndTasks();
    void OnMonitorError();

    std::unique_ptr<Ui::CComAdvanceMonitorDlg> m_ui;
    std::unique_ptr<monitor::SerMonDriver> m_driver;
    // One hand-over per run of the tasks: ending a run cancels only its own deliveries.
    std::unique_ptr<uikit::HandOver> m_handOver;
    std::unique_ptr<monitor::MonitorTasks> m_tasks;
    CViewEditDlg* m_preview = nullptr;
    std::uint32_t m_context = 0;
    bool m_watching = false;
    bool m_portOpen = false;
};
