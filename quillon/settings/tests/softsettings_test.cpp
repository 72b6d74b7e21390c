/*
 * Writes settings groups to a real file in a temporary folder and checks the returned status, the
 * values read back and the size and type of the stored bytes. Most tests store and load through
 * the group functions; where the content is something those do not write, PutRaw places it
 * directly, and Raw shows what was stored. Groups under one key share the file, so what one call
 * stores is still there for the next unless the file is removed. Later tests replace the file or
 * its folder with something unusable.
 */
#include "softsettings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>

#include "codepage.h"
#include "settingsfixture.h"

using namespace quillon;
using platform::SettingsType;
using platform::SettingsValue;

namespace {

QString Repeat(const QString& unit, int count) {
    return unit.repeated(count);
}

// Placed across the end of a field, it shows whether cutting a text can leave half a surrogate
// pair behind.
const QString kSmile = QString::fromUtf16(u"\U0001F600");  // one character, two UTF-16 units

}  // namespace

TEST_F(SettingsTest, FirstStartStoresTheMakerAndAutoUpdateAndPagesKeepTheirBuiltInValues) {
    EXPECT_FALSE(QFile::exists(SettingsFilePath()));
    // NotStored describes what was found before the call wrote the first-start values, which is
    // why AutoUpdate can be read as 1 just below.
    EXPECT_EQ(PrepareSettingsAtStart(), AutoUpdateAtStart::NotStored);
    EXPECT_EQ(SettingsFilePath(), ConfigHome() + QStringLiteral("/Quillon/settings"));

    EXPECT_EQ(Raw(kMainKey, "AutoUpdate"), SettingsValue::Number(1));
    EXPECT_EQ(Raw(kMainKey, "Author"), RawText(QString::fromUtf16(kAuthor.defaultText), 64));
    EXPECT_FALSE(Raw(kMainKey, "Email").data.empty());
    EXPECT_FALSE(Raw(kMainKey, "Blog").data.empty());
    // The page groups are not written at a first start. Their loads therefore report NotFound, and
    // the pages go on with the values they already had.
    for (const char* notYet :
         {"ComBaud", "ComPort", "USB_HID_PID", "IPAddress", "TCPSrcPort", "UDPSrcPort", "ServerLocalPort"})
        EXPECT_TRUE(Raw(kMainKey, notYet).data.empty()) << notYet;

    // These differ from the defaults of SerialSettings, so a load that reset the group instead of
    // leaving it alone would be noticed.
    SerialSettings serial{115200, 7, 2, QStringLiteral("ttyUSB0"), QStringLiteral("EVEN")};
    const SerialSettings builtInSerial = serial;
    EXPECT_EQ(LoadSettings(serial), SettingsStatus::NotFound);
    EXPECT_EQ(serial, builtInSerial);
    UsbSettings usb{1, 2, 3};
    EXPECT_EQ(LoadSettings(usb), SettingsStatus::NotFound);
    EXPECT_EQ(usb, (UsbSettings{1, 2, 3}));
    IpAddressSettings address{QStringLiteral("10.0.0.1")};
    EXPECT_EQ(LoadSettings(address), SettingsStatus::NotFound);
    EXPECT_EQ(address.text, QStringLiteral("10.0.0.1"));
    TcpPortSettings tcp{1, 2};
    EXPECT_EQ(LoadSettings(tcp), SettingsStatus::NotFound);
    UdpPortSettings udp{1, 2};
    EXPECT_EQ(LoadSettings(udp), SettingsStatus::NotFound);
    ServerPortSettings server{1};
    EXPECT_EQ(LoadSettings(server), SettingsStatus::NotFound);
    EXPECT_EQ(server.port, 1u);
    // Send texts behave differently from the groups above: when nothing is stored, the load
    // empties the text instead of keeping the caller's.
    SendTextSettings send{SendPage::Com, QStringLiteral("left over")};
    EXPECT_EQ(LoadSettings(send), SettingsStatus::NotFound);
    EXPECT_TRUE(send.text.isEmpty()) << "the send area starts empty";
    MoreSendSettings rows{SendPage::Usb, {QStringLiteral("left over")}};
    EXPECT_EQ(LoadSettings(rows), SettingsStatus::NotFound);
    EXPECT_TRUE(rows.rows[0].isEmpty());

    EXPECT_EQ(PrepareSettingsAtStart(), AutoUpdateAtStart::On) << "the next start finds AutoUpdate";
    ASSERT_EQ(StoreSettings(AutoUpdateSettings{0}), SettingsStatus::Ok);
    EXPECT_EQ(PrepareSettingsAtStart(), AutoUpdateAtStart::Off);
}

