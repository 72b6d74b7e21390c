#pragma once

#include <cstddef>
#include <cstdint>

// Messages between the fake HID device program and whoever drives it, one per SOCK_SEQPACKET
// packet: a type byte, then the payload.
namespace fakehid {

// To the device.
constexpr char kPushInput = 'I';  // + report bytes, as hidraw delivers them, to every open file
constexpr char kRemove = 'R';     // the device goes away: open files fail, the node disappears
constexpr char kRestore = 'P';    // a new device appears under the same node name
constexpr char kEcho = 'E';       // + one EchoMode byte
constexpr char kAccess = 'A';     // + one byte: kAllowRead | kAllowWrite, which opens succeed
constexpr char kHoldWrites = 'H';  // + one byte: 1 writes wait unanswered, 0 the waiting ones complete in order

// From the device.
constexpr char kMounted = 'M';  // the node is served
constexpr char kFailed = 'X';   // + reason text; the program then ends
constexpr char kWritten = 'W';  // + the bytes one write() gave
constexpr char kState = 'S';    // + open files, readers waiting (each 4 bytes, little-endian)

constexpr std::uint8_t kAllowRead = 1;
constexpr std::uint8_t kAllowWrite = 2;

enum class EchoMode : std::uint8_t {
    Off = 0,
    Whole = 1,         // every written buffer comes back as an input report
    WithoutFirst = 2,  // ... without its first byte, as an unnumbered device's reply would arrive
};

// hidraw takes no write longer than this; the control packets carry a report and a type byte.
constexpr std::size_t kMaxReport = 16384;
constexpr std::size_t kMaxPacket = kMaxReport + 1;

}  // namespace fakehid
