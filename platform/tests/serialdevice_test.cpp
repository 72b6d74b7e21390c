/*
 * Opens serial devices on pseudo-terminals, which need no hardware, and compares what the device
 * reports with what the other side or the system sees. Most tests take a pty from MakePty, open
 * its slave path through the device, and then use the master end to send, receive or hang up. The
 * tests of port use add a shell that holds the port and lock files in a temporary folder, which
 * has to be given to the device before it is opened. Modem lines, which a pty lacks, are replaced
 * by an object that keeps the bits. The last test leaves the device aside and checks the text
 * given for a failed open.
 */
#include "serialdevice.h"

#include <gtest/gtest.h>

#include "tempfolder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Handed to posix_spawnp so that the shell gets this process's environment; POSIX leaves it to the
// program to declare this variable.
extern char** environ;

using platform::testing::TempFolder;

namespace {

// Another program holding a port plainly, as a terminal program or cat does: a shell that opens
// the path and keeps it until its input ends.
class PlainHolder {
public:
    // A copy would close the same descriptor and wait for the same child a second time.
    PlainHolder(const PlainHolder&) = delete;
    PlainHolder& operator=(const PlainHolder&) = delete;
    explicit PlainHolder(const std::string& path) {
        // The first pipe keeps the shell alive for as long as its writing end is open; the second
        // brings back the word that the port is open.
        int input[2], output[2];
        // With O_CLOEXEC the shell does not inherit the writing end of its own input, which would
        // keep that input from ever ending. The copies made by dup2 for descriptors 0 and 1 lose
        // the flag and stay open in the shell. If a pipe cannot be made, Ready stays false.
        if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        ::posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        // The path arrives as $0, so it needs no quoting inside the script. The shell opens it for
        // reading and writing as descriptor 3 and reports only if that worked, then read keeps it
        // waiting until its input ends.
        const char* argv[] = {"sh", "-c", "exec 3<>\"$0\" && echo ready && read line", path.c_str(), nullptr};
        if (::posix_spawnp(&m_pid, "sh", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
            m_pid = 0;
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        // The parent has closed its own copies of the shell's ends by now. If the shell exits
        // without a word, the read below therefore gets end of file instead of blocking.
        m_input = input[1];
        // Blocks until the shell has the port open, or has ended without it.
        char ready[8] = {};
        // Six is the length of "ready" with its newline, and the zeroed array of eight leaves a
        // terminator behind it.
        m_ready = m_pid > 0 && ::read(output[0], ready, 6) == 6 && std::string(ready) == "ready\n";
        ::close(output[0]);
    }
    ~PlainHolder() { End(); }
    bool Ready() const { return m_ready; }
    // The input is closed before the wait; the other way round the shell would go on reading and
    // waitpid would not return. Since the child has been waited for, its hold on the port is gone
    // on return. Both members are reset, so the destructor does nothing after an explicit call.
    void End() {
        if (m_input >= 0)
            ::close(m_input);
        m_input = -1;
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
        m_pid = 0;
    }

private:
    pid_t m_pid = 0;
    int m_input = -1;
    bool m_ready = false;
};

// A pid no process has: a child that has ended and been reaped.
pid_t DeadPid() {
    const pid_t child = ::fork();
    // The child leaves through _exit, which runs no exit handlers and does not flush output
    // buffers copied from the test program.
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// The number is set right-aligned in ten columns with a newline after it: pid 1234 gives six
// spaces, the four digits and the newline, 11 characters in all.
std::string AsciiLock(pid_t pid) {
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
    return text;
}

// The pid as the bytes of an int in the machine's own order, without text or newline.
std::string BinaryLock(pid_t pid) {
    const int value = pid;
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// A file that cannot be opened gives an empty string, so a lock that has gone shows up as a
// mismatch with the expected contents.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The folder is listed in no particular order; the callers compare at most one name, or just the
// count.
std::vector<std::string> LockFiles(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    return names;
}

// The UUCP name of a pty slave: /dev/pts/3 gives pts_3.
std::string LockNameOf(const std::string& slavePath) {
    // Cuts five characters without looking at them, so the path has to begin with /dev/.
    std::string name = slavePath.substr(std::string("/dev/").size());
    std::replace(name.begin(), name.end(), '/', '_');
    return name;
}

platform::PtyPair MakePty() {
    platform::PtyPair pty;
    int error = 0;
    // A failure is recorded but does not stop the test here, as a function that returns a value
    // cannot hold a fatal assertion.
    EXPECT_TRUE(platform::OpenPtyPair(pty, error)) << platform::ErrorText(error);
    return pty;
}

// Reads what the device receives until count bytes came or nothing more arrives for a while.
std::string ReadDevice(platform::SerialDevice& device, std::size_t count) {
    // Nothing signals this event, so a wait ends through input, hang-up or the time limit.
    platform::WakeEvent never;
    std::string got;
    while (got.size() < count) {
        // Gives up after two seconds without input and returns what has come so far; the caller's
        // comparison then shows what is missing. A single read takes up to 512 bytes, so surplus
        // input can make the result longer than count and is noticed as well.
        if (!device.Wait(never, true, 2000).readable)
            break;
        char buffer[512];
        int error = 0;
        const ssize_t n = device.Read(buffer, sizeof buffer, error);
        if (n <= 0)
            break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

// The counterpart for the master end, which is a bare descriptor and so is polled directly, with
// the same limit of two seconds.
std::string ReadMaster(int fd, std::size_t count) {
    std::string got;
    while (got.size() < count) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0)
            break;
        char buffer[512];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

// Stands for a port with modem lines: keeps the line bits a test sets.
class FakeLines : public platform::LineControl {
public:
    bool GetLines(int, int& bits, int&) override {
        bits = lines;
        return true;
    }
    bool ChangeLines(int, int bits, bool on, int&) override {
        // Changes only the bits named: with DTR and RTS set, switching DTR off leaves RTS as it
        // was.
        lines = on ? lines | bits : lines & ~bits;
        return true;
    }
    bool SetBreak(int, bool on, int&) override {
        breaking = on;
        return true;
    }
    int lines = 0;
    bool breaking = false;
};

}  // namespace

TEST(SerialDevice, AHeldPortIsRefusedUntilItIsClosed) {
    auto pty = MakePty();
    platform::SerialDevice first, second;
    int error = 0;
    ASSERT_TRUE(first.Open(pty.slavePath, error)) << platform::ErrorText(error);
    // Both devices belong to this process, so the refusal cannot rest on finding a different
    // program at the port.
    EXPECT_FALSE(second.Open(pty.slavePath, error));
    EXPECT_EQ(error, EBUSY);
    // A refused open must not leave the device half open; the same object is used again below.
    EXPECT_FALSE(second.IsOpen());
    first.Close();
    EXPECT_TRUE(second.Open(pty.slavePath, error)) << platform::ErrorText(error);
}

TEST(SerialDevice, APortInUseElsewhereIsRefusedUntilItIsFreed) {
    auto pty = MakePty();  // this process's own hold on the slave does not count
    TempFolder tmp("serialdevice");
    const std::string slave = pty.slavePath, link = (tmp.Path() / "ttyLINK").string();
    fs::create_symlink(slave, link);
    // Only the lock folders are replaced, by the temporary one, so lock files are not looked for
    // or left in the system's own folders. The other sources keep their defaults.
    platform::PortUseSources sources;
    sources.lockDirs = {tmp.Path().string()};
    enum class Holder { OtherProgram, PortOfThisProgram };
    // The port is held under one name and opened under another in four of the five cases. They
    // pass only if the link and the slave path are recognised as the same device.
    const struct {
        Holder holder;
        std::string heldAs, openedAs;
    } cases[] = {
        {Holder::OtherProgram, slave, slave},
        {Holder::OtherProgram, link, slave},
        {Holder::OtherProgram, slave, link},
        {Holder::PortOfThisProgram, link, slave},
        {Holder::PortOfThisProgram, slave, link},
    };
    for (const auto& c : cases) {
        const std::string what = (c.holder == Holder::OtherProgram ? "program: " : "port: ") + c.heldAs + " / " + c.openedAs;
        // Stays empty when the holder is a port of this program. When it is filled, leaving the
        // loop body also ends the shell, even if an assertion returns early.
        std::optional<PlainHolder> program;
        platform::SerialDevice port;
        int error = 0;
        if (c.holder == Holder::OtherProgram) {
            // The constructor returns once the shell has the port open or has failed, so no delay
            // is needed before trying to open it here.
            program.emplace(c.heldAs);
            ASSERT_TRUE(program->Ready()) << what;
        } else {
            port.SetPortUseSources(sources);
            ASSERT_TRUE(port.Open(c.heldAs, error)) << what << ": " << platform::ErrorText(error);
        }
        platform::SerialDevice device;
        device.SetPortUseSources(sources);
        EXPECT_FALSE(device.Open(c.openedAs, error)) << what;
        EXPECT_EQ(error, EBUSY) << what;
        EXPECT_FALSE(device.IsOpen()) << what;

        // End waits for the shell to exit. Without that the port could still be held when the next
        // open is tried.
        if (program)
            program->End();
        port.Close();
        // The retry uses the object that was refused before, so it also shows that a failed open
        // leaves nothing behind that blocks a later one.
        EXPECT_TRUE(device.Open(c.openedAs, error)) << what << ": " << platform::ErrorText(error);
    }
}

TEST(SerialDevice, LiveLockFilesKeepThePortAndOursIsThereWhileItIsOpen) {
    auto pty = MakePty();
    TempFolder tmp("serialdevice");
    const fs::path locks = tmp.Path() / "locks";
    fs::create_directory(locks);
    const std::string link = (tmp.Path() / "ttyLINK").string();
    fs::create_symlink(pty.slavePath, link);
    const std::string device = LockNameOf(pty.slavePath);
    // The parent process is running while the test does and is not this process, so its pid can
    // stand for another program that holds the lock.
    const pid_t live = ::getppid();
    // The lockName follows "LCK.." in the file name. A lock counts under the device's own name and
    // under the link's when opened by the link; it is disregarded when its pid is dead or cannot
    // be read.
    const struct {
        const char* what;
        std::string lockName, contents, openedAs;
        bool opened;
    } cases[] = {
        {"ASCII pid of a live program", device, AsciiLock(live), pty.slavePath, false},
        {"binary pid of a live program", device, BinaryLock(live), pty.slavePath, false},
        {"device's lock, opened through a link", device, AsciiLock(live), link, false},
        {"lock under the link's name", "ttyLINK", AsciiLock(live), link, false},
        {"ASCII pid of an ended program", device, AsciiLock(DeadPid()), pty.slavePath, true},
        {"binary pid of an ended program", device, BinaryLock(DeadPid()), link, true},
        {"no pid in it", device, "garbage\n", pty.slavePath, true},
    };
    for (const auto& c : cases) {
        const fs::path file = locks / ("LCK.." + c.lockName);
        // The temporary stream closes at the end of this statement, so the contents are in the
        // file before Open looks at it.
        std::ofstream(file, std::ios::binary) << c.contents;
        platform::SerialDevice port;
        port.SetPortUseSources({"/dev", "/proc", {locks.string()}});
        int error = 0;
        ASSERT_EQ(port.Open(c.openedAs, error), c.opened) << c.what << ": " << platform::ErrorText(error);
        if (!c.opened) {
            EXPECT_EQ(error, EBUSY) << c.what;
            EXPECT_EQ(ReadText(file), c.contents) << c.what << ": a live lock stays";
            // The next case uses the same folder, and a live lock left there would refuse it or
            // add a second name to the listing.
            fs::remove(file);
            continue;
        }
        // Exactly one file is left: the stale lock was replaced and not joined by another. When
        // opened through the link the name still comes from the device, so programs using either
        // path meet the same lock.
        EXPECT_EQ(LockFiles(locks), std::vector<std::string>{"LCK.." + device}) << c.what;
        EXPECT_EQ(ReadText(locks / ("LCK.." + device)), AsciiLock(::getpid())) << c.what;
        port.Close();
        EXPECT_TRUE(LockFiles(locks).empty()) << c.what << ": ours is removed at close";
    }

    // Where no lock folder takes our file, the port is used without one.
    platform::SerialDevice port;
    // The folder does not exist, so no lock can be written there; the open must succeed all the
    // same.
    port.SetPortUseSources({"/dev", "/proc", {(tmp.Path() / "missing").string()}});
    int error = 0;
    EXPECT_TRUE(port.Open(pty.slavePath, error)) << platform::ErrorText(error);
}

TEST(SerialDeviceDeathTest, OurLockGoesWhenTheProgramEndsNormally) {
    auto pty = MakePty();
    TempFolder tmp("serialdevice");
    const platform::PortUseSources sources{"/dev", "/proc", {tmp.Path().string()}};
    // The statement runs in a child process, so its exit does not end the test. The device is
    // leaked on purpose: no destructor closes it, which leaves only the normal ending of the
    // program to remove the lock. Status 2 reports that the open failed or that there was not
    // exactly one lock file, and _Exit skips exit handlers on that path.
    EXPECT_EXIT(
        {
            auto* port = new platform::SerialDevice;  // never closed
            port->SetPortUseSources(sources);
            int error = 0;
            if (!port->Open(pty.slavePath, error) || LockFiles(tmp.Path()).size() != 1)
                std::_Exit(2);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // Checked in the parent after the child has ended, when the folder shows what the child left
    // behind.
    EXPECT_TRUE(LockFiles(tmp.Path()).empty());
}

TEST(SerialDevice, ConfigureTellsWhichStepFailed) {
    using platform::LineStep;
    // One case for each step: nine data bits are turned down as a value, a baud rate of 0 gets as
    // far as the writing, and a line that hung up cannot even be read.
    const struct {
        const char* what;
        platform::LineSettings settings;
        bool hungUp;
        LineStep step;
        int error;
    } cases[] = {
        {"nine data bits", {9600, 9, platform::Parity::None, false}, false, LineStep::Values, EINVAL},
        {"no baud rate", {0, 8, platform::Parity::None, false}, false, LineStep::Write, EINVAL},
        {"a line that hung up", {9600, 8, platform::Parity::None, false}, true, LineStep::Read, EIO},
    };
    for (const auto& c : cases) {
        auto pty = MakePty();
        platform::SerialDevice device;
        int error = 0;
        ASSERT_TRUE(device.Open(pty.slavePath, error)) << c.what;
        // Closing the master hangs up the slave while the device still has it open, after which
        // reading its settings gives EIO.
        if (c.hungUp)
            pty.master.Reset();
        LineStep step = LineStep::Values;
        EXPECT_FALSE(device.Configure(c.settings, error, step)) << c.what;
        EXPECT_EQ(step, c.step) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
    }
}

TEST(SerialDevice, OpenFailsWithTheSystemError) {
    platform::SerialDevice device;
    int error = 0;
    EXPECT_FALSE(device.Open("/nonexistent/ttyUSB9", error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(platform::ErrorText(ENOENT), "No such file or directory");
}

TEST(SerialDevice, ConfiguresAnyBaudRateAboveZero) {
    auto pty = MakePty();
    platform::SerialDevice device;
    int error = 0;
    ASSERT_TRUE(device.Open(pty.slavePath, error));
    // 194000 and 250000 have no speed constant in termios.h, so they pass only if the rate is set
    // as a plain number. Reading it back must give the same number and not the nearest standard
    // one.
    const struct {
        int baud;
        bool accepted;
    } cases[] = {{9600, true}, {194000, true}, {250000, true}, {921600, true}, {0, false}, {-9600, false}};
    for (const auto& c : cases) {
        // Cleared in every round, so that EINVAL from one refused rate cannot pass for the next.
        error = 0;
        EXPECT_EQ(device.Configure(c.baud, error), c.accepted) << c.baud;
        int applied = 0;
        if (c.accepted) {
            ASSERT_TRUE(device.BaudRate(applied, error));
            EXPECT_EQ(applied, c.baud);
        } else {
            EXPECT_EQ(error, EINVAL) << c.baud;
        }
    }
}

TEST(SerialDevice, ConfigureMakesACookedLineRaw8N1) {
    auto pty = MakePty();
    termios cooked{};
    ASSERT_EQ(::tcgetattr(pty.slave.Get(), &cooked), 0);
    // Turns on what would spoil binary data. ISTRIP, for one, clears the top bit, so that byte 193
    // would arrive as 65.
    cooked.c_iflag |= ICRNL | IXON | ISTRIP;
    cooked.c_oflag |= OPOST | ONLCR;
    cooked.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
    cooked.c_cflag |= PARENB | CSTOPB | CRTSCTS;
    // The settings belong to the terminal and not to one descriptor, so the device meets them when
    // it opens the same slave. The pty keeps its slave end open, which keeps them in force until
    // then.
    ASSERT_EQ(::tcsetattr(pty.slave.Get(), TCSANOW, &cooked), 0);

    platform::SerialDevice device;
    int error = 0;
    ASSERT_TRUE(device.Open(pty.slavePath, error));
    ASSERT_TRUE(device.Configure(115200, error)) << platform::ErrorText(error);
    termios t{};
    ASSERT_EQ(::tcgetattr(device.Fd(), &t), 0);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);

    // Every byte value passes both ways unchanged: no echo, no line editing, no signals, no
    // XON/XOFF, no CR/LF translation.
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    ASSERT_EQ(::write(pty.master.Get(), all.data(), all.size()), 256);
    EXPECT_EQ(ReadDevice(device, all.size()), all);
    // Nobody reads the master yet; 256 bytes fit into the terminal's buffer, so the write ends
    // well before the second is over.
    EXPECT_EQ(device.WriteFor(all.data(), all.size(), 1s, error), all.size());
    EXPECT_EQ(error, 0);
    EXPECT_EQ(ReadMaster(pty.master.Get(), all.size()), all);
}

TEST(SerialDevice, ConfiguresTheFramingOfTheLine) {
    auto pty = MakePty();
    platform::SerialDevice device;
    int error = 0;
    ASSERT_TRUE(device.Open(pty.slavePath, error));
    using platform::Parity;
    const struct {
        platform::LineSettings settings;
        bool accepted;
        // The check compares only the PARODD bit of this. For even parity that means 0 against 0,
        // while the odd case expects the bit to be set.
        tcflag_t parity;
        bool twoStops;
    } cases[] = {
        {{9600, 8, Parity::None, false}, true, 0, false},
        {{9600, 7, Parity::Even, true}, true, PARENB, true},
        {{1200, 5, Parity::Odd, false}, true, PARENB | PARODD, false},
        {{194000, 6, Parity::None, true}, true, 0, true},
        {{9600, 9, Parity::None, false}, false, 0, false},
        {{9600, 4, Parity::None, false}, false, 0, false},
    };
    for (const auto& c : cases) {
        error = 0;
        ASSERT_EQ(device.Configure(c.settings, error), c.accepted) << c.settings.dataBits;
        // A refused framing has nothing to read back; it only has to name EINVAL, here for nine
        // and for four data bits.
        if (!c.accepted) {
            EXPECT_EQ(error, EINVAL);
            continue;
        }
        termios t{};
        ASSERT_EQ(::tcgetattr(device.Fd(), &t), 0);
        // A pty always reads back 8 bits without parity enable; what it keeps shows the rest.
        EXPECT_EQ(t.c_cflag & PARODD, c.parity & PARODD) << c.settings.dataBits;
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStops) << c.settings.dataBits;
        EXPECT_EQ(t.c_iflag & INPCK, 0u) << "parity is sent, received bytes are not checked";
    }
}

TEST(SerialDevice, PurgeDiscardsInputNotYetRead) {
    auto pty = MakePty();
    platform::SerialDevice device;
    int error = 0;
    ASSERT_TRUE(device.Open(pty.slavePath, error));
    ASSERT_TRUE(device.Configure(9600, error));
    ASSERT_EQ(::write(pty.master.Get(), "stale", 5), 5);
    platform::WakeEvent never;
    // Makes sure the bytes have reached the device's input. A purge that came before them would
    // discard nothing, and they would turn up in the read.
    ASSERT_TRUE(device.Wait(never, true, 2000).readable);
    ASSERT_TRUE(device.Purge(error)) << platform::ErrorText(error);
    char buffer[16];
    // With the input empty the read returns at once with EAGAIN instead of blocking, as the device
    // is opened without blocking.
    EXPECT_EQ(device.Read(buffer, sizeof buffer, error), -1);
    EXPECT_EQ(error, EAGAIN);
}

TEST(SerialDevice, WaitEndsOnInputWakeTimeAndHangUp) {
    auto pty = MakePty();
    platform::SerialDevice device;
    int error = 0;
    ASSERT_TRUE(device.Open(pty.slavePath, error));
    ASSERT_TRUE(device.Configure(9600, error));
    platform::WakeEvent wake;

    // Nothing orders this thread against the wait below, so a signal given before the wait begins
    // has to end it too.
    std::thread waker([&] { wake.Signal(); });
    const auto woken = device.Wait(wake);
    waker.join();
    EXPECT_TRUE(woken.woken);
    EXPECT_FALSE(woken.readable);

    // A fresh event, so that the earlier signal has no part in the waits that follow.
    platform::WakeEvent quiet;
    ASSERT_EQ(::write(pty.master.Get(), "x", 1), 1);
    EXPECT_TRUE(device.Wait(quiet).readable);
    // Not watching the port: waiting input does not end the wait.
    EXPECT_TRUE(device.Wait(quiet, false, 0).timedOut);

    char buffer[4];
    // Takes the waiting byte out first, which leaves the hang-up as the only thing that can end
    // the next wait.
    ASSERT_EQ(device.Read(buffer, sizeof buffer, error), 1);
    pty.master.Reset();
    EXPECT_TRUE(device.Wait(quiet).hungUp);
    // After a hang-up a read may report end of file or an error; either is accepted, as long as no
    // data comes.
    EXPECT_LE(device.Read(buffer, sizeof buffer, error), 0);
}

TEST(SerialDevice, ModemLinesOfAPtyFailHarmlessly) {
    auto pty = MakePty();
    platform::SerialDevice device;
    int error = 0;
    ASSERT_TRUE(device.Open(pty.slavePath, error));
    platform::ModemStatus status;
    // Put in one list so that each call gets the same checks, whatever its own arguments are.
    const std::function<bool(int&)> calls[] = {[&](int& e) { return device.SetDtr(true, e); },
                                               [&](int& e) { return device.SetRts(false, e); },
                                               [&](int& e) { return device.GetModemStatus(status, e); }};
    for (const auto& call : calls) {
        // The error is reset, so a call that fails without setting it does not pass on the code
        // left by the one before.
        error = 0;
        EXPECT_FALSE(call(error));
        EXPECT_TRUE(error == ENOTTY || error == EINVAL) << platform::ErrorText(error);
    }
    // The refused line calls must leave the port usable, so data still has to pass afterwards.
    EXPECT_EQ(device.WriteFor("ok", 2, 1s, error), 2u);
    EXPECT_EQ(ReadMaster(pty.master.Get(), 2), "ok");
}

TEST(SerialDevice, ModemLinesAndBreakGoThroughTheGivenLineControl) {
    auto pty = MakePty();
    FakeLines lines;
    // The line object is declared before the device and so outlives it. Only the lines and the
    // break go there; the port itself is still opened on the pty.
    platform::SerialDevice device(lines);
    int error = 0;
    ASSERT_TRUE(device.Open(pty.slavePath, error));

    ASSERT_TRUE(device.SetDtr(true, error));
    ASSERT_TRUE(device.SetRts(true, error));
    EXPECT_EQ(lines.lines, TIOCM_DTR | TIOCM_RTS);
    ASSERT_TRUE(device.SetDtr(false, error));
    // DTR was switched off alone, so RTS must still be set; writing the whole set of lines anew
    // would lose it.
    EXPECT_EQ(lines.lines, TIOCM_RTS);
    ASSERT_TRUE(device.SetBreak(true, error));
    EXPECT_TRUE(lines.breaking);
    ASSERT_TRUE(device.SetBreak(false, error));
    EXPECT_FALSE(lines.breaking);

    // Each input line is set alone once, so a mix-up between two of them shows. The last case adds
    // DTR, an output, which must not appear among the four inputs.
    const struct {
        int bits;
        bool cts, dsr, ring, dcd;
    } cases[] = {{0, false, false, false, false},
                 {TIOCM_CTS, true, false, false, false},
                 {TIOCM_DSR, false, true, false, false},
                 {TIOCM_RNG, false, false, true, false},
                 {TIOCM_CAR, false, false, false, true},
                 {TIOCM_CTS | TIOCM_CAR | TIOCM_DTR, true, false, false, true}};
    for (const auto& c : cases) {
        lines.lines = c.bits;
        platform::ModemStatus s;
        ASSERT_TRUE(device.GetModemStatus(s, error));
        // The four flags are compared as one list, so a failure prints them together along with
        // the bits that were set.
        EXPECT_EQ(std::vector<bool>({s.cts, s.dsr, s.ring, s.dcd}), std::vector<bool>({c.cts, c.dsr, c.ring, c.dcd}))
            << c.bits;
    }
}

TEST(SerialDevice, WriteGivesUpWhenTheOtherSideStopsReading) {
    auto pty = MakePty();
    platform::SerialDevice device;
    int error = 0;
    ASSERT_TRUE(device.Open(pty.slavePath, error));
    ASSERT_TRUE(device.Configure(9600, error));
    // 1048576 bytes are far more than a terminal buffers, and nobody reads the master, so the
    // write is bound to stall.
    const std::vector<char> megabyte(1 << 20, 'x');
    // On a timeout the count tells how much was taken before the 100 ms ran out. It may be above
    // zero, so the error has to be looked at as well as the count.
    const std::size_t written = device.WriteFor(megabyte.data(), megabyte.size(), 100ms, error);
    EXPECT_LT(written, megabyte.size());
    EXPECT_EQ(error, ETIMEDOUT);
}

namespace {

TEST(SerialDevice, AnOpenRefusedForAccessTellsWhichGroupGivesIt) {
    TempFolder dir("serialdevice");
    const std::string rootGroup = (dir.Path() / "ttyRoot").string();
    const std::string otherGroup = (dir.Path() / "ttyOther").string();
    std::ofstream(rootGroup).put('x');
    std::ofstream(otherGroup).put('x');
    // Giving the files a group needs root; a port of group root or of no known group is
    // answered with dialout, one of another group (uucp stands for any) with that group.
    const bool groupsSet = ::chown(rootGroup.c_str(), static_cast<uid_t>(-1), 0) == 0 &&
                           ::chown(otherGroup.c_str(), static_cast<uid_t>(-1), 10) == 0;

    struct Case {
        std::string path;
        int error;
        const char* group;  // named in the hint, or nullptr for no hint
    };
    // The error code is passed in and not provoked, so each code can be paired with any path.
    // These three need no change of group and run for every user; two of them show that other
    // errors bring no hint about groups.
    std::vector<Case> cases = {
        {(dir.Path() / "missing").string(), EACCES, "dialout"},
        {rootGroup, ENOENT, nullptr},
        {rootGroup, EBUSY, nullptr},
    };
    if (groupsSet) {
        cases.push_back({rootGroup, EACCES, "dialout"});
        cases.push_back({otherGroup, EACCES, "uucp"});
    }
    for (const Case& c : cases) {
        const std::string text = platform::OpenFailureText(c.path, c.error);
        // Searching backwards from position 0 can match only at the start, so this checks that the
        // text begins with the path and the system's message. A hint may follow it.
        EXPECT_EQ(text.rfind("cannot open " + c.path + ": " + std::strerror(c.error), 0), 0u) << text;
        if (c.group) {
            const std::string group = c.group;
            EXPECT_NE(text.find("membership of the group " + group + " (sudo usermod -aG " + group + " $USER"),
                      std::string::npos)
                << text;
        } else {
            EXPECT_EQ(text.find("membership"), std::string::npos) << text;
        }
    }
}

}  // namespace
