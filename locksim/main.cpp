#include "confighidboard.h"
#include "configserialboard.h"
#include "serialboard.h"
#include "tcpboards.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "openfilelimit.h"

namespace {

constexpr int kUsageError = 2;
constexpr int kMaxBoards = 10000;

const char kGeneralHelp[] = R"(usage: locksim MODE [options]
Simulates lock control boards of parcel lockers.

modes:
  tcp      4G boards connecting to a TCP server (locksim tcp --help)
  serial   one board on a serial line or pty (locksim serial --help)
  config   a configuration board, serial or HID (locksim config --help)
)";

const char kTcpHelp[] = R"(usage: locksim tcp --server HOST:PORT [options]
Every board connects to HOST:PORT (IPv4), registers, sends heartbeats and answers
the lock commands addressed to it. While it cannot connect it retries every 1 s;
1 s after the server closes the connection it reconnects.

options:
  --server HOST:PORT   server to connect to (required)
  --boards N           number of boards, 1..10000 (default 1)
  --header ABCD        the 4 ASCII bytes opening every frame (default LOCK)
  --id-prefix TEXT     device id prefix (default SIM), see device ids
  --address N          board address the boards answer to, 0..255 (default 0)
  --heartbeat SECONDS  heartbeat period, fractions allowed (default 10)
  --ack-delay MS[:J]   delay before an open lock is acknowledged (default 50);
                       with :J each delay is drawn evenly from MS-J to MS+J
                       (whole ms, not below 0), e.g. 20:5
  --ack-ratio R        share of opens acknowledged, 0..1 (default 1): open k
                       (0-based) is acknowledged when floor((k+1)R) > floor(kR),
                       so 0.5 acknowledges every second open
  --drop-every N       never acknowledge open N, 2N, 3N ... (1-based; default 0,
                       none); together with --ack-ratio an open is acknowledged
                       only when both allow it
  --duration SECONDS   exit after this long; 0 runs until SIGINT/SIGTERM (default 0)
  --quiet              print nothing but errors
  --help               show this text

device ids:
  Exactly 8 bytes: the prefix, then the board number (1-based) zero-padded to
  fill the rest. The number keeps at least as many digits as N has, and the
  prefix is cut from the right to make room, so ids stay unique:
  SIM00001; prefix LOCKERBANK with 12 boards gives LOCKER01..LOCKER12.
)";

const char kLockStateHelp[] = R"(
lock state:
  A channel reads open (01) for 5 s after its open was acknowledged or after
  an open-all, closed (00) otherwise; unacknowledged opens leave it closed.
)";

const char kTcpOutputHelp[] = R"(
output (one line each, local time):
  12:00:01.123 board 1 send: 4C 4F 43 4B 09 00 80 00 82
  12:00:01.125 board 1 recv: 4C 4F 43 4B 09 00 80 00 82
  12:00:03.021 board 1 open 7 acknowledged after 20.412 ms
  12:00:04.000 board 1 open 8 not answered
  plus lines for connecting, failing to connect and disconnecting. The delay
  line follows the acknowledgement's send line and gives the delay as applied:
  from the arrival of the open to the send of its acknowledgement.
)";

const char kSerialHelp[] = R"(usage: locksim serial --port PATH [options]
One board on a serial line. It opens PATH (a serial device, or the slave side of
a pty such as either end of `socat -d -d pty,raw,echo=0 pty,raw,echo=0`) raw,
8-N-1 without flow control, and answers the lock commands addressed to it. It
never registers and, unless --heartbeat is given, speaks only when spoken to.
When the other side of the line goes away (a pty whose master was closed), it
says so once and tries to open PATH again every 200 ms.

options:
  --port PATH          serial device or pty slave to open (required)
  --baud N             1200, 2400, 4800, 9600, 19200, 38400, 57600 or 115200
                       (default 9600; a pty ignores it)
  --header ABCD        the 4 ASCII bytes opening every frame (default LOCK)
  --id TEXT            device id shown when the line opens (default SIM00001);
                       it is never sent, since the board does not register
  --address N          board address the board answers to, 0..255 (default 0)
  --heartbeat SECONDS  heartbeat period, fractions allowed (default: none)
  --ack-delay MS[:J]   delay before an open lock is acknowledged (default 50);
                       with :J each delay is drawn evenly from MS-J to MS+J
                       (whole ms, not below 0), e.g. 20:5
  --ack-ratio R        share of opens acknowledged, 0..1 (default 1): open k
                       (0-based) is acknowledged when floor((k+1)R) > floor(kR),
                       so 0.5 acknowledges every second open
  --drop-every N       never acknowledge open N, 2N, 3N ... (1-based; default 0,
                       none); together with --ack-ratio an open is acknowledged
                       only when both allow it
  --duration SECONDS   exit after this long; 0 runs until SIGINT/SIGTERM (default 0)
  --quiet              print nothing but errors
  --help               show this text

