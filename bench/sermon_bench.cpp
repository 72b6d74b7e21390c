// sermon_bench: a stream each way through a port watched by sermond, paced like a 921600-baud
// line (92160 bytes/s), between a program on the watched node and the far end of a socat pty
// pair. Checks that no byte is lost or reordered (on both ends and in the records), and prints
// the latency of each direction beside the same stream over the bare pty pair, and sermond's CPU
// share. The bare pair runs at the same time as the watched one (a second socat pair), so both
// see the same load of the machine. Needs root (sermond mounts over the port's node) and socat.
//
// usage: sermon_bench [--seconds N] [--rate BYTES_PER_S] [--no-baseline]

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "sermonclient.h"
#include "sermonservice.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The expected byte follows from its offset and the salt alone, so a reader can check a stream
// without sharing a buffer with the writer. Folding in the higher bits keeps the pattern from
// simply repeating every 256 bytes: with salt 0, offset 2 gives 2 * 13 = 26, while offset 258
// gives (258 ^ 1) * 13 = 3367, which is 39 in the low byte.
std::uint8_t PatternByte(std::uint64_t i, std::uint8_t salt) {
    return static_cast<std::uint8_t>((i ^ (i >> 8) ^ (i >> 16) ^ salt) * 13 + (i >> 24));
}

// Starts argv[0], looked up in PATH, and returns at once with its pid, or -1 if the fork failed. A
// failed exec shows only as the child's exit code 127, so callers wait for what the program should
// create instead. With a log path, the child's stderr goes to that file. The caller ends and reaps
// the child with Stop.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& log = {}) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!log.empty()) {
            const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, 2);
        }
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    return pid;
}

// The guard matters: kill with pid -1 would signal every process this one may signal, and with 0
// its whole process group. For a real child it blocks until that child has exited.
void Stop(pid_t pid) {
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

// Raw mode turns off echo, line editing and newline translation, any of which would change or add
// bytes in the pattern. O_NOCTTY keeps the port from becoming the controlling terminal. The caller
// owns the descriptor; -1 means the open failed.
int OpenRaw(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0)
        return -1;
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::cfsetspeed(&t, B921600);
    ::tcsetattr(fd, TCSANOW, &t);
    return fd;
}

// One direction: a paced writer and a reader that checks every byte.
struct Stream {
    const char* name = "";
    std::uint8_t salt = 0;
    int out = -1;
    int in = -1;
    // Only the writer raises this, and only after a whole chunk has gone out, so received can be
    // ahead of it for a moment.
    std::atomic<std::uint64_t> sent{0};
    std::atomic<std::uint64_t> received{0};
    std::atomic<std::uint64_t> mismatched{0};
    // Guards pending, which the writer fills and the reader empties.
    std::mutex mutex;
    std::deque<std::pair<std::uint64_t, Clock::time_point>> pending;  // end offset of a write, its time
    // Filled by the reader thread alone; read it only after that thread has been joined.
    std::vector<double> latencyUs;
};

void Write(Stream& s, int rate, std::chrono::seconds duration, const std::atomic<bool>& stop) {
    const auto period = 10ms;
    // One chunk per 10 ms period, rounded down: 92160 bytes/s gives 921 bytes, so really 92100
    // bytes/s. The rate must be at least 100 for a chunk to hold a byte, which main's lower limit
    // ensures.
    const std::size_t chunk = static_cast<std::size_t>(rate) / 100;
    std::vector<std::uint8_t> bytes(chunk);
    const auto end = Clock::now() + duration;
    auto next = Clock::now();
    while (!stop && Clock::now() < end) {
        const std::uint64_t at = s.sent;
        for (std::size_t i = 0; i < chunk; ++i)
            bytes[i] = PatternByte(at + i, s.salt);
        {
            // Queued before the write, because the reader may get the bytes before write returns
            // and must already find their entry. The latency therefore includes any time spent
            // blocked in write.
            std::lock_guard lock(s.mutex);
            s.pending.emplace_back(at + chunk, Clock::now());
        }
        std::size_t done = 0;
        while (done < chunk) {
            const ssize_t n = ::write(s.out, bytes.data() + done, chunk - done);
            if (n <= 0)
                return;
            done += static_cast<std::size_t>(n);
        }
        s.sent += chunk;
        // The deadline advances by a fixed step instead of being counted from now, so the time
        // spent writing does not add up to a slower rate. After a delay, sleep_until returns at
        // once until the writer has caught up.
        next += period;
        std::this_thread::sleep_until(next);
    }
}