TEST_F(SettingsTest, EveryGroupReadsBackWhatWasStored) {
    const SerialSettings serial{250000, 7, 2, QStringLiteral("ttyACM0"), QStringLiteral("EVEN")};
    const UsbSettings usb{0x4159, 0x434C, 0x0100};
    const TcpPortSettings tcp{5000, 6000};
    const UdpPortSettings udp{7000, 8000};
    ASSERT_EQ(StoreSettings(serial), SettingsStatus::Ok);
    ASSERT_EQ(StoreSettings(usb), SettingsStatus::Ok);
    ASSERT_EQ(StoreSettings(IpAddressSettings{QStringLiteral("127.0.0.1")}), SettingsStatus::Ok);
    ASSERT_EQ(StoreSettings(tcp), SettingsStatus::Ok);
    ASSERT_EQ(StoreSettings(udp), SettingsStatus::Ok);
    ASSERT_EQ(StoreSettings(ServerPortSettings{9999}), SettingsStatus::Ok);
    ASSERT_EQ(StoreSettings(AutoUpdateSettings{0}), SettingsStatus::Ok);
    const SendPage pages[] = {SendPage::Com, SendPage::Usb, SendPage::Net, SendPage::Server};
    for (SendPage page : pages) {
        // The page number goes into each text, so two pages that shared a value name would read
        // back the wrong one.
        const QString tag = QString::number(static_cast<int>(page));
        ASSERT_EQ(StoreSettings(SendTextSettings{page, QStringLiteral("发送 ") + tag}), SettingsStatus::Ok);
        MoreSendSettings rows{page, {}};
        for (int i = 0; i < kMoreSendRows; ++i)
            rows.rows[static_cast<std::size_t>(i)] = QStringLiteral("行%1-").arg(i) + tag + kSmile;
        // An empty row is stored as a value of its own. If it were left out, the load below would
        // give NotFound instead of Ok.
        rows.rows[3].clear();
        ASSERT_EQ(StoreSettings(rows), SettingsStatus::Ok);
    }

    // Starts from the defaults, for example 9600 baud against the stored 250000, so equality
    // afterwards can come only from the file.
    SerialSettings serialRead;
    ASSERT_EQ(LoadSettings(serialRead), SettingsStatus::Ok);
    EXPECT_EQ(serialRead, serial);
    UsbSettings usbRead;
    ASSERT_EQ(LoadSettings(usbRead), SettingsStatus::Ok);
    EXPECT_EQ(usbRead, usb);
    IpAddressSettings address;
    ASSERT_EQ(LoadSettings(address), SettingsStatus::Ok);
    EXPECT_EQ(address.text, QStringLiteral("127.0.0.1"));
    TcpPortSettings tcpRead;
    ASSERT_EQ(LoadSettings(tcpRead), SettingsStatus::Ok);
    EXPECT_EQ(tcpRead, tcp);
    UdpPortSettings udpRead;
    ASSERT_EQ(LoadSettings(udpRead), SettingsStatus::Ok);
    EXPECT_EQ(udpRead, udp);
    ServerPortSettings server;
    ASSERT_EQ(LoadSettings(server), SettingsStatus::Ok);
    EXPECT_EQ(server.port, 9999u);
    AutoUpdateSettings autoUpdate;
    ASSERT_EQ(LoadSettings(autoUpdate), SettingsStatus::Ok);
    EXPECT_EQ(autoUpdate.value, 0u);
    for (SendPage page : pages) {
        const QString tag = QString::number(static_cast<int>(page));
        SendTextSettings send{page, {}};
        ASSERT_EQ(LoadSettings(send), SettingsStatus::Ok);
        EXPECT_EQ(send.text, QStringLiteral("发送 ") + tag);
        MoreSendSettings rows{page, {}};
        ASSERT_EQ(LoadSettings(rows), SettingsStatus::Ok);
        EXPECT_EQ(rows.rows[0], QStringLiteral("行0-") + tag + kSmile);
        EXPECT_TRUE(rows.rows[3].isEmpty());
        EXPECT_EQ(rows.rows[7], QStringLiteral("行7-") + tag + kSmile);
    }
    // The send texts are ANSI (GBK) bytes, not UTF-16.
    const QByteArray gbk = platform::EncodeText(QStringLiteral("发送 0"));
    const SettingsValue stored = Raw(kSendKey, "COMSend");
    // Must hold before the comparison, which reads gbk.size() bytes from the stored data. Here
    // that is six bytes: two for each Chinese character, one for the space and one for the digit.
    ASSERT_GE(stored.data.size(), static_cast<std::size_t>(gbk.size()));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(stored.data.data()), gbk.size()), gbk);
}

