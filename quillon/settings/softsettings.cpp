/*
 * Stores and loads the program's settings in groups, one struct for each group. A store turns the
 * struct into named values and passes them to Store, which commits them together. Loads of
 * main-key groups go through LoadGroup, which fills a copy and hands it over only when complete;
 * the two send-text loads instead clear the caller's texts first and open their own keys. Nothing
 * is cached between calls, so each operation opens the file again. The one shared state is the
 * defaults-restored flag, which lives in memory and is not written to the file.
 */
#include "softsettings.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include <QFile>

#include "codepage.h"
#include "configfolder.h"
#include "settingskey.h"

namespace quillon {

namespace {

using platform::SettingsKey;
using platform::SettingsValue;

// False at each program start; atomic, so it can be read and set from different threads without a
// lock.
std::atomic<bool> g_defaultsRestored{false};

// The view points into the QString's own buffer, so it must not outlive the text or be used after
// the text changes. Passing it straight on as an argument, as the callers here do, keeps it valid.
std::u16string_view Units(const QString& text) {
    return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())};
}

// An empty folder gives an empty path rather than "/settings", which would point at the root of
// the file system.
std::string FilePath() {
    const std::string folder = platform::ConfigFolder("Quillon");
    return folder.empty() ? std::string() : folder + "/settings";
}

SettingsValue TextValue(const QString& text, std::size_t fieldBytes, FieldEnd end) {
    return SettingsValue::String(Utf16Field(Units(text), fieldBytes, end));
}

// For the texts with a fixed field: a longer text is cut to fit and not refused, so a 32-byte
// field keeps 15 units and the store can still return Ok.
SettingsValue TextValue(const TextSpec& spec, const QString& text) {
    return TextValue(text, spec.fieldBytes, FieldEnd::Terminated);
}

// The field grows with the port but never drops below the usual size. "COM1" needs 2 * (4 + 1) =
// 10 bytes and gets 32; a path of 40 units gets 82. The cap of 4095 units gives at most 8192
// bytes, the same limit the serial load passes when it reads the port.
SettingsValue PortValue(const QString& port) {
    const std::size_t units = std::min<std::size_t>(static_cast<std::size_t>(port.size()), kComPortMaxUnits - 1);
    return TextValue(port, std::max(kComPort.fieldBytes, 2 * (units + 1)), FieldEnd::Terminated);
}

// The longest start of the text whose ANSI bytes fit in maxBytes, ending on a whole character.
QByteArray AnsiPrefix(const QString& text, qsizetype maxBytes) {
    // Encoding the whole text first settles the usual case at once; the slower walk by character
    // is needed only when the bytes do not fit.
    QByteArray bytes = platform::EncodeText(text);
    if (bytes.size() <= maxBytes)
        return bytes;
    bytes.clear();
    for (qsizetype i = 0; i < text.size();) {
        // A surrogate pair is encoded as one piece, because neither half is a character by itself.
        const qsizetype length =
            text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 1;
        const QByteArray character = platform::EncodeText(text.mid(i, length));
        // Stops at the first character that does not fit, even if a shorter one follows, so the
        // result stays a true start of the text. With 254 bytes taken and a limit of 255, a
        // two-byte character ends the loop.
        if (bytes.size() + character.size() > maxBytes)
            break;
        bytes += character;
        i += length;
    }
    return bytes;
}

SettingsValue AnsiValue(const QString& text) {
    // One byte less than the field, so the zero fill always leaves a terminator for
    // BytesOfAnsiField to find.
    const QByteArray bytes = AnsiPrefix(text, kSendTextFieldBytes - 1);
    std::vector<std::uint8_t> field(kSendTextFieldBytes, 0);
    std::copy(bytes.begin(), bytes.end(), field.begin());
    return SettingsValue::String(std::move(field));
}

using Entry = std::pair<std::string, SettingsValue>;

