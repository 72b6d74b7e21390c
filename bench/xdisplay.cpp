#include "xdisplay.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

XDisplay::~XDisplay() {
    if (m_server > 0) {
        ::kill(m_server, SIGTERM);
        ::waitpid(m_server, nullptr, 0);
    }
}

bool XDisplay::Open(std::string& failure) {
    if (const char* display = std::getenv("DISPLAY"); display && *display) {
        m_name = display;
        return true;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        failure = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    m_server = ::fork();
    if (m_server == 0) {
        ::dup2(fds[1], 3);  // -displayfd writes the display number there
        const char* args[] = {"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1280x1024x24", nullptr};
        ::execvp("Xvfb", const_cast<char* const*>(args));
        std::_Exit(127);
    }
    ::close(fds[1]);
    char number[16] = {};
    pollfd p{fds[0], POLLIN, 0};
    const ssize_t n = ::poll(&p, 1, 10'000) == 1 ? ::read(fds[0], number, sizeof number - 1) : -1;
    ::close(fds[0]);
    if (m_server < 0 || n <= 0) {
        failure = "Xvfb did not start (install it with scripts/install-deps.sh --bench)";
        return false;
    }
    m_name = ":" + std::string(number, static_cast<std::size_t>(n - (number[n - 1] == '\n' ? 1 : 0)));
    return true;
}

}  // namespace bench