TEST_F(SettingsTest, RestoreWritesEveryDefaultWithItsTypeAndSize) {
    // Puts other values in place first, so the defaults found later were written by the restore
    // and were not there before.
    ASSERT_EQ(StoreSettings(SerialSettings{1200, 5, 2, QStringLiteral("ttyS1"), QStringLiteral("ODD")}),
              SettingsStatus::Ok);
    ASSERT_EQ(StoreSettings(AutoUpdateSettings{0}), SettingsStatus::Ok);
    ASSERT_EQ(RestoreDefaultSettings(), SettingsStatus::Ok);
    // The test stores these itself so that their field sizes can be checked too. One letter, or a
    // row with no text, still takes the full 256 bytes.
    for (SendPage page : {SendPage::Com, SendPage::Usb, SendPage::Net, SendPage::Server}) {
        ASSERT_EQ(StoreSettings(SendTextSettings{page, QStringLiteral("x")}), SettingsStatus::Ok);
        ASSERT_EQ(StoreSettings(MoreSendSettings{page, {}}), SettingsStatus::Ok);
    }
    const struct {
        const char* name;
        std::uint32_t value;
    } numbers[] = {
        {"AutoUpdate", 1},   {"ComBaud", 9600},     {"ComDataBits", 8},    {"ComStopBits", 1},
        {"USB_HID_PID", 2},  {"USB_HID_VID", 1138}, {"USB_HID_PVN", 512},  {"TCPSrcPort", 80},
        {"TCPDestPort", 80}, {"UDPSrcPort", 2222},  {"UDPDestPort", 2222}, {"ServerLocalPort", 8888},
    };
    for (const auto& n : numbers)
        EXPECT_EQ(Raw(kMainKey, n.name), SettingsValue::Number(n.value)) << n.name;
    // Sizes are in bytes, two for each UTF-16 unit. A 32-byte field holds 15 units and a
    // terminator, a 64-byte field 31 and a terminator.
    const struct {
        const char* name;
        std::size_t size;
        const char16_t* text;
    } texts[] = {
        {"ComPort", 32, u"COM1"},
        {"ComParity", 32, u"NONE"},
        {"IPAddress", 32, u"192.168.1.218"},
        {"Author", 64, kAuthor.defaultText},
        {"Email", 64, kEmail.defaultText},
        {"Blog", 64, kBlog.defaultText},
    };
    for (const auto& t : texts) {
        const SettingsValue value = Raw(kMainKey, t.name);
        EXPECT_EQ(value.type, SettingsType::String) << t.name;
        EXPECT_EQ(value.data.size(), t.size) << t.name;
        EXPECT_EQ(TextOfUtf16Field(value.data), std::u16string(t.text)) << t.name;
    }
    for (const char* name : {"COMSend", "USBSend", "NETSend", "SERVERSend"}) {
        EXPECT_EQ(Raw(kSendKey, name).type, SettingsType::String) << name;
        EXPECT_EQ(Raw(kSendKey, name).data.size(), 256u) << name;
    }
    for (const char* prefix : {"COM", "USB", "NET", "SERVER"}) {
        for (int row = 0; row < kMoreSendRows; ++row) {
            const std::string name = prefix + std::string("MoreSend") + std::to_string(row);
            EXPECT_EQ(Raw(kMoreSendKey, name.c_str()).type, SettingsType::String) << name;
            EXPECT_EQ(Raw(kMoreSendKey, name.c_str()).data.size(), 256u) << name;
        }
    }
}

