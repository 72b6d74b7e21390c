#pragma once

#include <cstddef>
#include <cstdint>

#include "tabvalues.h"

namespace bolvane {

// Each filler takes the data of a read reply (the bytes from frame offset 4 up to, not including,
// the checksum) and overwrites the values it finds there. A field the data does not reach keeps
// its value, so a short or lying reply fills what it has and nothing more.

/// 4G/NB page from a 0xC2 reply.
void FillGprsValues(const std::uint8_t* data, std::size_t n, GprsValues& values);
/// WIFI page from a 0xC4 reply.
void FillWifiValues(const std::uint8_t* data, std::size_t n, WifiValues& values);
/// Ethernet page from a 0xC6 reply.
void FillNetValues(const std::uint8_t* data, std::size_t n, NetValues& values);
/// Bluetooth page from a 0xC8 reply.
void FillBluetoothValues(const std::uint8_t* data, std::size_t n, BluetoothValues& values);
/// RS485 page from a 0xCA reply, the board address list rebuilt from address mode and address.
void FillRs485Values(const std::uint8_t* data, std::size_t n, Rs485Values& values);

/// The board address list for address mode and address, its selected index and its text.
void BuildAddressList(std::uint8_t mode, std::uint8_t address, Rs485Values& values);

}  // namespace bolvane
