#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "lockframe.h"
#include "tabvalues.h"

namespace bolvane {

constexpr std::uint8_t kBoardQueryCommand = 0xC0;
constexpr std::size_t kDeviceIdBytes = 8;
constexpr std::size_t kFrameHeaderBytes = 4;
constexpr std::size_t kMaxServerAddressBytes = 48;
constexpr std::size_t kWifiFieldBytes = 32;  // at most 31 text bytes and their terminating zero
constexpr std::size_t kCabinetFieldBytes = 16;
constexpr std::size_t kBluetoothDataBytes = 22;
constexpr std::size_t kRs485DataBytes = 11;
constexpr std::uint8_t kStatusSuccess = 0x00;
constexpr std::uint8_t kStatusFailure = 0x01;

/// The set command of a tab (0xC1, 0xC3, 0xC5, 0xC7, 0xC9); its result comes back under it.
std::uint8_t SetCommandOf(ConfigTab tab);

/// The read command of a tab (0xC2, 0xC4, 0xC6, 0xC8, 0xCA); its reply comes back under it.
std::uint8_t ReadCommandOf(ConfigTab tab);

/// The board type (1-5) that a board of the tab's kind reports.
std::uint8_t BoardTypeOf(ConfigTab tab);

/// The tab of a reported board type; none outside 1-5.
std::optional<ConfigTab> TabOfBoardType(int boardType);

// The data of each set command as the board receives and stores it, and as a read reply carries
// it back. Texts are the bytes on the wire.

/// Data of 0xC1: device ID, frame header, lock feedback, then "%s:%05d" and a zero byte.
struct GprsLayout {
    std::string deviceId;     // 8 bytes on the wire, zero-padded
    std::string frameHeader;  // 4 bytes on the wire, zero-padded
    std::uint8_t lockFeedback = 0;
    std::string serverAddress;
    std::uint16_t port = 0;
    bool operator==(const GprsLayout&) const = default;
};

/// Data of 0xC3: the 4G/NB data followed by two 32-byte zero-filled texts.
struct WifiLayout {
    GprsLayout server;
    std::string account;
    std::string password;
    bool operator==(const WifiLayout&) const = default;
};

/// Data of 0xC5: as 4G/NB with the work mode between lock feedback and server address.
struct NetLayout {
    GprsLayout server;
    std::uint8_t workMode = 0;
    bool operator==(const NetLayout&) const = default;
};

/// Data of 0xC7.
struct BluetoothLayout {
    std::string cabinetField;  // zone code, "-", cabinet number; 16 bytes on the wire, zero-filled
    std::uint8_t authorisation = 0;
    std::uint8_t broadcastTime = 0;
    std::uint32_t key = 0;
    bool operator==(const BluetoothLayout&) const = default;
};

/// Data of 0xC9.
struct Rs485Layout {
    std::string frameHeader;  // 4 bytes on the wire, zero-padded
    std::uint8_t baudRate = 0;
    std::uint8_t lockFeedback = 0;
    std::uint8_t addressMode = 0;  // 0 DIP switch, 1 fixed address
    std::uint8_t address = 0;
    std::uint8_t closeUpload = 0;
    std::uint16_t unlockTime = 0;
    bool operator==(const Rs485Layout&) const = default;
};

/// The L + 20 data bytes of 0xC1 (L = server address bytes).
lockproto::Bytes EncodeGprs(const GprsLayout& layout);
/// The L + 84 data bytes of 0xC3.
lockproto::Bytes EncodeWifi(const WifiLayout& layout);
/// The L + 21 data bytes of 0xC5.
lockproto::Bytes EncodeNet(const NetLayout& layout);
/// The 22 data bytes of 0xC7.
lockproto::Bytes EncodeBluetooth(const BluetoothLayout& layout);
/// The 11 data bytes of 0xC9.
lockproto::Bytes EncodeRs485(const Rs485Layout& layout);

// Strict readers of set data: the length must fit the layout exactly, the address at most 48
// bytes, the port five digits behind a ":", and every text field end in a zero where it has to.

/// 0xC1 data; none when it does not follow the layout.
std::optional<GprsLayout> DecodeGprs(const std::uint8_t* data, std::size_t n);
/// 0xC3 data; none when it does not follow the layout.
std::optional<WifiLayout> DecodeWifi(const std::uint8_t* data, std::size_t n);
/// 0xC5 data; none when it does not follow the layout.
std::optional<NetLayout> DecodeNet(const std::uint8_t* data, std::size_t n);
/// 0xC7 data; none unless it is 22 bytes.
std::optional<BluetoothLayout> DecodeBluetooth(const std::uint8_t* data, std::size_t n);
/// 0xC9 data; none unless it is 11 bytes.
std::optional<Rs485Layout> DecodeRs485(const std::uint8_t* data, std::size_t n);

}  // namespace bolvane
