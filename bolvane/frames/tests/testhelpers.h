#pragma once

#include <cstdint>
#include <string>

#include "lockframe.h"

namespace bolvane::testing {

/// Bytes from blank-separated hexadecimal pairs, "A5 04 C0 61".
lockproto::Bytes Hex(const std::string& text);

/// Bytes as blank-separated upper-case pairs, for readable failures.
std::string HexOf(const lockproto::Bytes& bytes);

/// UTF-8 text in GBK, the way the window hands tab texts over.
std::string Gbk(const std::string& utf8);

/// A frame as the board sends it: status byte, then data.
lockproto::Bytes BoardFrame(std::uint8_t command, std::uint8_t status, const lockproto::Bytes& data);

/// Data bytes from text (no terminating zero).
lockproto::Bytes Text(const std::string& text);

}  // namespace bolvane::testing
