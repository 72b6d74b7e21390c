#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "monitortasks.h"
#include "sermonprotocol.h"
#include "sermonservice.h"

namespace monitor {

/// What the serial monitor page asks of the watching service sermond (its "driver"): starting
/// and stopping the service, the connection to it (the device handle) and the monitor requests.
class SerMonDriver {
public:
    virtual ~SerMonDriver() = default;

    /// Connects to the service; true when connected already.
    virtual bool OpenDevice() = 0;
    virtual bool DeviceOpen() const = 0;
    virtual void CloseDevice() = 0;
    /// True while the service answers at all (a monitor task's error may mean it has gone).
    virtual bool ServiceAnswers() const = 0;

    /// Starts the service (or finds it running) and reports the step that failed.
    virtual platform::SermonInstallStep StartService() = 0;
    /// Stops the service and reports the step that failed.
    virtual platform::SermonRemoveStep StopService() = 0;

    virtual platform::SermonStatus StartMonitor(const std::string& portName, std::uint32_t& context) = 0;
    virtual platform::SermonStatus StopMonitor(std::uint32_t context) = 0;
    /// The records of a monitor, read by the monitor task on a connection of their own.
    virtual std::unique_ptr<MonitorRecordSource> Records(std::uint32_t context) = 0;
};

/// The driver for the service at the socket (empty: the default one).
std::unique_ptr<SerMonDriver> MakeSermonDriver(const std::string& socketPath = {});

}  // namespace monitor
