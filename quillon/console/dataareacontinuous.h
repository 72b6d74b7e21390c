#pragma once

#include <QObject>

class QCheckBox;
class QLineEdit;

namespace uikit {
class NumberedTimers;
}

namespace quillon {

/// Continuous sending of one send target: its check box, its interval edit (milliseconds) and
/// the page's numbered timer that asks for a send on every tick.
class ContinuousSend : public QObject {
    Q_OBJECT
public:
    static constexpr int kStartIntervalMs = 1000;
    static constexpr int kIntervalChars = 5;

    ContinuousSend(QCheckBox* box, QLineEdit* intervalEdit, uikit::NumberedTimers* timers, int timerId,
                   QObject* parent = nullptr);

    /// Opening starts the timer when the box is ticked; closing stops it (the box stays).
    void SetTransportOpen(bool open);
    bool TransportOpen() const { return m_open; }

    /// Handlers of the box (its state, however it changed) and the edit, public so tests drive
    /// them as the controls do.
    void OnBoxToggled();
    void OnIntervalChanged();
    /// The page's timer ticked: asks for a send unless one is in progress.
    void OnTimer();

    /// Cleared while a send is in progress, so a tick does not start another.
    void SetSendAllowed(bool allowed) { m_sendAllowed = allowed; }
    bool SendAllowed() const { return m_sendAllowed; }
    int Interval() const { return m_intervalMs; }
    int TimerId() const { return m_timerId; }

signals:
    void sendNow();

private:
    QCheckBox* m_box;
    QLineEdit* m_edit;
    uikit::NumberedTimers* m_timers;
    int m_timerId;
    int m_intervalMs = kStartIntervalMs;
    bool m_open = false;
    bool m_sendAllowed = true;
};

/// The number in an interval edit; 1 when it is empty.
int IntervalOf(const QLineEdit* edit);

}  // namespace quillon
