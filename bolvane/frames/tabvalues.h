#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bolvane {

/// The configuration tabs in the order of the tab control; board type n reports tab n - 1.
enum class ConfigTab { Gprs = 0, Wifi = 1, Net = 2, Bluetooth = 3, Rs485 = 4 };

constexpr int kConfigTabCount = 5;
/// Index of a drop-down list with nothing selected.
constexpr int kNoSelection = -1;

// Texts are GBK bytes, exactly what the controls hold and what goes into a frame; every length
// check counts these bytes. List values are the selected index or kNoSelection.

/// Values of the "4G/NB" tab.
struct GprsValues {
    std::string serverAddress;
    std::uint32_t port = 0;
    std::string deviceId;
    std::string frameHeader;
    int lockFeedback = kNoSelection;  // 0 "开门接通", 1 "关门接通"
    bool operator==(const GprsValues&) const = default;
};

/// Values of the "WIFI" tab: those of "4G/NB" plus the network's credentials.
struct WifiValues {
    std::string serverAddress;
    std::uint32_t port = 0;
    std::string deviceId;
    std::string frameHeader;
    int lockFeedback = kNoSelection;
    std::string account;
    std::string password;
    bool operator==(const WifiValues&) const = default;
};

/// Values of the "网口" (Ethernet) tab: those of "4G/NB" plus the work mode.
struct NetValues {
    std::string serverAddress;
    std::uint32_t port = 0;
    std::string deviceId;
    std::string frameHeader;
    int lockFeedback = kNoSelection;
    int workMode = kNoSelection;  // 0 "TCP服务器", 1 "TCP客户端", 2 "UDP服务器"
    bool operator==(const NetValues&) const = default;
};

/// Values of the "蓝牙" (Bluetooth) tab.
struct BluetoothValues {
    std::string zoneCode;
    std::string cabinetNumber;
    std::string key;                   // 8 hexadecimal digits
    int authorisation = kNoSelection;  // 0 "不启用", 1 "启用"
    int broadcastTime = kNoSelection;  // 0 "100ms" … 8 "900ms"
    bool operator==(const BluetoothValues&) const = default;
};

/// Values of the "RS485" tab.
struct Rs485Values {
    std::string frameHeader;
    int baudRate = kNoSelection;  // index into kRs485BaudRates
    int lockFeedback = kNoSelection;
    std::string addressText;                // the text of the editable board address list
    std::vector<std::string> addressItems;  // its entries, filled by a read reply
    int addressSelection = kNoSelection;
    int closeUpload = kNoSelection;  // 0 "指令触发上传", 1 "自动上传"
    std::int32_t unlockTime = 0;
    bool operator==(const Rs485Values&) const = default;
};

/// The entries of the RS485 baud rate list, in list order.
inline constexpr int kRs485BaudRates[] = {4800, 9600, 19200, 38400, 57600, 115200};

/// Everything the five configuration tabs hold.
struct ConfigTabs {
    GprsValues gprs;
    WifiValues wifi;
    NetValues net;
    BluetoothValues bluetooth;
    Rs485Values rs485;
    bool operator==(const ConfigTabs&) const = default;
};

/// Empties every text, zeroes every number and clears every list selection; the entries of the
/// board address list stay, only its text and selection go.
void ResetParameterFields(ConfigTabs& tabs);

}  // namespace bolvane
