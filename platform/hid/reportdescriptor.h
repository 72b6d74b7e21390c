#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace platform {

enum class DescriptorStatus {
    Valid,
    Truncated,  // an item runs past the end of the bytes
    Bad,        // an item the HID rules forbid (pop without push, report id 0, a report too long)
};

/// Report lengths in bytes as Windows' HID capabilities give them: the longest report of each
/// kind plus one byte for the report id, also when the device numbers no reports (id 0). A kind
/// the descriptor has no report of is 0.
struct ReportLengths {
    std::size_t input = 0;
    std::size_t output = 0;
    std::size_t feature = 0;
    // Whether reports of the kind carry a report id byte on hidraw (the kernel leaves the byte out
    // of unnumbered reports).
    bool numberedInput = false;
    bool numberedOutput = false;
    DescriptorStatus status = DescriptorStatus::Valid;
    std::size_t consumed = 0;  // bytes of the whole items read before the parser stopped
    bool operator==(const ReportLengths&) const = default;
};

/// The longest report of a descriptor is this many bytes at most, report id included (hidraw's limit).
constexpr std::size_t kMaxReportBytes = 16384;

/// Report lengths from a report descriptor; on a fault, the lengths of the items before it.
ReportLengths ParseReportLengths(std::span<const std::uint8_t> descriptor);

}  // namespace platform
