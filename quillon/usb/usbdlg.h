#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include <QWidget>

#include "console.h"
#include "consolepage.h"
#include "hiddevices.h"
#include "hidnodewatch.h"
#include "hidusb.h"

namespace uikit {
class HandOver;
}

namespace Ui {
class CUsbDlg;
}

/// The USB page: finds the HID devices attached, opens the chosen one and shows its information;
/// its console sends output reports (endpoint 2) and shows the device's input reports. Endpoint 1
/// belongs to another USB type and stays disabled.
class CUsbDlg : public QWidget, public quillon::StateIcons, private quillon::ConsoleTransport {
    Q_OBJECT
public:
    static constexpr int kDialogId = 130;
    static constexpr std::size_t kSendLimit = 1024;

    /// sources: where the devices are looked for (tests give a tree of their own).
    explicit CUsbDlg(QWidget* parent = nullptr, platform::HidSources sources = {});
    ~CUsbDlg() override;

    // Control and message handlers, public so tests drive them as the page does.
    void OnFind();
    void OnOpenClose();
    void OnSend();
    void OnReport();
    void OnDeviceChange(const platform::HidNodeWatch::Event& event);

    bool IsUsbOpen() const { return m_open; }
    quillon::DataArea* InfoArea() const { return m_console->Area(0); }
    quillon::DataArea* ReportArea() const { return m_console->Area(1); }
    quillon::DataAreaSentLine* SentLine() const { return m_console->SentLine(); }
    quillon::SendFile* File() const { return m_console->File(); }
    uikit::NumberedTimers* Timers() const { return m_console->Timers(); }
    int LinkIcon() const { return m_icon; }

private:
    // The console's transport: one output report of the open device per send.
    bool BeginSend() override { return m_open; }
    bool Send(const std::uint8_t* bytes, std::size_t count, Written written) override;
    QString MonitorPort() const override { return QStringLiteral("EP2"); }

    void StartUp();
    void OnDeviceSelected(int index);
    void ShowRecord(int index);
    void CloseUsb();
    void AppendInfo(const QString& text);

    std::unique_ptr<Ui::CUsbDlg> m_ui;
    uikit::HandOver* m_handOver;
    std::unique_ptr<CHIDUSB> m_hid;
    std::unique_ptr<quillon::Console> m_console;

    std::array<HidDeviceRecord, CHIDUSB::kMaxRecords> m_records{};
    std::size_t m_recordCount = 0;
    bool m_open = false;
    // An arrived node whose open was refused, waiting for udev to grant access to it.
    bool m_reopening = false;  // an arrival opens the board it saw, not any with its ids
    bool m_awaitingAccess = false;
    // Whether the opened device's node was last seen present: its removal is told once, whatever
    // the link's state, and a notice that comes twice is told once.
    bool m_nodePresent = false;
    int m_icon = kClosedIcon;
};