// One store operation: opens the key, sets the values in order and replaces the file once.
SettingsStatus Store(const char* keyPath, const std::vector<Entry>& entries) {
    SettingsKey key;
    if (const SettingsStatus status = key.Open(FilePath(), keyPath); status != SettingsStatus::Ok)
        return status;
    for (const auto& [name, value] : entries) {
        // Returning here skips Commit, so one value that cannot be set keeps the whole group from
        // being written.
        if (const SettingsStatus status = key.Set(name, value); status != SettingsStatus::Ok)
            return status;
    }
    return key.Commit();
}

// Leaves number as it was when the value cannot be read, so the caller's default stands.
SettingsStatus ReadNumber(const SettingsKey& key, const NumberSpec& spec, std::uint32_t& number) {
    SettingsValue value;
    const SettingsStatus status = key.Query(spec.name, kNumberBytes, value);
    if (status == SettingsStatus::Ok)
        number = value.AsNumber();
    return status;
}

// Takes the name and the byte limit separately, for values that ReadText cannot serve: the port,
// whose field can exceed its spec, and the multi-send rows, whose names are built at run time. On
// failure text is left alone.
SettingsStatus ReadUtf16(const SettingsKey& key, const std::string& name, std::size_t capacity, QString& text) {
    SettingsValue value;
    const SettingsStatus status = key.Query(name, capacity, value);
    if (status == SettingsStatus::Ok) {
        const std::u16string units = TextOfUtf16Field(value.data);
        text = QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size()));
    }
    return status;
}

SettingsStatus ReadText(const SettingsKey& key, const TextSpec& spec, QString& text) {
    return ReadUtf16(key, spec.name, spec.fieldBytes, text);
}

// Reads in order and stops at the first value that cannot be read.
template <typename... Reads> SettingsStatus ReadAll(Reads&&... reads) {
    // The fold over && runs the reads from left to right and skips the rest after a failure, so
    // status ends as the result of the last read that ran. The reads are passed as lambdas for
    // this reason: plain calls would all run before ReadAll starts.
    SettingsStatus status = SettingsStatus::Ok;
    (((status = reads()) == SettingsStatus::Ok) && ...);
    return status;
}

// Loads a group into a copy and hands it over only when every value was read.
template <typename Values, typename Read> SettingsStatus LoadGroup(Values& values, Read&& read) {
    SettingsKey key;
    if (const SettingsStatus status = key.Open(FilePath(), kMainKey); status != SettingsStatus::Ok)
        return status;
    // Starts from the caller's values and is dropped on failure. If the baud rate is read but the
    // data bits are missing, the caller's baud rate stays unchanged too, so old and new values
    // never mix.
    Values loaded = values;
    const SettingsStatus status = read(key, loaded);
    if (status == SettingsStatus::Ok)
        values = std::move(loaded);
    return status;
}

}  // namespace

QString SettingsFilePath() {
    // The path is held as bytes in the file system's encoding; decodeName is Qt's conversion from
    // that to a QString.
    return QFile::decodeName(QByteArray::fromStdString(FilePath()));
}

bool CanOpenSettingsKey() {
    SettingsKey key;
    return key.Open(FilePath(), kMainKey) == SettingsStatus::Ok;
}

// Each of these 64-byte fields keeps up to 31 units.
SettingsStatus StoreSettings(const MakerSettings& values) {
    return Store(kMainKey, {{kAuthor.name, TextValue(kAuthor, values.author)},
                            {kEmail.name, TextValue(kEmail, values.email)},
                            {kBlog.name, TextValue(kBlog, values.blog)}});
}

SettingsStatus StoreSettings(const AutoUpdateSettings& values) {
    return Store(kMainKey, {{kAutoUpdate.name, SettingsValue::Number(values.value)}});
}

// The new value reaches the caller only on Ok, which lets PrepareSettingsAtStart tell a stored 0
// from a value that is not there.
SettingsStatus LoadSettings(AutoUpdateSettings& values) {
    return LoadGroup(
        values, [](const SettingsKey& key, AutoUpdateSettings& v) { return ReadNumber(key, kAutoUpdate, v.value); });
}

