#pragma once

#include <functional>
#include <map>

#include <QObject>

class QTimer;

namespace uikit {

/// The numbered timers of a window: Set starts or restarts timer id with a period, Kill stops it,
/// and every expiry calls the handler with the id (which tests may also call directly).
class NumberedTimers : public QObject {
public:
    /// The shortest period a timer gets, as the system's timers have one.
    static constexpr int kMinimumPeriodMs = 10;

    explicit NumberedTimers(std::function<void(int)> handler, QObject* parent = nullptr);

    void Set(int id, int periodMs);
    void Kill(int id);
    bool IsActive(int id) const;
    /// The period the timer runs with, or -1 when it is not running.
    int Period(int id) const;

private:
    std::function<void(int)> m_handler;
    std::map<int, QTimer*> m_timers;
};

}  // namespace uikit
