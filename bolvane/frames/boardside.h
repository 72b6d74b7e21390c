#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "configlayout.h"
#include "lockframe.h"
#include "tabvalues.h"

namespace bolvane {

/// What a simulated configuration board keeps: its type and the data last set for every tab.
struct BoardParameters {
    std::uint8_t boardType = 1;  // 1 4G/NB, 2 WIFI, 3 Ethernet, 4 Bluetooth, 5 RS485
    bool refuseSets = false;     // answer every set with a failure status and keep the old data
    GprsLayout gprs;
    WifiLayout wifi;
    NetLayout net;
    BluetoothLayout bluetooth;
    Rs485Layout rs485;
};

/// The board's type report: A5 06 C0 00 type checksum.
lockproto::Bytes BuildBoardTypeReport(std::uint8_t boardType);

/// The board's result of a set command, e.g. A5 05 C1 00 61 for a 4G/NB success.
lockproto::Bytes BuildSetResult(ConfigTab tab, std::uint8_t status);

/// The board's read reply: status 0, then the stored data in the tab's set layout.
lockproto::Bytes BuildReadReply(ConfigTab tab, const BoardParameters& parameters);

/// Takes the data of a set command into the stored parameters; false, with nothing changed,
/// when the data does not follow the tab's layout.
bool StoreSetData(ConfigTab tab, const std::uint8_t* data, std::size_t n, BoardParameters& parameters);

/// The board's answer to one frame from the tool: the type report to a query, a set result to a
/// set command (failure when the data is malformed or sets are refused), the stored data to a read
/// command. None for a block whose length byte, start or checksum is wrong, or an unknown command.
std::optional<lockproto::Bytes> AnswerConfigFrame(const std::uint8_t* bytes, std::size_t count,
                                                  BoardParameters& parameters);

}  // namespace bolvane
