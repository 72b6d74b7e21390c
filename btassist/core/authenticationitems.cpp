#include "authenticationitems.h"

#include <algorithm>
#include <utility>

namespace btassist {

std::optional<AuthenticationItem> AuthenticationItems::Replace(AuthenticationItem item) {
    std::optional<AuthenticationItem> old;
    const auto same = std::find_if(m_items.begin(), m_items.end(),
                                   [&](const AuthenticationItem& i) { return i.deviceText == item.deviceText; });
    if (same != m_items.end()) {
        old = std::move(*same);
        m_items.erase(same);
    }
    m_items.push_back(std::move(item));
    return old;
}

const AuthenticationItem* AuthenticationItems::ForDevice(const std::string& device) const {
    // The newest registration answers when a device was registered under two names.
    const auto it = std::find_if(m_items.rbegin(), m_items.rend(),
                                 [&](const AuthenticationItem& i) { return i.device == device; });
    return it == m_items.rend() ? nullptr : &*it;
}

std::vector<AuthenticationItem> AuthenticationItems::TakeAll() {
    return std::exchange(m_items, {});
}

}  // namespace btassist
