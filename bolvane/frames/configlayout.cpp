#include "configlayout.h"

#include <algorithm>
#include <cstdio>

namespace bolvane {

namespace {

constexpr std::size_t kPortDigits = 5;
// Device ID, frame header, lock feedback, ":", five port digits and the closing zero.
constexpr std::size_t kServerFixedBytes = kDeviceIdBytes + kFrameHeaderBytes + 1 + 1 + kPortDigits + 1;
constexpr std::size_t kWifiExtraBytes = 2 * kWifiFieldBytes;

void AppendField(lockproto::Bytes& out, const std::string& text, std::size_t width) {
    const std::size_t n = std::min(text.size(), width);
    out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
    out.insert(out.end(), width - n, 0);
}

// The 4G/NB layout, with the Ethernet work mode slipped in after the lock feedback when given.
lockproto::Bytes EncodeServer(const GprsLayout& layout, const std::uint8_t* workMode) {
    lockproto::Bytes out;
    AppendField(out, layout.deviceId, kDeviceIdBytes);
    AppendField(out, layout.frameHeader, kFrameHeaderBytes);
    out.push_back(layout.lockFeedback);
    if (workMode)
        out.push_back(*workMode);
    out.insert(out.end(), layout.serverAddress.begin(), layout.serverAddress.end());
    char port[8];
    std::snprintf(port, sizeof port, ":%05u", static_cast<unsigned>(layout.port));
    out.insert(out.end(), port, port + 1 + kPortDigits);
    out.push_back(0);
    return out;
}

// Bytes up to the first zero within a fixed-width field.
std::string FieldText(const std::uint8_t* field, std::size_t width) {
    const std::uint8_t* end = std::find(field, field + width, 0);
    return std::string(field, end);
}

std::string FieldBytes(const std::uint8_t* field, std::size_t width) {
    return std::string(field, field + width);
}

// The 4G/NB fields of a set data block whose server address is addressBytes long.
std::optional<GprsLayout> DecodeServer(const std::uint8_t* data, std::size_t addressOffset, std::size_t addressBytes) {
    if (addressBytes > kMaxServerAddressBytes)
        return std::nullopt;
    const std::uint8_t* tail = data + addressOffset + addressBytes;
    if (tail[0] != ':' || tail[1 + kPortDigits] != 0)
        return std::nullopt;
    unsigned port = 0;
    for (std::size_t i = 1; i <= kPortDigits; ++i) {
        if (tail[i] < '0' || tail[i] > '9')
            return std::nullopt;
        port = port * 10 + (tail[i] - '0');
    }
    if (port > 0xFFFF)
        return std::nullopt;
    GprsLayout layout;
    layout.deviceId = FieldBytes(data, kDeviceIdBytes);
    layout.frameHeader = FieldBytes(data + kDeviceIdBytes, kFrameHeaderBytes);
    layout.lockFeedback = data[kDeviceIdBytes + kFrameHeaderBytes];
    layout.serverAddress = std::string(data + addressOffset, data + addressOffset + addressBytes);
    layout.port = static_cast<std::uint16_t>(port);
    return layout;
}

// A WIFI text must leave room for its terminating zero.
std::optional<std::string> WifiText(const std::uint8_t* field) {
    if (std::find(field, field + kWifiFieldBytes, 0) == field + kWifiFieldBytes)
        return std::nullopt;
    return FieldText(field, kWifiFieldBytes);
}

}  // namespace

std::uint8_t SetCommandOf(ConfigTab tab) {
    return static_cast<std::uint8_t>(0xC1 + 2 * static_cast<int>(tab));
}

std::uint8_t ReadCommandOf(ConfigTab tab) {
    return static_cast<std::uint8_t>(0xC2 + 2 * static_cast<int>(tab));
}

std::uint8_t BoardTypeOf(ConfigTab tab) {
    return static_cast<std::uint8_t>(static_cast<int>(tab) + 1);
}

std::optional<ConfigTab> TabOfBoardType(int boardType) {
    if (boardType < 1 || boardType > kConfigTabCount)
        return std::nullopt;
    return static_cast<ConfigTab>(boardType - 1);
}

lockproto::Bytes EncodeGprs(const GprsLayout& layout) {
    return EncodeServer(layout, nullptr);
}

lockproto::Bytes EncodeWifi(const WifiLayout& layout) {
    lockproto::Bytes out = EncodeServer(layout.server, nullptr);
    // Each text keeps at least one zero so the board can find its end.
    AppendField(out, layout.account.substr(0, kWifiFieldBytes - 1), kWifiFieldBytes);
    AppendField(out, layout.password.substr(0, kWifiFieldBytes - 1), kWifiFieldBytes);
    return out;
}

lockproto::Bytes EncodeNet(const NetLayout& layout) {
    return EncodeServer(layout.server, &layout.workMode);
}

lockproto::Bytes EncodeBluetooth(const BluetoothLayout& layout) {
    lockproto::Bytes out;
    AppendField(out, layout.cabinetField, kCabinetFieldBytes);
    out.push_back(layout.authorisation);
    out.push_back(layout.broadcastTime);
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(layout.key >> shift));
    return out;
}

