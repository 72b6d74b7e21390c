#pragma once

#include "configboardoptions.h"
#include "lockframe.h"
#include "socketutil.h"

#include <cstddef>
#include <string>
#include <vector>

namespace locksim {

/// The board's USB identity: the tool looks for this vendor and product.
constexpr std::uint16_t kConfigBoardVendorId = 0x4159;
constexpr std::uint16_t kConfigBoardProductId = 0x434C;
constexpr const char* kConfigBoardProduct = "Lock Config Board";
/// Frame bytes in one report; the report id byte in front of them is 0.
constexpr std::size_t kConfigReportBytes = 64;
/// The node the board is served as, in the HID directory and in the sysfs entry.
constexpr const char* kConfigBoardNode = "hidraw0";

/// The input reports that carry bytes to the tool, as hidraw delivers them for a device without
/// report ids: 64 bytes each, the last one filled up with zeros.
std::vector<lockproto::Bytes> InputReportsOf(const lockproto::Bytes& bytes);

/// Runs the configuration board behind a FUSE hidraw node in options.hidDir (and, with
/// options.sysfsRoot, a matching sysfs entry) until the duration is over or stop is signalled.
/// Prints the node path as the first line of stdout once the device is there. Returns the exit
/// code: 0 when done, 2 when the device cannot be set up, 1 when the device program or polling
/// fails.
int RunConfigHidBoard(const ConfigBoardOptions& options, const platform::WakeEvent& stop);

}  // namespace locksim
