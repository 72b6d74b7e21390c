#include "setframes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "addresstext.h"
#include "configchecks.h"
#include "testhelpers.h"

using namespace bolvane;
using namespace bolvane::testing;

namespace {

GprsValues ValidGprs() {
    return {"a.b", 8080, "12345678", "ABCD", 1};
}

WifiValues ValidWifi() {
    return {"a.b", 8080, "12345678", "ABCD", 1, "net", "pw"};
}

NetValues ValidNet() {
    return {"10.0.0.1", 502, "12345678", "ABCD", 0, 2};
}

BluetoothValues ValidBluetooth() {
    return {"12", "3", "0A1B2C3D", 1, 4};
}

Rs485Values ValidRs485() {
    Rs485Values v;
    v.frameHeader = "ABCD";
    v.baudRate = 1;
    v.lockFeedback = 0;
    v.addressText = FixedAddressEntry(7);
    v.closeUpload = 1;
    v.unlockTime = 300;
    return v;
}

}  // namespace

TEST(SetFrames, RequestsAndSetFramesByteForByte) {
    BluetoothValues bare = ValidBluetooth();
    bare.zoneCode.clear();
    bare.cabinetNumber.clear();
    bare.key = "FFFFFFFF";
    bare.authorisation = 0;
    bare.broadcastTime = 8;
    Rs485Values bigUnlock = ValidRs485();
    bigUnlock.unlockTime = 65536 + 300;  // two bytes carry only the low 16 bits
    GprsValues shortPort = ValidGprs();
    shortPort.port = 7;

    struct Case {
        const char* name;
        lockproto::Bytes built;
        std::string expected;
    } cases[] = {
        {"board query", BuildBoardQuery(), "A5 04 C0 61"},
        {"read 4G/NB", BuildReadRequest(ConfigTab::Gprs), "A5 04 C2 63"},
        {"read WIFI", BuildReadRequest(ConfigTab::Wifi), "A5 04 C4 65"},
        {"read Ethernet", BuildReadRequest(ConfigTab::Net), "A5 04 C6 67"},
        {"read Bluetooth", BuildReadRequest(ConfigTab::Bluetooth), "A5 04 C8 69"},
        {"read RS485", BuildReadRequest(ConfigTab::Rs485), "A5 04 CA 6B"},
        {"4G/NB", BuildGprsSetFrame(ValidGprs()).frame,
         "A5 1B C1 31 32 33 34 35 36 37 38 41 42 43 44 01 61 2E 62 3A 30 38 30 38 30 00 55"},
        {"4G/NB port is five digits", BuildGprsSetFrame(shortPort).frame,
         "A5 1B C1 31 32 33 34 35 36 37 38 41 42 43 44 01 61 2E 62 3A 30 30 30 30 37 00 52"},
        {"WIFI", BuildWifiSetFrame(ValidWifi()).frame,
         "A5 5B C3 31 32 33 34 35 36 37 38 41 42 43 44 01 61 2E 62 3A 30 38 30 38 30 00 "
         "6E 65 74 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
         "70 77 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 6F"},
        {"Ethernet", BuildNetSetFrame(ValidNet()).frame,
         "A5 21 C5 31 32 33 34 35 36 37 38 41 42 43 44 00 02 31 30 2E 30 2E 30 2E 31 3A 30 30 35 30 32 00 5C"},
        {"Bluetooth", BuildBluetoothSetFrame(ValidBluetooth()).frame,
         "A5 1A C7 31 32 2D 33 00 00 00 00 00 00 00 00 00 00 00 00 01 04 0A 1B 2C 3D 60"},
        {"Bluetooth without zone and cabinet", BuildBluetoothSetFrame(bare).frame,
         "A5 1A C7 2D 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 08 FF FF FF FF 5D"},
        {"RS485", BuildRs485SetFrame(ValidRs485()).frame, "A5 0F C9 41 42 43 44 01 00 01 07 01 01 2C 4C"},
        {"RS485 unlock time above 65535", BuildRs485SetFrame(bigUnlock).frame,
         "A5 0F C9 41 42 43 44 01 00 01 07 01 01 2C 4C"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HexOf(c.built), HexOf(Hex(c.expected))) << c.name;
}

TEST(SetFrames, LengthsCountGbkBytes) {
    struct Case {
        const char* name;
        std::function<SetFrame(const std::string&)> build;
        std::size_t overhead;  // frame bytes besides the address
    } cases[] = {
        {"4G/NB",
         [](const std::string& a) {
             auto v = ValidGprs();
             v.serverAddress = a;
             return BuildGprsSetFrame(v);
         },
         24},
        {"WIFI",
         [](const std::string& a) {
             auto v = ValidWifi();
             v.serverAddress = a;
             return BuildWifiSetFrame(v);
         },
         88},
        {"Ethernet",
         [](const std::string& a) {
             auto v = ValidNet();
             v.serverAddress = a;
             return BuildNetSetFrame(v);
         },
         25},
    };
    const std::string chinese = Gbk("锁控.cn");  // two characters of two bytes each
    ASSERT_EQ(chinese.size(), 7u);
    for (const auto& c : cases) {
        for (const std::string& address : {std::string("a"), chinese, std::string(48, 'x')}) {
            const SetFrame set = c.build(address);
            ASSERT_TRUE(set.check.Ok()) << c.name;
            EXPECT_EQ(set.frame.size(), address.size() + c.overhead) << c.name;
            EXPECT_EQ(set.frame[1], set.frame.size()) << c.name << ": length byte";
        }
    }
    auto wifi = ValidWifi();
    wifi.serverAddress = std::string(48, 'x');
    wifi.account = std::string(31, 'u');
    wifi.password = std::string(31, 'p');
    EXPECT_EQ(BuildWifiSetFrame(wifi).frame.size(), 136u) << "the largest frame the tool builds";
}

TEST(SetFrames, ServerTabChecksInOrder) {
    const std::string two = Gbk("锁");  // one character, two bytes
    struct Case {
        const char* name;
        std::function<void(GprsValues&)> edit;
        const char* message;  // empty: accepted
    } cases[] = {
        {"valid", [](GprsValues&) {}, ""},
        {"address empty", [](GprsValues& v) { v.serverAddress.clear(); }, "请正确填写服务器地址！"},
        {"address 48 bytes", [](GprsValues& v) { v.serverAddress = std::string(48, 'a'); }, ""},
        {"address 49 bytes", [](GprsValues& v) { v.serverAddress = std::string(49, 'a'); },
         "服务器地址不得超过48字节！"},
        {"address 24 characters of 2 bytes and one more byte",
         [&](GprsValues& v) {
             v.serverAddress.clear();
             for (int i = 0; i < 24; ++i)
                 v.serverAddress += two;
             v.serverAddress += "a";
         },
         "服务器地址不得超过48字节！"},
        {"port 0", [](GprsValues& v) { v.port = 0; }, "服务器端口错误！"},
        {"port 65535", [](GprsValues& v) { v.port = 65535; }, ""},
        {"port 65536", [](GprsValues& v) { v.port = 65536; }, "服务器端口错误！"},
        {"device ID 7 bytes", [](GprsValues& v) { v.deviceId = "1234567"; }, "设备ID固定为8字节！"},
        {"device ID 9 bytes", [](GprsValues& v) { v.deviceId = "123456789"; }, "设备ID固定为8字节！"},
        {"device ID 4 characters of 8 bytes", [&](GprsValues& v) { v.deviceId = two + two + two + two; }, ""},
        {"frame header 3 bytes", [](GprsValues& v) { v.frameHeader = "ABC"; }, "协议数据头固定为4字节！"},
        {"frame header 2 characters of 4 bytes", [&](GprsValues& v) { v.frameHeader = two + two; }, ""},
        {"frame header 5 bytes", [](GprsValues& v) { v.frameHeader = "ABCDE"; }, "协议数据头固定为4字节！"},
        {"no lock feedback", [](GprsValues& v) { v.lockFeedback = -1; }, "请选择锁反馈类型！"},
        {"lock feedback 2", [](GprsValues& v) { v.lockFeedback = 2; }, "请选择锁反馈类型！"},
        {"address before port",
         [](GprsValues& v) {
             v.serverAddress.clear();
             v.port = 0;
         },
         "请正确填写服务器地址！"},
        {"port before device ID",
         [](GprsValues& v) {
             v.port = 0;
             v.deviceId.clear();
         },
         "服务器端口错误！"},
        {"device ID before header",
         [](GprsValues& v) {
             v.deviceId.clear();
             v.frameHeader.clear();
         },
         "设备ID固定为8字节！"},
        {"header before feedback",
         [](GprsValues& v) {
             v.frameHeader.clear();
             v.lockFeedback = -1;
         },
         "协议数据头固定为4字节！"},
    };
    for (const auto& c : cases) {
        GprsValues gprs = ValidGprs();
        c.edit(gprs);
        // The same six checks open the WIFI and Ethernet tabs.
        WifiValues wifi = ValidWifi();
        NetValues net = ValidNet();
        wifi.serverAddress = net.serverAddress = gprs.serverAddress;
        wifi.port = net.port = gprs.port;
        wifi.deviceId = net.deviceId = gprs.deviceId;
        wifi.frameHeader = net.frameHeader = gprs.frameHeader;
        wifi.lockFeedback = net.lockFeedback = gprs.lockFeedback;
        const SetFrame results[] = {BuildGprsSetFrame(gprs), BuildWifiSetFrame(wifi), BuildNetSetFrame(net)};
        for (const SetFrame& set : results) {
            EXPECT_EQ(set.check.message, c.message) << c.name;
            EXPECT_EQ(set.frame.empty(), *c.message != '\0') << c.name << ": a failed check sends nothing";
        }
    }
}

TEST(SetFrames, WifiAndEthernetChecks) {
    struct Case {
        const char* name;
        SetFrame set;
        const char* message;
    };
    auto wifi = [](auto edit) {
        WifiValues v = ValidWifi();
        edit(v);
        return BuildWifiSetFrame(v);
    };
    auto net = [](auto edit) {
        NetValues v = ValidNet();
        edit(v);
        return BuildNetSetFrame(v);
    };
    const Case cases[] = {
        {"account 31 bytes", wifi([](WifiValues& v) { v.account = std::string(31, 'a'); }), ""},
        {"account 32 bytes", wifi([](WifiValues& v) { v.account = std::string(32, 'a'); }), "WIFI账号不得超过31字节！"},
        {"password 31 bytes", wifi([](WifiValues& v) { v.password = std::string(31, 'p'); }), ""},
        {"password 32 bytes", wifi([](WifiValues& v) { v.password = std::string(32, 'p'); }),
         "WIFI密码不得超过31字节！"},
        {"account and password empty", wifi([](WifiValues& v) {
             v.account.clear();
             v.password.clear();
         }),
         ""},
        {"feedback before account", wifi([](WifiValues& v) {
             v.lockFeedback = -1;
             v.account = std::string(40, 'a');
         }),
         "请选择锁反馈类型！"},
        {"account before password", wifi([](WifiValues& v) {
             v.account = std::string(40, 'a');
             v.password = std::string(40, 'p');
         }),
         "WIFI账号不得超过31字节！"},
        {"work mode 0", net([](NetValues& v) { v.workMode = 0; }), ""},
        {"no work mode", net([](NetValues& v) { v.workMode = -1; }), "请选择工作模式！"},
        {"work mode 3", net([](NetValues& v) { v.workMode = 3; }), "请选择工作模式！"},
        {"feedback before work mode", net([](NetValues& v) {
             v.lockFeedback = -1;
             v.workMode = -1;
         }),
         "请选择锁反馈类型！"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.set.check.message, c.message) << c.name;
        EXPECT_EQ(c.set.frame.empty(), *c.message != '\0') << c.name;
    }
}

TEST(SetFrames, BluetoothChecksInOrder) {
    struct Case {
        const char* name;
        std::function<void(BluetoothValues&)> edit;
        const char* message;
    } cases[] = {
        {"valid", [](BluetoothValues&) {}, ""},
        {"zone and cabinet empty",
         [](BluetoothValues& v) {
             v.zoneCode.clear();
             v.cabinetNumber.clear();
         },
         ""},
        {"zone 3 bytes", [](BluetoothValues& v) { v.zoneCode = "ABC"; }, ""},
        {"zone 4 bytes", [](BluetoothValues& v) { v.zoneCode = "ABCD"; }, "区位码不得超过3个字符！"},
        {"zone 2 characters of 4 bytes", [](BluetoothValues& v) { v.zoneCode = Gbk("区位"); },
         "区位码不得超过3个字符！"},
        {"cabinet 4 digits", [](BluetoothValues& v) { v.cabinetNumber = "1234"; }, "箱柜号不得超过3位数字！"},
        {"key 7 characters", [](BluetoothValues& v) { v.key = "0A1B2C3"; }, "密钥固定8个字节！"},
        {"key 9 characters", [](BluetoothValues& v) { v.key = "0A1B2C3D4"; }, "密钥固定8个字节！"},
        {"key lower case", [](BluetoothValues& v) { v.key = "0a1b2c3d"; }, "密钥格式错误！"},
        {"key letter G", [](BluetoothValues& v) { v.key = "0A1B2C3G"; }, "密钥格式错误！"},
        {"key blank", [](BluetoothValues& v) { v.key = "0A1B 2C3"; }, "密钥格式错误！"},
        {"no broadcast time", [](BluetoothValues& v) { v.broadcastTime = -1; }, "请选择广播时间！"},
        {"broadcast time 900ms", [](BluetoothValues& v) { v.broadcastTime = 8; }, ""},
        {"broadcast index 9", [](BluetoothValues& v) { v.broadcastTime = 9; }, "请选择广播时间！"},
        {"no encryption choice", [](BluetoothValues& v) { v.authorisation = -1; }, "请选择是否启用加密授权！"},
        {"zone before cabinet",
         [](BluetoothValues& v) {
             v.zoneCode = "ABCD";
             v.cabinetNumber = "1234";
         },
         "区位码不得超过3个字符！"},
        {"cabinet before key",
         [](BluetoothValues& v) {
             v.cabinetNumber = "1234";
             v.key.clear();
         },
         "箱柜号不得超过3位数字！"},
        {"key length before format", [](BluetoothValues& v) { v.key = "xyz"; }, "密钥固定8个字节！"},
        {"key before broadcast",
         [](BluetoothValues& v) {
             v.key = "0a1b2c3d";
             v.broadcastTime = -1;
         },
         "密钥格式错误！"},
        {"broadcast before encryption",
         [](BluetoothValues& v) {
             v.broadcastTime = -1;
             v.authorisation = -1;
         },
         "请选择广播时间！"},
    };
    for (const auto& c : cases) {
        BluetoothValues v = ValidBluetooth();
        c.edit(v);
        const SetFrame set = BuildBluetoothSetFrame(v);
        EXPECT_EQ(set.check.message, c.message) << c.name;
        EXPECT_EQ(set.frame.empty(), *c.message != '\0') << c.name;
    }
}

TEST(SetFrames, Rs485ChecksInOrder) {
    struct Case {
        const char* name;
        std::function<void(Rs485Values&)> edit;
        const char* message;
    } cases[] = {
        {"valid", [](Rs485Values&) {}, ""},
        {"header 3 bytes", [](Rs485Values& v) { v.frameHeader = "ABC"; }, "协议数据头固定为4字节！"},
        {"no baud rate", [](Rs485Values& v) { v.baudRate = -1; }, "请选择485波特率！"},
        {"baud index 6", [](Rs485Values& v) { v.baudRate = 6; }, "请选择485波特率！"},
        {"baud 115200", [](Rs485Values& v) { v.baudRate = 5; }, ""},
        {"no lock feedback", [](Rs485Values& v) { v.lockFeedback = -1; }, "请选择锁反馈类型！"},
        {"address out of range", [](Rs485Values& v) { v.addressText = FixedAddressEntry(255); },
         "锁控板地址设置范围：0-254！"},
        {"address not understood", [](Rs485Values& v) { v.addressText = "3"; }, "锁控板地址设置错误！"},
        {"no close upload", [](Rs485Values& v) { v.closeUpload = -1; }, "请选择关门上传类型！"},
        {"unlock time 0", [](Rs485Values& v) { v.unlockTime = 0; }, "开锁时间必须大于0"},
        {"unlock time negative", [](Rs485Values& v) { v.unlockTime = -5; }, "开锁时间必须大于0"},
        {"unlock time 1", [](Rs485Values& v) { v.unlockTime = 1; }, ""},
        {"header before baud",
         [](Rs485Values& v) {
             v.frameHeader.clear();
             v.baudRate = -1;
         },
         "协议数据头固定为4字节！"},
        {"baud before feedback",
         [](Rs485Values& v) {
             v.baudRate = -1;
             v.lockFeedback = -1;
         },
         "请选择485波特率！"},
        {"feedback before address",
         [](Rs485Values& v) {
             v.lockFeedback = -1;
             v.addressText.clear();
         },
         "请选择锁反馈类型！"},
        {"address before close upload",
         [](Rs485Values& v) {
             v.addressText.clear();
             v.closeUpload = -1;
         },
         "锁控板地址设置错误！"},
        {"close upload before unlock time",
         [](Rs485Values& v) {
             v.closeUpload = -1;
             v.unlockTime = 0;
         },
         "请选择关门上传类型！"},
    };
    for (const auto& c : cases) {
        Rs485Values v = ValidRs485();
        c.edit(v);
        const SetFrame set = BuildRs485SetFrame(v);
        EXPECT_EQ(set.check.message, c.message) << c.name;
        EXPECT_EQ(set.frame.empty(), *c.message != '\0') << c.name;
    }
}

TEST(SetFrames, BoardAddressTexts) {
    const std::string fixed(kFixedAddressGbk);
    // A GBK text whose byte pairs, read one byte off, spell "拨码开关".
    const std::string misaligned = "\x81\xB2\xA6\xC2\xEB\xBF\xAA\xB9\xD8\xA1";
    struct Case {
        const char* name;
        std::string text;
        CheckStatus status;
        BoardAddress address;
    } cases[] = {
        {"DIP switch", std::string(kDipSwitchGbk), CheckStatus::Ok, {0, 0}},
        {"DIP switch entry of a read reply", DipSwitchEntry(7), CheckStatus::Ok, {0, 0}},
        {"DIP switch inside other text", "x" + std::string(kDipSwitchGbk) + "y", CheckStatus::Ok, {0, 0}},
        {"fixed 0", FixedAddressEntry(0), CheckStatus::Ok, {1, 0}},
        {"fixed 07", FixedAddressEntry(7), CheckStatus::Ok, {1, 7}},
        {"fixed 254", fixed + "254", CheckStatus::Ok, {1, 254}},
        {"fixed 255", fixed + "255", CheckStatus::BoardAddressOutOfRange, {}},
        {"fixed -1", fixed + "-1", CheckStatus::BoardAddressOutOfRange, {}},
        {"fixed huge", fixed + "99999999999999999999", CheckStatus::BoardAddressOutOfRange, {}},
        {"fixed without digits", fixed, CheckStatus::Ok, {1, 0}},
        {"fixed with trailing text", fixed + "12abc", CheckStatus::Ok, {1, 12}},
        {"fixed not at the start", "x" + fixed + "5", CheckStatus::Ok, {1, 0}},
        {"bare number", "3", CheckStatus::BoardAddressInvalid, {}},
        {"empty", "", CheckStatus::BoardAddressInvalid, {}},
        {"ASCII colon is not the prefix", Gbk("固定地址:5"), CheckStatus::BoardAddressInvalid, {}},
        {"word split across characters", misaligned, CheckStatus::BoardAddressInvalid, {}},
    };
    for (const auto& c : cases) {
        BoardAddress address{9, 9};
        EXPECT_EQ(ParseBoardAddress(c.text, address), c.status) << c.name;
        if (c.status == CheckStatus::Ok) {
            EXPECT_EQ(address, c.address) << c.name;
        }
    }
    EXPECT_EQ(fixed, Gbk("固定地址：")) << "prefix bytes";
    EXPECT_EQ(std::string(kDipSwitchGbk), Gbk("拨码开关"));
    EXPECT_EQ(DipSwitchEntry(5), Gbk("拨码开关：05"));
}

TEST(SetFrames, DispatchFollowsTheShownTab) {
    ConfigTabs tabs;
    tabs.gprs = ValidGprs();
    tabs.wifi = ValidWifi();
    tabs.net = ValidNet();
    tabs.bluetooth = ValidBluetooth();
    tabs.rs485 = ValidRs485();
    const std::uint8_t commands[] = {0xC1, 0xC3, 0xC5, 0xC7, 0xC9};
    for (int i = 0; i < kConfigTabCount; ++i) {
        const SetFrame set = BuildSetFrame(static_cast<ConfigTab>(i), tabs);
        ASSERT_TRUE(set.check.Ok()) << i;
        EXPECT_EQ(set.frame[2], commands[i]) << i;
    }
    tabs.rs485.unlockTime = 0;
    EXPECT_EQ(BuildSetFrame(ConfigTab::Rs485, tabs).check.status, CheckStatus::UnlockTimeNotPositive);
}

TEST(SetFrames, ResetKeepsOnlyTheAddressEntries) {
    ConfigTabs tabs;
    tabs.gprs = ValidGprs();
    tabs.bluetooth = ValidBluetooth();
    tabs.rs485 = ValidRs485();
    tabs.rs485.addressItems = {DipSwitchEntry(1), FixedAddressEntry(0)};
    tabs.rs485.addressSelection = 1;
    ResetParameterFields(tabs);
    ConfigTabs expected;
    expected.rs485.addressItems = {DipSwitchEntry(1), FixedAddressEntry(0)};
    EXPECT_EQ(tabs, expected);
}