void Read(Stream& s, const std::atomic<bool>& stop) {
    std::uint8_t buffer[8192];
    while (!stop) {
        pollfd p{s.in, POLLIN, 0};
        // The 100 ms limit lets the thread notice stop when no data arrives.
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const ssize_t n = ::read(s.in, buffer, sizeof(buffer));
        if (n <= 0)
            return;
        // Taken before the bytes are checked, so the cost of checking stays out of the latency.
        const auto now = Clock::now();
        const std::uint64_t at = s.received;
        // Bytes are compared by position, so one lost byte shifts everything after it and the
        // mismatch count can be far higher than the number of bytes lost.
        for (ssize_t i = 0; i < n; ++i)
            if (buffer[i] != PatternByte(at + static_cast<std::uint64_t>(i), s.salt))
                ++s.mismatched;
        s.received += static_cast<std::uint64_t>(n);
        std::lock_guard lock(s.mutex);
        // A write counts as arrived when its last byte has been read. With writes ending at 921
        // and 1842, a read that brings received to 1000 completes the first and leaves the second
        // waiting.
        while (!s.pending.empty() && s.pending.front().first <= s.received) {
            s.latencyUs.push_back(std::chrono::duration<double, std::micro>(now - s.pending.front().second).count());
            s.pending.pop_front();
        }
    }
}

// Takes a copy because it sorts. The index is the fraction of the size, so p50 of 200 samples is
// v[100]; the clamp keeps p = 100 inside the vector. No samples give 0.
double Percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p / 100.0 * static_cast<double>(v.size())))];
}

struct Result {
    // In microseconds; index 0 is program->device, 1 is device->program.
    double p50[2], p90[2], p99[2], max[2];
};

// Runs both streams between the program's end and the far end; true when nothing was lost.
bool RunStreams(const char* title, int program, int farEnd, int rate, int seconds, Result& result) {
    Stream toDevice, toProgram;
    toDevice.name = "program->device";
    toProgram.name = "device->program";
    // A different salt for each direction makes echoed or crossed bytes show up as mismatches. The
    // check of the records in main relies on the same two values.
    toProgram.salt = 0x5A;
    toDevice.out = program;
    toDevice.in = farEnd;
    toProgram.out = farEnd;
    toProgram.in = program;
    std::atomic<bool> stopWriters{false}, stopReaders{false};
    // The readers start first, so that they are already waiting when the first timed chunk
    // arrives.
    std::thread r1(Read, std::ref(toDevice), std::cref(stopReaders));
    std::thread r2(Read, std::ref(toProgram), std::cref(stopReaders));
    std::thread w1(Write, std::ref(toDevice), rate, std::chrono::seconds(seconds), std::cref(stopWriters));
    std::thread w2(Write, std::ref(toProgram), rate, std::chrono::seconds(seconds), std::cref(stopWriters));
    w1.join();
    w2.join();
    // Gives bytes still under way up to 3 s to arrive; what is missing after that counts as lost.
    for (int i = 0; i < 300 && (toDevice.received < toDevice.sent || toProgram.received < toProgram.sent); ++i)
        std::this_thread::sleep_for(10ms);
    stopReaders = true;
    r1.join();
    r2.join();
    bool ok = true;
    int k = 0;
    for (Stream* s : {&toDevice, &toProgram}) {
        result.p50[k] = Percentile(s->latencyUs, 50);
        result.p90[k] = Percentile(s->latencyUs, 90);
        result.p99[k] = Percentile(s->latencyUs, 99);
        result.max[k] = s->latencyUs.empty() ? 0 : *std::max_element(s->latencyUs.begin(), s->latencyUs.end());
        // Static, because the direct and the watched run call this function at the same time from
        // two threads and share the one output.
        static std::mutex printing;
        std::lock_guard lock(printing);
        // The min keeps the unsigned subtraction from wrapping when more was received than counted
        // as sent.
        std::printf("%-8s %s: sent %" PRIu64 " received %" PRIu64 " lost %" PRIu64 " mismatched %" PRIu64
                    "  latency p50 %.0f us p90 %.0f us p99 %.0f us max %.0f us\n",
                    title, s->name, s->sent.load(), s->received.load(), s->sent - std::min(s->sent.load(), s->received.load()),
                    s->mismatched.load(), result.p50[k], result.p90[k], result.p99[k], result.max[k]);
        ok = ok && s->sent == s->received && s->mismatched == 0;
        ++k;
    }
    return ok;
}