TEST_F(SettingsTest, AGroupMissingAnyOfItsValuesIsNotStored) {
    // Names whose values are written as text; the remaining ones get a number.
    const std::set<std::string> textNames = {"ComPort", "ComParity", "IPAddress"};
    const struct {
        const char* group;
        std::vector<std::string> names;
        // Loads into a group holding its defaults and reports through the argument whether it
        // still equals them afterwards.
        std::function<SettingsStatus(bool& unchanged)> load;
    } groups[] = {
        {"serial",
         {"ComBaud", "ComDataBits", "ComStopBits", "ComPort", "ComParity"},
         [](bool& unchanged) {
             SerialSettings values;
             const SettingsStatus status = LoadSettings(values);
             unchanged = values == SerialSettings{};
             return status;
         }},
        {"usb",
         {"USB_HID_PID", "USB_HID_VID", "USB_HID_PVN"},
         [](bool& unchanged) {
             UsbSettings values;
             const SettingsStatus status = LoadSettings(values);
             unchanged = values == UsbSettings{};
             return status;
         }},
        {"tcp",
         {"TCPSrcPort", "TCPDestPort"},
         [](bool& unchanged) {
             TcpPortSettings values;
             const SettingsStatus status = LoadSettings(values);
             unchanged = values == TcpPortSettings{};
             return status;
         }},
        {"udp",
         {"UDPSrcPort", "UDPDestPort"},
         [](bool& unchanged) {
             UdpPortSettings values;
             const SettingsStatus status = LoadSettings(values);
             unchanged = values == UdpPortSettings{};
             return status;
         }},
    };
    for (const auto& group : groups) {
        for (const std::string& missing : group.names) {
            // PutRaw sets the values it is given and leaves others in place. Without a new file,
            // the value left out in this round would still be there from the round before.
            ForgetFile();
            std::vector<std::pair<std::string, SettingsValue>> present;
            // "X" and 12345 match none of the defaults, so a load that copied the values it found
            // before meeting the missing one would change the group and fail the check below.
            for (const std::string& name : group.names) {
                if (name != missing)
                    present.emplace_back(name, textNames.count(name) ? RawText(QStringLiteral("X"))
                                                                     : SettingsValue::Number(12345));
            }
            PutRaw(kMainKey, present);
            bool unchanged = false;
            EXPECT_EQ(group.load(unchanged), SettingsStatus::NotFound) << group.group << " without " << missing;
            EXPECT_TRUE(unchanged) << group.group << " without " << missing << ": the caller keeps its values";
        }
    }
}

TEST_F(SettingsTest, ALoadStopsAtTheFirstValueThatCannotBeRead) {
    // An oversized ComBaud fails before the missing ComPort is reached.
    PutRaw(kMainKey, {{"ComBaud", SettingsValue::String(std::vector<std::uint8_t>(8, 1))},
                      {"ComDataBits", SettingsValue::Number(8)},
                      {"ComStopBits", SettingsValue::Number(1)},
                      {"ComParity", RawText(QStringLiteral("NONE"))}});
    SerialSettings serial;
    // The order of reading decides the status: reaching ComPort first would give NotFound.
    EXPECT_EQ(LoadSettings(serial), SettingsStatus::MoreData);

    // A parity text larger than its 32-byte field is not read.
    PutRaw(kMainKey, {{"ComBaud", SettingsValue::Number(9600)},
                      {"ComPort", RawText(QStringLiteral("ttyUSB0"))},
                      {"ComParity", RawText(QStringLiteral("NONE"), 40)}});
    // ComDataBits and ComStopBits are still in the file from the first write, so reading gets as
    // far as the parity. The size of the stored value counts, not the length of its text: "NONE"
    // needs 10 bytes with its terminator, but 40 were stored.
    EXPECT_EQ(LoadSettings(serial), SettingsStatus::MoreData);

    // The stored type is not checked: a short string reads as the number of its bytes.
    PutRaw(kMainKey, {{"ServerLocalPort", SettingsValue::String({0x50, 0x00})}});
    ServerPortSettings server;
    EXPECT_EQ(LoadSettings(server), SettingsStatus::Ok);
    // The low byte comes first and the bytes that are not there count as zero, so 0x50, 0x00 reads
    // as 80.
    EXPECT_EQ(server.port, 0x50u);
}

