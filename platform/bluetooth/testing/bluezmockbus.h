#pragma once

#include <functional>
#include <memory>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

class QProcess;
class QTemporaryDir;

namespace platform::testing {

/// A private D-Bus daemon with python3-dbusmock's `bluez5` template on it, standing in for the
/// system bus and bluetoothd. The mock starts without radios; add them with AddAdapter.
///
/// Connection() is a private connection to the bus for the code under test (give it to
/// BluetoothManager); ExportAsSystemBus() sets DBUS_SYSTEM_BUS_ADDRESS for code that uses
/// QDBusConnection::systemBus(), which Qt connects once per process: such tests keep one
/// BluezMockBus for the whole test program.
///
/// The helpers below that talk to the mock block until it answers; the mock never calls back into
/// the test process, except the Pair method installed by MakePairAskAgent, so run the event loop
/// (WaitFor) while such a pairing is pending.
class BluezMockBus {
public:
    BluezMockBus();
    ~BluezMockBus();
    BluezMockBus(const BluezMockBus&) = delete;
    BluezMockBus& operator=(const BluezMockBus&) = delete;

    /// Starts the daemon and the mock; false (and Error()) when either does not come up.
    bool Start();
    QString Error() const { return m_error; }
    QString Address() const { return m_address; }
    /// Ends the mock bluetoothd (its name leaves the bus) and starts a fresh one, without radios.
    void StopStack();
    bool StartStack();

    /// Sets DBUS_SYSTEM_BUS_ADDRESS to this bus.
    void ExportAsSystemBus() const;

    /// A connection for the code under test (the same one on every call).
    QDBusConnection Connection() const;
    /// A second connection, playing bluetoothd when it calls our agent.
    QDBusConnection StackConnection() const;

    /// Adds radio "hciN" (`name` must end in a digit; the mock derives the address from it).
    /// Returns its object path, empty on failure.
    QString AddAdapter(const QString& name, const QString& systemName);
    void RemoveAdapter(const QString& name);
    /// Adds an unpaired, unconnected device; returns its object path.
    QString AddDevice(const QString& adapterName, const QString& address, const QString& alias);
    bool PairDevice(const QString& adapterName, const QString& address);
    bool ConnectDevice(const QString& adapterName, const QString& address);
    bool DisconnectDevice(const QString& adapterName, const QString& address);
    /// Changes properties of a mock object and emits PropertiesChanged, as BlueZ does.
    bool UpdateProperties(const QString& path, const QString& interface, const QVariantMap& properties);
    /// Adds a property the template does not have (no signal; Refresh picks it up).
    bool AddProperty(const QString& path, const QString& interface, const QString& name, const QVariant& value);
    /// Reads one property straight from the mock.
    QVariant Property(const QString& path, const QString& interface, const QString& name);

    /// Makes the device's Pair behave as bluetoothd pairing a legacy device: it asks the agent at
    /// `agentService` for the PIN code, fails with org.bluez.Error.AuthenticationRejected when the
    /// agent refuses and org.bluez.Error.AuthenticationFailed when the PIN is not `expectedPin`,
    /// else marks the device paired.
    bool MakePairAskAgent(const QString& devicePath, const QString& agentService, const QString& agentPath,
                          const QString& expectedPin);

    /// The argument lists of every call of `method` on the mock object, oldest first.
    QList<QVariantList> MethodCalls(const QString& path, const QString& method);

    /// Calls an Agent1 method of the agent at `service`/`path` as bluetoothd does: from the
    /// connection that owns org.bluez (the mock's). Runs the event loop until the agent has answered
    /// (it may live on this thread) and returns its answer.
    QDBusMessage CallAgent(const QString& service, const QString& path, const QString& method,
                               const QVariantList& arguments);

    /// Runs the event loop until `done()` or `milliseconds` pass; returns done().
    template <typename F>
    static bool WaitFor(F done, int milliseconds = 10000);
    /// Runs the event loop until the call is answered; returns the answer.
    static QDBusMessage Wait(QDBusPendingCall call, int milliseconds = 10000);

private:
    QDBusMessage CallMock(const QString& path, const QString& interface, const QString& method,
                          const QVariantList& arguments);
    static bool Spin(int milliseconds, const std::function<bool()>& done);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_daemon;
    std::unique_ptr<QProcess> m_mock;
    QString m_address;
    QString m_name;
    QString m_stackName;
    QString m_error;
};

template <typename F>
bool BluezMockBus::WaitFor(F done, int milliseconds)
{
    return Spin(milliseconds, std::function<bool()>(std::move(done)));
}

}  // namespace platform::testing
