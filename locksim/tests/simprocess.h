#pragma once

// Helpers of the tests that start the simulator: the child process, ptys, reading with a deadline.
// LOCKSIM_PATH names the simulator.

#include "socketutil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace simtest {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

inline int RemainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

inline bool WaitReadable(int fd, Clock::time_point deadline) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, RemainingMs(deadline)) > 0;
}

// The simulator under test, its stdout and stderr behind pipes; killed if the test leaves early.
class Child {
public:
    explicit Child(const std::vector<std::string>& args) {
        int out[2];
        int err[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        std::vector<char*> argv{const_cast<char*>(LOCKSIM_PATH)};
        for (const auto& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        if (::posix_spawn(&m_pid, LOCKSIM_PATH, &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        m_out.Reset(out[0]);
        m_err.Reset(err[0]);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    bool Started() const { return m_pid > 0; }
    /// Stdout read so far by WaitForOut.
    const std::string& Seen() const { return m_seen; }
    pid_t Pid() const { return m_pid; }
    void Signal(int signal) const { ::kill(m_pid, signal); }

    /// Reads stdout until it holds text; false when it does not within the limit.
    bool WaitForOut(const std::string& text, std::chrono::milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        char buffer[4096];
        while (m_seen.find(text) == std::string::npos) {
            if (!WaitReadable(m_out.Get(), deadline))
                return false;
            const ssize_t n = ::read(m_out.Get(), buffer, sizeof buffer);
            if (n <= 0)
                return false;
            m_seen.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }

    /// The exit code, or -1 when it has not exited normally within the limit.
    int Wait(std::chrono::milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }

    /// Everything the child wrote to stdout or stderr; call after Wait.
    std::string Out() { return m_seen += ReadAll(m_out.Get()); }
    std::string Err() const { return ReadAll(m_err.Get()); }

private:
    static std::string ReadAll(int fd) {
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(n));
        return text;
    }

    pid_t m_pid = -1;
    platform::UniqueFd m_out;
    platform::UniqueFd m_err;
    std::string m_seen;  // stdout read so far
};

inline bool ReadExactly(int fd, std::uint8_t* into, std::size_t count, Clock::time_point deadline) {
    while (count > 0) {
        if (!WaitReadable(fd, deadline))
            return false;
        const ssize_t n = ::read(fd, into, count);
        if (n <= 0)
            return false;
        into += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

inline void Write(int fd, const std::uint8_t* bytes, std::size_t count) {
    ASSERT_EQ(::write(fd, bytes, count), static_cast<ssize_t>(count)) << std::strerror(errno);
}

// A pty as the other end of the board's serial line: the test holds the master, the board opens the
// slave by name. Left in the pty's default cooked mode, so a board that did not set its end raw would
// echo and mangle frames.
struct Pty {
    platform::UniqueFd master;
    std::string slave;
};

inline Pty OpenPty() {
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return {};
    Pty pty{platform::UniqueFd(master), {}};
    char name[128];
    if (::ptsname_r(master, name, sizeof name) == 0)
        pty.slave = name;
    ::close(slave);
    // The simulator must not inherit the master, or closing it here would not hang up the line.
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    return pty;
}

}  // namespace simtest
