#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include <QPointer>
#include <QWidget>

#include "hiddevices.h"
#include "hidnodewatch.h"
#include "hidusb.h"

class CPortMonitorDialog;
class CMoreSendDialog;

namespace uikit {
class HandOver;
class NumberedTimers;
}  // namespace uikit

namespace quillon {
class DataArea;
class DataAreaSentLine;
class FrameBreakSwitch;
class SendFile;
}  // namespace quillon

namespace Ui {
class CUsbDlg;
}

/// The USB page: finds the HID devices attached, opens the chosen one, sends output reports typed
/// as text or hexadecimal (once, continuously, from the multi-send window or from a file) and
/// shows the device's input reports. Endpoint 1 belongs to another USB type and stays disabled.
class CUsbDlg : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDialogId = 130;
    static constexpr int kEp1Timer = 1;
    static constexpr int kEp2Timer = 2;
    static constexpr int kEp1StatusTimer = 3;
    static constexpr int kEp2StatusTimer = 4;
    static constexpr int kStatusPeriodMs = 100;
    static constexpr int kClosedIcon = 161;
    static constexpr int kOpenIcon = 163;
    static constexpr int kTipWidth = 500;
    static constexpr std::size_t kSendLimit = 1024;
    static constexpr const char* kMonitorTitle = "HID_USB_EP2监视器";

    /// sources: where the devices are looked for (tests give a tree of their own).
    explicit CUsbDlg(QWidget* parent = nullptr, platform::HidSources sources = {});
    ~CUsbDlg() override;

    // Control and message handlers, public so tests drive them as the page does.
    void OnFind();
    void OnOpenClose();
    void OnSend();
    void OnTimer(int id);
    void OnReport();
    void OnDeviceChange(const platform::HidNodeWatch::Event& event);
    void OnMonitorHid();
    void OnResetCounters();
    void OnMultiSend();
    void OnSendAreaDoubleClick();

    /// One output report through the open device; the data bytes written, 0 when closed or the
    /// write failed. The multi-send window's and the file send's write.
    std::size_t WriteHid(const std::uint8_t* bytes, std::size_t count);

    bool IsUsbOpen() const { return m_open; }
    CHIDUSB& Hid() { return *m_hid; }
    quillon::DataArea* InfoArea() const { return m_area1; }
    quillon::DataArea* ReportArea() const { return m_area2; }
    quillon::DataAreaSentLine* SentLine() const { return m_sentLine.get(); }
    quillon::SendFile* File() const { return m_sendFile.get(); }
    CPortMonitorDialog* MonitorWindow() const { return m_monitor; }
    uikit::NumberedTimers* Timers() const { return m_timers; }
    int LinkIcon() const { return m_icon; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void StartUp();
    void OnDeviceSelected(int index);
    void ShowRecord(int index);
    void CloseUsb();
    void SetLinkIcon(int icon);
    void AppendInfo(const QString& text);

    std::unique_ptr<Ui::CUsbDlg> m_ui;
    uikit::HandOver* m_handOver;
    uikit::NumberedTimers* m_timers;
    std::unique_ptr<CHIDUSB> m_hid;
    std::unique_ptr<quillon::DataAreaSentLine> m_sentLine;
    quillon::DataArea* m_area1 = nullptr;
    quillon::DataArea* m_area2 = nullptr;
    quillon::FrameBreakSwitch* m_frameBreak = nullptr;
    CPortMonitorDialog* m_monitor = nullptr;
    QPointer<CMoreSendDialog> m_moreSend;
    std::unique_ptr<quillon::SendFile> m_sendFile;

    std::array<HidDeviceRecord, CHIDUSB::kMaxRecords> m_records{};
    std::size_t m_recordCount = 0;
    bool m_open = false;
    // An arrived node whose open was refused, waiting for udev to grant access to it.
    bool m_awaitingAccess = false;
    // Whether the opened device's node was last seen present: its removal is told once, whatever
    // the link's state, and a notice that comes twice is told once.
    bool m_nodePresent = false;
    int m_icon = kClosedIcon;
};
