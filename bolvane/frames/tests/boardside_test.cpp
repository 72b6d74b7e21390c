#include "boardside.h"

#include <gtest/gtest.h>

#include "addresstext.h"
#include "configreply.h"
#include "setframes.h"
#include "testhelpers.h"

using namespace bolvane;
using namespace bolvane::testing;

namespace {

class SimulatedBoard : public ::testing::Test {
protected:
    lockproto::Bytes Answer(const lockproto::Bytes& frame) {
        auto answer = AnswerConfigFrame(frame.data(), frame.size(), m_board);
        return answer ? *answer : lockproto::Bytes{};
    }

    // Saves the values on the board and reads them back the way the tool does.
    template <typename Values> Values SaveAndReadBack(ConfigTab tab, const SetFrame& set) {
        EXPECT_TRUE(set.check.Ok()) << set.check.message;
        const auto result = Handle(Answer(set.frame));
        EXPECT_TRUE(std::get<SetResult>(result).ok);
        const auto read = Handle(Answer(BuildReadRequest(tab)));
        EXPECT_EQ(std::get<TabValuesRead>(read).tab, tab);
        return std::get<Values>(std::get<TabValuesRead>(read).values);
    }

    static ConfigFrameOutcome Handle(const lockproto::Bytes& block) {
        return HandleConfigFrame(block.data(), block.size(), ConfigTabs{});
    }

    BoardParameters m_board;
};

}  // namespace

