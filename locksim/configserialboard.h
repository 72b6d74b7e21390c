#pragma once

#include "configboardoptions.h"
#include "socketutil.h"

namespace locksim {

/// Runs the configuration board on the serial line options.port until the duration is over or
/// stop is signalled. When the other side goes away it reopens the port every 200 ms. Returns the
/// exit code: 0 when done, 2 when the port cannot be opened or set up at the start, 1 when polling
/// fails.
int RunConfigSerialBoard(const ConfigBoardOptions& options, const platform::WakeEvent& stop);

}  // namespace locksim
