#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "lockframe.h"
#include "tabvalues.h"

namespace bolvane {

/// The block fails the frame test: the window shows it as debug text.
struct NotConfigFrame {};

/// A configuration frame that asks for nothing: an unknown command or board type.
struct IgnoredFrame {};

/// The board reported its type: after the 50 ms pause the window sends readRequest and calls
/// SelectTab with tab.
struct BoardTypeReport {
    std::uint8_t boardType = 0;
    ConfigTab tab = ConfigTab::Gprs;
    lockproto::Bytes readRequest;
};

/// The board's answer to a set command, with the message to show (UTF-8).
struct SetResult {
    ConfigTab tab = ConfigTab::Gprs;
    bool ok = false;
    std::string message;
};

/// A read reply filled one tab: the window takes values (the tab's struct) and pushes them to the
/// page, after SelectTab(tab) when selectTab is set (the RS485 reply does that).
struct TabValuesRead {
    ConfigTab tab = ConfigTab::Gprs;
    bool selectTab = false;
    std::variant<GprsValues, WifiValues, NetValues, BluetoothValues, Rs485Values> values;
};

using ConfigFrameOutcome = std::variant<NotConfigFrame, IgnoredFrame, BoardTypeReport, SetResult, TabValuesRead>;

/// Judges one received block and says what the window does with it. Read replies start from the
/// tab's current values, because fields a reply lacks keep theirs.
ConfigFrameOutcome HandleConfigFrame(const std::uint8_t* bytes, std::size_t count, const ConfigTabs& current);

}  // namespace bolvane
