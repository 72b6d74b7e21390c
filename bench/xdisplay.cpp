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

OwnServer::~OwnServer() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
}

bool OwnServer::Start(const char* const* args, std::string& told, std::string& failure) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        failure = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    m_pid = ::fork();
    if (m_pid == 0) {
        ::dup2(fds[1], 3);
        if (const int quiet = ::open("/dev/null", O_WRONLY); quiet >= 0) {
            ::dup2(quiet, 2);  // its notes (limits it may not raise) are not the figures'
            ::close(quiet);
        }
        ::execvp(args[0], const_cast<char* const*>(args));
        std::_Exit(127);
    }
    ::close(fds[1]);
    char text[512] = {};
    pollfd p{fds[0], POLLIN, 0};
    const ssize_t n = ::poll(&p, 1, 10'000) == 1 ? ::read(fds[0], text, sizeof text - 1) : -1;
    ::close(fds[0]);
    if (m_pid < 0 || n <= 0) {
        failure = std::string(args[0]) + " did not start (install it with scripts/install-deps.sh --bench)";
        return false;
    }
    told.assign(text, static_cast<std::size_t>(n));
    while (!told.empty() && told.back() == '\n')
        told.pop_back();
    return true;
}

bool XDisplay::Open(std::string& failure) {
    if (const char* display = std::getenv("DISPLAY"); display && *display) {
        m_name = display;
        return true;
    }
    const char* args[] = {"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1280x1024x24", nullptr};
    std::string number;
    if (!m_server.Start(args, number, failure))
        return false;
    m_name = ":" + number;
    return true;
}

bool SessionBus::Open(std::string& failure) {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) {
        m_address = address;
        return true;
    }
    const char* args[] = {"dbus-daemon", "--session", "--nofork", "--print-address=3", nullptr};
    return m_daemon.Start(args, m_address, failure);
}

}  // namespace bench