TEST_F(SettingsTest, MultiSendRowsAfterOneThatCannotBeReadStayEmpty) {
    std::vector<std::pair<std::string, SettingsValue>> rows;
    for (int row = 0; row < kMoreSendRows; ++row) {
        // Row 3 is left out while rows 4 to 7 are written, so their being empty after the load
        // comes from stopping at the gap.
        if (row != 3)
            rows.emplace_back(MoreSendName(SendPage::Net, row), RawText(QStringLiteral("row%1").arg(row), 256));
    }
    PutRaw(kMoreSendKey, rows);
    MoreSendSettings loaded{SendPage::Net, {}};
    // Text in each row beforehand shows that the load clears the rows it does not reach, instead
    // of leaving what was typed.
    loaded.rows.fill(QStringLiteral("typed"));
    EXPECT_EQ(LoadSettings(loaded), SettingsStatus::NotFound);
    // The five rows not named here are empty strings.
    const std::array<QString, kMoreSendRows> expected = {QStringLiteral("row0"), QStringLiteral("row1"),
                                                         QStringLiteral("row2")};
    EXPECT_EQ(loaded.rows, expected);
}

TEST_F(SettingsTest, SendTextsKeepTheirFirst255AnsiBytesWithoutAHalfCharacter) {
    const QString a = QStringLiteral("a");
    const QString zhong = QStringLiteral("中");  // two GBK bytes
    // The field has 256 bytes, the last kept for the terminator. After 253 letters one two-byte
    // character just fits and the second is dropped. After 254 letters only one byte is free, so
    // the character is left out whole and the text ends at 254. Of 200 two-byte characters, 127
    // fit and use 254 bytes.
    const struct {
        const char* what;
        QString text;
        QString expected;
    } cases[] = {
        {"300 bytes", Repeat(a, 300), Repeat(a, 255)},
        {"255 bytes", Repeat(a, 255), Repeat(a, 255)},
        {"ends on a whole character", Repeat(a, 253) + zhong + zhong, Repeat(a, 253) + zhong},
        {"a character across the boundary", Repeat(a, 254) + zhong + a, Repeat(a, 254)},
        {"only two-byte characters", Repeat(zhong, 200), Repeat(zhong, 127)},
        {"empty", QString(), QString()},
    };
    for (const auto& c : cases) {
        // Each case stores under the same name, so the short texts also show that nothing of a
        // longer one before them is read back.
        ASSERT_EQ(StoreSettings(SendTextSettings{SendPage::Server, c.text}), SettingsStatus::Ok) << c.what;
        SendTextSettings loaded{SendPage::Server, {}};
        ASSERT_EQ(LoadSettings(loaded), SettingsStatus::Ok) << c.what;
        EXPECT_EQ(loaded.text, c.expected) << c.what;
        const SettingsValue stored = Raw(kSendKey, "SERVERSend");
        // Stops the case here if the size is wrong, since the lines below read the last byte and
        // up to 256 bytes from the start.
        ASSERT_EQ(stored.data.size(), 256u) << c.what;
        EXPECT_EQ(stored.data.back(), 0) << c.what << ": the terminator always fits";
        const QByteArray expectedBytes = platform::EncodeText(c.expected);
        // Compares one byte more than the text, so the terminator has to follow directly after the
        // last whole character.
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(stored.data.data()), expectedBytes.size() + 1),
                  expectedBytes + '\0')
            << c.what;
    }
}

