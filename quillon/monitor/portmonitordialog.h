#pragma once

#include <memory>

#include <QDialog>
#include <QString>

#include "monitorsink.h"

class CListCtrlEx;

namespace Ui {
class CPortMonitorDialog;
}

/// A pseudo monitor window: shows a page's own traffic (opened, closed, sent, received) as rows
/// of the monitor list while "启动监视" is on, and saves them to "<title>.txt". Closing it only
/// hides it; the rows stay until "清空".
class CPortMonitorDialog : public QDialog, public MonitorSink {
    Q_OBJECT
public:
    static constexpr int kMaxPortNameLength = 63;

    /// The port name (at most 63 characters are kept) and the title are given at creation.
    CPortMonitorDialog(const QString& portName, const QString& title, QWidget* parent = nullptr);
    ~CPortMonitorDialog() override;

    const QString& PortName() const { return m_portName; }
    const QString& Title() const { return m_title; }
    bool Showing() const { return m_showing; }
    CListCtrlEx* List() const;

    // Row messages; ignored unless showing.
    void MonitorState(bool opened) override;
    void MonitorSent(const std::uint8_t* bytes, std::size_t count) override;
    void MonitorReceived(const std::uint8_t* bytes, std::size_t count) override;

    // Control handlers, public so tests can drive them as the window does.
    void OnStartMonitor();
    void OnStopMonitor();
    void OnClear();
    void OnSaveRecord();
    void OnHex();

private:
    std::unique_ptr<Ui::CPortMonitorDialog> m_ui;
    QString m_portName;
    QString m_title;
    bool m_showing = false;
};
