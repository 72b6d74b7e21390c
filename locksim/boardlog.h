#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace locksim {

/// The bytes as upper-case hex pairs separated by single spaces.
std::string HexBytes(const std::uint8_t* bytes, std::size_t count);

/// Prints "HH:MM:SS.mmm board N text" (local time) to stdout and flushes it.
void PrintBoardLine(int board, const std::string& text);

}  // namespace locksim
