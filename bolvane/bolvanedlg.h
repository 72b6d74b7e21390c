#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QDialog>

#include "hiddevices.h"
#include "hidnodewatch.h"
#include "lockframe.h"
#include "tabvalues.h"

class CSerialPort;
class CGPRS_DLG;
class WIFI_DLG;
class CNET_DLG;
class BL_DLG;
class RS485_DLG;
class DEBUG_DLG;
class CPHONE_DLG;
class QSocketNotifier;

namespace platform {
class HidDevice;
class WakeEvent;
}  // namespace platform

namespace uikit {
class HandOver;
class NumberedTimers;
}  // namespace uikit

namespace Ui {
class CVarnelDlg;
}

/// The configuration tool's window: a serial or USB HID link to a lock board, the configuration
/// tabs that read and write its parameters, the board's debug text and the support page.
class CVarnelDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr std::uint16_t kBoardVendor = 0x4159;
    static constexpr std::uint16_t kBoardProduct = 0x434C;
    static constexpr int kReportSize = 65;
    static constexpr int kQuietTicks = 20;
    static constexpr int kTimerPeriodMs = 10;
    static constexpr int kReceiveTimer = 1;
    static constexpr const char* kUsbEntry = "USB-HID";

    enum Tab { TabGprs, TabWifi, TabNet, TabBluetooth, TabRs485, TabDebug, TabPhone, kTabCount };

    explicit CVarnelDlg(QWidget* parent = nullptr);
    ~CVarnelDlg() override;

    // Handlers, public so tests drive them as the window does.
    void RefreshPortList();
    void OnOpenClose();
    void SaveParameters();
    void OnDebugOn();
    void OnTimer(int id);
    void SelectTab(int index);

    /// Where HID devices are looked for (tests point it at a fake tree).
    void SetHidSources(const platform::HidSources& sources) { m_hidSources = sources; }
    bool LinkOpen() const { return m_open; }
    bool UsbMode() const { return m_usbMode; }
    const bolvane::ConfigTabs& Tabs() const { return m_tabs; }
    QString DebugText() const;

private:
    bool DiscoverBoard(platform::HidDevice& reader, platform::HidDevice& writer, platform::HidDeviceInfo* found = nullptr);
    void OpenUsb();
    void OpenSerial(int portIndex);
    void CloseLink();
    void SendConfigFrame(const lockproto::Bytes& frame);
    void LinkSend(const lockproto::Bytes& bytes, bool configFrame);
    void HidSend(const lockproto::Bytes& bytes);
    void HidReaderLoop();
    void StartHidReader();
    /// The board behind the USB link went away: the link stays open and waits for it.
    void OnHidGone();
    /// Something changed among the HID nodes: reopens the board when it is back.
    void OnHidWatch();
    void StopHidWatch();
    void OnSerialBytes(const std::uint8_t* bytes, std::size_t count, int portNumber);
    void HandleBlock(const std::uint8_t* bytes, std::size_t count, std::size_t shown);
    void ClearReceiveBuffer();
    void ResetParameterFields();
    void PushTab(int tab);
    bool PullTab(int tab);

    std::unique_ptr<Ui::CVarnelDlg> m_ui;
    std::array<QWidget*, kTabCount> m_pages{};
    CGPRS_DLG* m_gprs;
    WIFI_DLG* m_wifi;
    CNET_DLG* m_net;
    BL_DLG* m_bluetooth;
    RS485_DLG* m_rs485;
    DEBUG_DLG* m_debug;
    CPHONE_DLG* m_phone;
    uikit::NumberedTimers* m_timers;
    uikit::HandOver* m_serialHandOver;
    uikit::HandOver* m_hidHandOver;

    bolvane::ConfigTabs m_tabs;
    int m_currentTab = 0;
    bool m_open = false;
    std::atomic<bool> m_usbMode{false};
    std::vector<std::string> m_portPaths;  // beside the list entries; empty for "USB-HID"
    platform::HidSources m_hidSources;
    std::unique_ptr<CSerialPort> m_serial;

    // Serial blocks: the bytes since the last quiet pause.
    std::array<std::uint8_t, 256> m_buffer{};
    std::uint8_t m_count = 0;  // wraps at 256, so writing never leaves the buffer
    int m_countdown = 0;

    // USB: whole frames (or report-sized text blocks) from the reader, taken by the timer. The
    // board is opened twice, for reading and for writing, so each access fails on its own.
    std::unique_ptr<platform::HidDevice> m_hidRead;
    std::unique_ptr<platform::HidDevice> m_hidWrite;
    std::unique_ptr<platform::WakeEvent> m_hidStop;
    // The board the link opened; after an unplug the same board (by serial, else by the port it
    // is plugged into) is waited for under any node name.
    platform::HidDeviceInfo m_hidBoard;
    std::unique_ptr<platform::HidNodeWatch> m_hidWatch;
    QSocketNotifier* m_hidNotifier = nullptr;
    std::thread m_hidReader;
    std::mutex m_blocksMutex;
    std::deque<lockproto::Bytes> m_blocks;
};
