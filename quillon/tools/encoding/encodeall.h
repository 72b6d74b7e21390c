#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

/// The byte encodings the encoding page lists, in their order.
enum class TextEncoding { Ansi, Oem, Macintosh, Utf7, Utf8 };

/// The bytes of a text in one encoding, without a terminating zero.
using TextEncoder = std::function<std::vector<std::uint8_t>(TextEncoding, std::u16string_view)>;

/// Display styles: 0 "0x%02X,", 1 "%02X,", 2 "%02X " (the last value without separator).
enum class ValueStyle { Prefixed = 0, Comma = 1, Blank = 2 };

/// The six encodings of the text under their headings, in the style's value format (UTF-8).
std::string EncodeAll(std::u16string_view text, ValueStyle style, const TextEncoder& encode);

}  // namespace quillon
