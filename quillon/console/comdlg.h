#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include <QPointer>
#include <QWidget>

class CPortMonitorDialog;
class CMoreSendDialog;
namespace quillon {
class SendFile;
}
class CSerial;
class QCheckBox;

namespace platform {
class LineControl;
}

namespace uikit {
class HandOver;
class NumberedTimers;
}  // namespace uikit

namespace quillon {
class DataArea;
class DataAreaSentLine;
class FrameBreakSwitch;
}  // namespace quillon

namespace Ui {
class CComDlg;
}

/// The serial page: picks a port and its line settings, opens it, shows what arrives, sends
/// text or hexadecimal bytes once or continuously, drives DTR, RTS and break and shows the four
/// modem status lines. Its settings and send text are read at start and stored when it is
/// destroyed.
class CComDlg : public QWidget {
    Q_OBJECT
public:
    static constexpr int kContinuousTimer = 1;
    static constexpr int kStatusTimer = 2;
    static constexpr int kStatusPeriodMs = 100;
    static constexpr int kClosedIcon = 161;
    static constexpr int kOpenIcon = 163;
    static constexpr int kTipWidth = 500;
    static constexpr const char* kMonitorTitle = "伪串口监视器";

    explicit CComDlg(QWidget* parent = nullptr);
    /// A page whose port drives its modem lines through lines (tests give ports without them one).
    CComDlg(QWidget* parent, platform::LineControl& lines);
    ~CComDlg() override;

    // Control and message handlers, public so tests can drive them as the page does.
    void OnOpenClose();
    void OnSend();
    void OnTimer(int id);
    void OnLineControl(int id);
    void OnLineState(int message, int value);
    /// A line-state box changed by anything but the port: it shows the line as it is again.
    void OnLineStateToggled(int id);
    void OnPseudoMonitor();
    void OnResetCounters();
    /// Empties list 1002 and fills it with the free ports, the first one selected.
    void RebuildPortList();

    bool IsPortOpen() const { return m_open; }
    /// Writes bytes to the open port; the count written, 0 when closed or the write failed.
    /// The multi-send window's send operation.
    std::size_t WriteToPort(const std::uint8_t* bytes, std::size_t count);
    quillon::DataArea* Area() const { return m_area; }
    CPortMonitorDialog* MonitorWindow() const { return m_monitor; }
    uikit::NumberedTimers* Timers() const { return m_timers; }
    /// The icon the port state control shows (161 closed, 163 open).
    int PortIcon() const { return m_icon; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void StartUp();
    void ApplySettings();
    void SetPortIcon(int icon);
    void SetListsEnabled(bool enabled);
    void ClosePort();
    QCheckBox* LineStateBox(int index) const;
    /// Sets a box as the page decides, without running its handler.
    static void SetBoxQuietly(QCheckBox* box, bool checked);

    // Where the multi-send window and file sending plug in.
    void OnMultiSend();
    void OnSendAreaDoubleClick();
    bool FileLoaded() const;
    void SendLoadedFile();

    std::unique_ptr<Ui::CComDlg> m_ui;
    std::unique_ptr<CSerial> m_serial;
    uikit::HandOver* m_handOver;
    uikit::NumberedTimers* m_timers;
    std::unique_ptr<quillon::DataAreaSentLine> m_sentLine;
    quillon::DataArea* m_area = nullptr;
    quillon::FrameBreakSwitch* m_frameBreak = nullptr;
    CPortMonitorDialog* m_monitor = nullptr;
    QPointer<CMoreSendDialog> m_moreSend;
    std::unique_ptr<quillon::SendFile> m_sendFile;

    bool m_open = false;
    int m_icon = kClosedIcon;
    std::array<bool, 4> m_lineStates{};  // CTS, DSR, RING, RLSD as last reported
};
