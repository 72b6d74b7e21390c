#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include <QDialog>
#include <QPointer>
#include <QString>

#include "codepage.h"
#include "sendgate.h"

class MonitorSink;
class QCheckBox;
class QLineEdit;
class QPushButton;

namespace Ui {
class CMoreSendDialog;
}

namespace uikit {
class NumberedTimers;
}

/// The kind of page a multi-send window belongs to; it picks the radio labels, the monitor
/// windows and the stored rows.
enum class MoreSendKind { Serial = 0, UsbEndpoints = 1, UsbHid = 2, Network = 3, Server = 4 };

/// A send operation of a multi-send window: (bytes, count) -> the page's result (bytes sent,
/// 0 or negative on failure). It is also called with count 0.
using MoreSendOperation = std::function<qint64(const std::uint8_t* bytes, std::size_t count)>;

/// What the creating page gives its multi-send window.
struct MoreSendSetup {
    QString title;
    MoreSendKind kind = MoreSendKind::Serial;
    MoreSendOperation send1;
    /// Empty: the same as send1.
    MoreSendOperation send2;
    /// The page's send gate, so no row cuts into a file the page is sending; null for none.
    QPointer<quillon::SendGate> gate;
};

/// "多项发送" (dialog 190): eight rows of send text, each with its Hex box and send button, a
/// cyclic mode that sends the rows one after another, and save/load of the rows in the settings
/// store. Modeless; closing it only hides it.
class CMoreSendDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 190;
    static constexpr int kRows = 8;
    /// The largest buffer a row is converted into.
    static constexpr qsizetype kRowBytes = 512;
    /// Characters of a row taken when the rows are saved.
    static constexpr int kSavedRowChars = 255;
    static constexpr int kCyclicTimer = 1;
    static constexpr int kStartIntervalMs = 1000;

    explicit CMoreSendDialog(MoreSendSetup setup, QWidget* parent = nullptr);
    ~CMoreSendDialog() override;

    MoreSendKind Kind() const { return m_setup.kind; }
    /// 1 or 2.
    int SelectedTarget() const { return m_target; }
    bool CyclicOn() const { return m_cyclic; }
    /// The row the cyclic mode sends next.
    int CyclicRow() const { return m_cyclicRow; }
    /// The period of the running cyclic mode in ms; -1 when it is off.
    int CyclicInterval() const;
    /// The ANSI code page of rows without the Hex box.
    void SetCodePage(platform::CodePage page) { m_codePage = page; }

    QLineEdit* RowEdit(int row) const;
    QCheckBox* RowHexBox(int row) const;
    QPushButton* RowButton(int row) const;

    /// Sends a row to the selected target (and a copy to its monitor window).
    void SendRow(int row);
    /// The bytes a row stands for.
    QByteArray RowBytes(int row) const;

    // Control handlers, public so tests drive them as the window does.
    void OnTarget1();
    void OnTarget2();
    /// 1049: starts or stops the cyclic mode.
    void OnCyclic();
    void OnTimer(int id);
    /// 1051 "保存数据".
    void OnSaveRows();
    /// 1052 "载入数据".
    void OnLoadRows();

    /// The caption of the monitor window a row send looks up; empty for none.
    static QString MonitorTitle(MoreSendKind kind, int target);

private:
    void SetRowEditsEnabled(int disabledRow);
    /// Runs a send through the page's gate (at once when there is none).
    void ThroughGate(quillon::SendGate::WhenHeld whenHeld, std::function<void()> send);
    void StopCyclic();

    std::unique_ptr<Ui::CMoreSendDialog> m_ui;
    MoreSendSetup m_setup;
    std::array<QLineEdit*, kRows> m_edits{};
    std::array<QCheckBox*, kRows> m_hexBoxes{};
    std::array<QPushButton*, kRows> m_buttons{};
    uikit::NumberedTimers* m_timers;
    platform::CodePage m_codePage = platform::CodePage::Gbk;
    int m_target = 1;
    int m_cyclicRow = 0;
    bool m_cyclic = false;
    QPointer<QWidget> m_monitorWindow;
    MonitorSink* m_monitor = nullptr;
};

/// The top-level window with the caption that takes monitor copies, or null.
MonitorSink* FindMonitorWindow(const QString& title, QWidget** window = nullptr);

/// A page's "多项发送" button: creates the window as a modeless child of the page on the first
/// press (window stays null until then) and shows it on every press.
CMoreSendDialog* OpenMultiSend(QPointer<CMoreSendDialog>& window, QWidget* page, const MoreSendSetup& setup);