SettingsStatus StoreSettings(const SerialSettings& values) {
    return Store(kMainKey, {{kComBaud.name, SettingsValue::Number(values.baud)},
                            {kComDataBits.name, SettingsValue::Number(values.dataBits)},
                            {kComStopBits.name, SettingsValue::Number(values.stopBits)},
                            {kComPort.name, PortValue(values.port)},
                            {kComParity.name, TextValue(kComParity, values.parity)}});
}

SettingsStatus LoadSettings(SerialSettings& values) {
    // The order matters for the status: the first failing read decides what the caller gets. The
    // port is read with its own larger limit, since a long path takes more than the 32 bytes in
    // its spec.
    return LoadGroup(values, [](const SettingsKey& key, SerialSettings& v) {
        return ReadAll([&] { return ReadNumber(key, kComBaud, v.baud); },
                       [&] { return ReadNumber(key, kComDataBits, v.dataBits); },
                       [&] { return ReadNumber(key, kComStopBits, v.stopBits); },
                       [&] { return ReadUtf16(key, kComPort.name, 2 * kComPortMaxUnits, v.port); },
                       [&] { return ReadText(key, kComParity, v.parity); });
    });
}

SettingsStatus StoreSettings(const UsbSettings& values) {
    return Store(kMainKey, {{kUsbHidPid.name, SettingsValue::Number(values.pid)},
                            {kUsbHidVid.name, SettingsValue::Number(values.vid)},
                            {kUsbHidPvn.name, SettingsValue::Number(values.pvn)}});
}

// The ids are loaded as a set, so a device is never described by a stored vid and a default pid.
SettingsStatus LoadSettings(UsbSettings& values) {
    return LoadGroup(values, [](const SettingsKey& key, UsbSettings& v) {
        return ReadAll([&] { return ReadNumber(key, kUsbHidPid, v.pid); },
                       [&] { return ReadNumber(key, kUsbHidVid, v.vid); },
                       [&] { return ReadNumber(key, kUsbHidPvn, v.pvn); });
    });
}

SettingsStatus StoreSettings(const IpAddressSettings& values) {
    return Store(kMainKey, {{kIpAddress.name, TextValue(kIpAddress, values.text)}});
}

SettingsStatus LoadSettings(IpAddressSettings& values) {
    return LoadGroup(values,
                     [](const SettingsKey& key, IpAddressSettings& v) { return ReadText(key, kIpAddress, v.text); });
}

// Both ports go into one Store call, so a failure cannot leave a new source port beside an old
// destination port.
SettingsStatus StoreSettings(const TcpPortSettings& values) {
    return Store(kMainKey, {{kTcpSrcPort.name, SettingsValue::Number(values.source)},
                            {kTcpDestPort.name, SettingsValue::Number(values.destination)}});
}

SettingsStatus LoadSettings(TcpPortSettings& values) {
    return LoadGroup(values, [](const SettingsKey& key, TcpPortSettings& v) {
        return ReadAll([&] { return ReadNumber(key, kTcpSrcPort, v.source); },
                       [&] { return ReadNumber(key, kTcpDestPort, v.destination); });
    });
}

SettingsStatus StoreSettings(const UdpPortSettings& values) {
    return Store(kMainKey, {{kUdpSrcPort.name, SettingsValue::Number(values.source)},
                            {kUdpDestPort.name, SettingsValue::Number(values.destination)}});
}

SettingsStatus LoadSettings(UdpPortSettings& values) {
    return LoadGroup(values, [](const SettingsKey& key, UdpPortSettings& v) {
        return ReadAll([&] { return ReadNumber(key, kUdpSrcPort, v.source); },
                       [&] { return ReadNumber(key, kUdpDestPort, v.destination); });
    });
}

// The port is stored as a plain 32-bit number; no range is checked here.
SettingsStatus StoreSettings(const ServerPortSettings& values) {
    return Store(kMainKey, {{kServerLocalPort.name, SettingsValue::Number(values.port)}});
}

