#pragma once

#include <functional>
#include <optional>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "bluetoothagent.h"
#include "bluetoothtypes.h"

class QDBusObjectPath;
class QDBusPendingCallWatcher;
class QDBusServiceWatcher;
class QTimer;

namespace platform {

/// Result of an asynchronous call: `ok`, else BlueZ's error name (org.bluez.Error.Failed …) and text.
struct BluetoothResult {
    bool ok = false;
    QString errorName;
    QString errorMessage;
};
using BluetoothDone = std::function<void(const BluetoothResult&)>;

/// Our layer over BlueZ on the system D-Bus. It mirrors BlueZ's radios and devices (read once with
/// Refresh, then kept current from the object manager's and the properties' signals) and runs every
/// call asynchronously on the event loop: nothing here blocks the calling thread. Callbacks run on
/// that thread and are dropped when the manager is destroyed first.
class BluetoothManager : public QObject {
    Q_OBJECT

public:
    /// `bus` defaults to the system bus (DBUS_SYSTEM_BUS_ADDRESS when set).
    explicit BluetoothManager(const QDBusConnection& bus = QDBusConnection::systemBus(),
                              QObject* parent = nullptr);
    ~BluetoothManager() override;

    /// Reads all radios and devices anew; emits refreshed() when done. Also done by itself
    /// whenever bluetoothd (re)appears on the bus.
    void Refresh();
    /// True after the first successful Refresh.
    bool IsReady() const { return m_ready; }
    bool IsConnected() const;

    /// Radios in path order (hci0 before hci1).
    QList<BluetoothRadio> Radios() const;
    std::optional<BluetoothRadio> Radio(const QString& radioPath) const;
    /// Devices of one radio (all radios when empty), in path order.
    QList<BluetoothDevice> Devices(const QString& radioPath = {}) const;
    /// Devices of the radio that the flags select.
    QList<BluetoothDevice> KnownDevices(const QString& radioPath, const BluetoothReturnFlags& flags) const;
    std::optional<BluetoothDevice> Device(const QString& devicePath) const;

    // Radio settings (Adapter1 properties). The mirror follows when BlueZ reports the change.
    void SetPowered(const QString& radioPath, bool on, BluetoothDone done = {});
    void SetDiscoverable(const QString& radioPath, bool on, BluetoothDone done = {});
    void SetPairable(const QString& radioPath, bool on, BluetoothDone done = {});
    void SetAlias(const QString& radioPath, const QString& alias, BluetoothDone done = {});

    /// Searches for devices with the radio for `milliseconds` (a discovery filter is set first,
    /// then StartDiscovery, then StopDiscovery when the time is up). Devices that appear or report
    /// a signal meanwhile are emitted with deviceFound; discoveryFinished ends every search, also
    /// a failed one. A second search on the same radio replaces the first's time limit.
    void StartDiscovery(const QString& radioPath, int milliseconds);
    /// Ends the radio's search early (discoveryFinished follows).
    void StopDiscovery(const QString& radioPath);
    bool IsSearching(const QString& radioPath) const;
    /// Paths of the devices found by the radio's current or last search, in the order found.
    QStringList FoundDevices(const QString& radioPath) const;

    // Device calls (Device1).
    /// Pairs with the device; our agent answers BlueZ's PIN or passkey request with `pin` while
    /// the pairing runs (an empty `pin` leaves the answer to automatic replies, if any).
    void Pair(const QString& devicePath, const QString& pin, BluetoothDone done = {});
    void CancelPairing(const QString& devicePath, BluetoothDone done = {});
    void SetTrusted(const QString& devicePath, bool on, BluetoothDone done = {});
    void Connect(const QString& devicePath, BluetoothDone done = {});
    /// Connects one profile (a 128-bit UUID, e.g. SerialPortProfileUuid()).
    void ConnectProfile(const QString& devicePath, const QString& uuid, BluetoothDone done = {});
    void Disconnect(const QString& devicePath, BluetoothDone done = {});
    /// Makes BlueZ forget the device (Adapter1.RemoveDevice).
    void RemoveDevice(const QString& devicePath, BluetoothDone done = {});

    // Our agent.
    BluetoothAgent& Agent() { return m_agent; }
    /// Exports our agent and registers it with BlueZ's AgentManager1 ("KeyboardDisplay"), then asks
    /// to be the default agent so that incoming pairing requests reach it.
    void RegisterAgent(BluetoothDone done = {});
    void UnregisterAgent(BluetoothDone done = {});
    bool IsAgentRegistered() const { return m_agentRegistered; }
    /// Automatic replies with `pin` for the device (one registration per device; the newer PIN
    /// replaces the older).
    void SetAutoReply(const QString& devicePath, const QString& pin) { m_agent.SetAutoReply(devicePath, pin); }
    bool RemoveAutoReply(const QString& devicePath) { return m_agent.RemoveAutoReply(devicePath); }

signals:
    void refreshed(bool ok, const QString& error);
    void radioAdded(const QString& radioPath);
    void radioChanged(const QString& radioPath);
    void radioRemoved(const QString& radioPath);
    void deviceAdded(const QString& devicePath);
    void deviceChanged(const QString& devicePath);
    void deviceRemoved(const QString& devicePath);
    /// A device appeared or reported a signal during the radio's search (once per device and search).
    void deviceFound(const QString& radioPath, const QString& devicePath);
    void discoveryFinished(const QString& radioPath, bool ok, const QString& error);

private slots:
    // The bus signals, taken whole so their arguments are read from the message.
    void OnInterfacesAdded(const QDBusMessage& message);
    void OnInterfacesRemoved(const QDBusMessage& message);
    void OnPropertiesChanged(const QDBusMessage& message);

private:
    struct Search;

    void Call(const QDBusMessage& message, BluetoothDone done, int timeoutMs = -1);
    void SetProperty(const QString& path, const QString& interface, const QString& name,
                     const QVariant& value, BluetoothDone done);
    void ApplyRadio(const QString& path, const QVariantMap& props);
    void ApplyDevice(const QString& path, const QVariantMap& props);
    void NoteSeen(const QString& devicePath);
    void FinishSearch(const QString& radioPath, bool ok, const QString& error);
    void Clear();

    QDBusConnection m_bus;
    BluetoothAgent m_agent;
    QDBusServiceWatcher* m_watcher = nullptr;
    QMap<QString, BluetoothRadio> m_radios;
    QMap<QString, BluetoothDevice> m_devices;
    QHash<QString, Search*> m_searches;
    QHash<QString, QStringList> m_found;
    QSet<QString> m_bondedKnown;  // devices whose BlueZ reports Bonded itself
    bool m_ready = false;
    bool m_agentRegistered = false;
};

}  // namespace platform
