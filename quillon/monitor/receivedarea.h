#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

namespace monitor {

/// The serial monitor's received-data accumulation area. The monitor task appends what the
/// watched port received; the delivery task hands the whole area over as one row every 40 ms.
/// Bytes that do not fit before the next delivery first hand over what the area holds (an early
/// row), so nothing is dropped and the area never holds more than its capacity.
class ReceivedArea {
public:
    static constexpr std::size_t kCapacity = 4096;

    /// Runs under the area's lock with the bytes it holds, so they cannot change meanwhile; false
    /// when they could not be handed over (they stay in the area).
    using Handover = std::function<bool(const std::uint8_t* bytes, std::size_t count)>;

    explicit ReceivedArea(Handover handover);
    ReceivedArea(const ReceivedArea&) = delete;
    ReceivedArea& operator=(const ReceivedArea&) = delete;

    /// Appends the bytes, handing over what the area holds whenever the rest would not fit. False
    /// when such a hand-over was refused; the bytes that did not fit are then lost.
    bool Append(const std::uint8_t* bytes, std::size_t count);
    /// Hands over what the area holds; true when it held nothing or was handed over.
    bool Deliver();
    std::size_t Count() const;

private:
    bool DeliverLocked();

    mutable std::mutex m_mutex;
    Handover m_handover;
    std::array<std::uint8_t, kCapacity> m_bytes{};
    std::size_t m_count = 0;
};

}  // namespace monitor
