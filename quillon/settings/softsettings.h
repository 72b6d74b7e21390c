#pragma once

#include <array>
#include <cstdint>

#include <QString>

#include "settingsschema.h"
#include "settingsvalue.h"

// Quillon's settings store operations. Every operation is self-contained: it opens the key it
// needs (creating the settings folder when missing), reads or writes, closes it and returns a
// status: Ok, the failing status of the value (NotFound, MoreData, ...) or NoKey (-1) when the
// key can be neither opened nor created; nothing is read or written then. Callers treat any
// other status than Ok of a LoadSettings as "not stored" and use their built-in values.
//
// The values of one store operation are written together, in one replacement of the settings
// file, so a failing store leaves the previous values of its group whole. Loads stop at the
// first value that cannot be read.
namespace quillon {

using platform::SettingsStatus;

/// The maker's values written at every start and by the restore command.
struct MakerSettings {
    QString author = QString::fromUtf16(kAuthor.defaultText);
    QString email = QString::fromUtf16(kEmail.defaultText);
    QString blog = QString::fromUtf16(kBlog.defaultText);
};

/// AutoUpdate: 0 off, anything else on.
struct AutoUpdateSettings {
    std::uint32_t value = kAutoUpdate.defaultValue;
};

struct SerialSettings {
    std::uint32_t baud = kComBaud.defaultValue;
    std::uint32_t dataBits = kComDataBits.defaultValue;
    std::uint32_t stopBits = kComStopBits.defaultValue;
    QString port = QString::fromUtf16(kComPort.defaultText);
    QString parity = QString::fromUtf16(kComParity.defaultText);
    bool operator==(const SerialSettings&) const = default;
};

struct UsbSettings {
    std::uint32_t pid = kUsbHidPid.defaultValue;
    std::uint32_t vid = kUsbHidVid.defaultValue;
    std::uint32_t pvn = kUsbHidPvn.defaultValue;
    bool operator==(const UsbSettings&) const = default;
};

struct IpAddressSettings {
    QString text = QString::fromUtf16(kIpAddress.defaultText);
};

struct TcpPortSettings {
    std::uint32_t source = kTcpSrcPort.defaultValue;
    std::uint32_t destination = kTcpDestPort.defaultValue;
    bool operator==(const TcpPortSettings&) const = default;
};

struct UdpPortSettings {
    std::uint32_t source = kUdpSrcPort.defaultValue;
    std::uint32_t destination = kUdpDestPort.defaultValue;
    bool operator==(const UdpPortSettings&) const = default;
};

struct ServerPortSettings {
    std::uint32_t port = kServerLocalPort.defaultValue;
};

/// The update servers: two addresses (e.g. "http://mirror.example:8000"), the folder of the files
/// on both and the marker word.
struct UpdateServerSettings {
    QString primary = QString::fromUtf16(kUpdatePrimary.defaultText);
    QString secondary = QString::fromUtf16(kUpdateSecondary.defaultText);
    QString folder = QString::fromUtf16(kUpdateFolder.defaultText);
    QString marker = QString::fromUtf16(kUpdateMarker.defaultText);
    bool operator==(const UpdateServerSettings&) const = default;
};

/// A page's send text at program end. Stored in the ANSI code page: the first 255 bytes, ended
/// before a character that would be split.
struct SendTextSettings {
    SendPage page = SendPage::Com;
    QString text;
};

/// The eight rows of a page's multi-send window; each keeps its first 128 UTF-16 units.
struct MoreSendSettings {
    SendPage page = SendPage::Com;
    std::array<QString, kMoreSendRows> rows;
};

/// The settings file, looked up anew for every operation: "settings" in $XDG_CONFIG_HOME/Quillon
/// (~/.config/Quillon when the variable is not set).
QString SettingsFilePath();

/// True when the main key can be opened (or created).
bool CanOpenSettingsKey();

/// Author, Email, Blog.
SettingsStatus StoreSettings(const MakerSettings& values = {});

SettingsStatus StoreSettings(const AutoUpdateSettings& values);
SettingsStatus LoadSettings(AutoUpdateSettings& values);

/// ComBaud, ComDataBits, ComStopBits, ComPort, ComParity. The port is kept whole (a port path
/// included); the other texts keep 15 characters. A load changes values only when all five were
/// read.
SettingsStatus StoreSettings(const SerialSettings& values);
SettingsStatus LoadSettings(SerialSettings& values);

/// USB_HID_PID, USB_HID_VID, USB_HID_PVN; a load changes values only when all three were read.
SettingsStatus StoreSettings(const UsbSettings& values);
SettingsStatus LoadSettings(UsbSettings& values);

SettingsStatus StoreSettings(const IpAddressSettings& values);
SettingsStatus LoadSettings(IpAddressSettings& values);

/// TCPSrcPort, TCPDestPort; a load changes values only when both were read.
SettingsStatus StoreSettings(const TcpPortSettings& values);
SettingsStatus LoadSettings(TcpPortSettings& values);

/// UDPSrcPort, UDPDestPort; a load changes values only when both were read.
SettingsStatus StoreSettings(const UdpPortSettings& values);
SettingsStatus LoadSettings(UdpPortSettings& values);

SettingsStatus StoreSettings(const ServerPortSettings& values);
SettingsStatus LoadSettings(ServerPortSettings& values);

/// The send text of values.page; a load empties the text first, so it stays empty when none is
/// stored.
SettingsStatus StoreSettings(const SendTextSettings& values);
SettingsStatus LoadSettings(SendTextSettings& values);

/// The rows of values.page. A load empties all eight rows first and reads them in order up to
/// the first that cannot be read; the rows after it stay empty.
SettingsStatus StoreSettings(const MoreSendSettings& values);
SettingsStatus LoadSettings(MoreSendSettings& values);

/// UpdatePrimary, UpdateSecondary, UpdateFolder, UpdateMarker; a load changes values only when all
/// four were read. The restore command leaves them alone: they name the user's own servers.
SettingsStatus StoreSettings(const UpdateServerSettings& values);
SettingsStatus LoadSettings(UpdateServerSettings& values);

/// The restore command: the maker's values, serial (9600, 8, 1, "COM1", "NONE"), AutoUpdate 1,
/// USB (2, 1138, 512), "192.168.1.218", TCP 80/80, UDP 2222/2222 and server port 8888.
SettingsStatus RestoreDefaultSettings();

/// The same defaults without the maker's values: what the shell writes at start-up when the
/// main key cannot be opened.
SettingsStatus StoreFirstStartDefaults();

enum class AutoUpdateAtStart { NotStored, On, Off };

/// The shell's start-up steps on the store: writes the maker's values, the first-start defaults
/// when the main key then cannot be opened, and reads AutoUpdate, writing 1 when it cannot be
/// read (the shell then starts no background task this time).
AutoUpdateAtStart PrepareSettingsAtStart();

/// Set by the restore command for the rest of the process. While it is set the serial, USB,
/// network and server pages skip storing their settings at exit (but still store their send
/// texts), so the restored defaults survive.
bool DefaultsRestored();
void SetDefaultsRestored(bool restored);

/// The stored number for a page's decimal text ("9600", a port number).
std::uint32_t NumberOfText(const QString& text);

}  // namespace quillon
