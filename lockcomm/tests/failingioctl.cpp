// <asm/termbits.h> gives the termios2 requests; <termios.h> must not come in beside it.
#include "failingioctl.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>

#include <asm/termbits.h>
#include <dlfcn.h>
#include <sys/ioctl.h>

namespace {
std::atomic<unsigned long> g_request{0};
std::atomic<int> g_error{0};
}  // namespace

namespace testing_ioctl {

void FailNext(LineRequest request, int error) {
    g_error = error;
    g_request = request == LineRequest::ReadSettings ? TCGETS2 : TCSETS2;
}

}  // namespace testing_ioctl

// Stands in for the C library's ioctl in this program.
extern "C" int ioctl(int fd, unsigned long request, ...) __THROW {
    va_list args;
    va_start(args, request);
    void* argument = va_arg(args, void*);
    va_end(args);
    unsigned long armed = request;
    if (request != 0 && g_request.compare_exchange_strong(armed, 0)) {
        errno = g_error.load();
        return -1;
    }
    using Ioctl = int (*)(int, unsigned long, ...);
    static const auto real = reinterpret_cast<Ioctl>(::dlsym(RTLD_NEXT, "ioctl"));
    return real(fd, request, argument);
}
