#include "setframes.h"

#include <utility>

#include "configlayout.h"

namespace bolvane {

namespace {

SetFrame Frame(std::uint8_t command, const lockproto::Bytes& data) {
    return {CheckResult{}, lockproto::BuildConfigFrame(command, data.data(), data.size())};
}

GprsLayout ServerLayout(const std::string& serverAddress, std::uint32_t port, const std::string& deviceId,
                        const std::string& frameHeader, int lockFeedback) {
    // The checks have already held every value to its field.
    return {deviceId, frameHeader, static_cast<std::uint8_t>(lockFeedback), serverAddress,
            static_cast<std::uint16_t>(port)};
}

std::uint32_t KeyNumber(const std::string& key) {
    std::uint32_t number = 0;
    for (char c : key)
        number = number << 4 | static_cast<std::uint32_t>(c <= '9' ? c - '0' : c - 'A' + 10);
    return number;
}

}  // namespace

lockproto::Bytes BuildBoardQuery() {
    return lockproto::BuildConfigFrame(kBoardQueryCommand, nullptr, 0);
}

lockproto::Bytes BuildReadRequest(ConfigTab tab) {
    return lockproto::BuildConfigFrame(ReadCommandOf(tab), nullptr, 0);
}

SetFrame BuildGprsSetFrame(const GprsValues& v) {
    CheckResult check = CheckGprs(v);
    if (!check.Ok())
        return {std::move(check), {}};
    return Frame(SetCommandOf(ConfigTab::Gprs),
                 EncodeGprs(ServerLayout(v.serverAddress, v.port, v.deviceId, v.frameHeader, v.lockFeedback)));
}

SetFrame BuildWifiSetFrame(const WifiValues& v) {
    CheckResult check = CheckWifi(v);
    if (!check.Ok())
        return {std::move(check), {}};
    const WifiLayout layout{ServerLayout(v.serverAddress, v.port, v.deviceId, v.frameHeader, v.lockFeedback), v.account,
                            v.password};
    return Frame(SetCommandOf(ConfigTab::Wifi), EncodeWifi(layout));
}

SetFrame BuildNetSetFrame(const NetValues& v) {
    CheckResult check = CheckNet(v);
    if (!check.Ok())
        return {std::move(check), {}};
    const NetLayout layout{ServerLayout(v.serverAddress, v.port, v.deviceId, v.frameHeader, v.lockFeedback),
                           static_cast<std::uint8_t>(v.workMode)};
    return Frame(SetCommandOf(ConfigTab::Net), EncodeNet(layout));
}

SetFrame BuildBluetoothSetFrame(const BluetoothValues& v) {
    CheckResult check = CheckBluetooth(v);
    if (!check.Ok())
        return {std::move(check), {}};
    const BluetoothLayout layout{v.zoneCode + "-" + v.cabinetNumber, static_cast<std::uint8_t>(v.authorisation),
                                 static_cast<std::uint8_t>(v.broadcastTime), KeyNumber(v.key)};
    return Frame(SetCommandOf(ConfigTab::Bluetooth), EncodeBluetooth(layout));
}

SetFrame BuildRs485SetFrame(const Rs485Values& v) {
    BoardAddress address;
    CheckResult check = CheckRs485(v, address);
    if (!check.Ok())
        return {std::move(check), {}};
    // Two bytes carry the unlock time; larger values keep only their low 16 bits.
    const Rs485Layout layout{v.frameHeader,
                             static_cast<std::uint8_t>(v.baudRate),
                             static_cast<std::uint8_t>(v.lockFeedback),
                             address.mode,
                             address.address,
                             static_cast<std::uint8_t>(v.closeUpload),
                             static_cast<std::uint16_t>(v.unlockTime)};
    return Frame(SetCommandOf(ConfigTab::Rs485), EncodeRs485(layout));
}

SetFrame BuildSetFrame(ConfigTab tab, const ConfigTabs& tabs) {
    switch (tab) {
    case ConfigTab::Gprs:
        return BuildGprsSetFrame(tabs.gprs);
    case ConfigTab::Wifi:
        return BuildWifiSetFrame(tabs.wifi);
    case ConfigTab::Net:
        return BuildNetSetFrame(tabs.net);
    case ConfigTab::Bluetooth:
        return BuildBluetoothSetFrame(tabs.bluetooth);
    case ConfigTab::Rs485:
        return BuildRs485SetFrame(tabs.rs485);
    }
    return {};
}

}  // namespace bolvane
