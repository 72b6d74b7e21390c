#pragma once

#include <optional>
#include <string>
#include <vector>

namespace btassist {

/// One remote device registered for automatic pairing replies.
struct AuthenticationItem {
    std::string radio;       // the local radio that answers
    std::string device;      // the device's address, by which the stack asks
    std::string pin;
    std::string deviceText;  // "name - address", by which an existing item is found
};

/// The registrations for automatic replies, at most one per device text.
class AuthenticationItems {
public:
    /// Adds the item; an item with the same device text is taken out first and returned, so the
    /// caller can unregister it before registering the new one.
    std::optional<AuthenticationItem> Replace(AuthenticationItem item);

    /// The item for the device the stack asks about; nothing when the device is not registered.
    const AuthenticationItem* ForDevice(const std::string& device) const;

    const std::vector<AuthenticationItem>& Items() const { return m_items; }

    /// Takes every item out (at program end, to unregister them).
    std::vector<AuthenticationItem> TakeAll();

private:
    std::vector<AuthenticationItem> m_items;
};

}  // namespace btassist
