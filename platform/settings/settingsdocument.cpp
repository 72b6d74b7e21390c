#include "settingsdocument.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <cstdint>
#include <vector>

#include "hexdigit.h"

namespace platform {

namespace {

constexpr std::string_view kVersionLine = "settings 1";

constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr auto kCrcTable = MakeCrcTable();

std::uint32_t Crc32(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes)
        crc = kCrcTable[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

bool IsPlain(unsigned char c) {
    return c > 0x20 && c < 0x7F && c != '%';
}

void AppendEscaped(std::string& out, const std::uint8_t* bytes, std::size_t count) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < count; ++i) {
        if (IsPlain(bytes[i])) {
            out.push_back(static_cast<char>(bytes[i]));
        } else {
            out.push_back('%');
            out.push_back(kHex[bytes[i] >> 4]);
            out.push_back(kHex[bytes[i] & 0x0F]);
        }
    }
}

void AppendEscaped(std::string& out, const std::string& text) {
    AppendEscaped(out, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

std::optional<std::vector<std::uint8_t>> Unescape(std::string_view text) {
    std::vector<std::uint8_t> out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '%') {
            if (i + 2 >= text.size())
                return std::nullopt;
            const int high = HexDigit(text[i + 1]);
            const int low = HexDigit(text[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            out.push_back(static_cast<std::uint8_t>(high * 16 + low));
            i += 2;
        } else if (IsPlain(c)) {
            out.push_back(c);
        } else {
            return std::nullopt;
        }
    }
    return out;
}

std::optional<std::string> UnescapeName(std::string_view text) {
    auto bytes = Unescape(text);
    if (!bytes || bytes->empty())
        return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

// Plain decimal digits only, at most max.
std::optional<std::uint64_t> ParseDecimal(std::string_view text, std::uint64_t max) {
    if (text.empty() || text.size() > 10)
        return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value > max)
        return std::nullopt;
    return value;
}

// Splits a line at single blanks into exactly count fields (the last may be empty).
std::optional<std::vector<std::string_view>> Fields(std::string_view line, std::size_t count) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (fields.size() + 1 < count) {
        const std::size_t blank = line.find(' ', start);
        if (blank == std::string_view::npos)
            return std::nullopt;
        fields.push_back(line.substr(start, blank - start));
        start = blank + 1;
    }
    fields.push_back(line.substr(start));
    if (fields.back().find(' ') != std::string_view::npos)
        return std::nullopt;
    return fields;
}

}  // namespace

const SettingsValue* SettingsDocument::Find(const std::string& key, const std::string& name) const {
    const auto k = m_keys.find(key);
    if (k == m_keys.end())
        return nullptr;
    const auto v = k->second.find(name);
    return v == k->second.end() ? nullptr : &v->second;
}

bool SettingsDocument::Set(const std::string& key, const std::string& name, SettingsValue value) {
    if (key.empty() || name.empty() || value.data.size() > kMaxValueBytes)
        return false;
    if (value.type == SettingsType::Number && value.data.size() != 4)
        return false;
    m_keys[key][name] = std::move(value);
    return true;
}

std::string SettingsDocument::Format() const {
    std::string text(kVersionLine);
    text.push_back('\n');
    for (const auto& [key, values] : m_keys) {
        text += "key ";
        AppendEscaped(text, key);
        text.push_back('\n');
        for (const auto& [name, value] : values) {
            if (value.type == SettingsType::Number) {
                text += "number ";
                AppendEscaped(text, name);
                text += ' ' + std::to_string(value.AsNumber());
            } else {
                std::size_t used = value.data.size();
                while (used > 0 && value.data[used - 1] == 0)
                    --used;
                text += "string ";
                AppendEscaped(text, name);
                text += ' ' + std::to_string(value.data.size()) + ' ';
                AppendEscaped(text, value.data.data(), used);
            }
            text.push_back('\n');
        }
    }
    char end[16];
    std::snprintf(end, sizeof end, "end %08X\n", Crc32(text));
    return text + end;
}

std::optional<SettingsDocument> SettingsDocument::Parse(std::string_view text) {
    if (text.size() > kMaxTextBytes || text.empty() || text.back() != '\n')
        return std::nullopt;
    SettingsDocument document;
    std::map<std::string, SettingsValue>* values = nullptr;
    std::string currentKey;
    bool first = true;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t newline = text.find('\n', start);
        const std::string_view line = text.substr(start, newline - start);
        const std::size_t lineStart = start;
        start = newline + 1;

        if (first) {
            if (line != kVersionLine)
                return std::nullopt;
            first = false;
            continue;
        }
        const std::string_view word = line.substr(0, line.find(' '));
        if (word == "end") {
            const auto fields = Fields(line, 2);
            if (!fields || (*fields)[1].size() != 8 || start != text.size())
                return std::nullopt;
            std::uint32_t crc = 0;
            const auto [end, error] = std::from_chars((*fields)[1].data(), (*fields)[1].data() + 8, crc, 16);
            if (error != std::errc() || end != (*fields)[1].data() + 8 || crc != Crc32(text.substr(0, lineStart)))
                return std::nullopt;
            return document;
        }
        if (word == "key") {
            const auto fields = Fields(line, 2);
            const auto key = fields ? UnescapeName((*fields)[1]) : std::nullopt;
            if (!key || document.m_keys.count(*key) != 0)
                return std::nullopt;
            currentKey = *key;
            values = &document.m_keys[currentKey];
            continue;
        }
        std::optional<SettingsValue> value;
        std::optional<std::vector<std::string_view>> fields;
        if (word == "number") {
            fields = Fields(line, 3);
            const auto number = fields ? ParseDecimal((*fields)[2], 0xFFFFFFFFu) : std::nullopt;
            if (number)
                value = SettingsValue::Number(static_cast<std::uint32_t>(*number));
        } else if (word == "string") {
            fields = Fields(line, 4);
            const auto size = fields ? ParseDecimal((*fields)[2], kMaxValueBytes) : std::nullopt;
            auto bytes = size ? Unescape((*fields)[3]) : std::nullopt;
            if (bytes && bytes->size() <= *size) {
                bytes->resize(*size, 0);
                value = SettingsValue::String(std::move(*bytes));
            }
        }
        const auto name = value ? UnescapeName((*fields)[1]) : std::nullopt;
        if (!name || values == nullptr || values->count(*name) != 0)
            return std::nullopt;
        (*values)[*name] = std::move(*value);
    }
    return std::nullopt;  // no end line
}

}  // namespace platform