// User and system time the process has used so far, or 0 if its stat entry cannot be read. Ticks
// are divided by the system's tick rate: 250 ticks at 100 per second are 2.5 s.
double CpuSeconds(pid_t pid) {
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f)
        return 0;
    char text[1024] = {};
    const std::size_t n = std::fread(text, 1, sizeof(text) - 1, f);
    std::fclose(f);
    text[n] = 0;
    // The name stands in parentheses and may itself contain spaces or a ')', so parsing starts
    // after the last one.
    const char* p = std::strrchr(text, ')');
    unsigned long utime = 0, stime = 0;
    // Fields after the name: state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime
    if (!p || std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2)
        return 0;
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 30;
    int rate = 92160;
    bool baseline = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc)
            seconds = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--rate" && i + 1 < argc)
            rate = std::max(100, std::atoi(argv[++i]));
        else if (arg == "--no-baseline")
            baseline = false;
        else {
            std::fprintf(stderr, "usage: sermon_bench [--seconds N] [--rate BYTES_PER_S] [--no-baseline]\n");
            return 2;
        }
    }
    if (::geteuid() != 0) {
        std::fprintf(stderr, "sermon_bench: needs root (sermond mounts over the port's node)\n");
        return 2;
    }
    // A write to a connection whose other end has gone then returns an error instead of killing
    // the benchmark before it can clean up.
    std::signal(SIGPIPE, SIG_IGN);
    // An array and not a pointer to a literal, as mkdtemp writes the final name into it.
    char pattern[] = "/tmp/sermon-bench-XXXXXX";
    if (!::mkdtemp(pattern))
        return 2;
    const std::string dir = pattern;
    const std::string port = dir + "/ttyA", farPath = dir + "/ttyB", socket = dir + "/SerMon.sock";
    const pid_t socat = Spawn({"socat", "pty,raw,echo=0,link=" + port, "pty,raw,echo=0,link=" + farPath});
    // socat creates the links some time after it starts; wait up to 5 s for both. If they never
    // appear, the open below fails and reports it.
    for (int i = 0; i < 500 && !(fs::exists(port) && fs::exists(farPath)); ++i)
        std::this_thread::sleep_for(10ms);
    const int farEnd = OpenRaw(farPath);
    if (farEnd < 0) {
        std::fprintf(stderr, "sermon_bench: no socat pty pair\n");
        Stop(socat);
        return 2;
    }
    pid_t socatDirect = -1;
    int directProgram = -1, directFar = -1;
    if (baseline) {
        const std::string port2 = dir + "/ttyC", far2 = dir + "/ttyD";
        socatDirect = Spawn({"socat", "pty,raw,echo=0,link=" + port2, "pty,raw,echo=0,link=" + far2});
        for (int i = 0; i < 500 && !(fs::exists(port2) && fs::exists(far2)); ++i)
            std::this_thread::sleep_for(10ms);
        directProgram = OpenRaw(port2);
        directFar = OpenRaw(far2);
    }
    std::printf("sermon_bench: %d s at %d bytes/s each way\n", seconds, rate);
    bool ok = true;
    Result direct{}, watched{};

    // sermond is taken from the benchmark's own folder, whatever the working folder is.
    const std::string self = fs::read_symlink("/proc/self/exe").parent_path().string();
    const pid_t service = Spawn({self + "/sermond", "--socket", socket, "--extra-port", port}, dir + "/sermond.log");
    // The client is created only once the service answers, or after 5 s of trying.
    for (int i = 0; i < 500 && !platform::SermonServiceAnswers(socket); ++i)
        std::this_thread::sleep_for(10ms);
    platform::SermonClient control(socket);
    std::uint32_t context = 0;
    if (control.StartMonitor(port, context) != platform::SermonStatus::Ok) {
        std::fprintf(stderr, "sermond_bench: start monitor failed (see %s/sermond.log)\n", dir.c_str());
        Stop(service);
        Stop(socat);
        return 1;
    }

    // The records, read as the monitor page does, one wait and read per record.
    std::atomic<bool> stopRecords{false};
    // Indexed by record type, in the order the report below uses: 0 open, 1 received, 2 sent, 3
    // close. The thread drops higher types before they can index past the end.
    std::atomic<std::uint64_t> recordBytes[4] = {}, recordCount[4] = {}, recordMismatch[4] = {};
    std::thread records([&] {
        platform::SermonClient reader(socket);
        std::vector<std::uint8_t> bytes;
        while (!stopRecords) {
            std::uint32_t size = 0;
            if (reader.WaitRecord(context, 100, size) != platform::SermonStatus::Ok)
                continue;
            if (reader.ReadRecord(context, bytes) != platform::SermonStatus::Ok)
                continue;
            platform::SermonRecord r;
            if (!platform::ParseSermonRecord(bytes, r) || r.type > 3)
                continue;
            const std::uint8_t salt = r.type == platform::kSermonSent ? 0x00 : 0x5A;
            // recordBytes is the stream offset of the record's first byte, so it may be raised
            // only after the whole record has been compared.
            for (std::size_t i = 0; i < r.data.size(); ++i)
                if (r.data[i] != PatternByte(recordBytes[r.type].load() + i, salt))
                    ++recordMismatch[r.type];
            recordBytes[r.type] += r.data.size();
            ++recordCount[r.type];
        }
    });

    // Read after the service has started, so its start-up is not part of the CPU share.
    const double cpuBefore = CpuSeconds(service);
    const auto start = Clock::now();
    // Opened only after monitoring has begun, since the final check expects exactly one open
    // record.
    const int program = OpenRaw(port);
    std::atomic<bool> directOk{true};
    std::thread directRun;
    if (baseline)
        directRun = std::thread([&] { directOk = RunStreams("direct", directProgram, directFar, rate, seconds, direct); });
    // The call stands before ok, so short-circuiting can never skip the run.
    ok = RunStreams("watched", program, farEnd, rate, seconds, watched) && ok;
    if (directRun.joinable())
        directRun.join();
    ok = ok && directOk;
    ::close(program);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = CpuSeconds(service) - cpuBefore;
    // Closing the program's end should bring the close record. The record thread gets up to 3 s to
    // read it before being told to stop.
    for (int i = 0; i < 300 && recordCount[platform::kSermonClosed] == 0; ++i)
        std::this_thread::sleep_for(10ms);
    stopRecords = true;
    records.join();

    std::printf("records: open %" PRIu64 ", close %" PRIu64 ", sent %" PRIu64 " bytes in %" PRIu64
                " (mismatched %" PRIu64 "), received %" PRIu64 " bytes in %" PRIu64 " (mismatched %" PRIu64 ")\n",
                recordCount[0].load(), recordCount[3].load(), recordBytes[2].load(), recordCount[2].load(), recordMismatch[2].load(), recordBytes[1].load(),
                recordCount[1].load(), recordMismatch[1].load());
    ok = ok && recordCount[0] == 1 && recordCount[3] == 1 && recordMismatch[1] == 0 && recordMismatch[2] == 0;
    // The differences are in microseconds and printed as milliseconds: 450 watched against 150
    // direct gives 0.300 ms. The latency target is only printed; it does not affect the exit code.
    if (baseline) {
        std::printf("added latency p50: program->device %.3f ms, device->program %.3f ms\n",
                    (watched.p50[0] - direct.p50[0]) / 1000.0, (watched.p50[1] - direct.p50[1]) / 1000.0);
        std::printf("added latency p99: program->device %.3f ms, device->program %.3f ms (target <= 2 ms)\n",
                    (watched.p99[0] - direct.p99[0]) / 1000.0, (watched.p99[1] - direct.p99[1]) / 1000.0);
    }
    // 1.5 s of CPU in 30 s of wall time is 5 %.
    std::printf("sermond CPU: %.1f %% of one core (%.2f s in %.1f s)\n", 100.0 * cpu / wall, cpu, wall);

    control.StopMonitor(context);
    ::close(farEnd);
    if (baseline) {
        ::close(directProgram);
        ::close(directFar);
        Stop(socatDirect);
    }
    Stop(service);
    Stop(socat);
    // The folder goes last, after Stop has waited for the processes that keep their socket, log
    // and links in it.
    fs::remove_all(dir);
    std::printf("%s\n", ok ? "ok: nothing lost or reordered" : "FAILED: bytes lost or reordered");
    return ok ? 0 : 1;
}
