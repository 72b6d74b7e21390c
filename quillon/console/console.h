#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>

#include "consoletransport.h"

class CMoreSendDialog;
class CPortMonitorDialog;
class QCheckBox;
class QPlainTextEdit;
class QWidget;

namespace uikit {
class NumberedTimers;
}

namespace quillon {

class DataArea;
class DataAreaSentLine;
class FrameBreakSwitch;
class SendFile;
struct ConsolePageValues;

/// The pages that send and receive through a transport of their own.
enum class ConsolePage { Serial, Network, Server, Usb };

/// What the serial, network, server and USB pages have alike: their receive areas with the status
/// timers and counters, the send area and its file sending, the send gate, continuous sending,
/// the pseudo monitor windows, the multi-send window and the stored send text. The shared controls
/// of each page are listed once, in console.cpp, by their numbers; the page gives one transport per
/// area that sends, opens and closes it, and adds its own controls.
///
/// Timers of the page: n + 1 for the continuous sending of area n, then one status timer per
/// area (a page with two areas: 1 and 2 continuous, 3 and 4 status).
class Console : public QObject {
    Q_OBJECT
public:
    static constexpr int kStatusPeriodMs = 100;

    static constexpr int ContinuousTimer(int area) { return area + 1; }
    static constexpr int StatusTimer(int area, int areas) { return areas + area + 1; }

    /// page has its form set up; the transports of its first and second area are the page's and
    /// outlive this (null for an area that does not send: the USB page's device information).
    Console(QWidget* page, ConsolePage kind, ConsoleTransport* first, ConsoleTransport* second = nullptr);
    /// Releases a loaded file and stores the send text.
    ~Console() override;

    int AreaCount() const { return static_cast<int>(m_areas.size()); }
    DataArea* Area(int area) const;
    DataAreaSentLine* SentLine() const { return m_sentLine.get(); }
    SendFile* File() const { return m_file.get(); }
    uikit::NumberedTimers* Timers() const { return m_timers; }
    QPlainTextEdit* SendArea() const { return m_sendArea; }
    /// The area's pseudo monitor window once it was opened, else null.
    CPortMonitorDialog* MonitorWindow(int area) const;

    /// The area's transport opened or closed: the area, its monitor window and its continuous
    /// sending follow, and its status line is refreshed every 100 ms while open.
    void SetOpen(int area, bool open);

    /// The area's send command: the loaded file, else the send area's text. Without the gate: the
    /// send button and continuous sending go through it (Gated).
    void Send(int area);
    /// Runs the area's send command unless a file is going out.
    void Gated(int area);
    /// The page's numbered timers.
    void OnTimer(int id);
    /// The area's monitor button: creates the window on the first press, shows it on every one.
    void OpenMonitor(int area);
    void ResetCounters();
    void ClearReceived();
    void OpenMultiSend();
    void LoadSendFile();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct AreaSlot {
        DataArea* area = nullptr;
        ConsoleTransport* transport = nullptr;
        CPortMonitorDialog* monitor = nullptr;
    };

    void SendText(const AreaSlot& area);
    void SendFileOver(int area);
    void OnFileSendFinished();
    void UseTips(bool crlf);

    const ConsolePageValues& m_values;
    QWidget* m_page;
    QPlainTextEdit* m_sendArea;
    QCheckBox* m_hexSend;
    uikit::NumberedTimers* m_timers;
    std::unique_ptr<DataAreaSentLine> m_sentLine;
    std::vector<AreaSlot> m_areas;
    FrameBreakSwitch* m_frameBreak = nullptr;
    std::unique_ptr<SendFile> m_file;
    ConsoleTransport* m_fileTransport = nullptr;  // the transport of the file send under way
    QPointer<CMoreSendDialog> m_moreSend;
};

}  // namespace quillon