TEST_F(SettingsTest, MultiSendRowsKeepTheirFirst128Units) {
    const QString a = QStringLiteral("a");
    // These rows are UTF-16 and may fill all 256 bytes, which is 128 units with no terminator.
    // With 127 letters before it, a pair would need units 128 and 129, so it is dropped whole.
    // With 126 it ends exactly at unit 128, and the letter after it is lost.
    const struct {
        const char* what;
        QString text;
        QString expected;
    } cases[] = {
        {"127 characters", Repeat(a, 127), Repeat(a, 127)},
        {"128 characters, no terminator", Repeat(a, 128), Repeat(a, 128)},
        {"200 characters", Repeat(a, 200), Repeat(a, 128)},
        {"a pair across the end", Repeat(a, 127) + kSmile, Repeat(a, 127)},
        {"a pair just inside", Repeat(a, 126) + kSmile + a, Repeat(a, 126) + kSmile},
    };
    for (const auto& c : cases) {
        MoreSendSettings rows{SendPage::Com, {}};
        // The other seven rows stay empty but are stored as well, so the load finds a complete set
        // and gives Ok.
        rows.rows[5] = c.text;
        ASSERT_EQ(StoreSettings(rows), SettingsStatus::Ok) << c.what;
        MoreSendSettings loaded{SendPage::Com, {}};
        ASSERT_EQ(LoadSettings(loaded), SettingsStatus::Ok) << c.what;
        EXPECT_EQ(loaded.rows[5], c.expected) << c.what;
        EXPECT_EQ(Raw(kMoreSendKey, "COMMoreSend5").data.size(), 256u) << c.what;
    }
}

TEST_F(SettingsTest, MainKeyStringsKeepTheirFirst15Or31CharactersAndThePortItsWholePath) {
    const QString a = QStringLiteral("a");
    // A 32-byte field leaves 15 units beside the terminator, so the 16 characters of
    // "192.168.100.2001" lose their last digit. Fourteen letters and a pair make 16 units; cutting
    // at 15 would split the pair, so the text ends at 14.
    const struct {
        const char* what;
        QString address;
        QString expected;
    } addresses[] = {
        {"15 characters", Repeat(a, 15), Repeat(a, 15)},
        {"16 characters", QStringLiteral("192.168.100.2001"), QStringLiteral("192.168.100.200")},
        {"a pair across the end", Repeat(a, 14) + kSmile, Repeat(a, 14)},
    };
    for (const auto& c : addresses) {
        ASSERT_EQ(StoreSettings(IpAddressSettings{c.address}), SettingsStatus::Ok) << c.what;
        IpAddressSettings loaded;
        ASSERT_EQ(LoadSettings(loaded), SettingsStatus::Ok) << c.what;
        EXPECT_EQ(loaded.text, c.expected) << c.what;
    }

    // The port is the exception to the cut: its field grows with the text. This path has 228
    // units, far more than 32 bytes can hold, and ends in a pair that has to survive.
    // "/dev/pts/ttyV123" has 16 units, one more than the short field could take.
    const QString path = QStringLiteral("/tmp/bench/links/ttyBOARD-") + Repeat(a, 200) + kSmile;
    for (const QString& port : {QStringLiteral("ttyUSB0"), QStringLiteral("/dev/pts/ttyV123"), path}) {
        SerialSettings serial;
        serial.port = port;
        ASSERT_EQ(StoreSettings(serial), SettingsStatus::Ok) << port.size();
        SerialSettings loaded;
        ASSERT_EQ(LoadSettings(loaded), SettingsStatus::Ok) << port.size();
        EXPECT_EQ(loaded.port, port);
        EXPECT_GE(Raw(kMainKey, "ComPort").data.size(), 32u) << "never smaller than the other texts' field";
    }
    // A file written with the short field reads as before.
    PutRaw(kMainKey, {{"ComPort", RawText(QStringLiteral("ttyS1"))}});
    SerialSettings loaded;
    ASSERT_EQ(LoadSettings(loaded), SettingsStatus::Ok);
    EXPECT_EQ(loaded.port, QStringLiteral("ttyS1"));

    MakerSettings maker;
    // Forty letters go into a 64-byte field of 32 units, so 31 of them are kept and the last unit
    // is the terminator.
    maker.author = Repeat(a, 40);
    ASSERT_EQ(StoreSettings(maker), SettingsStatus::Ok);
    EXPECT_EQ(TextOfUtf16Field(Raw(kMainKey, "Author").data), std::u16string(31, u'a'));
}

