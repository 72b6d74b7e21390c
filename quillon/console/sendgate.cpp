#include "sendgate.h"

#include <utility>

namespace quillon {

void SendGate::Run(WhenHeld whenHeld, std::function<void()> send) {
    if (!send)
        return;
    if (!m_held) {
        send();
        return;
    }
    if (whenHeld == WhenHeld::Wait)
        m_waiting.push_back(std::move(send));
}

void SendGate::Release(bool runWaiting) {
    m_held = false;
    if (!runWaiting) {
        m_waiting.clear();
        return;
    }
    // A waiting send may start another file send: the rest wait for that one in turn.
    while (!m_held && !m_waiting.empty()) {
        std::function<void()> send = std::move(m_waiting.front());
        m_waiting.pop_front();
        send();
    }
}

}  // namespace quillon
