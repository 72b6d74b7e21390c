// Preloaded into sermond by a test: makes one pty stand for a UART that holds its character
// format. A pty forces 8 bits without parity on itself, so on its own it could never show that
// a format was kept or changed. For the device named by UART_SHIM_RDEV ("MAJOR:MINOR") the shim
// keeps the size and parity bits (starting from UART_SHIM_CFLAG, octal) over what the pty holds,
// and appends every setting made to UART_SHIM_LOG as "cflag ospeed" (octal, decimal).

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

constexpr unsigned kFormatBits = CSIZE | PARENB | PARODD | CMSPAR;

using IoctlFn = int (*)(int, unsigned long, void*);

IoctlFn Real() {
    static IoctlFn real = reinterpret_cast<IoctlFn>(::dlsym(RTLD_NEXT, "ioctl"));
    return real;
}

bool IsTheUart(int fd) {
    static const char* wanted = std::getenv("UART_SHIM_RDEV");
    unsigned deviceMajor = 0, deviceMinor = 0;
    if (!wanted || std::sscanf(wanted, "%u:%u", &deviceMajor, &deviceMinor) != 2)
        return false;
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == makedev(deviceMajor, deviceMinor);
}

unsigned& Held() {
    static unsigned held = [] {
        const char* initial = std::getenv("UART_SHIM_CFLAG");
        return initial ? static_cast<unsigned>(std::strtoul(initial, nullptr, 8)) & kFormatBits : unsigned(CS8);
    }();
    return held;
}

}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) {
    va_list args;
    va_start(args, request);
    void* argument = va_arg(args, void*);
    va_end(args);
    const bool set = request == TCSETS2 || request == TCSETSW2 || request == TCSETSF2;
    if ((!set && request != TCGETS2) || !IsTheUart(fd))
        return Real()(fd, request, argument);
    auto* t = static_cast<termios2*>(argument);
    if (set) {
        Held() = t->c_cflag & kFormatBits;
        if (FILE* log = std::fopen(std::getenv("UART_SHIM_LOG") ? std::getenv("UART_SHIM_LOG") : "/dev/null", "a")) {
            std::fprintf(log, "%o %u\n", t->c_cflag, t->c_ospeed);
            std::fclose(log);
        }
        return Real()(fd, request, argument);
    }
    const int result = Real()(fd, request, argument);
    if (result == 0)
        t->c_cflag = (t->c_cflag & ~kFormatBits) | Held();
    return result;
}
