/*
 * Checks how a byte stream or a series of fixed-size reports is cut into frames, debug commands
 * and dropped bytes. Each case is a list of timed arrivals, built by the helpers and pushed in
 * order into a new splitter; the pieces from all pushes are joined and compared as one list. Bytes
 * that a push leaves unfinished therefore show up in the pieces of a later one. Arrival times are
 * plain numbers, which lets the cases test silence without waiting.
 */
#include "configsplitter.h"

#include "configlayout.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using namespace locksim;
using lockproto::Bytes;

namespace locksim {

// Must stay in the namespace that encloses ConfigSplitter, where GoogleTest looks it up when a
// comparison fails.
void PrintTo(const ConfigSplitter::Piece& piece, std::ostream* os) {
    // Indexed by the numeric value of the kind, so the order here has to follow the enum; a new
    // kind needs a new entry or the lookup runs past the end.
    const char* kinds[] = {"frame", "debug on", "dropped"};
    *os << kinds[static_cast<int>(piece.kind)];
    // The cast to int prints a number; a uint8_t would go out as a character.
    for (const std::uint8_t byte : piece.bytes)
        *os << ' ' << std::hex << static_cast<int>(byte);
}

}  // namespace locksim

namespace {

using Kind = ConfigSplitter::Kind;

constexpr std::size_t kReport = 64;

Bytes Frame(std::uint8_t command, const Bytes& data) {
    return lockproto::BuildConfigFrame(command, data.data(), data.size());
}

Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Takes bytes from up to but not including to. The end is clamped to the size, so the last, short
// report can be asked for in full; from is not clamped and must lie within the bytes.
Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t to) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                 bytes.begin() + static_cast<std::ptrdiff_t>(std::min(to, bytes.size())));
}

/// The frame areas of the reports that carry bytes: 64 bytes each, zeros after the end.
std::vector<Bytes> Reports(const Bytes& bytes) {
    // A 136-byte frame gives slices 0-64, 64-128 and 128-136; the last has 8 bytes and gets 56
    // zeros. Empty input gives no report at all.
    std::vector<Bytes> reports;
    for (std::size_t from = 0; from < bytes.size(); from += kReport) {
        Bytes report = Slice(bytes, from, from + kReport);
        report.resize(kReport, 0x00);
        reports.push_back(report);
    }
    return reports;
}

// The largest WIFI set: a 48-byte server address gives 136 bytes. The short password leaves zeros
// at the end of the second report that still belong to the frame.
Bytes LargestWifiSet() {
    bolvane::WifiLayout wifi;
    wifi.server.deviceId = "LOCK0001";
    wifi.server.frameHeader = "LOCK";
    wifi.server.serverAddress = std::string(48, 'a');
    wifi.server.port = 8080;
    wifi.account = "bench-network";
    wifi.password = "pw";
    const Bytes data = bolvane::EncodeWifi(wifi);
    return Frame(0xC3, data);
}

ConfigSplitter::Piece Whole(const Bytes& bytes) {
    return {Kind::Frame, bytes};
}
ConfigSplitter::Piece DebugOn() {
    return {Kind::DebugOn, Text("DEBUG_ON")};
}
ConfigSplitter::Piece Dropped(const Bytes& bytes) {
    return {Kind::Dropped, bytes};
}

struct Arrival {
    int at;  // ms
    Bytes bytes;
    bool report = false;  // the frame area of a HID report rather than stream bytes
};

// Every report gets the same arrival time, so no silence can fall between the parts of a long
// frame.
std::vector<Arrival> AsReports(const Bytes& bytes, int at = 0) {
    std::vector<Arrival> arrivals;
    for (auto& report : Reports(bytes))
        arrivals.push_back({at, report, true});
    return arrivals;
}

// Takes the first list by value so that it can be extended and returned without touching the
// caller's list.
std::vector<Arrival> Then(std::vector<Arrival> first, const std::vector<Arrival>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

}  // namespace

