#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

/// How far a long conversion is; written by the converting thread, read by the window.
struct ConvertProgress {
    std::atomic<std::uint64_t> done{0};
    std::atomic<std::uint64_t> total{0};
};

/// Which records of a HEX file are taken: type 1 all, type 2 all but a record that opens the file.
enum class HexType { Type1 = 1, Type2 = 2 };

/// The C array text over the bytes: "const unsigned char NAME[]={", sixteen values a line each
/// line after an offset comment, the last value alone without comma, then "};".
std::string CArrayText(std::string_view arrayName, const std::uint8_t* data, std::size_t count,
                       ConvertProgress* progress = nullptr);

/// Receives the text piece by piece; false stops the conversion.
using TextSink = std::function<bool(const char* text, std::size_t size)>;

/// The same text handed over in pieces of about a megabyte, so a large file needs no copy of its
/// whole text in memory. False when the sink refused a piece.
bool WriteCArrayText(std::string_view arrayName, const std::uint8_t* data, std::size_t count, const TextSink& sink,
                     ConvertProgress* progress = nullptr);

/// The data fields of the data records (type 00) before the end record ":00000001", in file
/// order; addresses do not place them and no gap is filled. Nothing when
/// there is no end record or a record is cut short or holds characters that are not hex digits.
std::optional<std::vector<std::uint8_t>> CollectHexData(std::string_view text, HexType type,
                                                        ConvertProgress* progress = nullptr);

}  // namespace quillon
