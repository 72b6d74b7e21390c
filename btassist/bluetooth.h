#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QObject>
#include <QString>
#include <QStringList>

#include "authenticationitems.h"
#include "bluetoothmanager.h"
#include "bluetoothtypes.h"
#include "btformat.h"
#include "searchoptions.h"

/// One device collected by a search: its name and address, and where the stack keeps it.
struct RemoteDev {
    QString name;
    quint64 address = 0;
    QString path;
};

/// The assistant's radios and found devices, the current radio and the automatic reply
/// registrations, over our Bluetooth layer. Everything runs on the event loop; callbacks come
/// back on it.
class CBlueTooth : public QObject {
    Q_OBJECT
public:
    explicit CBlueTooth(platform::BluetoothManager& manager, QObject* parent = nullptr);
    /// Unregisters every automatic reply.
    ~CBlueTooth() override;

    platform::BluetoothManager& Manager() { return m_manager; }

    /// Reads the radios anew; forgets the found devices and the current radio. `done` follows.
    void EnumerateRadios(std::function<void()> done);
    /// The radios of the last enumeration whose information can be read now.
    std::vector<platform::BluetoothRadio> Radios() const;

    /// Searches with the service lookup (over every radio, current radio none) or the device
    /// search (with `radio`, which becomes the current radio); `done` follows with the devices
    /// collected. The selection method collects through SetRemoteDevices.
    void Search(const btassist::SearchOptions& options, const QString& radio, std::function<void()> done);
    bool IsSearching() const { return m_searching; }

    const std::vector<RemoteDev>& RemoteDevices() const { return m_remoteDevices; }
    void SetRemoteDevices(std::vector<RemoteDev> devices) { m_remoteDevices = std::move(devices); }
    static RemoteDev ToRemoteDev(const platform::BluetoothDevice& device);

    QString CurrentRadio() const { return m_currentRadio; }
    void SetCurrentRadio(const QString& radio) { m_currentRadio = radio; }

    /// The device's record under `radio` (under any radio when empty), matched by address;
    /// nothing when the stack does not know it there.
    std::optional<platform::BluetoothDevice> DeviceInfo(const RemoteDev& device, const QString& radio) const;

    /// The device's services, at most ten; nothing when one of them is no service identifier.
    static std::optional<std::vector<btassist::Guid>> Services(const platform::BluetoothDevice& device);

    /// Makes `radio` connectable and discoverable, trusts the device and connects the serial
    /// services it offers (serial port, LAN access, dial-up networking, in that order).
    void EnableSerialServices(const QString& radio, const platform::BluetoothDevice& device);

    /// Connectability and discoverability of a radio; `done` follows when the stack answered.
    void SetVisibility(const QString& radio, bool connectable, bool discoverable, std::function<void()> done);

    /// Pairs with the device, our agent answering with the PIN.
    void Pair(const platform::BluetoothDevice& device, const QString& pin, platform::BluetoothDone done = {});

    /// Registers the device for automatic replies with the PIN, replacing an earlier registration
    /// of the same device text.
    void RegisterAutoReply(const QString& radio, const platform::BluetoothDevice& device, const QString& pin,
                           const QString& deviceText);
    const btassist::AuthenticationItems& AutoReplies() const { return m_autoReplies; }

private:
    void EnsureAgent(std::function<void()> then);
    void FinishSearch();

    platform::BluetoothManager& m_manager;
    QStringList m_radios;
    std::vector<RemoteDev> m_remoteDevices;
    QString m_currentRadio;
    btassist::AuthenticationItems m_autoReplies;
    // The search under way: its options, the radios still searching, and who waits for it.
    btassist::SearchOptions m_search;
    QStringList m_searchingRadios;
    std::function<void()> m_searchDone;
    bool m_searching = false;
};