TEST(ConfigSplitter, CutsWhatTheToolSends) {
    const Bytes query = Frame(0xC0, {});  // A5 04 C0 61
    const Bytes read = Frame(0xC8, {});
    const Bytes set = Frame(0xC9, Bytes(11, 0x01));
    Bytes badSum = set;
    // Flipping one bit of the last byte is enough: the frame keeps its length and content, and
    // only the checksum no longer fits.
    badSum.back() ^= 0x01;
    const Bytes wifi = LargestWifiSet();
    ASSERT_EQ(wifi.size(), 136u);
    // Guards the test data: without a zero in byte 127, the three-report case would not show that
    // zeros at the end of a report are kept when the frame still needs them.
    ASSERT_EQ(wifi[kReport * 2 - 1], 0x00) << "the second report should end in frame zeros";

    // The 15 bytes arrive 5 ms apart, the last at 70 ms, so the frame has to be gathered over 15
    // pushes.
    std::vector<Arrival> byteByByte;
    for (std::size_t i = 0; i < set.size(); ++i)
        byteByByte.push_back({static_cast<int>(i) * 5, {set[i]}});
    // The whole frame does not come: only its first report, then a query after a pause.
    const auto cutShort = Then({{0, Reports(wifi)[0], true}}, AsReports(query, 150));

    struct Case {
        const char* name;
        std::vector<Arrival> arrivals;
        // Pieces appear in stream order. Neighbouring garbage is expected as one dropped piece,
        // and the zeros that pad a report appear in no piece, as in the case of a report holding
        // only FF 00 17.
        std::vector<ConfigSplitter::Piece> pieces;
    } cases[] = {
        {"query", {{0, query}}, {Whole(query)}},
        {"one byte at a time", byteByByte, {Whole(set)}},
        {"split after the length byte", {{0, Slice(set, 0, 2)}, {10, Slice(set, 2, set.size())}}, {Whole(set)}},
        {"merged frames", {{0, Cat({query, set, read})}}, {Whole(query), Whole(set), Whole(read)}},
        {"garbage and half a debug command before a frame",
         {{0, Cat({{0x00, 0xFF}, Text("DE"), query})}},
         {Dropped(Cat({{0x00, 0xFF}, Text("DE")})), Whole(query)}},
        {"length below 4", {{0, Cat({{0xA5, 0x03}, query})}}, {Dropped({0xA5, 0x03}), Whole(query)}},
        {"bad checksum", {{0, Cat({badSum, query})}}, {Dropped(badSum), Whole(query)}},
        {"partial frame then silence", {{0, Slice(set, 0, 6)}, {150, set}}, {Dropped(Slice(set, 0, 6)), Whole(set)}},
        {"debug command between frames",
         {{0, Cat({query, Text("DEBUG_ON"), read})}},
         {Whole(query), DebugOn(), Whole(read)}},
        {"debug command in two pieces", {{0, Text("DEB")}, {20, Text("UG_ON")}}, {DebugOn()}},
        {"another word", {{0, Cat({Text("DEBUG_OFF"), query})}}, {Dropped(Text("DEBUG_OFF")), Whole(query)}},
        {"136-byte WIFI set as one stream", {{0, wifi}}, {Whole(wifi)}},
        {"136-byte WIFI set over three reports", AsReports(wifi), {Whole(wifi)}},
        {"reports with a frame each", Then(AsReports(query), AsReports(read)), {Whole(query), Whole(read)}},
        {"debug command in a report", AsReports(Text("DEBUG_ON")), {DebugOn()}},
        {"garbage in a report", AsReports({0xFF, 0x00, 0x17}), {Dropped({0xFF, 0x00, 0x17})}},
        {"long frame cut short by the sender", cutShort, {Dropped(Reports(wifi)[0]), Whole(query)}},
    };
    for (const auto& c : cases) {
        ConfigSplitter splitter;
        std::vector<ConfigSplitter::Piece> pieces;
        for (const auto& arrival : c.arrivals) {
            const SimTime at(arrival.at);
            // The two entry points differ in what trailing zeros mean: in a report they may be
            // padding, in a stream they are data like any other byte.
            auto got = arrival.report ? splitter.PushReport(arrival.bytes.data(), arrival.bytes.size(), at)
                                      : splitter.Push(arrival.bytes.data(), arrival.bytes.size(), at);
            for (auto& piece : got)
                pieces.push_back(std::move(piece));
        }
        EXPECT_EQ(pieces, c.pieces) << c.name;
    }
}
