#include "bluetoothtypes.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(BluetoothAddress, ParsesEitherCaseAndFormatsLowerCase)
{
    const auto value = ParseBluetoothAddress(QStringLiteral("00:1A:7D:DA:71:13"));
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value, 0x001A7DDA7113ull);
    EXPECT_EQ(FormatBluetoothAddress(*value), QStringLiteral("00:1a:7d:da:71:13"));
    EXPECT_EQ(ParseBluetoothAddress(QStringLiteral("ff:ee:dd:cc:bb:aa")), 0xFFEEDDCCBBAAull);
    EXPECT_EQ(FormatBluetoothAddress(0xFFEEDDCCBBAAull), QStringLiteral("ff:ee:dd:cc:bb:aa"));
}

TEST(BluetoothAddress, RejectsMalformedText)
{
    for (const char* text : {"", "00:1A:7D:DA:71", "00:1A:7D:DA:71:13:", "00-1A-7D-DA-71-13", "00:1A:7D:DA:71:1G",
                             "001:A:7D:DA:71:13", " 0:1A:7D:DA:71:13"}) {
        EXPECT_FALSE(ParseBluetoothAddress(QString::fromLatin1(text)).has_value()) << text;
    }
}

TEST(BluetoothUuid, ShortFormsExpandOnTheBaseUuid)
{
    EXPECT_EQ(SerialPortProfileUuid(), QStringLiteral("00001101-0000-1000-8000-00805f9b34fb"));
    EXPECT_EQ(BluetoothBaseUuid(0x1103), QStringLiteral("00001103-0000-1000-8000-00805f9b34fb"));
}

TEST(BluetoothReturnFlags, SelectDevicesByAnyMatchingFlag)
{
    BluetoothDevice unknown;
    BluetoothDevice paired;
    paired.paired = true;
    paired.bonded = true;
    BluetoothDevice trusted;
    trusted.trusted = true;
    BluetoothDevice connectedUnknown;
    connectedUnknown.connected = true;

    struct Case {
        const char* name;
        BluetoothReturnFlags flags;
        bool unknown, paired, trusted, connectedUnknown;
    };
    const Case cases[] = {
        {"all", {true, true, true, true}, true, true, true, true},
        {"none", {false, false, false, false}, false, false, false, false},
        {"authenticated", {true, false, false, false}, false, true, false, false},
        {"remembered", {false, true, false, false}, false, true, true, false},
        {"unknown", {false, false, true, false}, true, false, false, true},
        {"connected", {false, false, false, true}, false, false, false, true},
        {"authenticated+connected", {true, false, false, true}, false, true, false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MatchesReturnFlags(unknown, c.flags), c.unknown) << c.name;
        EXPECT_EQ(MatchesReturnFlags(paired, c.flags), c.paired) << c.name;
        EXPECT_EQ(MatchesReturnFlags(trusted, c.flags), c.trusted) << c.name;
        EXPECT_EQ(MatchesReturnFlags(connectedUnknown, c.flags), c.connectedUnknown) << c.name;
    }
}

}  // namespace
}  // namespace platform
