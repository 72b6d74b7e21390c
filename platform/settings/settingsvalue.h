#pragma once

#include <cstdint>
#include <vector>

namespace platform {

/// Result of a settings operation. The numbers are those the registry gives for the same cases,
/// so callers written against either compare alike; anything but Ok means "not done".
enum class SettingsStatus : int {
    Ok = 0,
    NotFound = 2,      // no such value
    AccessDenied = 5,  // the file may not be written
    WriteFault = 29,   // writing the file failed for another reason
    BadValue = 87,     // an empty name, or a value too large to store
    DiskFull = 112,    // no room for the new file
    MoreData = 234,    // the stored value is larger than the reader's buffer
    NoKey = -1,        // the settings folder can be neither opened nor created
};

/// The value types of the store: a string, kept as its bytes, and a 32-bit number.
enum class SettingsType { String, Number };

/// One stored value: its type and its bytes (a number's four bytes, least significant first).
struct SettingsValue {
    SettingsType type = SettingsType::String;
    std::vector<std::uint8_t> data;

    static SettingsValue Number(std::uint32_t number);
    static SettingsValue String(std::vector<std::uint8_t> bytes) { return {SettingsType::String, std::move(bytes)}; }

    /// The bytes read as a little-endian number, as a 4-byte buffer receives them: missing high
    /// bytes are 0, bytes beyond the fourth are ignored. The type is not checked.
    std::uint32_t AsNumber() const;

    bool operator==(const SettingsValue&) const = default;
};

}  // namespace platform
