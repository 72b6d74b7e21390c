#include "lockframe.h"

#include <algorithm>

namespace lockproto {

std::string HexText(const std::uint8_t* bytes, std::size_t count) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(count * 3);
    for (std::size_t i = 0; i < count; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
        text += ' ';
    }
    return text;
}

std::uint8_t XorChecksum(const std::uint8_t* bytes, std::size_t count) {
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum ^= bytes[i];
    return sum;
}

Bytes BuildLockFrame(const FrameHeader& header, std::uint8_t address, std::uint8_t command,
                     const std::uint8_t* data, std::size_t n) {
    n = std::min(n, kMaxLockFrameData);
    Bytes frame(header.begin(), header.end());
    frame.push_back(static_cast<std::uint8_t>(n + kLockFrameOverhead));
    frame.push_back(address);
    frame.push_back(command);
    if (n > 0)
        frame.insert(frame.end(), data, data + n);
    frame.push_back(XorChecksum(frame.data(), frame.size()));
    return frame;
}

Bytes BuildServerReply(const FrameHeader& header, std::uint8_t command) {
    const std::uint8_t zero = 0x00;
    return BuildLockFrame(header, 0x00, command, &zero, 1);
}

Bytes FillChecksum(const std::uint8_t* bytes, std::size_t count) {
    Bytes out(bytes, bytes + count);
    // Fewer than 8 bytes cannot be a frame, and 256 or more cannot be described by its length byte.
    if (count < kLockFrameOverhead || count > kMaxFrameBytes)
        return out;
    if (XorChecksum(bytes, count) != 0)
        out[count - 1] = XorChecksum(bytes, count - 1);
    return out;
}

bool IsAnsweredCommand(const std::uint8_t* chunk, std::size_t count, std::uint8_t command) {
    if (count < 7 || count > kMaxFrameBytes)
        return false;
    return chunk[6] == command && XorChecksum(chunk, count) == 0;
}

Bytes RegistrationDeviceId(const std::uint8_t* chunk, std::size_t count) {
    constexpr std::size_t kFirst = 7;
    if (count <= kFirst)
        return {};
    const std::size_t end = std::min(count, kFirst + kDeviceIdLength);
    return Bytes(chunk + kFirst, chunk + end);
}

void WalkFrames(const std::uint8_t* chunk, std::size_t count, const FrameHeader& header,
                const std::function<void(const std::uint8_t* frame, std::size_t length)>& visit) {
    std::size_t pos = 0;
    std::size_t remaining = count;
    // The length byte sits at offset 4; without it there is nothing to walk.
    while (remaining > 4) {
        const std::uint8_t* at = chunk + pos;
        const std::size_t length = at[4];
        if (length >= kLockFrameOverhead && length <= remaining &&
            std::equal(header.begin(), header.end(), at) && XorChecksum(at, length) == 0)
            visit(at, length);
        // A zero length would never advance; one beyond the end leaves nothing further to visit.
        if (length == 0 || remaining <= length)
            return;
        pos += length;
        remaining -= length;
    }
}

Bytes BuildConfigFrame(std::uint8_t command, const std::uint8_t* data, std::size_t n) {
    n = std::min<std::size_t>(n, kMaxFrameBytes - 4);
    Bytes frame(n + 3);
    frame[0] = kConfigFrameStart;
    frame[1] = static_cast<std::uint8_t>(n + 4);
    frame[2] = command;
    if (n > 0)
        std::copy(data, data + n, frame.begin() + 3);
    frame.push_back(XorChecksum(frame.data(), frame.size()));
    return frame;
}

bool IsValidConfigFrame(const std::uint8_t* bytes, std::size_t count) {
    if (count < 2 || bytes[0] != kConfigFrameStart)
        return false;
    return XorChecksum(bytes, count - 1) == bytes[count - 1];
}

}  // namespace lockproto
