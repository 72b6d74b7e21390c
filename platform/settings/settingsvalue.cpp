#include "settingsvalue.h"

namespace platform {

SettingsValue SettingsValue::Number(std::uint32_t number) {
    SettingsValue value{SettingsType::Number, {}};
    for (int i = 0; i < 4; ++i)
        value.data.push_back(static_cast<std::uint8_t>(number >> (8 * i)));
    return value;
}

std::uint32_t SettingsValue::AsNumber() const {
    std::uint32_t number = 0;
    for (std::size_t i = 0; i < data.size() && i < 4; ++i)
        number |= static_cast<std::uint32_t>(data[i]) << (8 * i);
    return number;
}

}  // namespace platform