TEST_F(SettingsTest, ADamagedFileReadsAsNotStored) {
    ASSERT_EQ(StoreSettings(SerialSettings{}), SettingsStatus::Ok);
    ASSERT_EQ(StoreSettings(SendTextSettings{SendPage::Com, QStringLiteral("kept?")}), SettingsStatus::Ok);
    QFile file(SettingsFilePath());
    // Opened for reading and writing because opening for writing alone would empty the file before
    // its content and size could be read.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const QByteArray whole = file.readAll();
    file.resize(whole.size() / 2);  // as a disk that lost the end of the file
    file.close();

    // Values unlike the defaults show that a half-readable file does not change the caller's
    // group, not even partly.
    SerialSettings serial{1, 2, 3, QStringLiteral("p"), QStringLiteral("q")};
    EXPECT_EQ(LoadSettings(serial), SettingsStatus::NotFound);
    EXPECT_EQ(serial, (SerialSettings{1, 2, 3, QStringLiteral("p"), QStringLiteral("q")}));
    SendTextSettings send{SendPage::Com, {}};
    EXPECT_EQ(LoadSettings(send), SettingsStatus::NotFound);

    // Order matters here: the first call finds no AutoUpdate and writes the first-start values,
    // which replaces the damaged file, and the second call finds what the first one wrote.
    EXPECT_EQ(PrepareSettingsAtStart(), AutoUpdateAtStart::NotStored) << "as on a first start";
    EXPECT_EQ(PrepareSettingsAtStart(), AutoUpdateAtStart::On) << "the file is whole again";
}

TEST_F(SettingsTest, AFifoInPlaceOfTheFileReadsAsNotStoredWithoutWaiting) {
    // The folder has to exist before the FIFO can be made in it; no settings call has created it
    // yet.
    ASSERT_TRUE(QDir(ConfigHome()).mkpath(QStringLiteral("Quillon")));
    ASSERT_EQ(::mkfifo(FilePath().c_str(), 0600), 0);
    // Runs on a thread of its own so that the test can stop waiting. Opening a FIFO for reading
    // normally blocks until some process opens it for writing.
    auto start = std::async(std::launch::async, [] { return PrepareSettingsAtStart(); });
    // A hang is a failure: a writer that comes and goes releases an open waiting on the FIFO.
    if (start.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        // The loop must go on until the call has returned, because the destructor of a future from
        // std::async waits for its thread. Failing straight away would leave the test hanging
        // there.
        while (start.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
            // With O_NONBLOCK this open fails at once while no reader is waiting, giving a
            // negative number, and the loop then tries again.
            if (const int writer = ::open(FilePath().c_str(), O_WRONLY | O_NONBLOCK); writer >= 0)
                ::close(writer);
        }
        FAIL() << "opening the settings waited on the FIFO";
    }
    EXPECT_EQ(start.get(), AutoUpdateAtStart::NotStored) << "as on a first start";
    struct stat info {};
    // Checks the path again after the call, since storing the first-start values is expected to
    // put a regular file where the FIFO was.
    ASSERT_EQ(::stat(FilePath().c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode)) << "written anew as a file";
    EXPECT_EQ(PrepareSettingsAtStart(), AutoUpdateAtStart::On);
}

