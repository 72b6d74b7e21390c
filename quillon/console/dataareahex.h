#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

/// Bytes as the receive areas show them in hexadecimal: "%02X " for each byte.
std::string HexDisplayText(const std::uint8_t* bytes, std::size_t count);

/// Bytes of a hexadecimal send text: blanks between pairs are skipped, every other character
/// must be half of a pair of hexadecimal digits; reading stops at the first character that is
/// not (a lone last digit too). At most limit bytes are produced.
std::vector<std::uint8_t> HexTextToBytes(std::string_view text,
                                         std::size_t limit = std::numeric_limits<std::size_t>::max());

}  // namespace quillon
