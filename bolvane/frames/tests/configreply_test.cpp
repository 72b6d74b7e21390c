#include "configreply.h"

#include <gtest/gtest.h>

#include <string>

#include "addresstext.h"
#include "readback.h"
#include "testhelpers.h"

using namespace bolvane;
using namespace bolvane::testing;

namespace {

ConfigFrameOutcome Handle(const lockproto::Bytes& block, const ConfigTabs& current = {}) {
    return HandleConfigFrame(block.data(), block.size(), current);
}

template <typename Values> Values Read(const lockproto::Bytes& block, const ConfigTabs& current = {}) {
    const auto outcome = Handle(block, current);
    const auto* read = std::get_if<TabValuesRead>(&outcome);
    if (!read)
        throw std::runtime_error("not a read reply");
    return std::get<Values>(read->values);
}

// The data of the 4G/NB example frame: 12345678, ABCD, feedback 1, a.b:08080.
const lockproto::Bytes kGprsData = Text(std::string("12345678ABCD\x01"
                                                    "a.b:08080",
                                                    22) +
                                        '\0');

lockproto::Bytes NetData(std::uint8_t workMode) {
    lockproto::Bytes data = Text("12345678ABCD");
    data.push_back(0);
    data.push_back(workMode);
    const lockproto::Bytes rest = Text("10.0.0.1:00502");
    data.insert(data.end(), rest.begin(), rest.end());
    data.push_back(0);
    return data;
}

lockproto::Bytes Field(const std::string& text, std::size_t width) {
    lockproto::Bytes out = Text(text);
    out.resize(width, 0);
    return out;
}

lockproto::Bytes Concat(std::initializer_list<lockproto::Bytes> pieces) {
    lockproto::Bytes out;
    for (const auto& p : pieces)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace

TEST(HandleConfigFrame, BlocksThatAreNoFrameGoToTheDebugText) {
    struct Case {
        const char* name;
        lockproto::Bytes block;
    } cases[] = {
        {"nothing", {}},
        {"plain text", Text("DEBUG:boot ok\r\n")},
        {"checksum wrong", Hex("A5 05 C1 00 60")},
        {"start byte not A5", Hex("A4 05 C1 00 60")},
        {"too short to hold a command", Hex("A5 A5")},
        {"three bytes", Hex("A5 00 A5")},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(std::holds_alternative<NotConfigFrame>(Handle(c.block))) << c.name;
}

TEST(HandleConfigFrame, BoardTypeReportAsksForThatTabsParameters) {
    struct Case {
        std::uint8_t type;
        ConfigTab tab;
        const char* request;
    } cases[] = {
        {1, ConfigTab::Gprs, "A5 04 C2 63"},  {2, ConfigTab::Wifi, "A5 04 C4 65"},
        {3, ConfigTab::Net, "A5 04 C6 67"},   {4, ConfigTab::Bluetooth, "A5 04 C8 69"},
        {5, ConfigTab::Rs485, "A5 04 CA 6B"},
    };
    for (const auto& c : cases) {
        const auto outcome = Handle(BoardFrame(0xC0, 0x00, {c.type}));
        const auto* report = std::get_if<BoardTypeReport>(&outcome);
        ASSERT_NE(report, nullptr) << int(c.type);
        EXPECT_EQ(report->boardType, c.type);
        EXPECT_EQ(report->tab, c.tab);
        EXPECT_EQ(HexOf(report->readRequest), HexOf(Hex(c.request)));
    }
    for (const auto& ignored :
         {BoardFrame(0xC0, 0x00, {6}), BoardFrame(0xC0, 0x00, {0}), BoardFrame(0xC0, 0x00, {}), Hex("A5 04 C0 61")})
        EXPECT_TRUE(std::holds_alternative<IgnoredFrame>(Handle(ignored))) << HexOf(ignored);
}

TEST(HandleConfigFrame, SetResults) {
    struct Case {
        const char* name;
        lockproto::Bytes frame;
        ConfigTab tab;
        bool ok;
        const char* message;
    } cases[] = {
        {"4G/NB success", Hex("A5 05 C1 00 61"), ConfigTab::Gprs, true, "参数设置成功！"},
        {"4G/NB failure", Hex("A5 05 C1 01 60"), ConfigTab::Gprs, false, "参数设置失败！"},
        {"WIFI success", BoardFrame(0xC3, 0, {}), ConfigTab::Wifi, true, "参数设置成功！"},
        {"Ethernet failure 0x80", BoardFrame(0xC5, 0x80, {}), ConfigTab::Net, false, "参数设置失败！"},
        {"Bluetooth success", BoardFrame(0xC7, 0, {}), ConfigTab::Bluetooth, true, "参数设置成功！"},
        {"RS485 failure", BoardFrame(0xC9, 2, {}), ConfigTab::Rs485, false, "参数设置失败！"},
        {"no status byte", Hex("A5 04 C1 60"), ConfigTab::Gprs, false, "参数设置失败！"},
    };
    for (const auto& c : cases) {
        const auto outcome = Handle(c.frame);
        const auto* result = std::get_if<SetResult>(&outcome);
        ASSERT_NE(result, nullptr) << c.name;
        EXPECT_EQ(result->tab, c.tab) << c.name;
        EXPECT_EQ(result->ok, c.ok) << c.name;
        EXPECT_EQ(result->message, c.message) << c.name;
    }
    for (const auto& ignored : {Hex("A5 04 D0 71"), BoardFrame(0xCB, 0, {}), BoardFrame(0x00, 0, {1})})
        EXPECT_TRUE(std::holds_alternative<IgnoredFrame>(Handle(ignored))) << HexOf(ignored);
}

TEST(HandleConfigFrame, ServerTabsReadBack) {
    const GprsValues gprs = Read<GprsValues>(BoardFrame(0xC2, 0, kGprsData));
    EXPECT_EQ(gprs, (GprsValues{"a.b", 8080, "12345678", "ABCD", 1}));

    lockproto::Bytes feedback5 = kGprsData;
    feedback5[12] = 5;
    EXPECT_EQ(Read<GprsValues>(BoardFrame(0xC2, 0, feedback5)).lockFeedback, 1) << "any non-zero is index 1";

    const auto wifiData = Concat({kGprsData, Field("net", 32), Field("pw", 32)});
    const WifiValues wifi = Read<WifiValues>(BoardFrame(0xC4, 0, wifiData));
    EXPECT_EQ(wifi, (WifiValues{"a.b", 8080, "12345678", "ABCD", 1, "net", "pw"}));

    struct Mode {
        std::uint8_t byte;
        int index;
    } modes[] = {{0, 0}, {1, 1}, {2, 2}, {3, kNoSelection}, {200, kNoSelection}};
    for (const auto& m : modes) {
        const auto outcome = Handle(BoardFrame(0xC6, 0, NetData(m.byte)));
        const auto& read = std::get<TabValuesRead>(outcome);
        EXPECT_EQ(read.tab, ConfigTab::Net);
        EXPECT_FALSE(read.selectTab);
        const NetValues net = std::get<NetValues>(read.values);
        EXPECT_EQ(net.workMode, m.index) << int(m.byte);
        EXPECT_EQ(net.serverAddress, "10.0.0.1");
        EXPECT_EQ(net.port, 502u);
    }
}

TEST(HandleConfigFrame, ServerAddressAndPortEdges) {
    ConfigTabs current;
    current.gprs.port = 1234;
    current.wifi.port = 1234;
    const lockproto::Bytes head = Text(std::string("12345678ABCD\0", 13));
    struct Case {
        const char* name;
        lockproto::Bytes address;  // bytes from offset 13 on
        std::string expectedAddress;
        std::uint32_t expectedPort;
    } cases[] = {
        {"port modulo 65536", Text("h:70000"), "h", 4464},
        {"port without digits", Concat({Text("h:"), {0}}), "h", 0},
        {"colon is the last byte", Text("h:"), "h", 1234},
        {"no colon among 64 bytes", Text(std::string(64, 'x') + ":1"), std::string(64, 'x'), 1234},
        {"colon as the 64th byte", Text(std::string(63, 'x') + ":1"), std::string(63, 'x'), 1},
        {"zero byte ends the address", Concat({Text("ab"), {0}, Text("cd:7")}), "ab", 7},
        {"address runs to the end", Text("abc"), "abc", 1234},
    };
    for (const auto& c : cases) {
        const GprsValues v = Read<GprsValues>(BoardFrame(0xC2, 0, Concat({head, c.address})), current);
        EXPECT_EQ(v.serverAddress, c.expectedAddress) << c.name;
        EXPECT_EQ(v.port, c.expectedPort) << c.name;
    }

    // Without a colon the WIFI texts are looked for 64 bytes on.
    const auto noColon = Concat({head, Text(std::string(64, 'x')), Field("", 7), Field("acct", 32), Field("pass", 32)});
    const WifiValues wifi = Read<WifiValues>(BoardFrame(0xC4, 0, noColon), current);
    EXPECT_EQ(wifi.account, "acct");
    EXPECT_EQ(wifi.password, "pass");
    EXPECT_EQ(wifi.port, 1234u);
}

TEST(HandleConfigFrame, BluetoothReadBack) {
    ConfigTabs current;
    current.bluetooth = {"Z", "C", "00000000", 0, 5};
    struct Case {
        const char* name;
        lockproto::Bytes data;
        BluetoothValues expected;
    } cases[] = {
        {"all fields", Concat({Field("12-3", 16), Hex("01 04 0A 1B 2C 3D")}), {"12", "3", "0A1B2C3D", 1, 4}},
        {"dash alone", Concat({Field("-", 16), Hex("00 08 FF 00 00 01")}), {"", "", "FF000001", 0, 8}},
        {"no dash keeps zone and cabinet",
         Concat({Field("123", 16), Hex("07 00 00 00 00 00")}),
         {"Z", "C", "00000000", 1, 0}},
        {"broadcast 9 has no entry",
         Concat({Field("1-2", 16), Hex("00 09 00 00 00 00")}),
         {"1", "2", "00000000", 0, kNoSelection}},
        {"broadcast 10 keeps the choice",
         Concat({Field("1-2", 16), Hex("00 0A 00 00 00 00")}),
         {"1", "2", "00000000", 0, 5}},
        {"cabinet stops at the field end",
         Concat({Text("A-" + std::string(14, '9')), Hex("00 00 00 00 00 00")}),
         {"A", std::string(14, '9'), "00000000", 0, 0}},
    };
    for (const auto& c : cases) {
        const auto outcome = Handle(BoardFrame(0xC8, 0, c.data), current);
        const auto& read = std::get<TabValuesRead>(outcome);
        EXPECT_EQ(read.tab, ConfigTab::Bluetooth) << c.name;
        EXPECT_EQ(std::get<BluetoothValues>(read.values), c.expected) << c.name;
    }
}

TEST(HandleConfigFrame, Rs485ReadBackRebuildsTheAddressList) {
    struct Case {
        const char* name;
        std::uint8_t mode;
        std::uint8_t address;
        std::string first;
        std::size_t entries;
        int selected;
        std::string text;
    } cases[] = {
        {"DIP switch 5", 0, 5, DipSwitchEntry(5), 17, 0, DipSwitchEntry(5)},
        {"DIP switch 200", 0, 200, DipSwitchEntry(200), 17, 0, DipSwitchEntry(200)},
        {"fixed 7", 1, 7, std::string(kDipSwitchGbk), 17, 8, FixedAddressEntry(7)},
        {"fixed 0", 1, 0, std::string(kDipSwitchGbk), 17, 1, FixedAddressEntry(0)},
        {"fixed 15", 1, 15, std::string(kDipSwitchGbk), 17, 16, FixedAddressEntry(15)},
        {"fixed 16 is added", 1, 16, std::string(kDipSwitchGbk), 18, 17, FixedAddressEntry(16)},
        {"fixed 20 is added", 1, 20, std::string(kDipSwitchGbk), 18, 17, Gbk("固定地址：20")},
        {"any other mode is fixed", 2, 3, std::string(kDipSwitchGbk), 17, 4, FixedAddressEntry(3)},
    };
    for (const auto& c : cases) {
        const lockproto::Bytes data = {'A', 'B', 'C', 'D', 1, 0, c.mode, c.address, 1, 0x01, 0x2C};
        const auto outcome = Handle(BoardFrame(0xCA, 0, data));
        const auto& read = std::get<TabValuesRead>(outcome);
        EXPECT_EQ(read.tab, ConfigTab::Rs485);
        EXPECT_TRUE(read.selectTab) << "the RS485 reply shows its tab";
        const Rs485Values v = std::get<Rs485Values>(read.values);
        ASSERT_EQ(v.addressItems.size(), c.entries) << c.name;
        EXPECT_EQ(v.addressItems.front(), c.first) << c.name;
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(v.addressItems[static_cast<std::size_t>(i) + 1], FixedAddressEntry(i)) << c.name;
        EXPECT_EQ(v.addressSelection, c.selected) << c.name;
        EXPECT_EQ(v.addressText, c.text) << c.name;
        EXPECT_EQ(v.addressItems[static_cast<std::size_t>(c.selected)], c.text) << c.name;
        EXPECT_EQ(v.frameHeader, "ABCD");
        EXPECT_EQ(v.baudRate, 1);
        EXPECT_EQ(v.lockFeedback, 0);
        EXPECT_EQ(v.closeUpload, 1);
        EXPECT_EQ(v.unlockTime, 300);
    }

    struct Byte {
        std::size_t offset;
        std::uint8_t value;
        int Rs485Values::*field;
        int expected;
    } bytes[] = {
        {4, 5, &Rs485Values::baudRate, 5},     {4, 6, &Rs485Values::baudRate, kNoSelection},
        {5, 9, &Rs485Values::lockFeedback, 1}, {8, 0, &Rs485Values::closeUpload, 0},
        {8, 3, &Rs485Values::closeUpload, 1},
    };
    for (const auto& b : bytes) {
        lockproto::Bytes data = {'A', 'B', 'C', 'D', 1, 0, 0, 0, 1, 0xFF, 0xFF};
        data[b.offset] = b.value;
        const Rs485Values v = Read<Rs485Values>(BoardFrame(0xCA, 0, data));
        EXPECT_EQ(v.*b.field, b.expected) << b.offset << "=" << int(b.value);
        EXPECT_EQ(v.unlockTime, 65535);
    }
}

// A reply's bytes after its checksum may be anything; what is filled must depend only on the
// reply. The poison after it would show up in the values if a filler read on.
TEST(HandleConfigFrame, ShortOrLyingRepliesFillWhatTheyHave) {
    const lockproto::Bytes full[] = {
        kGprsData,
        Concat({kGprsData, Field("net", 32), Field("pw", 32)}),
        NetData(2),
        Concat({Field("12-3", 16), Hex("01 04 0A 1B 2C 3D")}),
        {'A', 'B', 'C', 'D', 1, 0, 1, 20, 1, 0x01, 0x2C},
    };
    const std::uint8_t commands[] = {0xC2, 0xC4, 0xC6, 0xC8, 0xCA};
    const lockproto::Bytes poisons[] = {lockproto::Bytes(200, ':'), lockproto::Bytes(200, '-'),
                                        lockproto::Bytes(200, '9'), lockproto::Bytes(200, 0x01)};
    ConfigTabs current;
    current.gprs = {"old", 1, "OLDID", "OLD", 0};
    current.bluetooth = {"Z", "C", "K", 0, 0};
    for (int tab = 0; tab < kConfigTabCount; ++tab) {
        for (std::size_t n = 0; n <= full[tab].size(); ++n) {
            const lockproto::Bytes reply =
                BoardFrame(commands[tab], 0, lockproto::Bytes(full[tab].begin(), full[tab].begin() + n));
            const auto exact = Handle(reply, current);
            ASSERT_TRUE(std::holds_alternative<TabValuesRead>(exact));
            for (const auto& poison : poisons) {
                lockproto::Bytes buffer = Concat({reply, poison});
                const auto outcome = HandleConfigFrame(buffer.data(), reply.size(), current);
                EXPECT_EQ(std::get<TabValuesRead>(outcome).values, std::get<TabValuesRead>(exact).values)
                    << "tab " << tab << ", " << n << " data bytes";
            }
        }
    }

    struct Case {
        const char* name;
        std::size_t n;
        GprsValues expected;
    } cuts[] = {
        {"status only", 0, {"old", 1, "OLDID", "OLD", 0}},
        {"five bytes of the device ID", 5, {"old", 1, "12345", "OLD", 0}},
        {"device ID and header", 12, {"old", 1, "12345678", "ABCD", 0}},
        {"up to the feedback", 13, {"old", 1, "12345678", "ABCD", 1}},
        {"two bytes of the address", 15, {"a.", 1, "12345678", "ABCD", 1}},
        {"address and colon", 17, {"a.b", 1, "12345678", "ABCD", 1}},
        {"two port digits", 19, {"a.b", 8, "12345678", "ABCD", 1}},
    };
    for (const auto& c : cuts) {
        const auto reply = BoardFrame(0xC2, 0, lockproto::Bytes(kGprsData.begin(), kGprsData.begin() + c.n));
        EXPECT_EQ(Read<GprsValues>(reply, current), c.expected) << c.name;
    }

    // A WIFI account of 32 bytes without a zero stops at its field and leaves the password alone.
    const auto lying = Concat({kGprsData, Text(std::string(32, 'A')), Field("pw", 32)});
    const WifiValues wifi = Read<WifiValues>(BoardFrame(0xC4, 0, lying));
    EXPECT_EQ(wifi.account, std::string(32, 'A'));
    EXPECT_EQ(wifi.password, "pw");

    // Mode without address, unlock time without its low byte: both keep what they had.
    current.rs485.addressItems = {"keep"};
    current.rs485.addressSelection = 0;
    current.rs485.addressText = "keep";
    current.rs485.unlockTime = 77;
    const Rs485Values rs = Read<Rs485Values>(BoardFrame(0xCA, 0, {'A', 'B', 'C', 'D', 1, 0, 1}), current);
    EXPECT_EQ(rs.addressItems, std::vector<std::string>{"keep"});
    EXPECT_EQ(rs.addressText, "keep");
    EXPECT_EQ(rs.unlockTime, 77);
    const Rs485Values rs10 = Read<Rs485Values>(BoardFrame(0xCA, 0, {'A', 'B', 'C', 'D', 1, 0, 1, 3, 0, 0x01}), current);
    EXPECT_EQ(rs10.addressText, FixedAddressEntry(3));
    EXPECT_EQ(rs10.unlockTime, 77);
}
