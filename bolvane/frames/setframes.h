#pragma once

#include "configchecks.h"
#include "lockframe.h"
#include "tabvalues.h"

namespace bolvane {

/// A whole configuration frame ready to send, or the first check that failed (frame empty).
struct SetFrame {
    CheckResult check;
    lockproto::Bytes frame;
};

/// The board query sent when a link opens: A5 04 C0 61.
lockproto::Bytes BuildBoardQuery();

/// The read command of a tab without data, e.g. A5 04 C8 69 for Bluetooth.
lockproto::Bytes BuildReadRequest(ConfigTab tab);

/// 0xC1 with the 4G/NB values, after the 4G/NB checks.
SetFrame BuildGprsSetFrame(const GprsValues& values);
/// 0xC3 with the WIFI values, after the WIFI checks.
SetFrame BuildWifiSetFrame(const WifiValues& values);
/// 0xC5 with the Ethernet values, after the Ethernet checks.
SetFrame BuildNetSetFrame(const NetValues& values);
/// 0xC7 with the Bluetooth values, after the Bluetooth checks.
SetFrame BuildBluetoothSetFrame(const BluetoothValues& values);
/// 0xC9 with the RS485 values, after the RS485 checks.
SetFrame BuildRs485SetFrame(const Rs485Values& values);

/// The set frame of whichever configuration tab is shown.
SetFrame BuildSetFrame(ConfigTab tab, const ConfigTabs& tabs);

}  // namespace bolvane
