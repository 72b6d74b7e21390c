#pragma once

#include <chrono>
#include <cstddef>

#include <sys/types.h>

#include "hiddevices.h"
#include "socketutil.h"

namespace platform {

/// One hidraw device opened for reading input reports and writing output reports. Reports have
/// the Windows shape on both sides: the report id byte first, 0 for a device that numbers no
/// reports. Errors are errno values; a device that went away gives EIO or ENODEV.
///
/// One thread may read while another writes; Close only after the reader has stopped.
class HidDevice {
public:
    enum class Access { ReadWrite, Read, Write };

    HidDevice() = default;
    ~HidDevice() { Close(); }
    HidDevice(const HidDevice&) = delete;
    HidDevice& operator=(const HidDevice&) = delete;

    /// Opens device.path for reading and writing (or only one of them); an open device is closed
    /// first.
    bool Open(const HidDeviceInfo& device, int& error, Access access = Access::ReadWrite);
    void Close();
    bool IsOpen() const { return m_fd.Valid(); }
    int Fd() const { return m_fd.Get(); }

    /// Waits for the next input report and copies up to size bytes of it (size at least 2), id byte
    /// first. Returns its length, 0 when wake fired first, -1 with error when reading failed.
    ssize_t ReadReport(void* buffer, std::size_t size, const WakeEvent& wake, int& error);
    /// As above, but also returns 0 when no report came within limit.
    ssize_t ReadReport(void* buffer, std::size_t size, const WakeEvent& wake, int& error,
                       std::chrono::milliseconds limit);
    /// Writes one output report as given: its first byte is the report id (0 when unnumbered).
    bool WriteReport(const void* data, std::size_t size, int& error);

private:
    ssize_t Read(void* buffer, std::size_t size, const WakeEvent& wake, int& error, const std::chrono::milliseconds* limit);

    UniqueFd m_fd;
    bool m_numberedInput = false;
    bool m_nonBlocking = false;
};

}  // namespace platform
