#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QHash>
#include <QObject>
#include <QString>

namespace platform {

/// Our `org.bluez.Agent1` object: BlueZ asks it for PIN codes, passkeys and confirmations when
/// pairing. It answers only for devices it holds a PIN for, either registered for automatic
/// replies (one per device, the newer PIN replacing the older) or for an outgoing pairing in
/// progress (see BluetoothManager::Pair); every other request is refused (org.bluez.Error.Rejected).
/// Requests are answered on the event loop of the thread the object lives in.
class BluetoothAgent : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.bluez.Agent1")

public:
    /// Object path the agent is exported at on its connection.
    static constexpr const char* kPath = "/lockbench/bluetooth/agent";

    explicit BluetoothAgent(QObject* parent = nullptr);
    ~BluetoothAgent() override;

    /// Exports the object on `bus` (no call to BlueZ; BluetoothManager::RegisterAgent does that).
    bool Export(const QDBusConnection& bus);
    void Unexport();

    /// Automatic replies for one device (its object path); replaces an earlier registration.
    void SetAutoReply(const QString& devicePath, const QString& pin);
    /// Removes the device's registration; false when there was none.
    bool RemoveAutoReply(const QString& devicePath);
    bool HasAutoReply(const QString& devicePath) const;
    QString AutoReplyPin(const QString& devicePath) const;
    int AutoReplyCount() const { return static_cast<int>(m_autoReplies.size()); }

    /// The PIN for a pairing we started; it takes precedence over an automatic reply until cleared.
    void SetPairingPin(const QString& devicePath, const QString& pin);
    void ClearPairingPin(const QString& devicePath);

signals:
    /// A request was answered (`accepted`) or refused; `request` is the Agent1 method name.
    void requestAnswered(const QString& devicePath, const QString& request, bool accepted);
    /// BlueZ dropped the agent (Release) or cancelled a request (Cancel).
    void released();
    void cancelled();

public slots:
    // org.bluez.Agent1, called by bluetoothd.
    Q_SCRIPTABLE void Release();
    Q_SCRIPTABLE QString RequestPinCode(const QDBusObjectPath& device);
    Q_SCRIPTABLE void DisplayPinCode(const QDBusObjectPath& device, const QString& pincode);
    Q_SCRIPTABLE uint RequestPasskey(const QDBusObjectPath& device);
    Q_SCRIPTABLE void DisplayPasskey(const QDBusObjectPath& device, uint passkey, ushort entered);
    Q_SCRIPTABLE void RequestConfirmation(const QDBusObjectPath& device, uint passkey);
    Q_SCRIPTABLE void RequestAuthorization(const QDBusObjectPath& device);
    Q_SCRIPTABLE void AuthorizeService(const QDBusObjectPath& device, const QString& uuid);
    Q_SCRIPTABLE void Cancel();

private:
    /// False when a bus caller is not bluetoothd (the owner of org.bluez): only the stack may ask
    /// for PINs or end our registration.
    bool CallerIsStack();
    /// The PIN that answers for the device, or a null string when none.
    QString PinFor(const QString& devicePath) const;
    /// True when the device is registered or being paired by us.
    bool Holds(const QString& devicePath) const;
    void Refuse(const QString& devicePath, const QString& request, const QString& why);

    QHash<QString, QString> m_autoReplies;
    QHash<QString, QString> m_pairingPins;
    QDBusConnection m_bus;
    bool m_exported = false;
};

}  // namespace platform
