#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include <QWidget>

#include "console.h"
#include "consolepage.h"
#include "serialports.h"

class CPortMonitorDialog;
class CSerial;
class QCheckBox;

namespace platform {
class LineControl;
}

namespace uikit {
class HandOver;
}

namespace Ui {
class CComDlg;
}

/// The serial page: picks a port and its line settings, opens it, drives DTR, RTS and break and
/// shows the four modem status lines. Its receive and send areas are its console's, over the port.
/// Its settings are read at start and stored when it is destroyed.
class CComDlg : public QWidget, public quillon::StateIcons, private quillon::ConsoleTransport {
    Q_OBJECT
public:
    static constexpr int kContinuousTimer = quillon::Console::ContinuousTimer(0);
    static constexpr int kStatusTimer = quillon::Console::StatusTimer(0, 1);

    explicit CComDlg(QWidget* parent = nullptr);
    /// A page whose port drives its modem lines through lines (tests give ports without them one).
    CComDlg(QWidget* parent, platform::LineControl& lines);
    ~CComDlg() override;

    // Control and message handlers, public so tests can drive them as the page does.
    void OnOpenClose();
    void OnTimer(int id);
    void OnLineControl(int id);
    void OnLineState(int message, int value);
    /// A line-state box changed by anything but the port: it shows the line as it is again.
    void OnLineStateToggled(int id);
    /// Empties list 1002 and fills it with the free ports, the first one selected.
    void RebuildPortList();
    /// Where ports are listed and looked for again after an unplug (tests give a tree of their own).
    void SetPortSources(const platform::SerialPortSources& sources);

    bool IsPortOpen() const { return m_open; }
    quillon::DataArea* Area() const { return m_console->Area(0); }
    CPortMonitorDialog* MonitorWindow() const { return m_console->MonitorWindow(0); }
    uikit::NumberedTimers* Timers() const { return m_console->Timers(); }
    /// The icon the port state control shows (161 closed, 163 open).
    int PortIcon() const { return m_icon; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void KeepPortThroughUnplug();
    // The console's transport: the open port.
    bool BeginSend() override { return m_open; }
    bool Send(const std::uint8_t* bytes, std::size_t count, Written written) override;
    QString MonitorPort() const override;

    void StartUp();
    void ApplySettings();
    void SetListsEnabled(bool enabled);
    void ClosePort();
    QCheckBox* LineStateBox(int index) const;
    /// Sets a box as the page decides, without running its handler.
    static void SetBoxQuietly(QCheckBox* box, bool checked);

    std::unique_ptr<Ui::CComDlg> m_ui;
    std::unique_ptr<CSerial> m_serial;
    platform::SerialPortSources m_sources;
    uikit::HandOver* m_handOver;
    std::unique_ptr<quillon::Console> m_console;

    bool m_open = false;
    int m_icon = kClosedIcon;
    std::array<bool, 4> m_lineStates{};  // CTS, DSR, RING, RLSD as last reported
};