TEST_F(SettingsTest, AFolderThatCannotBeOpenedOrCreatedGivesMinusOne) {
    // The first case takes the name of the settings folder itself. The second has a plain file one
    // level higher, so not even the configuration folder can be created.
    const struct {
        const char* what;
        QString configHome;
        QString blocker;
    } cases[] = {
        {"a file named Quillon", ConfigHome(), ConfigHome() + QStringLiteral("/Quillon")},
        {"a file above the folder", ConfigHome() + QStringLiteral("/file/config"),
         ConfigHome() + QStringLiteral("/file")},
    };
    for (const auto& c : cases) {
        QFile blocker(c.blocker);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.write("in the way");
        blocker.close();
        // Settings calls from here on use the blocked path. TearDown puts back the value from
        // before the test, so nothing has to be undone here.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(c.configHome));

        EXPECT_FALSE(CanOpenSettingsKey()) << c.what;
        // One store of each kind, the restore and the first-start defaults all have to report the
        // failure; a single call that gave Ok would hide a setting that was lost.
        const SettingsStatus stores[] = {
            StoreSettings(MakerSettings{}),
            StoreSettings(AutoUpdateSettings{0}),
            StoreSettings(SerialSettings{}),
            StoreSettings(UsbSettings{}),
            StoreSettings(IpAddressSettings{}),
            StoreSettings(TcpPortSettings{}),
            StoreSettings(UdpPortSettings{}),
            StoreSettings(ServerPortSettings{}),
            StoreSettings(SendTextSettings{SendPage::Com, QStringLiteral("x")}),
            StoreSettings(MoreSendSettings{}),
            RestoreDefaultSettings(),
            StoreFirstStartDefaults(),
        };
        for (SettingsStatus status : stores)
            EXPECT_EQ(static_cast<int>(status), -1) << c.what;
        // Loads give -1 as well, not NotFound, so a caller can tell a folder that cannot be used
        // from a value that was never stored.
        SerialSettings serial;
        AutoUpdateSettings autoUpdate;
        SendTextSettings send;
        MoreSendSettings rows;
        EXPECT_EQ(static_cast<int>(LoadSettings(serial)), -1) << c.what;
        EXPECT_EQ(static_cast<int>(LoadSettings(autoUpdate)), -1) << c.what;
        EXPECT_EQ(static_cast<int>(LoadSettings(send)), -1) << c.what;
        EXPECT_EQ(static_cast<int>(LoadSettings(rows)), -1) << c.what;
        // The start itself has no separate result for this failure: with nothing readable it
        // reports NotStored, just as it does when the file is missing.
        EXPECT_EQ(PrepareSettingsAtStart(), AutoUpdateAtStart::NotStored) << c.what;

        // The failed calls must leave the file in their way as it was, neither replaced nor
        // emptied.
        ASSERT_TRUE(blocker.open(QIODevice::ReadOnly));
        EXPECT_EQ(blocker.readAll(), QByteArray("in the way")) << c.what;
        blocker.close();
        blocker.remove();
    }
}

TEST_F(SettingsTest, UpdateServersAreEmptyUntilStoredAndSurviveTheRestore) {
    UpdateServerSettings servers;
    // Which status comes back is left open. What matters is that it is not Ok and that the
    // addresses stay empty.
    EXPECT_NE(LoadSettings(servers), SettingsStatus::Ok);
    EXPECT_TRUE(servers.primary.isEmpty());
    EXPECT_TRUE(servers.secondary.isEmpty());

    // The four texts all differ, so two fields swapped between storing and loading would be
    // noticed.
    const UpdateServerSettings mine{QStringLiteral("http://127.0.0.1:8000"), QStringLiteral("http://127.0.0.1:8001"),
                                    QStringLiteral("quillon/files"), QStringLiteral("ABCDEFG")};
    ASSERT_EQ(StoreSettings(mine), SettingsStatus::Ok);
    // The restore must leave this group alone: it writes its defaults into the same file but does
    // not reset or remove the servers.
    ASSERT_EQ(RestoreDefaultSettings(), SettingsStatus::Ok);
    UpdateServerSettings read;
    ASSERT_EQ(LoadSettings(read), SettingsStatus::Ok);
    EXPECT_EQ(read, mine);
}
