#pragma once

#include "serialports.h"

class QComboBox;

namespace uikit {

/// Adds a serial port to a port list: its name as the item's text, its path as the item's data, who it is (USB ids, serial,
/// physical place, udev's link names) as the item's tool tip, so identical adapters can be told
/// apart. Nothing is opened.
void AddPortItem(QComboBox* list, const platform::SerialPortEntry& port,
                 const platform::SerialPortSources& sources = {});

}  // namespace uikit
