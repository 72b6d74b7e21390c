#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace btassist {

/// A 128-bit service identifier in its four fields, as the service list shows it.
struct Guid {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::array<std::uint8_t, 8> data4{};
    bool operator==(const Guid&) const = default;
};

/// Services listed for one device at most.
inline constexpr std::size_t kMaxServices = 10;

/// "√" or "×".
const char* YesNo(bool yes);

/// A UTC time as "year.mm.dd hh:mm:ss"; empty when there is none.
std::string FormatUtcTime(std::optional<std::time_t> time);

/// Reads "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" (either case); nothing for any other text.
std::optional<Guid> ParseGuid(const std::string& text);

/// The services message: the count line, then one line per identifier.
std::string FormatServices(const std::vector<Guid>& services);

/// A device's or radio's text in the pairing dialogs and the automatic replies: "name - address".
std::string DeviceText(const std::string& name, const std::string& address);

}  // namespace btassist
