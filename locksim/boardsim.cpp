#include "boardsim.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace locksim {

using lockproto::Bytes;
using lockproto::LockCommand;

namespace {

constexpr std::uint8_t Code(LockCommand command) { return static_cast<std::uint8_t>(command); }

std::size_t DigitCount(int value) {
    std::size_t digits = 1;
    for (; value >= 10; value /= 10)
        ++digits;
    return digits;
}

}  // namespace

std::string MakeDeviceId(std::string_view prefix, int number, int count) {
    const std::size_t length = lockproto::kDeviceIdLength;
    const std::size_t width = std::min(length, std::max(DigitCount(std::max(count, number)),
                                                        length - std::min(length, prefix.size())));
    std::string digits = std::to_string(number);
    if (digits.size() < width)
        digits.insert(0, width - digits.size(), '0');
    std::string id(prefix.substr(0, length - width));
    id += digits.substr(digits.size() - width);
    return id;
}

bool ShouldAcknowledge(std::uint64_t k, double ratio) {
    const auto at = [ratio](std::uint64_t n) { return std::floor(static_cast<double>(n) * ratio); };
    return at(k + 1) > at(k);
}

BoardSim::BoardSim(BoardConfig config) : m_config(std::move(config)), m_random(m_config.seed) {}

SimTime BoardSim::DrawDelay() {
    const auto jitter = m_config.ackJitter.count();
    if (jitter <= 0)
        return m_config.ackDelay;
    std::uniform_int_distribution<SimTime::rep> draw(-jitter, jitter);
    return std::max(SimTime(0), m_config.ackDelay + SimTime(draw(m_random)));
}

Bytes BoardSim::Frame(std::uint8_t command, const Bytes& data) const {
    return lockproto::BuildLockFrame(m_config.header, m_config.address, command, data.data(), data.size());
}

std::vector<Bytes> BoardSim::Connect(SimTime now) {
    m_pendingAcks.clear();
    std::vector<Bytes> out;
    if (m_config.registers) {
        const Bytes id(m_config.deviceId.begin(), m_config.deviceId.end());
        out.push_back(Frame(Code(LockCommand::Registration), id));
    }
    m_nextHeartbeat.reset();
    if (m_config.heartbeat) {
        m_nextHeartbeat = now + *m_config.heartbeat;
        out.push_back(Frame(Code(LockCommand::Heartbeat), {0x00}));
    }
    return out;
}

void BoardSim::Disconnect() {
    m_pendingAcks.clear();
    m_nextHeartbeat.reset();
}

std::vector<Bytes> BoardSim::Receive(const std::uint8_t* chunk, std::size_t count, SimTime now,
                                     std::vector<OpenEvent>* opens) {
    std::vector<Bytes> answers;
    lockproto::WalkFrames(chunk, count, m_config.header, [&](const std::uint8_t* frame, std::size_t length) {
        if (frame[5] == m_config.address)
            Answer(frame[6], frame + 7, length - lockproto::kLockFrameOverhead, now, answers, opens);
    });
    return answers;
}

void BoardSim::Answer(std::uint8_t command, const std::uint8_t* data, std::size_t n, SimTime now,
                      std::vector<Bytes>& out, std::vector<OpenEvent>* opens) {
    switch (static_cast<LockCommand>(command)) {
    case LockCommand::OpenLock: {
        if (n < 1)
            return;
        // Every open counts, so which ones are acknowledged does not depend on timing.
        const std::uint64_t open = ++m_opens;
        const bool answered = ShouldAcknowledge(open - 1, m_config.ackRatio) &&
                              !(m_config.dropEvery != 0 && open % m_config.dropEvery == 0);
        SimTime delay{0};
        if (answered) {
            delay = DrawDelay();
            const PendingAck ack{now + delay, data[0], open};
            const auto at = std::upper_bound(m_pendingAcks.begin(), m_pendingAcks.end(), ack.due,
                                             [](SimTime due, const PendingAck& p) { return due < p.due; });
            m_pendingAcks.insert(at, ack);
        }
        if (opens)
            opens->push_back({open, answered, delay});
        return;
    }
    case LockCommand::ReadLockState:
        if (n >= 1)
            out.push_back(Frame(command, {data[0], LockState(data[0], now)}));
        return;
    case LockCommand::ReadAllLocks: {
        Bytes states;
        for (int channel = 1; channel <= kChannelCount; ++channel)
            states.push_back(LockState(static_cast<std::uint8_t>(channel), now));
        out.push_back(Frame(command, states));
        return;
    }
    case LockCommand::OpenAllLocks:
        for (int channel = 1; channel <= kChannelCount; ++channel)
            m_openedAt[channel] = now;
        out.push_back(Frame(command, {kResultDone}));
        return;
    case LockCommand::OutputOn:
    case LockCommand::OutputOff:
        if (n >= 1)
            out.push_back(Frame(command, {data[0], kResultDone}));
        return;
    default:
        // Heartbeat and registration replies from the server, and unknown commands, need no answer.
        return;
    }
}

std::vector<Bytes> BoardSim::TakeDue(SimTime now, std::vector<std::uint64_t>* answered) {
    std::vector<Bytes> out;
    for (;;) {
        const bool ackFirst =
            !m_pendingAcks.empty() && (!m_nextHeartbeat || m_pendingAcks.front().due <= *m_nextHeartbeat);
        if (ackFirst && m_pendingAcks.front().due <= now) {
            const PendingAck ack = m_pendingAcks.front();
            m_pendingAcks.pop_front();
            m_openedAt[ack.channel] = ack.due;
            if (answered)
                answered->push_back(ack.open);
            out.push_back(Frame(Code(LockCommand::OpenLock), {ack.channel, kResultDone}));
        } else if (!ackFirst && m_nextHeartbeat && *m_nextHeartbeat <= now) {
            out.push_back(Frame(Code(LockCommand::Heartbeat), {0x00}));
            *m_nextHeartbeat += *m_config.heartbeat;
            // After a stall one heartbeat goes out, not a burst of the missed ones.
            if (*m_nextHeartbeat <= now)
                m_nextHeartbeat = now + *m_config.heartbeat;
        } else {
            return out;
        }
    }
}

std::optional<SimTime> BoardSim::NextDue() const {
    std::optional<SimTime> next = m_nextHeartbeat;
    if (!m_pendingAcks.empty() && (!next || m_pendingAcks.front().due < *next))
        next = m_pendingAcks.front().due;
    return next;
}

std::uint8_t BoardSim::LockState(std::uint8_t channel, SimTime now) const {
    const auto& opened = m_openedAt[channel];
    return opened && now - *opened < kOpenHold ? kLockOpen : kLockClosed;
}

}  // namespace locksim
