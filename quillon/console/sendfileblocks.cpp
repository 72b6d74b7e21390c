#include "sendfileblocks.h"

#include <algorithm>

namespace quillon {

FileBlockPlan::FileBlockPlan(std::uint64_t length, FileBlockRule rule) : m_length(length), m_rule(rule) {
    if (m_rule.blockSize == 0)
        m_rule.blockSize = 1;
    if (length <= m_rule.blockSize) {
        m_writes = 1;
    } else {
        const bool remainderWrite = length % m_rule.blockSize != 0 || m_rule.writeEmptyRemainder;
        m_writes = length / m_rule.blockSize + (remainderWrite ? 1 : 0);
    }
}

FileBlock FileBlockPlan::Next() {
    if (Done())
        return {m_covered, 0};
    // Only the last write may be short; after full blocks it may be empty.
    const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(m_length - m_covered, m_rule.blockSize));
    const FileBlock block{m_covered, size};
    m_covered += size;
    ++m_next;
    return block;
}

}  // namespace quillon
