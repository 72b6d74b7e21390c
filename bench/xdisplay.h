// The X display a benchmark shows its windows on: DISPLAY when set, else an Xvfb of its own.
#pragma once

#include <string>

#include <sys/types.h>

namespace bench {

// Opened once; an Xvfb started by Open is ended with this object.
class XDisplay {
public:
    XDisplay() = default;
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;
    ~XDisplay();

    // False (with the reason in failure) when no display could be had.
    bool Open(std::string& failure);
    // ":N", as DISPLAY takes it.
    const std::string& Name() const { return m_name; }
    // True when the display is an Xvfb started here.
    bool OwnServer() const { return m_server > 0; }

private:
    pid_t m_server = -1;
    std::string m_name;
};

}  // namespace bench
