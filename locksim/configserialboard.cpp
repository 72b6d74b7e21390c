#include "configserialboard.h"

#include "boardlog.h"
#include "configboardsim.h"
#include "eventloop.h"
#include "serialline.h"

#include <cstdio>
#include <utility>
#include <vector>

#include <poll.h>

namespace locksim {

namespace {

using Clock = EventLoop::Clock;

class ConfigSerialBoard {
public:
    explicit ConfigSerialBoard(const ConfigBoardOptions& options);
    int Run(platform::UniqueFd fd, const platform::WakeEvent& stop);

private:
    SimTime Now() const { return std::chrono::ceil<SimTime>(Clock::now() - m_start); }
    void OnReceived(const std::uint8_t* chunk, std::size_t count);
    void OnLost();
    void Apply(const std::vector<ConfigStep>& steps);
    void SendDue();
    void ArmDebugTimer();
    void Log(const std::string& text) const;

    const ConfigBoardOptions& m_options;
    EventLoop m_loop;
    ConfigBoardSim m_sim;
    SerialLine m_line;
    EventLoop::TimerId m_debugTimer = 0;
    Clock::time_point m_start;
};

ConfigSerialBoard::ConfigSerialBoard(const ConfigBoardOptions& options)
    : m_options(options), m_sim(InitialParameters(options)),
      m_line(m_loop, options.port, options.baud, [this](const std::string& text) { Log(text); },
             {nullptr, [this](const std::uint8_t* chunk, std::size_t count) { OnReceived(chunk, count); },
              [this] { OnLost(); }}) {}

int ConfigSerialBoard::Run(platform::UniqueFd fd, const platform::WakeEvent& stop) {
    m_start = Clock::now();
    m_loop.Watch(stop.Fd(), POLLIN, [this](short) { m_loop.Stop(); });
    if (m_options.duration.count() > 0)
        m_loop.AddTimer(m_start + m_options.duration, [this] { m_loop.Stop(); });
    m_line.Attach(std::move(fd), "configuration board type " + std::to_string(m_options.boardType) + " on " +
                                     m_options.port + ", " + std::to_string(m_options.baud) + " baud 8-N-1");
    return m_loop.Run() ? 0 : 1;
}

void ConfigSerialBoard::OnReceived(const std::uint8_t* chunk, std::size_t count) {
    Apply(m_sim.Receive(chunk, count, Now()));
    SendDue();
}

void ConfigSerialBoard::OnLost() {
    m_sim.Disconnect();
    m_loop.CancelTimer(m_debugTimer);
    m_debugTimer = 0;
}

void ConfigSerialBoard::Apply(const std::vector<ConfigStep>& steps) {
    for (const auto& step : steps) {
        if (step.kind == ConfigStep::Kind::Sent && !m_line.IsOpen())
            return;
        Log(DescribeStep(step));
        if (step.kind == ConfigStep::Kind::Sent)
            m_line.Write(step.bytes);
    }
}

void ConfigSerialBoard::SendDue() {
    if (!m_line.IsOpen())
        return;
    Apply(m_sim.TakeDue(Now()));
    if (m_line.IsOpen())
        ArmDebugTimer();
}

void ConfigSerialBoard::ArmDebugTimer() {
    m_loop.CancelTimer(m_debugTimer);
    m_debugTimer = 0;
    if (const auto due = m_sim.NextDue())
        m_debugTimer = m_loop.AddTimer(m_start + *due, [this] {
            m_debugTimer = 0;
            SendDue();
        });
}

void ConfigSerialBoard::Log(const std::string& text) const {
    if (!m_options.quiet)
        PrintBoardLine(1, text);
}

}  // namespace

int RunConfigSerialBoard(const ConfigBoardOptions& options, const platform::WakeEvent& stop) {
    std::string error;
    platform::UniqueFd fd = OpenRawLine(options.port, options.baud, error);
    if (!fd.Valid()) {
        std::fprintf(stderr, "locksim: %s\n", error.c_str());
        return 2;
    }
    ConfigSerialBoard board(options);
    return board.Run(std::move(fd), stop);
}

}  // namespace locksim
