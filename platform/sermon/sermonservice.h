#pragma once

// Starting and stopping sermond for the monitor page's install and remove buttons. It needs
// root: started directly when we are root, else through `sudo -n` (no password prompt) or
// `pkexec`; through `systemctl` when its unit is installed, systemd runs, and the socket is the
// default one. Calls block until the service answers (or is gone) or the options' limit passes.

#include <string>
#include <vector>

namespace platform {

struct SermonServiceOptions {
    /// Empty: SermonDefaultSocketPath().
    std::string socketPath;
    /// The sermond program; empty: beside the running program or in the toolkit's helper folder
    /// (libexec/lockbench), else /usr/sbin/sermond, else PATH.
    std::string program;
    /// Extra ports the service may watch (paths as listed); by default those of $SERIAL_EXTRA_PORTS.
    std::vector<std::string> extraPorts;
    bool extraPortsFromEnvironment = true;
    int readyTimeoutMs = 5000;
};

/// The step an install stopped at, in the order they are tried.
enum class SermonInstallStep {
    Done,          // the service runs and answers (or ran already)
    NoPrivilege,   // not root, and neither sudo -n nor pkexec would run anything
    NoProgram,     // no sermond program and no installed unit
    StartFailed,   // it was started but reported a failure or ended
    NotReachable,  // it started, but its socket does not answer
};

enum class SermonRemoveStep {
    Done,         // the service stopped
    NoPrivilege,  // not root, and neither sudo -n nor pkexec would run anything
    NotRunning,   // nothing answers at the socket: nothing to do
    StopFailed,   // the stop ran but the service still answers
};

SermonInstallStep InstallSermonService(const SermonServiceOptions& options = {});
SermonRemoveStep RemoveSermonService(const SermonServiceOptions& options = {});

/// True when something accepts connections at the socket.
bool SermonServiceAnswers(const std::string& socketPath);

/// The sermond program that InstallSermonService would start; empty when none is found.
std::string FindSermonProgram(const std::string& given = {});

}  // namespace platform
