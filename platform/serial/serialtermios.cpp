// Line settings through termios2, the only kernel interface that takes any baud rate (BOTHER).
// <asm/termbits.h> redefines struct termios and the flag macros of <termios.h>, so this file is
// the only one that includes it and it must never include <termios.h>.
#include "serialdevice.h"

#include <cerrno>
#include <cstdlib>

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace platform {

namespace {
// A driver that cannot make the rate picks the nearest it can; farther off than this the line
// would not work, so the rate counts as unsupported.
constexpr int kBaudTolerancePercent = 5;
}  // namespace

bool SerialDevice::Configure(int baudRate, int& error) {
    LineSettings settings;
    settings.baudRate = baudRate;
    return Configure(settings, error);
}

bool SerialDevice::Configure(const LineSettings& settings, int& error) {
    LineStep ignored;
    return Configure(settings, error, ignored);
}

bool SerialDevice::Configure(const LineSettings& settings, int& error, LineStep& failedStep) {
    const int baudRate = settings.baudRate;
    static const tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    if (settings.dataBits < 5 || settings.dataBits > 8) {
        failedStep = LineStep::Values;
        error = EINVAL;
        return false;
    }
    // A rate the port cannot run at is its refusal of the settings, like one it cannot come near.
    failedStep = LineStep::Write;
    if (baudRate <= 0) {
        error = EINVAL;  // 0 would mean hang up, not a line speed
        return false;
    }
    termios2 t{};
    if (::ioctl(m_fd.Get(), TCGETS2, &t) != 0) {
        failedStep = LineStep::Read;
        error = errno;
        return false;
    }
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                                        IXANY | INPCK | IUCLC | IMAXBEL);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | CBAUD | CIBAUD);
    t.c_cflag |= kSizes[settings.dataBits - 5] | CREAD | CLOCAL | BOTHER | (BOTHER << IBSHIFT);
    if (settings.parity != Parity::None)
        t.c_cflag |= PARENB | (settings.parity == Parity::Odd ? PARODD : 0);
    if (settings.twoStopBits)
        t.c_cflag |= CSTOPB;
    t.c_ispeed = static_cast<speed_t>(baudRate);
    t.c_ospeed = static_cast<speed_t>(baudRate);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (::ioctl(m_fd.Get(), TCSETS2, &t) != 0) {
        error = errno;
        return false;
    }
    termios2 applied{};
    if (::ioctl(m_fd.Get(), TCGETS2, &applied) != 0) {
        error = errno;
        return false;
    }
    const long long deviation = std::llabs(static_cast<long long>(applied.c_ospeed) - baudRate);
    if (deviation * 100 > static_cast<long long>(baudRate) * kBaudTolerancePercent) {
        error = EINVAL;
        return false;
    }
    return true;
}

bool SerialDevice::BaudRate(int& baudRate, int& error) const {
    termios2 t{};
    if (::ioctl(m_fd.Get(), TCGETS2, &t) != 0) {
        error = errno;
        return false;
    }
    baudRate = static_cast<int>(t.c_ospeed);
    return true;
}

}  // namespace platform
