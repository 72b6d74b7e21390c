#include "ackdelaylog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace locksim;
using namespace std::chrono_literals;

namespace {

lockproto::Bytes Frame(std::uint8_t command) {
    const std::uint8_t data[] = {0x01, 0x00};
    return lockproto::BuildLockFrame({'L', 'O', 'C', 'K'}, 0x00, command, data, sizeof data);
}

TEST(AckDelayLog, SaysHowLongEachAnsweredOpenWaitedAndWhichWereNot) {
    std::vector<std::string> lines;
    AckDelayLog log([&](const std::string& line) { lines.push_back(line); });
    const AckDelayLog::Clock::time_point t0{};
    log.Received({{1, true, SimTime(20)}, {2, false, SimTime(0)}, {3, true, SimTime(25)}}, t0);
    log.Answered(3, t0 + 25412us);
    log.Answered(1, t0 + 20us);
    log.Answered(1, t0 + 1s);  // once only
    log.Answered(9, t0 + 1s);  // never arrived
    log.Received({{4, true, SimTime(5)}}, t0);
    log.Clear();
    log.Answered(4, t0 + 5ms);
    EXPECT_EQ(lines, (std::vector<std::string>{"open 2 not answered", "open 3 acknowledged after 25.412 ms",
                                               "open 1 acknowledged after 0.020 ms"}));
}

TEST(AckDelayLog, SendsFramesInOrderAndTimesOnlyTheAcknowledgements) {
    std::vector<std::string> lines;
    AckDelayLog log([&](const std::string& line) { lines.push_back(line); });
    log.Received({{5, true, SimTime(1)}, {6, true, SimTime(1)}}, AckDelayLog::Clock::now());
    std::vector<lockproto::Bytes> sent;
    const std::vector<lockproto::Bytes> frames = {Frame(0x80), Frame(0x82), Frame(0x82)};
    log.SendAll(frames, {6, 5}, [&](const lockproto::Bytes& frame) {
        sent.push_back(frame);
        return sent.size() < 2;  // the line goes away after the second frame
    });
    EXPECT_EQ(sent, (std::vector<lockproto::Bytes>{frames[0], frames[1]}));
    EXPECT_TRUE(lines.empty()) << "a frame that could not be sent is not timed";
    log.SendAll({frames[2]}, {6}, [](const lockproto::Bytes&) { return true; });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("open 6 acknowledged after ", 0), 0u) << lines[0];
}

}  // namespace
