#include "configchecks.h"

#include <algorithm>
#include <cctype>
#include <iterator>

#include "addresstext.h"
#include "configlayout.h"

namespace bolvane {

namespace {

constexpr std::size_t kMaxWifiTextBytes = kWifiFieldBytes - 1;
constexpr std::size_t kMaxZoneCodeBytes = 3;
constexpr std::size_t kMaxCabinetNumberBytes = 3;
constexpr std::size_t kKeyBytes = 8;
constexpr int kBroadcastTimes = 9;
constexpr int kWorkModes = 3;
constexpr long long kMaxFixedAddress = 254;

CheckResult Result(CheckStatus status) {
    return {status, std::string(CheckMessage(status))};
}

// An index the list does not have counts as nothing selected: the board would not know it.
bool Selected(int index, int entries) {
    return index >= 0 && index < entries;
}

// Checks 1 to 6, shared by the 4G/NB, WIFI and Ethernet tabs.
CheckStatus CheckServer(const std::string& serverAddress, std::uint32_t port, const std::string& deviceId,
                        const std::string& frameHeader, int lockFeedback) {
    if (serverAddress.empty())
        return CheckStatus::ServerAddressEmpty;
    if (serverAddress.size() > kMaxServerAddressBytes)
        return CheckStatus::ServerAddressTooLong;
    if (port == 0 || port > 0xFFFF)
        return CheckStatus::PortOutOfRange;
    if (deviceId.size() != kDeviceIdBytes)
        return CheckStatus::DeviceIdLength;
    if (frameHeader.size() != kFrameHeaderBytes)
        return CheckStatus::FrameHeaderLength;
    if (lockFeedback != 0 && lockFeedback != 1)
        return CheckStatus::NoLockFeedback;
    return CheckStatus::Ok;
}

bool IsCapitalHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// Like "%d": blanks, a sign, then digits; no digits give 0. Saturates far outside any address.
long long LeadingNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<long long>(value * 10 + (text[i] - '0'), 1'000'000'000LL);
    return negative ? -value : value;
}

}  // namespace

std::string_view CheckMessage(CheckStatus status) {
    switch (status) {
    case CheckStatus::Ok:
        return {};
    case CheckStatus::ServerAddressEmpty:
        return "请正确填写服务器地址！";
    case CheckStatus::ServerAddressTooLong:
        return "服务器地址不得超过48字节！";
    case CheckStatus::PortOutOfRange:
        return "服务器端口错误！";
    case CheckStatus::DeviceIdLength:
        return "设备ID固定为8字节！";
    case CheckStatus::FrameHeaderLength:
        return "协议数据头固定为4字节！";
    case CheckStatus::NoLockFeedback:
        return "请选择锁反馈类型！";
    case CheckStatus::WifiAccountTooLong:
        return "WIFI账号不得超过31字节！";
    case CheckStatus::WifiPasswordTooLong:
        return "WIFI密码不得超过31字节！";
    case CheckStatus::NoWorkMode:
        return "请选择工作模式！";
    case CheckStatus::ZoneCodeTooLong:
        return "区位码不得超过3个字符！";
    case CheckStatus::CabinetNumberTooLong:
        return "箱柜号不得超过3位数字！";
    case CheckStatus::KeyLength:
        return "密钥固定8个字节！";
    case CheckStatus::KeyFormat:
        return "密钥格式错误！";
    case CheckStatus::NoBroadcastTime:
        return "请选择广播时间！";
    case CheckStatus::NoAuthorisation:
        return "请选择是否启用加密授权！";
    case CheckStatus::NoBaudRate:
        return "请选择485波特率！";
    case CheckStatus::BoardAddressOutOfRange:
        return "锁控板地址设置范围：0-254！";
    case CheckStatus::BoardAddressInvalid:
        return "锁控板地址设置错误！";
    case CheckStatus::NoCloseUpload:
        return "请选择关门上传类型！";
    case CheckStatus::UnlockTimeNotPositive:
        return "开锁时间必须大于0";
    }
    return {};
}

CheckStatus ParseBoardAddress(std::string_view gbkText, BoardAddress& address) {
    if (ContainsGbk(gbkText, kDipSwitchGbk)) {
        address = {0, 0};
        return CheckStatus::Ok;
    }
    if (!ContainsGbk(gbkText, kFixedAddressGbk))
        return CheckStatus::BoardAddressInvalid;
    long long number = 0;
    if (gbkText.starts_with(kFixedAddressGbk))
        number = LeadingNumber(gbkText.substr(kFixedAddressGbk.size()));
    if (number < 0 || number > kMaxFixedAddress)
        return CheckStatus::BoardAddressOutOfRange;
    address = {1, static_cast<std::uint8_t>(number)};
    return CheckStatus::Ok;
}

CheckResult CheckGprs(const GprsValues& v) {
    return Result(CheckServer(v.serverAddress, v.port, v.deviceId, v.frameHeader, v.lockFeedback));
}

CheckResult CheckWifi(const WifiValues& v) {
    const CheckStatus server = CheckServer(v.serverAddress, v.port, v.deviceId, v.frameHeader, v.lockFeedback);
    if (server != CheckStatus::Ok)
        return Result(server);
    if (v.account.size() > kMaxWifiTextBytes)
        return Result(CheckStatus::WifiAccountTooLong);
    if (v.password.size() > kMaxWifiTextBytes)
        return Result(CheckStatus::WifiPasswordTooLong);
    return Result(CheckStatus::Ok);
}

CheckResult CheckNet(const NetValues& v) {
    const CheckStatus server = CheckServer(v.serverAddress, v.port, v.deviceId, v.frameHeader, v.lockFeedback);
    if (server != CheckStatus::Ok)
        return Result(server);
    if (!Selected(v.workMode, kWorkModes))
        return Result(CheckStatus::NoWorkMode);
    return Result(CheckStatus::Ok);
}

CheckResult CheckBluetooth(const BluetoothValues& v) {
    if (v.zoneCode.size() > kMaxZoneCodeBytes)
        return Result(CheckStatus::ZoneCodeTooLong);
    if (v.cabinetNumber.size() > kMaxCabinetNumberBytes)
        return Result(CheckStatus::CabinetNumberTooLong);
    if (v.key.size() != kKeyBytes)
        return Result(CheckStatus::KeyLength);
    if (!std::all_of(v.key.begin(), v.key.end(), IsCapitalHexDigit))
        return Result(CheckStatus::KeyFormat);
    if (!Selected(v.broadcastTime, kBroadcastTimes))
        return Result(CheckStatus::NoBroadcastTime);
    if (!Selected(v.authorisation, 2))
        return Result(CheckStatus::NoAuthorisation);
    return Result(CheckStatus::Ok);
}

CheckResult CheckRs485(const Rs485Values& v, BoardAddress& address) {
    if (v.frameHeader.size() != kFrameHeaderBytes)
        return Result(CheckStatus::FrameHeaderLength);
    if (!Selected(v.baudRate, static_cast<int>(std::size(kRs485BaudRates))))
        return Result(CheckStatus::NoBaudRate);
    if (!Selected(v.lockFeedback, 2))
        return Result(CheckStatus::NoLockFeedback);
    BoardAddress parsed;
    const CheckStatus addressStatus = ParseBoardAddress(v.addressText, parsed);
    if (addressStatus != CheckStatus::Ok)
        return Result(addressStatus);
    if (!Selected(v.closeUpload, 2))
        return Result(CheckStatus::NoCloseUpload);
    if (v.unlockTime <= 0)
        return Result(CheckStatus::UnlockTimeNotPositive);
    address = parsed;
    return Result(CheckStatus::Ok);
}

}  // namespace bolvane