lockproto::Bytes EncodeRs485(const Rs485Layout& layout) {
    lockproto::Bytes out;
    AppendField(out, layout.frameHeader, kFrameHeaderBytes);
    out.push_back(layout.baudRate);
    out.push_back(layout.lockFeedback);
    out.push_back(layout.addressMode);
    out.push_back(layout.address);
    out.push_back(layout.closeUpload);
    out.push_back(static_cast<std::uint8_t>(layout.unlockTime >> 8));
    out.push_back(static_cast<std::uint8_t>(layout.unlockTime));
    return out;
}

std::optional<GprsLayout> DecodeGprs(const std::uint8_t* data, std::size_t n) {
    if (n < kServerFixedBytes)
        return std::nullopt;
    return DecodeServer(data, 13, n - kServerFixedBytes);
}

std::optional<WifiLayout> DecodeWifi(const std::uint8_t* data, std::size_t n) {
    if (n < kServerFixedBytes + kWifiExtraBytes)
        return std::nullopt;
    const std::size_t addressBytes = n - kServerFixedBytes - kWifiExtraBytes;
    auto server = DecodeServer(data, 13, addressBytes);
    if (!server)
        return std::nullopt;
    const std::uint8_t* account = data + kServerFixedBytes + addressBytes;
    auto accountText = WifiText(account);
    auto passwordText = WifiText(account + kWifiFieldBytes);
    if (!accountText || !passwordText)
        return std::nullopt;
    return WifiLayout{*server, *accountText, *passwordText};
}

std::optional<NetLayout> DecodeNet(const std::uint8_t* data, std::size_t n) {
    if (n < kServerFixedBytes + 1)
        return std::nullopt;
    auto server = DecodeServer(data, 14, n - kServerFixedBytes - 1);
    if (!server)
        return std::nullopt;
    return NetLayout{*server, data[13]};
}

std::optional<BluetoothLayout> DecodeBluetooth(const std::uint8_t* data, std::size_t n) {
    if (n != kBluetoothDataBytes)
        return std::nullopt;
    BluetoothLayout layout;
    layout.cabinetField = FieldText(data, kCabinetFieldBytes);
    layout.authorisation = data[16];
    layout.broadcastTime = data[17];
    layout.key = static_cast<std::uint32_t>(data[18]) << 24 | static_cast<std::uint32_t>(data[19]) << 16 |
                 static_cast<std::uint32_t>(data[20]) << 8 | data[21];
    return layout;
}

std::optional<Rs485Layout> DecodeRs485(const std::uint8_t* data, std::size_t n) {
    if (n != kRs485DataBytes)
        return std::nullopt;
    Rs485Layout layout;
    layout.frameHeader = FieldBytes(data, kFrameHeaderBytes);
    layout.baudRate = data[4];
    layout.lockFeedback = data[5];
    layout.addressMode = data[6];
    layout.address = data[7];
    layout.closeUpload = data[8];
    layout.unlockTime = static_cast<std::uint16_t>(data[9] << 8 | data[10]);
    return layout;
}

}  // namespace bolvane