frames on the line:
  Bytes may arrive in any pieces and several frames back to back. A frame
  starts with the header, its length byte (the 5th) is at least 8 and counts
  the whole frame, and the XOR over it is 0. Bytes that cannot start such a
  frame are dropped one at a time until one can; a partial frame is dropped
  once 100 ms pass without a byte.
)";

const char kSerialOutputHelp[] = R"(
output (one line each, local time):
  12:00:01.100 board 1 SIM00001 on /dev/pts/3, 9600 baud 8-N-1
  12:00:01.123 board 1 recv: 4C 4F 43 4B 09 00 82 05 85
  12:00:01.175 board 1 send: 4C 4F 43 4B 0A 00 82 05 00 86
  12:00:01.175 board 1 open 1 acknowledged after 51.734 ms
  plus lines for opens not answered ("open 2 not answered"), for dropped bytes
  ("discarded: ..."), for losing the line and for reopening it. The delay line
  gives the delay as applied: from the arrival of the open to the send of its
  acknowledgement.
)";

const char kConfigHelp[] = R"(usage: locksim config (--port PATH | --hid DIR) [options]
One lock board as the configuration tool sees it, on a serial line or behind a
USB HID device node. It answers the board query (C0) with its type, keeps what
each set command (C1, C3, C5, C7, C9) carries and answers each read command
(C2, C4, C6, C8, CA) with what it keeps. After the 8 bytes DEBUG_ON it sends a
debug line right away and then every second.

options:
  --port PATH          serial device or pty slave to open, raw, 8-N-1; while the
                       other side is away it tries again every 200 ms
  --baud N             with --port: as for locksim serial (default 9600)
  --hid DIR            serve the board as the hidraw node DIR/hidraw0 through
                       FUSE (DIR must be missing or empty); the node's path is
                       printed alone on the first line of output
  --sysfs SYSROOT      with --hid: also lay out the matching sysfs entry below
                       SYSROOT (vendor 4159, product 434C, "Lock Config Board",
                       64-byte reports), taken away again on exit
  --type N             board type it reports, 1..5: 1 4G/NB, 2 WIFI, 3 Ethernet,
                       4 Bluetooth, 5 RS485 (default 1)
  --fail-saves         answer every set with status 1 and keep the old values
  --duration SECONDS   exit after this long; 0 runs until SIGINT/SIGTERM (default 0)
  --quiet              print nothing but errors (and the node path with --hid)
  --help               show this text

frames:
  A5, a length byte that counts the whole frame (at least 4), the command, the
  data, and a checksum that makes the XOR over the frame 0. Bytes that can start
  neither a frame nor DEBUG_ON are dropped one at a time until some can; a partial
  frame is dropped once 100 ms pass without a byte. Over HID each report is the
  report id 0 and 64 frame bytes: a longer frame goes on in the next reports and
  zeros fill the last one. Answers and debug text go back the same way.
)";

const char kConfigOutputHelp[] = R"(
output (one line each, local time):
  12:00:01.123 board 1 recv: A5 04 C0 61
  12:00:01.123 board 1 send: A5 06 C0 00 01 62
  plus lines for the debug text sent, for dropped bytes ("discarded: ..."), and
  for the serial line going away and coming back.
)";

platform::WakeEvent* g_stop = nullptr;

void OnStopSignal(int) {
    const int saved = errno;
    g_stop->Signal();
    errno = saved;
}

const char* g_mode = "";

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "locksim: %s (see locksim %s --help)\n", message.c_str(), g_mode);
    std::exit(kUsageError);
}

long long ParseInteger(std::string_view flag, std::string_view text, long long min, long long max) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < min || value > max)
        Fail(std::string(flag) + " wants a whole number from " + std::to_string(min) + " to " +
             std::to_string(max) + ", not '" + std::string(text) + "'");
    return value;
}

std::string Shortest(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

double ParseNumber(std::string_view flag, std::string_view text, double min, double max) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Written so that NaN fails the range check too.
    if (error != std::errc() || end != text.data() + text.size() || !(value >= min && value <= max))
        Fail(std::string(flag) + " wants a number from " + Shortest(min) + " to " + Shortest(max) + ", not '" +
             std::string(text) + "'");
    return value;
}

