#include "consolecore.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "hexdigit.h"

namespace ketterly {

namespace {

using platform::HexDigit;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// The number starting at the first digit within width; -1 when it does not fit in an int.
int ParseInt(const char* text, std::size_t width) {
    int value = 0;
    bool digits = false;
    for (std::size_t i = 0; i < width; ++i) {
        if (text[i] >= '0' && text[i] <= '9') {
            const int digit = text[i] - '0';
            if (value > (std::numeric_limits<int>::max() - digit) / 10)
                return -1;
            value = value * 10 + digit;
            digits = true;
        } else if (digits) {
            break;
        }
    }
    return value;
}

}  // namespace

std::optional<lockproto::LockCommand> AnsweredCommand(const std::uint8_t* chunk, std::size_t count) {
    using lockproto::LockCommand;
    for (const auto command : {LockCommand::Heartbeat, LockCommand::Registration}) {
        if (lockproto::IsAnsweredCommand(chunk, count, static_cast<std::uint8_t>(command)))
            return command;
    }
    return std::nullopt;
}

lockproto::Bytes ParseSendText(const std::string& input) {
    const std::string text = input.substr(0, kMaxSendChars);
    lockproto::Bytes bytes;
    for (std::size_t start = 0; start < text.size(); start += 3) {
        std::size_t i = start;
        while (i < text.size() && IsBlank(text[i]))
            ++i;
        if (i >= text.size() || HexDigit(text[i]) < 0)
            break;
        int value = HexDigit(text[i++]);
        if (i < text.size() && HexDigit(text[i]) >= 0)
            value = value * 16 + HexDigit(text[i]);
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    return bytes;
}

HeaderLoad LoadFrameHeader(const std::string& fileBytes, lockproto::FrameHeader& header) {
    constexpr std::size_t kRead = 100;
    const std::string head = fileBytes.substr(0, kRead);
    const std::size_t at = head.find("HEAD=");
    // The key needs its four bytes; a file cut short after the key leaves the header as it was.
    if (at == std::string::npos || at + 5 + header.size() > head.size())
        return HeaderLoad::KeyMissing;
    for (std::size_t i = 0; i < header.size(); ++i)
        header[i] = static_cast<std::uint8_t>(head[at + 5 + i]);
    return HeaderLoad::Loaded;
}

std::string StampClock::Stamp(std::time_t seconds, long nanoseconds) {
    if (seconds != m_second) {
        std::tm local{};
        localtime_r(&seconds, &local);
        std::snprintf(m_clock, sizeof m_clock, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
        m_second = seconds;
    }
    char stamp[24];
    std::snprintf(stamp, sizeof stamp, "%s.%03d", m_clock, static_cast<int>(nanoseconds / 1'000'000));
    return stamp;
}

std::string StampClock::Now() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return Stamp(now.tv_sec, now.tv_nsec);
}

std::optional<lockproto::Bytes> SerialBurst::Add(std::uint8_t byte) {
    m_bytes.push_back(byte);
    m_countdown = kQuietTicks;
    if (m_bytes.size() < kCapacity)
        return std::nullopt;
    lockproto::Bytes full;
    full.swap(m_bytes);
    m_countdown = 0;
    return full;
}

std::optional<lockproto::Bytes> SerialBurst::Tick() {
    if (m_countdown <= 0 || --m_countdown > 0)
        return std::nullopt;
    lockproto::Bytes burst;
    burst.swap(m_bytes);
    return burst;
}

void SerialBurst::Clear() {
    m_bytes.clear();
    m_countdown = 0;
}

DeviceTable::DeviceTable(int slots) : m_records(static_cast<std::size_t>(std::max(slots, 0))) {}

void DeviceTable::Clear() {
    std::fill(m_records.begin(), m_records.end(), Record{});
}

void DeviceTable::Connected(int slot, const std::array<int, 4>& address) {
    if (slot < 0 || slot >= static_cast<int>(m_records.size()))
        return;
    m_records[slot] = Record{kCountdownSeconds, {}, address};
}

void DeviceTable::Lost(int slot) {
    if (slot >= 0 && slot < static_cast<int>(m_records.size()))
        m_records[slot].countdown = 0;
}

void DeviceTable::Heard(int slot) {
    if (slot >= 0 && slot < static_cast<int>(m_records.size()))
        m_records[slot].countdown = kCountdownSeconds;
}

void DeviceTable::SetDeviceId(int slot, const lockproto::Bytes& id) {
    if (slot < 0 || slot >= static_cast<int>(m_records.size()))
        return;
    // Held as text: up to 8 characters, ending at a zero byte as the "%8.8s" display does.
    std::string text(id.begin(), id.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(id.size(), 8)));
    text = text.substr(0, std::strlen(text.c_str()));
    m_records[slot].deviceId = text;
}

std::vector<int> DeviceTable::Tick() {
    std::vector<int> expired;
    for (std::size_t i = 0; i < m_records.size(); ++i) {
        if (m_records[i].countdown > 0 && --m_records[i].countdown == 0)
            expired.push_back(static_cast<int>(i));
    }
    return expired;
}

bool DeviceTable::Online(int slot) const {
    return Countdown(slot) > 0;
}

int DeviceTable::Countdown(int slot) const {
    if (slot < 0 || slot >= static_cast<int>(m_records.size()))
        return 0;
    return m_records[slot].countdown;
}

std::vector<std::string> DeviceTable::Entries() const {
    std::vector<std::string> entries;
    for (std::size_t i = 0; i < m_records.size(); ++i) {
        const Record& r = m_records[i];
        if (r.countdown <= 0)
            continue;
        char text[64];
        if (r.deviceId.empty())
            std::snprintf(text, sizeof text, "%d.%d.%d.%d-%d", r.address[0], r.address[1], r.address[2], r.address[3],
                          static_cast<int>(i));
        else
            std::snprintf(text, sizeof text, "%d.%d.%d.%d-%d:%8.8s", r.address[0], r.address[1], r.address[2],
                          r.address[3], static_cast<int>(i), r.deviceId.c_str());
        entries.emplace_back(text);
    }
    return entries;
}

int SlotOfEntry(const std::string& entry) {
    const std::size_t dash = entry.find('-');
    if (dash == std::string::npos || dash + 1 >= entry.size() || entry[dash + 1] < '0' || entry[dash + 1] > '9')
        return -1;
    return ParseInt(entry.c_str() + dash + 1, entry.size() - dash - 1);
}

std::array<int, 4> ParseAddressText(const char* text) {
    return {ParseInt(text, 3), ParseInt(text + 4, 3), ParseInt(text + 8, 3), ParseInt(text + 12, 3)};
}

int ParseSlotText(const char* text) {
    return ParseInt(text, 3);
}

}  // namespace ketterly