SettingsStatus LoadSettings(ServerPortSettings& values) {
    return LoadGroup(values, [](const SettingsKey& key, ServerPortSettings& v) {
        return ReadNumber(key, kServerLocalPort, v.port);
    });
}

// The field sizes keep 255 units of each address, 127 of the folder and 15 of the marker. An empty
// text is stored as a field of zeros and loads as an empty text with status Ok, which differs from
// a value that was never stored.
SettingsStatus StoreSettings(const UpdateServerSettings& values) {
    return Store(kMainKey, {{kUpdatePrimary.name, TextValue(kUpdatePrimary, values.primary)},
                            {kUpdateSecondary.name, TextValue(kUpdateSecondary, values.secondary)},
                            {kUpdateFolder.name, TextValue(kUpdateFolder, values.folder)},
                            {kUpdateMarker.name, TextValue(kUpdateMarker, values.marker)}});
}

SettingsStatus LoadSettings(UpdateServerSettings& values) {
    return LoadGroup(values, [](const SettingsKey& key, UpdateServerSettings& v) {
        return ReadAll([&] { return ReadText(key, kUpdatePrimary, v.primary); },
                       [&] { return ReadText(key, kUpdateSecondary, v.secondary); },
                       [&] { return ReadText(key, kUpdateFolder, v.folder); },
                       [&] { return ReadText(key, kUpdateMarker, v.marker); });
    });
}

SettingsStatus StoreSettings(const SendTextSettings& values) {
    // The page chooses the name, so storing one page's text sets no other page's value.
    return Store(kSendKey, {{SendTextName(values.page), AnsiValue(values.text)}});
}

