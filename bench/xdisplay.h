// The desktop a benchmark shows its programs on: an X display (DISPLAY when set, else an Xvfb of
// its own) and a session bus (DBUS_SESSION_BUS_ADDRESS when set, else a dbus-daemon of its own).
#pragma once

#include <string>

#include <sys/types.h>

namespace bench {

// A server this benchmark started, ended with this object.
class OwnServer {
public:
    OwnServer() = default;
    OwnServer(const OwnServer&) = delete;
    OwnServer& operator=(const OwnServer&) = delete;
    ~OwnServer();

    // Starts args (args[0] looked up in PATH), which writes what it tells (its display number,
    // its address) to descriptor 3; false (with the reason in failure) when it told nothing.
    bool Start(const char* const* args, std::string& told, std::string& failure);
    bool Started() const { return m_pid > 0; }

private:
    pid_t m_pid = -1;
};

// Opened once; an Xvfb started by Open is ended with this object.
class XDisplay {
public:
    // False (with the reason in failure) when no display could be had.
    bool Open(std::string& failure);
    // ":N", as DISPLAY takes it.
    const std::string& Name() const { return m_name; }
    // True when the display is an Xvfb started here.
    bool StartedHere() const { return m_server.Started(); }

private:
    bench::OwnServer m_server;
    std::string m_name;
};

// The session bus programs find on a desktop; without one, each Qt program started launches a bus
// of its own through the display.
class SessionBus {
public:
    bool Open(std::string& failure);
    // As DBUS_SESSION_BUS_ADDRESS takes it.
    const std::string& Address() const { return m_address; }

private:
    OwnServer m_daemon;
    std::string m_address;
};

}  // namespace bench
