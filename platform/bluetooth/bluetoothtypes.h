#pragma once

#include <optional>

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace platform {

/// A local radio (BlueZ `org.bluez.Adapter1`) as last read from the stack.
struct BluetoothRadio {
    QString path;                 // D-Bus object path, e.g. /org/bluez/hci0
    QString address;              // "00:1A:7D:DA:71:13", as BlueZ gives it
    QString name;                 // the system name of the radio
    QString alias;                // the name shown to other devices
    quint32 deviceClass = 0;      // class of device
    bool powered = false;         // BlueZ makes a powered radio connectable
    bool discoverable = false;
    bool pairable = false;
    bool discovering = false;
    std::optional<quint16> manufacturer;  // only where BlueZ offers it (newer versions)
    std::optional<quint8> version;        // ditto: the controller's HCI version
    bool operator==(const BluetoothRadio&) const = default;
};

/// A remote device (BlueZ `org.bluez.Device1`) as last read from the stack.
struct BluetoothDevice {
    QString path;                 // e.g. /org/bluez/hci0/dev_00_1A_7D_DA_71_13
    QString radioPath;            // the radio BlueZ keeps it under
    QString address;
    QString name;                 // the remote name; empty when never resolved
    QString alias;                // the name to show (BlueZ falls back to the address)
    quint32 deviceClass = 0;
    bool paired = false;
    bool bonded = false;          // paired with stored keys (newer BlueZ); else as paired
    bool trusted = false;
    bool connected = false;
    bool blocked = false;
    QStringList uuids;            // service class UUIDs, lower case, 36 characters
    std::optional<qint16> rssi;   // signal strength when seen by the last discovery
    QDateTime lastSeen;           // UTC; when this program last saw it in discovery, else invalid
    QDateTime lastUsed;           // UTC; when this program last saw it connected, else invalid

    /// Kept by BlueZ: paired, bonded or trusted.
    bool Remembered() const { return paired || bonded || trusted; }
    bool operator==(const BluetoothDevice&) const = default;
};

/// Which known devices a listing returns; a device is returned when any set flag applies.
struct BluetoothReturnFlags {
    bool authenticated = true;  // paired devices
    bool remembered = true;     // devices BlueZ keeps (paired, bonded or trusted)
    bool unknown = true;        // devices BlueZ does not keep
    bool connected = true;      // connected devices
};

/// True when `flags` select `device`.
bool MatchesReturnFlags(const BluetoothDevice& device, const BluetoothReturnFlags& flags);

/// The 48-bit address in "XX:XX:XX:XX:XX:XX" text (either case), most significant byte first;
/// nothing when the text is not such an address.
std::optional<quint64> ParseBluetoothAddress(const QString& text);

/// The address as six lower-case two-digit bytes joined by ':', most significant first.
QString FormatBluetoothAddress(quint64 address);

/// The 128-bit UUID of a Bluetooth base-UUID short form (0x1101 -> 00001101-0000-1000-8000-00805f9b34fb).
QString BluetoothBaseUuid(quint32 shortForm);

/// The serial port profile's UUID.
inline QString SerialPortProfileUuid() { return BluetoothBaseUuid(0x1101); }

}  // namespace platform
