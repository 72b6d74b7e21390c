#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lockproto {

using Bytes = std::vector<std::uint8_t>;
/// The four bytes that open every lock-board frame; compared byte for byte, never as text.
using FrameHeader = std::array<std::uint8_t, 4>;

enum class LockCommand : std::uint8_t {
    Heartbeat = 0x80,
    Registration = 0x81,
    OpenLock = 0x82,
    ReadLockState = 0x83,
    ReadAllLocks = 0x84,
    OpenAllLocks = 0x86,
    OutputOn = 0x88,
    OutputOff = 0x89,
};

constexpr std::size_t kLockFrameOverhead = 8;   // header, length, address, command, checksum
constexpr std::size_t kMaxLockFrameData = 247;  // the length byte counts the whole frame
constexpr std::size_t kMaxFrameBytes = 255;
constexpr std::size_t kDeviceIdLength = 8;
constexpr std::uint8_t kConfigFrameStart = 0xA5;

/// Bytes as "%02X " each (two upper-case digits and a blank, also after the last byte).
std::string HexText(const std::uint8_t* bytes, std::size_t count);

/// XOR of the first count bytes; 0 for none.
std::uint8_t XorChecksum(const std::uint8_t* bytes, std::size_t count);

/// The n + 8 bytes of a lock-board frame; data beyond 247 bytes is not taken.
Bytes BuildLockFrame(const FrameHeader& header, std::uint8_t address, std::uint8_t command,
                     const std::uint8_t* data, std::size_t n);

/// The 9-byte server reply (address 0, data 0) to a heartbeat or registration.
Bytes BuildServerReply(const FrameHeader& header, std::uint8_t command);

/// Typed bytes as they go out with automatic checksum: from 8 bytes up to a frame's 255, the
/// last byte becomes the XOR of the others unless the XOR over all is already 0.
Bytes FillChecksum(const std::uint8_t* bytes, std::size_t count);

/// True when byte 6 is the command and the XOR over the whole chunk is 0 (chunks below 256 bytes).
bool IsAnsweredCommand(const std::uint8_t* chunk, std::size_t count, std::uint8_t command);

/// The device id of a registration chunk: bytes 7 to 14, or those of them that are present.
Bytes RegistrationDeviceId(const std::uint8_t* chunk, std::size_t count);

/// Calls visit for every frame in the chunk that starts with the header and whose XOR over its
/// length byte is 0. Never reads past the chunk and always ends.
void WalkFrames(const std::uint8_t* chunk, std::size_t count, const FrameHeader& header,
                const std::function<void(const std::uint8_t* frame, std::size_t length)>& visit);

/// The n + 4 bytes of a configuration frame (A5, length, command, data, checksum).
Bytes BuildConfigFrame(std::uint8_t command, const std::uint8_t* data, std::size_t n);

/// True when byte 0 is A5 and the last byte is the XOR of all before it.
bool IsValidConfigFrame(const std::uint8_t* bytes, std::size_t count);

}  // namespace lockproto