// The caller sets values.page before the call, as it picks the name to read. LoadGroup is not
// used: it would keep the caller's old text on failure, while here the text must end up empty.
SettingsStatus LoadSettings(SendTextSettings& values) {
    values.text.clear();
    SettingsKey key;
    if (const SettingsStatus status = key.Open(FilePath(), kSendKey); status != SettingsStatus::Ok)
        return status;
    SettingsValue value;
    const SettingsStatus status = key.Query(SendTextName(values.page), kSendTextFieldBytes, value);
    if (status == SettingsStatus::Ok) {
        const std::vector<std::uint8_t> bytes = BytesOfAnsiField(value.data);
        // The length is passed explicitly because BytesOfAnsiField has removed the terminator.
        values.text = platform::DecodeText(
            QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
    }
    return status;
}

SettingsStatus StoreSettings(const MoreSendSettings& values) {
    std::vector<Entry> entries;
    // Empty rows are written as well. The load stops at the first missing row, so leaving out an
    // empty row 2 would hide rows 3 to 7. With MayFill a row of 128 units fills its field without
    // a terminator, and TextOfUtf16Field then stops at the end of the field.
    for (int row = 0; row < kMoreSendRows; ++row)
        entries.emplace_back(MoreSendName(values.page, row), TextValue(values.rows[static_cast<std::size_t>(row)],
                                                                       kMoreSendFieldBytes, FieldEnd::MayFill));
    return Store(kMoreSendKey, entries);
}

SettingsStatus LoadSettings(MoreSendSettings& values) {
    for (QString& row : values.rows)
        row.clear();
    SettingsKey key;
    if (const SettingsStatus status = key.Open(FilePath(), kMoreSendKey); status != SettingsStatus::Ok)
        return status;
    for (int row = 0; row < kMoreSendRows; ++row) {
        // Reads straight into the caller's rows, so those read before a failure are kept. If row 3
        // is missing, rows 0 to 2 hold their texts, rows 3 to 7 stay empty and the failing status
        // is returned. The read limit of 512 bytes is twice what a store writes.
        const SettingsStatus status = ReadUtf16(key, MoreSendName(values.page, row), kMoreSendReadBytes,
                                                values.rows[static_cast<std::size_t>(row)]);
        if (status != SettingsStatus::Ok)
            return status;
    }
    return SettingsStatus::Ok;
}

namespace {

// All defaults in one replacement of the file, so a failure leaves the old values whole.
SettingsStatus StoreDefaults(bool withMaker) {
    // These objects take their values from the member initialisers in the header, so a default
    // changed in the schema is picked up here without an edit. A new setting, however, must also
    // be added to the list below to be restored.
    const MakerSettings maker;
    const SerialSettings serial;
    const UsbSettings usb;
    const IpAddressSettings address;
    const TcpPortSettings tcp;
    const UdpPortSettings udp;
    const ServerPortSettings server;
    std::vector<Entry> entries;
    if (withMaker) {
        // This assignment replaces the whole vector, so it has to come before the insert that
        // appends the other values.
        entries = {{kAuthor.name, TextValue(kAuthor, maker.author)},
                   {kEmail.name, TextValue(kEmail, maker.email)},
                   {kBlog.name, TextValue(kBlog, maker.blog)}};
    }
    entries.insert(entries.end(), {
                                      {kComBaud.name, SettingsValue::Number(serial.baud)},
                                      {kComDataBits.name, SettingsValue::Number(serial.dataBits)},
                                      {kComStopBits.name, SettingsValue::Number(serial.stopBits)},
                                      {kComPort.name, PortValue(serial.port)},
                                      {kComParity.name, TextValue(kComParity, serial.parity)},
                                      {kAutoUpdate.name, SettingsValue::Number(kAutoUpdate.defaultValue)},
                                      {kUsbHidPid.name, SettingsValue::Number(usb.pid)},
                                      {kUsbHidVid.name, SettingsValue::Number(usb.vid)},
                                      {kUsbHidPvn.name, SettingsValue::Number(usb.pvn)},
                                      {kIpAddress.name, TextValue(kIpAddress, address.text)},
                                      {kTcpSrcPort.name, SettingsValue::Number(tcp.source)},
                                      {kTcpDestPort.name, SettingsValue::Number(tcp.destination)},
                                      {kUdpSrcPort.name, SettingsValue::Number(udp.source)},
                                      {kUdpDestPort.name, SettingsValue::Number(udp.destination)},
                                      {kServerLocalPort.name, SettingsValue::Number(server.port)},
                                  });
    return Store(kMainKey, entries);
}

}  // namespace

SettingsStatus RestoreDefaultSettings() {
    return StoreDefaults(true);
}

SettingsStatus StoreFirstStartDefaults() {
    return StoreDefaults(false);
}

AutoUpdateAtStart PrepareSettingsAtStart() {
    // Comes before the check below, because opening the key for this store can also create it. Its
    // status is not used; whether the key is usable is tested next.
    StoreSettings(MakerSettings{});
    if (!CanOpenSettingsKey())
        StoreFirstStartDefaults();
    AutoUpdateSettings autoUpdate;
    // On a first start whose maker store succeeds, the key opens but AutoUpdate is still missing:
    // 1 is written and NotStored returned, and the next start reads that 1 and returns On.
    if (LoadSettings(autoUpdate) != SettingsStatus::Ok) {
        StoreSettings(AutoUpdateSettings{1});
        return AutoUpdateAtStart::NotStored;
    }
    return autoUpdate.value != 0 ? AutoUpdateAtStart::On : AutoUpdateAtStart::Off;
}

bool DefaultsRestored() {
    return g_defaultsRestored;
}

// CSoftConfigureDlg sets this only after a successful restore; after a failed one the flag keeps
// its value and the pages go on storing as before.
void SetDefaultsRestored(bool restored) {
    g_defaultsRestored = restored;
}

// "9600" gives 9600, "12ab" gives 12 and an empty text gives 0, so a caller cannot tell bad input
// from a typed zero by the result.
std::uint32_t NumberOfText(const QString& text) {
    return NumberOfDecimalText(Units(text));
}

}  // namespace quillon
