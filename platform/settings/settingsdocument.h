#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "settingsvalue.h"

namespace platform {

/// The contents of a settings file: keys (paths such as "Software\\Quillon") holding named,
/// typed values. Formats and parses the file text; no I/O.
///
/// The text is line based: "settings 1", then "key PATH", "number NAME DECIMAL" and
/// "string NAME SIZE BYTES" lines, and last "end CRC" with the CRC-32 of everything before it.
/// Names and bytes are written as printable ASCII with other bytes as %HH; a string's trailing
/// zero bytes are left out and restored from SIZE.
class SettingsDocument {
public:
    static constexpr std::size_t kMaxValueBytes = 65536;
    static constexpr std::size_t kMaxTextBytes = 16 * 1024 * 1024;

    /// The value, or nullptr when the key or the value is missing.
    const SettingsValue* Find(const std::string& key, const std::string& name) const;

    /// Adds or replaces a value; false (and nothing changed) for an empty key or name, a value
    /// over kMaxValueBytes or a number that is not four bytes.
    bool Set(const std::string& key, const std::string& name, SettingsValue value);

    bool HasKey(const std::string& key) const { return m_keys.count(key) != 0; }
    bool Empty() const { return m_keys.empty(); }

    /// The file text of the document.
    std::string Format() const;

    /// The document a file text holds; nullopt when the text is damaged: a line out of form, a
    /// key or value given twice, a missing end line, anything after it, or a checksum mismatch.
    static std::optional<SettingsDocument> Parse(std::string_view text);

    bool operator==(const SettingsDocument&) const = default;

private:
    std::map<std::string, std::map<std::string, SettingsValue>> m_keys;
};

}  // namespace platform
