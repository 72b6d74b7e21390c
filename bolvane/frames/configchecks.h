#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tabvalues.h"

namespace bolvane {

/// Outcome of the checks run before a set command; every failure has its own message.
enum class CheckStatus {
    Ok,
    ServerAddressEmpty,
    ServerAddressTooLong,
    PortOutOfRange,
    DeviceIdLength,
    FrameHeaderLength,
    NoLockFeedback,
    WifiAccountTooLong,
    WifiPasswordTooLong,
    NoWorkMode,
    ZoneCodeTooLong,
    CabinetNumberTooLong,
    KeyLength,
    KeyFormat,
    NoBroadcastTime,
    NoAuthorisation,
    NoBaudRate,
    BoardAddressOutOfRange,
    BoardAddressInvalid,
    NoCloseUpload,
    UnlockTimeNotPositive,
};

/// A check's status with the message the window shows (UTF-8; empty when every check passed).
struct CheckResult {
    CheckStatus status = CheckStatus::Ok;
    std::string message;
    bool Ok() const { return status == CheckStatus::Ok; }
};

// Messages of the exchange that are not checks (UTF-8).
inline constexpr std::string_view kSetSucceededMessage = "参数设置成功！";
inline constexpr std::string_view kSetFailedMessage = "参数设置失败！";
inline constexpr std::string_view kPortNotOpenMessage = "请先打开端口！";

/// The message of a check status (UTF-8); empty for Ok.
std::string_view CheckMessage(CheckStatus status);

/// Board address as the RS485 set command carries it.
struct BoardAddress {
    std::uint8_t mode = 0;  // 0 DIP switch, 1 fixed address
    std::uint8_t address = 0;
    bool operator==(const BoardAddress&) const = default;
};

/// Reads the GBK text of the board address list: "拨码开关" anywhere means DIP switch mode;
/// otherwise "固定地址：" anywhere means a fixed address, taken from the number right after
/// that prefix at the start of the text (0 when there is none) and allowed from 0 to 254.
CheckStatus ParseBoardAddress(std::string_view gbkText, BoardAddress& address);

/// The 4G/NB checks in their order; the first failure is returned.
CheckResult CheckGprs(const GprsValues& values);
/// The WIFI checks in their order.
CheckResult CheckWifi(const WifiValues& values);
/// The Ethernet checks in their order.
CheckResult CheckNet(const NetValues& values);
/// The Bluetooth checks in their order.
CheckResult CheckBluetooth(const BluetoothValues& values);
/// The RS485 checks in their order; on success address holds what the frame will carry.
CheckResult CheckRs485(const Rs485Values& values, BoardAddress& address);

}  // namespace bolvane
