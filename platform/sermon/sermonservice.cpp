#include "sermonservice.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "helperprogram.h"
#include "sermonclient.h"
#include "socketutil.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

constexpr char kUnitName[] = "sermond.service";

// How a command run with raised rights ended.
enum class RunOutcome { Succeeded, CommandFailed, NotRun };

bool IsExecutable(const std::string& path) { return !path.empty() && ::access(path.c_str(), X_OK) == 0; }

// Runs argv and waits; the exit status, or -1 when it could not be started or was killed.
int RunAndWait(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        // sudo -n must not wait for a password on our terminal.
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0)
            ::dup2(null, 0);
        // A service started from a window program must not keep that program's descriptors.
        ::close_range(3, ~0u, 0);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool OnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream in(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(in, dir, ':');)
        if (!dir.empty() && IsExecutable(dir + "/" + name))
            return true;
    return false;
}

// Runs the command as root: directly when we are, else through sudo -n, then pkexec.
RunOutcome RunAsRoot(const std::vector<std::string>& command) {
    if (::geteuid() == 0)
        return RunAndWait(command) == 0 ? RunOutcome::Succeeded : RunOutcome::CommandFailed;
    // sudo -n fails with 1 when it may not run the command without a password; sermond's own
    // failures are 2 and above, so 1 means "not run".
    if (OnPath("sudo")) {
        std::vector<std::string> argv{"sudo", "-n", "--"};
        argv.insert(argv.end(), command.begin(), command.end());
        const int status = RunAndWait(argv);
        if (status == 0)
            return RunOutcome::Succeeded;
        if (status != 1 && status != -1 && status != 127)
            return RunOutcome::CommandFailed;
    }
    if (OnPath("pkexec")) {
        std::vector<std::string> argv{"pkexec"};
        argv.insert(argv.end(), command.begin(), command.end());
        const int status = RunAndWait(argv);
        if (status == 0)
            return RunOutcome::Succeeded;
        // 126: not authorised or dismissed, 127: no authentication possible.
        if (status != 126 && status != 127 && status != -1)
            return RunOutcome::CommandFailed;
    }
    return RunOutcome::NotRun;
}

// Whether this process can have anything run as root at all: the service manager's rights
// come before any question of the service itself. pkexec cannot be asked without a prompt, so
// its presence counts.
bool MayRunAsRoot() {
    if (::geteuid() == 0)
        return true;
    if (OnPath("sudo") && RunAndWait({"sudo", "-n", "true"}) == 0)
        return true;
    return OnPath("pkexec");
}

bool UnitInstalled() {
    if (!fs::exists("/run/systemd/system"))
        return false;
    for (const char* dir : {"/etc/systemd/system", "/usr/local/lib/systemd/system", "/lib/systemd/system",
                            "/usr/lib/systemd/system"})
        if (fs::exists(fs::path(dir) / kUnitName))
            return true;
    return false;
}

std::vector<std::string> ExtraPorts(const SermonServiceOptions& options) {
    std::vector<std::string> ports = options.extraPorts;
    if (options.extraPortsFromEnvironment) {
        if (const char* env = std::getenv("SERIAL_EXTRA_PORTS")) {
            std::istringstream in(env);
            for (std::string path; std::getline(in, path, ':');)
                if (!path.empty())
                    ports.push_back(path);
        }
    }
    return ports;
}

bool WaitFor(bool answering, const std::string& socketPath, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (SermonServiceAnswers(socketPath) == answering)
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

bool SermonServiceAnswers(const std::string& socketPath) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    return fd.Valid() && ::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
}

std::string FindSermonProgram(const std::string& given) {
    if (!given.empty())
        return IsExecutable(given) ? given : std::string();
    // Beside the running program in the build tree, in the toolkit's helper folder installed.
    if (const std::string helper = HelperProgramPath("sermond"); !helper.empty())
        return helper;
    for (const char* path : {"/usr/sbin/sermond", "/usr/local/sbin/sermond"})
        if (IsExecutable(path))
            return path;
    const char* pathEnv = std::getenv("PATH");
    std::istringstream in(pathEnv ? pathEnv : "");
    for (std::string dir; std::getline(in, dir, ':');)
        if (!dir.empty() && IsExecutable(dir + "/sermond"))
            return dir + "/sermond";
    return {};
}

SermonInstallStep InstallSermonService(const SermonServiceOptions& options) {
    const std::string socketPath = options.socketPath.empty() ? SermonDefaultSocketPath() : options.socketPath;
    if (SermonServiceAnswers(socketPath))
        return SermonInstallStep::Done;
    if (!MayRunAsRoot())
        return SermonInstallStep::NoPrivilege;

    std::vector<std::string> command;
    const std::string program = FindSermonProgram(options.program);
    if (options.program.empty() && socketPath == "/run/sermon/SerMon.sock" && UnitInstalled()) {
        command = {"systemctl", "start", kUnitName};
    } else {
        if (program.empty())
            return SermonInstallStep::NoProgram;
        // sudo and pkexec pass no environment on: everything goes on the command line.
        command = {program, "--daemon", "--socket", socketPath};
        for (const auto& port : ExtraPorts(options)) {
            command.push_back("--extra-port");
            command.push_back(port);
        }
    }
    switch (RunAsRoot(command)) {
    case RunOutcome::NotRun: return SermonInstallStep::NoPrivilege;
    case RunOutcome::CommandFailed: return SermonInstallStep::StartFailed;
    case RunOutcome::Succeeded: break;
    }
    return WaitFor(true, socketPath, options.readyTimeoutMs) ? SermonInstallStep::Done : SermonInstallStep::NotReachable;
}

SermonRemoveStep RemoveSermonService(const SermonServiceOptions& options) {
    const std::string socketPath = options.socketPath.empty() ? SermonDefaultSocketPath() : options.socketPath;
    if (!MayRunAsRoot())
        return SermonRemoveStep::NoPrivilege;
    if (!SermonServiceAnswers(socketPath))
        return SermonRemoveStep::NotRunning;
    std::vector<std::string> command;
    if (options.program.empty() && socketPath == "/run/sermon/SerMon.sock" && UnitInstalled()) {
        command = {"systemctl", "stop", kUnitName};
    } else {
        const std::string program = FindSermonProgram(options.program);
        if (program.empty())
            return SermonRemoveStep::StopFailed;
        command = {program, "--stop", "--socket", socketPath};
    }
    switch (RunAsRoot(command)) {
    case RunOutcome::NotRun: return SermonRemoveStep::NoPrivilege;
    case RunOutcome::CommandFailed: return SermonRemoveStep::StopFailed;
    case RunOutcome::Succeeded: break;
    }
    return WaitFor(false, socketPath, options.readyTimeoutMs) ? SermonRemoveStep::Done : SermonRemoveStep::StopFailed;
}

}  // namespace platform
