#pragma once

#include <cstddef>
#include <cstdint>

namespace quillon {

/// How a send target cuts a loaded file into writes.
struct FileBlockRule {
    std::size_t blockSize = 1024;
    /// Whether a file that is a whole number of blocks still ends with a write of 0 bytes.
    bool writeEmptyRemainder = true;
};

/// The 1024-byte blocks of the serial, TCP, UDP and server targets (with the closing remainder
/// write even when it is empty).
inline constexpr FileBlockRule kStreamBlocks{1024, true};
/// The 64-byte output reports of the HID target (no empty last report).
inline constexpr FileBlockRule kHidReportBlocks{64, false};

/// One write of a file send: where it starts in the file and how many bytes it takes.
struct FileBlock {
    std::uint64_t offset = 0;
    std::size_t size = 0;
    bool operator==(const FileBlock&) const = default;
};

/// The writes of one file send in order: a file of at most one block goes in one write; a
/// longer one in full blocks followed by the remainder.
class FileBlockPlan {
public:
    FileBlockPlan(std::uint64_t length, FileBlockRule rule);

    bool Done() const { return m_next >= m_writes; }
    /// The next write; only while not Done.
    FileBlock Next();
    /// The bytes of the file covered by the writes so far.
    std::uint64_t Covered() const { return m_covered; }
    std::uint64_t Length() const { return m_length; }
    /// The number of writes of the whole send.
    std::uint64_t Writes() const { return m_writes; }

private:
    std::uint64_t m_length;
    FileBlockRule m_rule;
    std::uint64_t m_writes = 0;
    std::uint64_t m_next = 0;
    std::uint64_t m_covered = 0;
};

}  // namespace quillon