std::chrono::milliseconds Seconds(double seconds) {
    return std::chrono::milliseconds(std::llround(seconds * 1000.0));
}

void ParseServer(std::string_view text, locksim::TcpBoardsOptions& options) {
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0)
        Fail("--server wants HOST:PORT, not '" + std::string(text) + "'");
    options.host = std::string(text.substr(0, colon));
    options.port = static_cast<std::uint16_t>(ParseInteger("--server port", text.substr(colon + 1), 1, 65535));
}

lockproto::FrameHeader ParseHeader(std::string_view text) {
    lockproto::FrameHeader header{};
    if (text.size() != header.size())
        Fail("--header wants exactly 4 ASCII bytes, not '" + std::string(text) + "'");
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte > 0x7F)
            Fail("--header wants exactly 4 ASCII bytes, not '" + std::string(text) + "'");
        header[i] = byte;
    }
    return header;
}

/// MS or MS:JITTER, both whole milliseconds.
template <class Options>
void ParseAckDelay(std::string_view text, Options& options) {
    const auto colon = text.find(':');
    options.ackDelay = std::chrono::milliseconds(ParseInteger("--ack-delay", text.substr(0, colon), 0, 3600000));
    options.ackJitter = std::chrono::milliseconds(
        colon == std::string_view::npos ? 0 : ParseInteger("--ack-delay jitter", text.substr(colon + 1), 0, 3600000));
}

struct Switch {
    std::string_view flag;
    bool* value;
};

/// Walks the options after the mode: --help prints help and exits, --quiet and the switches set
/// their flag, and every other option takes a value, after '=' or as the next argument, and goes
/// to take, which returns false for an option it does not know.
template <class Take>
void WalkOptions(int argc, char** argv, const std::string& help, bool& quiet, Take take,
                 std::initializer_list<Switch> switches = {}) {
    for (int i = 2; i < argc; ++i) {
        std::string_view flag = argv[i];
        std::string_view value;
        bool inlineValue = false;
        if (const auto equals = flag.find('='); flag.starts_with("--") && equals != std::string_view::npos) {
            value = flag.substr(equals + 1);
            flag = flag.substr(0, equals);
            inlineValue = true;
        }
        if (flag == "--help" || flag == "-h") {
            std::fputs(help.c_str(), stdout);
            std::exit(0);
        }
        if (flag == "--quiet") {
            quiet = true;
            continue;
        }
        const auto on = std::find_if(switches.begin(), switches.end(), [&](const Switch& s) { return s.flag == flag; });
        if (on != switches.end()) {
            if (inlineValue)
                Fail(std::string(flag) + " takes no value");
            *on->value = true;
            continue;
        }
        if (!inlineValue) {
            if (i + 1 >= argc)
                Fail(std::string(flag) + " wants a value");
            value = argv[++i];
        }
        if (!take(flag, value))
            Fail("unknown option " + std::string(flag));
    }
}

/// The options both modes take; false for any other.
template <class Options>
bool TakeBoardOption(std::string_view flag, std::string_view value, Options& options) {
    if (flag == "--header")
        options.header = ParseHeader(value);
    else if (flag == "--address")
        options.address = static_cast<std::uint8_t>(ParseInteger(flag, value, 0, 255));
    else if (flag == "--heartbeat")
        options.heartbeat = Seconds(ParseNumber(flag, value, 0.001, 86400));
    else if (flag == "--ack-delay")
        ParseAckDelay(value, options);
    else if (flag == "--drop-every")
        options.dropEvery = static_cast<std::uint64_t>(ParseInteger(flag, value, 0, 1000000000));
    else if (flag == "--ack-ratio")
        options.ackRatio = ParseNumber(flag, value, 0, 1);
    else if (flag == "--duration")
        options.duration = Seconds(ParseNumber(flag, value, 0, 1e7));
    else
        return false;
    return true;
}

locksim::TcpBoardsOptions ParseTcp(int argc, char** argv) {
    locksim::TcpBoardsOptions options;
    bool haveServer = false;
    const std::string help = std::string(kTcpHelp) + kLockStateHelp + kTcpOutputHelp;
    WalkOptions(argc, argv, help, options.quiet, [&](std::string_view flag, std::string_view value) {
        if (flag == "--server") {
            ParseServer(value, options);
            haveServer = true;
        } else if (flag == "--boards") {
            options.boards = static_cast<int>(ParseInteger(flag, value, 1, kMaxBoards));
        } else if (flag == "--id-prefix") {
            options.idPrefix = std::string(value);
        } else {
            return TakeBoardOption(flag, value, options);
        }
        return true;
    });
    if (!haveServer)
        Fail("--server HOST:PORT is required");
    return options;
}

