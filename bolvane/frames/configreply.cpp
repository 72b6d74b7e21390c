#include "configreply.h"

#include <utility>

#include "configchecks.h"
#include "configlayout.h"
#include "readback.h"
#include "setframes.h"

namespace bolvane {

namespace {

// Start, length, command and checksum: anything shorter holds no command.
constexpr std::size_t kMinConfigFrame = 4;
constexpr std::size_t kStatusOffset = 3;
constexpr std::size_t kDataOffset = 4;

template <typename Values, typename Fill>
TabValuesRead Filled(ConfigTab tab, const Values& current, const std::uint8_t* data, std::size_t n, Fill fill) {
    Values values = current;
    fill(data, n, values);
    return {tab, tab == ConfigTab::Rs485, std::move(values)};
}

}  // namespace

ConfigFrameOutcome HandleConfigFrame(const std::uint8_t* bytes, std::size_t count, const ConfigTabs& current) {
    if (count < kMinConfigFrame || !lockproto::IsValidConfigFrame(bytes, count))
        return NotConfigFrame{};
    const std::uint8_t command = bytes[2];
    // The board's data runs from offset 4 up to the checksum; status at 3 when there is room.
    const std::uint8_t* data = bytes + kDataOffset;
    const std::size_t n = count > kDataOffset + 1 ? count - kDataOffset - 1 : 0;

    if (command == kBoardQueryCommand) {
        if (n == 0)
            return IgnoredFrame{};
        const auto tab = TabOfBoardType(data[0]);
        if (!tab)
            return IgnoredFrame{};
        return BoardTypeReport{data[0], *tab, BuildReadRequest(*tab)};
    }
    for (int i = 0; i < kConfigTabCount; ++i) {
        const auto tab = static_cast<ConfigTab>(i);
        if (command == SetCommandOf(tab)) {
            // Without a status byte nothing says the board took the values.
            const bool ok = count > kDataOffset && bytes[kStatusOffset] == kStatusSuccess;
            return SetResult{tab, ok, std::string(ok ? kSetSucceededMessage : kSetFailedMessage)};
        }
    }
    if (command == ReadCommandOf(ConfigTab::Gprs))
        return Filled(ConfigTab::Gprs, current.gprs, data, n, FillGprsValues);
    if (command == ReadCommandOf(ConfigTab::Wifi))
        return Filled(ConfigTab::Wifi, current.wifi, data, n, FillWifiValues);
    if (command == ReadCommandOf(ConfigTab::Net))
        return Filled(ConfigTab::Net, current.net, data, n, FillNetValues);
    if (command == ReadCommandOf(ConfigTab::Bluetooth))
        return Filled(ConfigTab::Bluetooth, current.bluetooth, data, n, FillBluetoothValues);
    if (command == ReadCommandOf(ConfigTab::Rs485))
        return Filled(ConfigTab::Rs485, current.rs485, data, n, FillRs485Values);
    return IgnoredFrame{};
}

}  // namespace bolvane
