#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace bolvane {

// The board address list speaks GBK like every other tab text.
inline constexpr std::string_view kDipSwitchGbk = "\xB2\xA6\xC2\xEB\xBF\xAA\xB9\xD8";             // "拨码开关"
inline constexpr std::string_view kFixedAddressGbk = "\xB9\xCC\xB6\xA8\xB5\xD8\xD6\xB7\xA3\xBA";  // "固定地址："
inline constexpr std::string_view kFullColonGbk = "\xA3\xBA";                                     // "："

/// True when needle occurs in the GBK text starting on a character boundary, so the trail byte
/// of one character and the lead byte of the next never make a false match.
bool ContainsGbk(std::string_view text, std::string_view needle);

/// "拨码开关：%02d" in GBK.
std::string DipSwitchEntry(int address);

/// "固定地址：%02d" in GBK.
std::string FixedAddressEntry(int address);

}  // namespace bolvane
