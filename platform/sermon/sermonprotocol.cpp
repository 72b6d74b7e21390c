#include "sermonprotocol.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

constexpr std::size_t kMaxPayload = kSermonMaxRecord + 8;
constexpr char kObjectPrefix[] = "\\??\\";

void AppendLe64(std::vector<std::uint8_t>& out, std::uint64_t value) {
    AppendLe32(out, static_cast<std::uint32_t>(value));
    AppendLe32(out, static_cast<std::uint32_t>(value >> 32));
}

}  // namespace

const char* SermonStatusName(SermonStatus status) {
    switch (status) {
    case SermonStatus::Ok: return "ok";
    case SermonStatus::NotConnected: return "not connected";
    case SermonStatus::Protocol: return "protocol error";
    case SermonStatus::AccessDenied: return "access denied";
    case SermonStatus::UnknownPort: return "unknown port";
    case SermonStatus::PortBusy: return "port busy";
    case SermonStatus::PortOpen: return "port open";
    case SermonStatus::BadContext: return "bad context";
    case SermonStatus::TimedOut: return "timed out";
    case SermonStatus::Stopped: return "stopped";
    case SermonStatus::Interrupted: return "interrupted";
    case SermonStatus::Failed: return "failed";
    case SermonStatus::TooSmall: return "buffer too small";
    }
    return "unknown status";
}

std::uint32_t ReadLe32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

void AppendLe32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::vector<std::uint8_t> EncodeSermonRequest(const SermonRequest& request) {
    std::vector<std::uint8_t> out;
    out.reserve(kSermonRequestHeader + request.input.size());
    AppendLe32(out, request.code);
    AppendLe32(out, static_cast<std::uint32_t>(request.input.size()));
    out.insert(out.end(), request.input.begin(), request.input.end());
    return out;
}

std::vector<std::uint8_t> EncodeSermonAnswer(const SermonAnswer& answer) {
    std::vector<std::uint8_t> out;
    out.reserve(kSermonAnswerHeader + answer.output.size());
    AppendLe32(out, answer.code);
    AppendLe32(out, static_cast<std::uint32_t>(answer.status));
    AppendLe32(out, static_cast<std::uint32_t>(answer.output.size()));
    out.insert(out.end(), answer.output.begin(), answer.output.end());
    return out;
}

SermonParse ParseSermonRequest(std::span<const std::uint8_t> bytes, SermonRequest& request, std::size_t& consumed) {
    if (bytes.size() < kSermonRequestHeader)
        return SermonParse::Incomplete;
    const std::uint32_t size = ReadLe32(bytes.data() + 4);
    if (size > kMaxPayload)
        return SermonParse::Bad;
    if (bytes.size() < kSermonRequestHeader + size)
        return SermonParse::Incomplete;
    request.code = ReadLe32(bytes.data());
    request.input.assign(bytes.begin() + kSermonRequestHeader, bytes.begin() + kSermonRequestHeader + size);
    consumed = kSermonRequestHeader + size;
    return SermonParse::Complete;
}

SermonParse ParseSermonAnswer(std::span<const std::uint8_t> bytes, SermonAnswer& answer, std::size_t& consumed) {
    if (bytes.size() < kSermonAnswerHeader)
        return SermonParse::Incomplete;
    const std::uint32_t size = ReadLe32(bytes.data() + 8);
    if (size > kMaxPayload)
        return SermonParse::Bad;
    if (bytes.size() < kSermonAnswerHeader + size)
        return SermonParse::Incomplete;
    answer.code = ReadLe32(bytes.data());
    answer.status = static_cast<SermonStatus>(ReadLe32(bytes.data() + 4));
    answer.output.assign(bytes.begin() + kSermonAnswerHeader, bytes.begin() + kSermonAnswerHeader + size);
    consumed = kSermonAnswerHeader + size;
    return SermonParse::Complete;
}

std::vector<std::uint8_t> EncodeSermonPortName(const std::string& portName) {
    std::vector<std::uint8_t> out;
    const std::string text = kObjectPrefix + portName;
    for (unsigned char c : text) {
        out.push_back(c);
        out.push_back(0);
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

std::optional<std::string> DecodeSermonPortName(std::span<const std::uint8_t> input) {
    if (input.size() % 2 != 0 || input.size() < 4)
        return std::nullopt;
    const std::size_t units = input.size() / 2;
    if (input[input.size() - 2] != 0 || input[input.size() - 1] != 0)
        return std::nullopt;
    std::string text;
    for (std::size_t i = 0; i + 1 < units; ++i) {
        const unsigned unit = input[2 * i] | unsigned(input[2 * i + 1]) << 8;
        if (unit < 0x21 || unit > 0x7E)
            return std::nullopt;
        text.push_back(static_cast<char>(unit));
    }
    const std::size_t prefix = std::strlen(kObjectPrefix);
    if (text.size() <= prefix || text.compare(0, prefix, kObjectPrefix) != 0)
        return std::nullopt;
    return text.substr(prefix);
}

std::vector<std::uint8_t> BuildSermonRecord(const SermonRecord& record) {
    const std::size_t size = std::min(record.data.size(), kSermonMaxRecordData);
    std::vector<std::uint8_t> out;
    out.reserve(kSermonRecordHeader + size);
    AppendLe32(out, record.sequence);
    AppendLe64(out, record.timeNs);
    AppendLe32(out, record.context);
    AppendLe32(out, static_cast<std::uint32_t>(size));
    out.push_back(record.type);
    out.resize(kSermonRecordHeader, 0);
    out.insert(out.end(), record.data.begin(), record.data.begin() + static_cast<std::ptrdiff_t>(size));
    return out;
}

bool ParseSermonRecord(std::span<const std::uint8_t> bytes, SermonRecord& record) {
    if (bytes.size() < kSermonRecordHeader)
        return false;
    const std::uint32_t size = ReadLe32(bytes.data() + 16);
    if (size > bytes.size() - kSermonRecordHeader)
        return false;
    record.sequence = ReadLe32(bytes.data());
    record.timeNs = ReadLe32(bytes.data() + 4) | std::uint64_t(ReadLe32(bytes.data() + 8)) << 32;
    record.context = ReadLe32(bytes.data() + 12);
    record.type = bytes[20];
    record.data.assign(bytes.begin() + kSermonRecordHeader, bytes.begin() + kSermonRecordHeader + size);
    return true;
}

}  // namespace platform
