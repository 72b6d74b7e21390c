#include "serialboard.h"

#include "ackdelaylog.h"
#include "boardlog.h"
#include "boardsim.h"
#include "eventloop.h"
#include "frameassembler.h"
#include "serialline.h"

#include <cstdio>
#include <random>
#include <utility>
#include <vector>

#include <poll.h>

namespace locksim {

namespace {

using Clock = EventLoop::Clock;
using lockproto::Bytes;

class SerialBoard {
public:
    explicit SerialBoard(const SerialBoardOptions& options);
    int Run(platform::UniqueFd fd, const platform::WakeEvent& stop);

private:
    // Rounded up, so an answer scheduled from it never goes out before its delay has fully passed.
    SimTime Now() const { return std::chrono::ceil<SimTime>(Clock::now() - m_start); }
    void OnOpened();
    void OnReceived(const std::uint8_t* chunk, std::size_t count);
    void OnLost();
    void Send(const std::vector<Bytes>& frames, const std::vector<std::uint64_t>& answered = {});
    void SendDue();
    void ArmSimTimer();
    void Log(const std::string& text) const;

    const SerialBoardOptions& m_options;
    EventLoop m_loop;
    BoardSim m_sim;
    FrameAssembler m_assembler;
    SerialLine m_line;
    AckDelayLog m_delays;
    EventLoop::TimerId m_simTimer = 0;
    Clock::time_point m_start;
};

BoardConfig SerialConfig(const SerialBoardOptions& options) {
    BoardConfig config;
    config.header = options.header;
    config.address = options.address;
    config.deviceId = options.id;
    config.registers = false;
    config.heartbeat = options.heartbeat;
    config.ackDelay = options.ackDelay;
    config.ackRatio = options.ackRatio;
    config.ackJitter = options.ackJitter;
    config.dropEvery = options.dropEvery;
    config.seed = std::random_device{}();
    return config;
}

SerialBoard::SerialBoard(const SerialBoardOptions& options)
    : m_options(options), m_sim(SerialConfig(options)), m_assembler(options.header),
      m_line(m_loop, options.port, options.baud, [this](const std::string& text) { Log(text); },
             {[this] { OnOpened(); },
              [this](const std::uint8_t* chunk, std::size_t count) { OnReceived(chunk, count); },
              [this] { OnLost(); }}),
      m_delays([this](const std::string& text) { Log(text); }) {}

int SerialBoard::Run(platform::UniqueFd fd, const platform::WakeEvent& stop) {
    m_start = Clock::now();
    m_loop.Watch(stop.Fd(), POLLIN, [this](short) { m_loop.Stop(); });
    if (m_options.duration.count() > 0)
        m_loop.AddTimer(m_start + m_options.duration, [this] { m_loop.Stop(); });
    m_line.Attach(std::move(fd),
                  m_options.id + " on " + m_options.port + ", " + std::to_string(m_options.baud) + " baud 8-N-1");
    return m_loop.Run() ? 0 : 1;
}

void SerialBoard::OnOpened() {
    Send(m_sim.Connect(Now()));
    if (m_line.IsOpen())
        ArmSimTimer();
}

void SerialBoard::OnReceived(const std::uint8_t* chunk, std::size_t count) {
    const SimTime now = Now();
    const auto arrived = Clock::now();
    for (const auto& piece : m_assembler.Push(chunk, count, now)) {
        if (!piece.frame) {
            Log("discarded: " + HexBytes(piece.bytes.data(), piece.bytes.size()));
            continue;
        }
        Log("recv: " + HexBytes(piece.bytes.data(), piece.bytes.size()));
        std::vector<OpenEvent> opens;
        const auto answers = m_sim.Receive(piece.bytes.data(), piece.bytes.size(), now, &opens);
        m_delays.Received(opens, arrived);
        Send(answers);
        if (!m_line.IsOpen())
            return;
    }
    SendDue();
}

void SerialBoard::OnLost() {
    m_sim.Disconnect();
    m_delays.Clear();
    m_assembler.Reset();
    m_loop.CancelTimer(m_simTimer);
    m_simTimer = 0;
}

void SerialBoard::Send(const std::vector<Bytes>& frames, const std::vector<std::uint64_t>& answered) {
    m_delays.SendAll(frames, answered, [this](const Bytes& frame) {
        if (!m_line.IsOpen())
            return false;
        Log("send: " + HexBytes(frame.data(), frame.size()));
        m_line.Write(frame);
        return true;
    });
}

void SerialBoard::SendDue() {
    std::vector<std::uint64_t> answered;
    const auto frames = m_sim.TakeDue(Now(), &answered);
    Send(frames, answered);
    if (m_line.IsOpen())
        ArmSimTimer();
}

void SerialBoard::ArmSimTimer() {
    m_loop.CancelTimer(m_simTimer);
    m_simTimer = 0;
    if (const auto due = m_sim.NextDue())
        m_simTimer = m_loop.AddTimer(m_start + *due, [this] {
            m_simTimer = 0;
            SendDue();
        });
}

void SerialBoard::Log(const std::string& text) const {
    if (!m_options.quiet)
        PrintBoardLine(1, text);
}

}  // namespace

int RunSerialBoard(const SerialBoardOptions& options, const platform::WakeEvent& stop) {
    std::string error;
    platform::UniqueFd fd = OpenRawLine(options.port, options.baud, error);
    if (!fd.Valid()) {
        std::fprintf(stderr, "locksim: %s\n", error.c_str());
        return 2;
    }
    SerialBoard board(options);
    return board.Run(std::move(fd), stop);
}

}  // namespace locksim
