#include "dataareacore.h"

#include "dataareahex.h"

namespace quillon {

namespace {

constexpr std::string_view kLineBreak = "\r\n";

bool TopBit(char c) {
    return (static_cast<unsigned char>(c) & 0x80) != 0;
}

// How many bytes at the end of a double-byte text start a character whose second byte is missing.
std::size_t DoubleByteCut(const std::string& text) {
    std::size_t high = 0;
    for (char c : text)
        high += TopBit(c) ? 1 : 0;
    return high % 2 == 1 && !text.empty() && TopBit(text.back()) ? 1 : 0;
}

// How many bytes at the end of a UTF-8 text start a sequence that is not complete yet.
std::size_t Utf8Cut(const std::string& text) {
    for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
        const auto c = static_cast<unsigned char>(text[text.size() - back]);
        if ((c & 0xC0) == 0x80)
            continue;
        const std::size_t length = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

}  // namespace

DataAreaCore::DataAreaCore(const DataAreaValues& values) : m_values(&values) {}

void DataAreaCore::SetFrameBreak(bool on, int intervalMs) {
    m_frameBreak = on;
    m_frameIntervalMs = intervalMs;
}

ChunkText DataAreaCore::Receive(const std::uint8_t* bytes, std::size_t count, long long nowMs,
                                std::string_view sourceTag) {
    ChunkText chunk;
    if (m_paused)
        return chunk;
    chunk.shown = true;
    if (m_lines.Count() > kMaxLines) {
        chunk.clearFirst = true;
        m_lines.Clear();
    }
    if (!m_received) {
        m_received = true;
        m_frameReferenceMs = nowMs;
    }
    m_total += static_cast<long long>(count);
    m_bytesThisSecond += static_cast<long long>(count);

    chunk.prefix = sourceTag;
    if (m_hexDisplay) {
        // A byte kept back while text was shown is not lost when the display turns to hex.
        chunk.bytes = m_held;
        m_held.clear();
        chunk.bytes.append(reinterpret_cast<const char*>(bytes), count);
        chunk.body = HexDisplayText(reinterpret_cast<const std::uint8_t*>(chunk.bytes.data()), chunk.bytes.size());
    } else {
        chunk.body = TextBody(bytes, count, chunk.bytes);
        chunk.bodyIsText = true;
    }
    if (!sourceTag.empty())
        chunk.suffix += kLineBreak;
    if (m_frameBreak && nowMs - m_frameReferenceMs >= m_frameIntervalMs) {
        chunk.suffix += kLineBreak;
        m_frameReferenceMs = nowMs;
    }
    m_lines.Append(chunk.prefix);
    m_lines.Append(chunk.body);
    m_lines.Append(chunk.suffix);
    return chunk;
}

std::string DataAreaCore::TextBody(const std::uint8_t* bytes, std::size_t count, std::string& used) {
    std::string joined = std::move(m_held);
    m_held.clear();
    joined.append(reinterpret_cast<const char*>(bytes), count);
    const std::size_t cut = m_holdBack == HoldBack::DoubleByte ? DoubleByteCut(joined)
                            : m_holdBack == HoldBack::Utf8     ? Utf8Cut(joined)
                                                               : 0;
    const std::size_t keep = joined.size() - cut;
    m_held.assign(joined, keep, cut);
    used.assign(joined, 0, keep);
    std::string body;
    body.reserve(keep + keep / 8);
    for (char c : used) {
        if (c == '\n')
            body += '\r';
        body += c;
    }
    return body;
}

std::string DataAreaCore::UpdateStatusLine() {
    if (++m_ticks >= kTicksPerSpeedUpdate) {
        m_speed = m_bytesThisSecond;
        m_bytesThisSecond = 0;
        m_ticks = 0;
    }
    return StatusText();
}

std::string DataAreaCore::StatusText() const {
    std::string text = FormatCounts(m_values->statusFormat, {m_total, m_speed});
    text += m_paused ? "接收状态[暂停]，" : "接收状态[允许]，";
    text += m_outputOn ? "输出文本状态[输出中]" : "输出文本状态[已停止]";
    return text;
}

void DataAreaCore::ResetSpeed() {
    m_bytesThisSecond = 0;
    m_ticks = 0;
    m_speed = 0;
}

std::string SourceTag(std::string_view address, int port) {
    std::string tag = "[";
    tag += address;
    tag += ':';
    tag += std::to_string(port);
    tag += ']';
    return tag;
}

}  // namespace quillon
