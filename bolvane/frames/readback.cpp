#include "readback.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>

#include "addresstext.h"
#include "configlayout.h"

namespace bolvane {

namespace {

constexpr std::size_t kAddressScan = 64;
constexpr std::size_t kKeyOffset = 18;
constexpr int kWorkModes = 3;
constexpr int kBroadcastTimes = 9;
constexpr int kListedFixedAddresses = 16;

// The text of at most width bytes at offset, ending early at a zero byte or at the end of the
// data; none when the data ends before offset.
bool TakeText(const std::uint8_t* data, std::size_t n, std::size_t offset, std::size_t width, std::string& text) {
    if (offset >= n)
        return false;
    const std::uint8_t* begin = data + offset;
    const std::uint8_t* end = begin + std::min(width, n - offset);
    text.assign(begin, std::find(begin, end, 0));
    return true;
}

// A byte that selects index 0 when it is 0 and index 1 otherwise.
void TakeYesNo(const std::uint8_t* data, std::size_t n, std::size_t offset, int& index) {
    if (offset < n)
        index = data[offset] == 0 ? 0 : 1;
}

// A list index; a value without an entry leaves the list without a selection.
int ListIndex(std::uint8_t value, int entries) {
    return value < entries ? value : kNoSelection;
}

// "%d" of the bytes, kept modulo 65536 so no number overflows.
std::uint32_t PortNumber(const std::uint8_t* text, std::size_t n) {
    std::size_t i = 0;
    while (i < n && std::isspace(text[i]))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    std::uint32_t value = 0;
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i)
        value = (value * 10 + (text[i] - '0')) & 0xFFFF;
    return negative ? (0x10000 - value) & 0xFFFF : value;
}

// Device ID, frame header, lock feedback, server address and port. Returns how many address
// bytes stand before the ":", kAddressScan when there is none.
std::size_t FillServer(const std::uint8_t* data, std::size_t n, std::size_t addressOffset, std::string& deviceId,
                       std::string& frameHeader, int& lockFeedback, std::string& serverAddress, std::uint32_t& port) {
    TakeText(data, n, 0, kDeviceIdBytes, deviceId);
    TakeText(data, n, kDeviceIdBytes, kFrameHeaderBytes, frameHeader);
    TakeYesNo(data, n, kDeviceIdBytes + kFrameHeaderBytes, lockFeedback);
    if (addressOffset >= n)
        return kAddressScan;
    const std::uint8_t* address = data + addressOffset;
    const std::size_t scan = std::min(kAddressScan, n - addressOffset);
    const std::uint8_t* colon = std::find(address, address + scan, ':');
    if (colon == address + scan) {
        TakeText(data, n, addressOffset, scan, serverAddress);
        return kAddressScan;
    }
    const std::size_t before = static_cast<std::size_t>(colon - address);
    TakeText(data, n, addressOffset, before, serverAddress);
    const std::size_t portOffset = addressOffset + before + 1;
    if (portOffset < n)
        port = PortNumber(data + portOffset, n - portOffset);
    return before;
}

}  // namespace

void FillGprsValues(const std::uint8_t* data, std::size_t n, GprsValues& v) {
    FillServer(data, n, 13, v.deviceId, v.frameHeader, v.lockFeedback, v.serverAddress, v.port);
}

void FillWifiValues(const std::uint8_t* data, std::size_t n, WifiValues& v) {
    const std::size_t i = FillServer(data, n, 13, v.deviceId, v.frameHeader, v.lockFeedback, v.serverAddress, v.port);
    // Each text stops at its field's end even without a zero, so it never runs into the next.
    TakeText(data, n, 20 + i, kWifiFieldBytes, v.account);
    TakeText(data, n, 52 + i, kWifiFieldBytes, v.password);
}

void FillNetValues(const std::uint8_t* data, std::size_t n, NetValues& v) {
    if (n > 13)
        v.workMode = ListIndex(data[13], kWorkModes);
    FillServer(data, n, 14, v.deviceId, v.frameHeader, v.lockFeedback, v.serverAddress, v.port);
}

void FillBluetoothValues(const std::uint8_t* data, std::size_t n, BluetoothValues& v) {
    const std::size_t field = std::min(kCabinetFieldBytes, n);
    const std::uint8_t* dash = std::find(data, data + field, '-');
    if (dash != data + field) {
        const std::size_t at = static_cast<std::size_t>(dash - data);
        TakeText(data, n, 0, at, v.zoneCode);
        if (!TakeText(data, field, at + 1, field - at - 1, v.cabinetNumber) && n >= kCabinetFieldBytes)
            v.cabinetNumber.clear();  // the dash ends a whole field: the number is empty
    }
    TakeYesNo(data, n, 16, v.authorisation);
    // Values up to 9 are taken, and 9 has no entry; larger ones leave the choice as it was.
    if (n > 17 && data[17] <= kBroadcastTimes)
        v.broadcastTime = ListIndex(data[17], kBroadcastTimes);
    if (n >= kKeyOffset + 4) {
        char key[9];
        std::snprintf(key, sizeof key, "%02X%02X%02X%02X", data[kKeyOffset], data[kKeyOffset + 1], data[kKeyOffset + 2],
                      data[kKeyOffset + 3]);
        v.key = key;
    }
}

void FillRs485Values(const std::uint8_t* data, std::size_t n, Rs485Values& v) {
    TakeText(data, n, 0, kFrameHeaderBytes, v.frameHeader);
    if (n > 4)
        v.baudRate = ListIndex(data[4], static_cast<int>(std::size(kRs485BaudRates)));
    TakeYesNo(data, n, 5, v.lockFeedback);
    if (n > 7)
        BuildAddressList(data[6], data[7], v);
    TakeYesNo(data, n, 8, v.closeUpload);
    if (n > 10)
        v.unlockTime = data[9] * 256 + data[10];
}

void BuildAddressList(std::uint8_t mode, std::uint8_t address, Rs485Values& v) {
    v.addressItems.clear();
    v.addressItems.push_back(mode == 0 ? DipSwitchEntry(address) : std::string(kDipSwitchGbk));
    for (int fixed = 0; fixed < kListedFixedAddresses; ++fixed)
        v.addressItems.push_back(FixedAddressEntry(fixed));
    if (mode == 0) {
        v.addressSelection = 0;
    } else if (address < kListedFixedAddresses) {
        v.addressSelection = address + 1;
    } else {
        v.addressItems.push_back(FixedAddressEntry(address));
        v.addressSelection = static_cast<int>(v.addressItems.size()) - 1;
    }
    v.addressText = v.addressItems[static_cast<std::size_t>(v.addressSelection)];
}

}  // namespace bolvane
