#pragma once

#include <cstddef>
#include <deque>
#include <functional>

#include <QObject>

namespace quillon {

/// The one door of a page's sends to its transport. A file send holds it for as long as it
/// runs, so nothing cuts into the file. A send that comes while it is held either waits and goes
/// out after the file, in the order asked (a multi-send row the user pressed), or is dropped (a
/// timer's tick, which a window busy with the file would never have seen, and a second press of
/// the send button that started the file).
class SendGate : public QObject {
    Q_OBJECT
public:
    enum class WhenHeld { Wait, Drop };

    explicit SendGate(QObject* parent = nullptr) : QObject(parent) {}

    /// Runs send now when the gate is free; otherwise it waits or is dropped.
    void Run(WhenHeld whenHeld, std::function<void()> send);

    bool Held() const { return m_held; }
    std::size_t Waiting() const { return m_waiting.size(); }

    /// A file send starts.
    void Hold() { m_held = true; }
    /// The file send ended. A completed one lets the waiting sends go in order; a stopped one
    /// drops them, since the user stopped the sending.
    void Release(bool runWaiting);

private:
    bool m_held = false;
    std::deque<std::function<void()>> m_waiting;
};

}  // namespace quillon
