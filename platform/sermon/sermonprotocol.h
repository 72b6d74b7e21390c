#pragma once

// The messages between sermond and its clients, and the record layout. Pure: no I/O.
//
// A request is  [u32 code][u32 input size][input]  and its answer  [u32 code][u32 status]
// [u32 output size][output], all little-endian, one answer per request, in order. The codes are
// the four requests of the monitor device; status is a SermonStatus.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {

inline constexpr std::uint32_t kSermonStartMonitor = 0x10012004;
inline constexpr std::uint32_t kSermonStopMonitor = 0x10012008;
inline constexpr std::uint32_t kSermonWaitRecord = 0x1001200C;
inline constexpr std::uint32_t kSermonReadRecord = 0x10012010;

/// Largest record, and largest input or output of one message.
inline constexpr std::size_t kSermonMaxRecord = 4096;
inline constexpr std::size_t kSermonRecordHeader = 24;
inline constexpr std::size_t kSermonMaxRecordData = kSermonMaxRecord - kSermonRecordHeader;
inline constexpr std::size_t kSermonRequestHeader = 8;
inline constexpr std::size_t kSermonAnswerHeader = 12;
/// Wait without a limit (the wait's timeout field).
inline constexpr std::uint32_t kSermonWaitForever = 0xFFFFFFFF;

/// Record types.
inline constexpr std::uint8_t kSermonOpened = 0;
inline constexpr std::uint8_t kSermonReceived = 1;  // from the device to the program
inline constexpr std::uint8_t kSermonSent = 2;      // from the program to the device
inline constexpr std::uint8_t kSermonClosed = 3;

enum class SermonStatus : std::uint32_t {
    Ok = 0,
    NotConnected = 1,  // no service at the socket, or the connection broke
    Protocol = 2,      // a malformed request or answer
    AccessDenied = 3,  // the caller may not open the device itself
    UnknownPort = 4,   // not a port of the service's port list
    PortBusy = 5,      // another program holds the port, or it is watched already
    PortOpen = 6,      // stop refused: a program still has the watched port open
    BadContext = 7,    // no monitor with this context
    TimedOut = 8,      // no record within the wait's limit
    Stopped = 9,       // the monitor was stopped while waiting
    Interrupted = 10,  // the client gave up the request (Interrupt)
    Failed = 11,       // the service could not do it (open, pty, mount ...)
    TooSmall = 12,     // read asked for fewer bytes than the record has
};

/// Short English name of a status, for logs.
const char* SermonStatusName(SermonStatus status);

struct SermonRequest {
    std::uint32_t code = 0;
    std::vector<std::uint8_t> input;
};

struct SermonAnswer {
    std::uint32_t code = 0;
    SermonStatus status = SermonStatus::Ok;
    std::vector<std::uint8_t> output;
};

enum class SermonParse { Complete, Incomplete, Bad };

std::vector<std::uint8_t> EncodeSermonRequest(const SermonRequest& request);
std::vector<std::uint8_t> EncodeSermonAnswer(const SermonAnswer& answer);
/// Parses one message at the start of bytes; consumed is its size when Complete. Bad when a size
/// exceeds kSermonMaxRecord + 8.
SermonParse ParseSermonRequest(std::span<const std::uint8_t> bytes, SermonRequest& request, std::size_t& consumed);
SermonParse ParseSermonAnswer(std::span<const std::uint8_t> bytes, SermonAnswer& answer, std::size_t& consumed);

/// The start monitor input: "\??\" and the port name as UTF-16LE with a terminating zero.
std::vector<std::uint8_t> EncodeSermonPortName(const std::string& portName);
/// The port name of a start monitor input; nullopt when it is not of that form (no prefix, odd
/// size, no terminator) or the name is empty or holds anything but printable ASCII.
std::optional<std::string> DecodeSermonPortName(std::span<const std::uint8_t> input);

std::uint32_t ReadLe32(const std::uint8_t* p);
void AppendLe32(std::vector<std::uint8_t>& out, std::uint32_t value);

/// A record's fields. Bytes 0-15 of the layout carry: the record's sequence number (u32, from 0
/// per monitor), its time (u64 nanoseconds, CLOCK_REALTIME) and the monitor context (u32).
struct SermonRecord {
    std::uint8_t type = 0;
    std::vector<std::uint8_t> data;
    std::uint32_t sequence = 0;
    std::uint64_t timeNs = 0;
    std::uint32_t context = 0;
};

/// The record in the layout: length at offset 16, type at 20, data from 24. data is cut to
/// kSermonMaxRecordData bytes.
std::vector<std::uint8_t> BuildSermonRecord(const SermonRecord& record);

/// Parses a record as read: false when it is shorter than the header or than its own length.
bool ParseSermonRecord(std::span<const std::uint8_t> bytes, SermonRecord& record);

}  // namespace platform
