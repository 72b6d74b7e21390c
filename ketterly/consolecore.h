#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "lockframe.h"

namespace ketterly {

constexpr std::size_t kMaxSendChars = 1023;

/// Bytes typed in the send area: at the character positions 0, 3, 6, … blanks and line breaks
/// are skipped and one or two hexadecimal digits read as one byte; reading stops at the end or
/// where no digit follows. Only the first 1023 characters count.
lockproto::Bytes ParseSendText(const std::string& text);

using lockproto::HexText;

enum class HeaderLoad { Loaded, KeyMissing };

/// The command the server answers with its own reply: a chunk that is one whole heartbeat or
/// registration frame.
std::optional<lockproto::LockCommand> AnsweredCommand(const std::uint8_t* chunk, std::size_t count);

/// Looks for the first "HEAD=" in the first 100 bytes of the configuration file; the four bytes
/// after it (within those 100) become the header.
HeaderLoad LoadFrameHeader(const std::string& fileBytes, lockproto::FrameHeader& header);

/// The local time stamp of the log lines, "%02d:%02d:%02d.%03d". Every line needs one, and a
/// conversion to local time costs more than the rest of the line, so it runs once a second.
class StampClock {
public:
    /// The stamp of a moment of the real-time clock.
    std::string Stamp(std::time_t seconds, long nanoseconds);
    /// The stamp of now.
    std::string Now();

private:
    std::time_t m_second = -1;
    char m_clock[16] = {};  // "HH:MM:SS" of m_second
};

/// Bytes received over the serial line until it is quiet for five 10 ms ticks.
class SerialBurst {
public:
    static constexpr std::size_t kCapacity = 255;  // the count is one byte
    static constexpr int kQuietTicks = 5;

    /// Adds a byte; a full burst comes back at once as a complete line so nothing is overrun.
    std::optional<lockproto::Bytes> Add(std::uint8_t byte);
    /// One 10 ms tick; returns the burst when the line has been quiet long enough.
    std::optional<lockproto::Bytes> Tick();
    bool Pending() const { return m_countdown > 0; }
    void Clear();

private:
    lockproto::Bytes m_bytes;
    int m_countdown = 0;
};

/// The boards connected to the console's server, one record per slot, with their heartbeat
/// countdowns and the entries of the client list.
class DeviceTable {
public:
    static constexpr int kCountdownSeconds = 120;

    explicit DeviceTable(int slots);

    void Clear();
    void Connected(int slot, const std::array<int, 4>& address);
    void Lost(int slot);
    /// Any chunk from the board keeps it online.
    void Heard(int slot);
    void SetDeviceId(int slot, const lockproto::Bytes& id);
    /// One second passed; returns the slots whose countdown just ran out.
    std::vector<int> Tick();

    bool Online(int slot) const;
    int Countdown(int slot) const;
    /// The client list entries in slot order: "%d.%d.%d.%d-%d:%8.8s", or without ":id" when empty.
    std::vector<std::string> Entries() const;

private:
    struct Record {
        int countdown = 0;
        std::string deviceId;
        std::array<int, 4> address{};
    };
    std::vector<Record> m_records;
};

/// The slot number after the dash of a client list entry; -1 when there is none or it is too
/// long to be a slot.
int SlotOfEntry(const std::string& entry);

/// The four numbers of a "%3d.%3d.%3d.%3d" address text.
std::array<int, 4> ParseAddressText(const char* text);

/// The "%3d" slot number at the given text.
int ParseSlotText(const char* text);

}  // namespace ketterly
