#include "receivedarea.h"

#include <algorithm>
#include <cstring>

namespace monitor {

ReceivedArea::ReceivedArea(Handover handover) : m_handover(std::move(handover)) {}

bool ReceivedArea::Append(const std::uint8_t* bytes, std::size_t count) {
    std::lock_guard lock(m_mutex);
    while (count > 0) {
        // A record that does not fit starts a row of its own; one larger than the area fills whole rows.
        if (count > kCapacity - m_count && m_count > 0 && !DeliverLocked())
            return false;
        const std::size_t room = kCapacity - m_count;
        const std::size_t part = std::min(room, count);
        std::memcpy(m_bytes.data() + m_count, bytes, part);
        m_count += part;
        bytes += part;
        count -= part;
    }
    return true;
}

bool ReceivedArea::Deliver() {
    std::lock_guard lock(m_mutex);
    return DeliverLocked();
}

bool ReceivedArea::DeliverLocked() {
    if (m_count == 0)
        return true;
    if (!m_handover(m_bytes.data(), m_count))
        return false;
    m_count = 0;
    return true;
}

std::size_t ReceivedArea::Count() const {
    std::lock_guard lock(m_mutex);
    return m_count;
}

}  // namespace monitor