TEST_F(SimulatedBoard, RepliesByteForByte) {
    m_board.boardType = 4;
    struct Case {
        const char* name;
        lockproto::Bytes built;
        const char* expected;
    } cases[] = {
        {"type report", BuildBoardTypeReport(4), "A5 06 C0 00 04 67"},
        {"answer to the query", Answer(BuildBoardQuery()), "A5 06 C0 00 04 67"},
        {"4G/NB set success", BuildSetResult(ConfigTab::Gprs, kStatusSuccess), "A5 05 C1 00 61"},
        {"4G/NB set failure", BuildSetResult(ConfigTab::Gprs, kStatusFailure), "A5 05 C1 01 60"},
        {"RS485 read reply of fresh parameters", BuildReadReply(ConfigTab::Rs485, BoardParameters{}),
         "A5 10 CA 00 00 00 00 00 00 00 00 00 00 00 00 7F"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HexOf(c.built), HexOf(Hex(c.expected))) << c.name;

    const auto report = Handle(Answer(BuildBoardQuery()));
    EXPECT_EQ(std::get<BoardTypeReport>(report).tab, ConfigTab::Bluetooth);
}

TEST_F(SimulatedBoard, StoresTheExampleFramesAsTheirFields) {
    const auto gprs = Hex("A5 1B C1 31 32 33 34 35 36 37 38 41 42 43 44 01 61 2E 62 3A 30 38 30 38 30 00 55");
    EXPECT_EQ(HexOf(Answer(gprs)), HexOf(Hex("A5 05 C1 00 61")));
    EXPECT_EQ(m_board.gprs, (GprsLayout{"12345678", "ABCD", 1, "a.b", 8080}));
    EXPECT_EQ(HexOf(Answer(BuildReadRequest(ConfigTab::Gprs))),
              HexOf(BoardFrame(0xC2, 0, lockproto::Bytes(gprs.begin() + 3, gprs.end() - 1))))
        << "the read reply carries the set layout";

    const auto rs485 = Hex("A5 0F C9 41 42 43 44 01 00 01 07 01 01 2C 4C");
    EXPECT_EQ(HexOf(Answer(rs485)), HexOf(Hex("A5 05 C9 00 69")));
    EXPECT_EQ(m_board.rs485, (Rs485Layout{"ABCD", 1, 0, 1, 7, 1, 300}));
}

TEST_F(SimulatedBoard, RoundTripsEveryTab) {
    const GprsValues gprs{Gbk("锁控.cn"), 65535, "12345678", Gbk("头部"), 0};
    EXPECT_EQ(SaveAndReadBack<GprsValues>(ConfigTab::Gprs, BuildGprsSetFrame(gprs)), gprs);

    const WifiValues wifi{std::string(48, 'w'), 1, "ABCDEFGH", "HEAD", 1, std::string(31, 'a'), Gbk("密码")};
    EXPECT_EQ(SaveAndReadBack<WifiValues>(ConfigTab::Wifi, BuildWifiSetFrame(wifi)), wifi);
    const WifiValues emptyTexts{"10.1.1.1", 80, "ABCDEFGH", "HEAD", 0, "", ""};
    EXPECT_EQ(SaveAndReadBack<WifiValues>(ConfigTab::Wifi, BuildWifiSetFrame(emptyTexts)), emptyTexts);

    for (int mode = 0; mode < 3; ++mode) {
        const NetValues net{"192.168.1.10", 502, "NET00001", "LOCK", 1, mode};
        EXPECT_EQ(SaveAndReadBack<NetValues>(ConfigTab::Net, BuildNetSetFrame(net)), net);
    }

    const BluetoothValues bluetooth{"A1", "123", "DEADBEEF", 1, 8};
    EXPECT_EQ(SaveAndReadBack<BluetoothValues>(ConfigTab::Bluetooth, BuildBluetoothSetFrame(bluetooth)), bluetooth);
    const BluetoothValues bare{"", "", "00000000", 0, 0};
    EXPECT_EQ(SaveAndReadBack<BluetoothValues>(ConfigTab::Bluetooth, BuildBluetoothSetFrame(bare)), bare);

    struct Rs485Case {
        std::string addressText;
        std::string readBackText;
        int selected;
    } rs485Cases[] = {
        {FixedAddressEntry(7), FixedAddressEntry(7), 8},
        {FixedAddressEntry(254), FixedAddressEntry(254), 17},
        {std::string(kDipSwitchGbk), DipSwitchEntry(0), 0},
    };
    for (const auto& c : rs485Cases) {
        Rs485Values rs485;
        rs485.frameHeader = "ABCD";
        rs485.baudRate = 5;
        rs485.lockFeedback = 1;
        rs485.addressText = c.addressText;
        rs485.closeUpload = 0;
        rs485.unlockTime = 65535;
        const Rs485Values back = SaveAndReadBack<Rs485Values>(ConfigTab::Rs485, BuildRs485SetFrame(rs485));
        EXPECT_EQ(back.addressText, c.readBackText);
        EXPECT_EQ(back.addressSelection, c.selected);
        rs485.addressText = back.addressText;
        rs485.addressItems = back.addressItems;
        rs485.addressSelection = back.addressSelection;
        EXPECT_EQ(back, rs485);
        // What was read back saves to the same frame again.
        EXPECT_EQ(BuildRs485SetFrame(back).frame, BuildRs485SetFrame(rs485).frame);
    }
}

TEST_F(SimulatedBoard, RefusesMalformedSetDataAndKeepsWhatItHad) {
    Answer(Hex("A5 1B C1 31 32 33 34 35 36 37 38 41 42 43 44 01 61 2E 62 3A 30 38 30 38 30 00 55"));
    Answer(Hex("A5 0F C9 41 42 43 44 01 00 01 07 01 01 2C 4C"));
    const BoardParameters before = m_board;
    auto set = [](std::uint8_t command, const lockproto::Bytes& data) {
        return lockproto::BuildConfigFrame(command, data.data(), data.size());
    };
    const lockproto::Bytes gprsData = Text(std::string("12345678ABCD\x01"
                                                       "a.b:08080",
                                                       22) +
                                           '\0');
    lockproto::Bytes noColon = gprsData;
    noColon[16] = '-';
    lockproto::Bytes letterInPort = gprsData;
    letterInPort[18] = 'x';
    lockproto::Bytes noZero = gprsData;
    noZero.back() = '1';
    lockproto::Bytes bigPort = gprsData;
    bigPort[17] = '9';  // 98080
    lockproto::Bytes wifiNoTerminator = gprsData;
    wifiNoTerminator.insert(wifiNoTerminator.end(), 64, 'a');
    const lockproto::Bytes longAddress = Text("12345678ABCD\x01" + std::string(49, 'x') + ":00001" + '\0');
    struct Case {
        const char* name;
        lockproto::Bytes frame;
    } cases[] = {
        {"4G/NB data too short", set(0xC1, lockproto::Bytes(19, '1'))},
        {"4G/NB without colon", set(0xC1, noColon)},
        {"4G/NB letter in the port", set(0xC1, letterInPort)},
        {"4G/NB without closing zero", set(0xC1, noZero)},
        {"4G/NB port above 65535", set(0xC1, bigPort)},
        {"4G/NB address of 49 bytes", set(0xC1, longAddress)},
        {"WIFI texts without zero", set(0xC3, wifiNoTerminator)},
        {"Ethernet data too short", set(0xC5, lockproto::Bytes(20, '1'))},
        {"Bluetooth 21 bytes", set(0xC7, lockproto::Bytes(21, 0))},
        {"RS485 10 bytes", set(0xC9, lockproto::Bytes(10, 0))},
        {"RS485 12 bytes", set(0xC9, lockproto::Bytes(12, 0))},
    };
    for (const auto& c : cases) {
        const lockproto::Bytes answer = Answer(c.frame);
        ASSERT_EQ(answer.size(), 5u) << c.name;
        EXPECT_EQ(answer[2], c.frame[2]) << c.name;
        EXPECT_EQ(answer[3], kStatusFailure) << c.name;
    }
    EXPECT_EQ(m_board.gprs, before.gprs);
    EXPECT_EQ(m_board.rs485, before.rs485);

    m_board.refuseSets = true;
    const auto refused = Handle(Answer(Hex("A5 0F C9 41 42 43 44 02 00 01 07 01 01 2C 4F")));
    EXPECT_EQ(std::get<SetResult>(refused).message, "参数设置失败！");
    EXPECT_EQ(m_board.rs485, before.rs485);
}

TEST_F(SimulatedBoard, StaysSilentOnWhatIsNoFrameForIt) {
    struct Case {
        const char* name;
        lockproto::Bytes block;
    } cases[] = {
        {"checksum wrong", Hex("A5 04 C0 60")},
        {"length byte disagrees", Hex("A5 05 C0 60")},
        {"frame cut short", Hex("A5 1B C1 31 32 33")},
        {"unknown command", Hex("A5 04 D0 71")},
        {"plain text", Text("DEBUG_ON")},
        {"nothing", {}},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(Answer(c.block).empty()) << c.name;
}