locksim::SerialBoardOptions ParseSerial(int argc, char** argv) {
    locksim::SerialBoardOptions options;
    const std::string help = std::string(kSerialHelp) + kLockStateHelp + kSerialOutputHelp;
    WalkOptions(argc, argv, help, options.quiet, [&](std::string_view flag, std::string_view value) {
        if (flag == "--port") {
            if (value.empty())
                Fail("--port wants a path");
            options.port = std::string(value);
        } else if (flag == "--baud") {
            options.baud = static_cast<int>(ParseInteger(flag, value, 1, 4000000));
            if (!locksim::IsSupportedBaud(options.baud))
                Fail("--baud wants 1200, 2400, 4800, 9600, 19200, 38400, 57600 or 115200, not '" +
                     std::string(value) + "'");
        } else if (flag == "--id") {
            options.id = std::string(value);
        } else {
            return TakeBoardOption(flag, value, options);
        }
        return true;
    });
    if (options.port.empty())
        Fail("--port PATH is required");
    return options;
}

locksim::ConfigBoardOptions ParseConfig(int argc, char** argv) {
    locksim::ConfigBoardOptions options;
    bool haveBaud = false;
    const std::string help = std::string(kConfigHelp) + kConfigOutputHelp;
    const auto path = [](std::string_view flag, std::string_view value) {
        if (value.empty())
            Fail(std::string(flag) + " wants a path");
        return std::string(value);
    };
    WalkOptions(
        argc, argv, help, options.quiet,
        [&](std::string_view flag, std::string_view value) {
            if (flag == "--port") {
                options.port = path(flag, value);
            } else if (flag == "--hid") {
                options.hidDir = path(flag, value);
            } else if (flag == "--sysfs") {
                options.sysfsRoot = path(flag, value);
            } else if (flag == "--baud") {
                options.baud = static_cast<int>(ParseInteger(flag, value, 1, 4000000));
                if (!locksim::IsSupportedBaud(options.baud))
                    Fail("--baud wants 1200, 2400, 4800, 9600, 19200, 38400, 57600 or 115200, not '" +
                         std::string(value) + "'");
                haveBaud = true;
            } else if (flag == "--type") {
                options.boardType = static_cast<std::uint8_t>(ParseInteger(flag, value, 1, 5));
            } else if (flag == "--duration") {
                options.duration = Seconds(ParseNumber(flag, value, 0, 1e7));
            } else {
                return false;
            }
            return true;
        },
        {{"--fail-saves", &options.failSaves}});
    if (options.port.empty() == options.hidDir.empty())
        Fail("one of --port PATH and --hid DIR is required");
    if (!options.sysfsRoot.empty() && options.hidDir.empty())
        Fail("--sysfs goes with --hid");
    if (haveBaud && options.port.empty())
        Fail("--baud goes with --port");
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "--help" || mode == "-h") {
        std::fputs(kGeneralHelp, stdout);
        return 0;
    }
    if (mode != "tcp" && mode != "serial" && mode != "config") {
        std::fprintf(stderr, "locksim: %s (see locksim --help)\n",
                     mode.empty() ? "missing mode" : ("unknown mode " + std::string(mode)).c_str());
        return kUsageError;
    }
    g_mode = argv[1];
    std::optional<locksim::TcpBoardsOptions> tcp;
    std::optional<locksim::SerialBoardOptions> serial;
    std::optional<locksim::ConfigBoardOptions> config;
    if (mode == "tcp") {
        tcp = ParseTcp(argc, argv);
        platform::RaiseOpenFileLimit();  // each board holds a socket
    } else if (mode == "serial") {
        serial = ParseSerial(argc, argv);
    } else {
        config = ParseConfig(argc, argv);
    }

    platform::WakeEvent stop;
    if (!stop.Valid()) {
        std::fprintf(stderr, "locksim: cannot create an eventfd: %s\n", std::strerror(errno));
        return 1;
    }
    g_stop = &stop;
    struct sigaction action{};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    // Sockets send with MSG_NOSIGNAL; this covers a closed stdout pipe.
    std::signal(SIGPIPE, SIG_IGN);

    if (tcp)
        return locksim::RunTcpBoards(*tcp, stop);
    if (serial)
        return locksim::RunSerialBoard(*serial, stop);
    return config->hidDir.empty() ? locksim::RunConfigSerialBoard(*config, stop)
                                  : locksim::RunConfigHidBoard(*config, stop);
}
