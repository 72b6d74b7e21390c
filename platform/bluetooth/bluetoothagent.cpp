/*
 * Answers BlueZ's pairing questions from two tables of PINs keyed by device path. A request that
 * needs a decision first has its caller checked against the owner of org.bluez, then looks the
 * device up, and ends either in a normal return, which BlueZ takes as consent, or in Refuse, which
 * sends a D-Bus error. Both ends emit requestAnswered. Nothing waits for a user, so a PIN has to
 * be stored before the request comes in.
 */
#include "bluetoothagent.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

namespace platform {

namespace {
const QString kRejected = QStringLiteral("org.bluez.Error.Rejected");
}

// QDBusConnection has no default constructor, so the member starts from an unnamed connection and
// gets its real one in Export.
BluetoothAgent::BluetoothAgent(QObject* parent) : QObject(parent), m_bus(QString()) {}

BluetoothAgent::~BluetoothAgent() { Unexport(); }

bool BluetoothAgent::Export(const QDBusConnection& bus)
{
    // Must run while m_bus is still the old connection, or the object would stay registered there.
    // It also frees the path, since registerObject fails on a path already taken.
    Unexport();
    m_bus = bus;
    // Only the Q_SCRIPTABLE slots become callable over the bus; the PIN setters and getters stay
    // local.
    m_exported = m_bus.registerObject(QString::fromLatin1(kPath), this,
                                      QDBusConnection::ExportScriptableSlots);
    return m_exported;
}

void BluetoothAgent::Unexport()
{
    if (m_exported)
        m_bus.unregisterObject(QString::fromLatin1(kPath));
    m_exported = false;
}

void BluetoothAgent::SetAutoReply(const QString& devicePath, const QString& pin)
{
    m_autoReplies.insert(devicePath, pin);
}

bool BluetoothAgent::RemoveAutoReply(const QString& devicePath)
{
    return m_autoReplies.remove(devicePath) > 0;
}

bool BluetoothAgent::HasAutoReply(const QString& devicePath) const
{
    return m_autoReplies.contains(devicePath);
}

QString BluetoothAgent::AutoReplyPin(const QString& devicePath) const
{
    return m_autoReplies.value(devicePath);
}

void BluetoothAgent::SetPairingPin(const QString& devicePath, const QString& pin)
{
    m_pairingPins.insert(devicePath, pin);
}

void BluetoothAgent::ClearPairingPin(const QString& devicePath) { m_pairingPins.remove(devicePath); }

QString BluetoothAgent::PinFor(const QString& devicePath) const
{
    // With 1234 as automatic reply and 5678 set for a pairing, this gives 5678 until
    // ClearPairingPin, then 1234 again.
    const auto pairing = m_pairingPins.constFind(devicePath);
    if (pairing != m_pairingPins.constEnd())
        return *pairing;
    const auto automatic = m_autoReplies.constFind(devicePath);
    if (automatic != m_autoReplies.constEnd())
        return *automatic;
    return {};
}

bool BluetoothAgent::Holds(const QString& devicePath) const
{
    // Tests for an entry, not its content: a device stored with an empty PIN is held, yet
    // RequestPinCode refuses it.
    return m_pairingPins.contains(devicePath) || m_autoReplies.contains(devicePath);
}

void BluetoothAgent::Refuse(const QString& devicePath, const QString& request, const QString& why)
{
    // Outside a D-Bus call there is no message to reply to. After an error reply Qt sends no
    // normal one, so the empty string or 0 that the slots return after refusing never reaches the
    // caller.
    if (calledFromDBus())
        sendErrorReply(kRejected, why);
    emit requestAnswered(devicePath, request, false);
}

bool BluetoothAgent::CallerIsStack()
{
    // A direct C++ call has no bus sender to compare.
    if (!calledFromDBus())
        return true;
    // Any program on the bus can call an exported object; the PINs are for bluetoothd only.
    const QDBusReply<QString> owner = connection().interface()->serviceOwner(QStringLiteral("org.bluez"));
    // Both sides are unique bus names such as ":1.5". When nobody owns org.bluez the reply is
    // invalid and the caller is turned away.
    return owner.isValid() && owner.value() == message().service();
}

void BluetoothAgent::Release()
{
    if (!CallerIsStack()) {
        // Refuse is not used because there is no device to report in requestAnswered.
        sendErrorReply(kRejected, QStringLiteral("caller is not bluetoothd"));
        return;
    }
    emit released();
}

QString BluetoothAgent::RequestPinCode(const QDBusObjectPath& device)
{
    if (!CallerIsStack()) {
        Refuse(device.path(), QStringLiteral("RequestPinCode"), QStringLiteral("caller is not bluetoothd"));
        return {};
    }
    const QString path = device.path();
    // The limit is applied to UTF-8 bytes: 16 digits pass, nine two-byte letters make 18 and are
    // refused.
    const QString pin = PinFor(path);
    // BlueZ takes 1 to 16 characters for a legacy PIN code.
    if (pin.isEmpty() || pin.toUtf8().size() > 16) {
        Refuse(path, QStringLiteral("RequestPinCode"), QStringLiteral("no PIN for this device"));
        return {};
    }
    emit requestAnswered(path, QStringLiteral("RequestPinCode"), true);
    return pin;
}

void BluetoothAgent::DisplayPinCode(const QDBusObjectPath& device, const QString& pincode)
{
    if (!CallerIsStack()) {
        Refuse(device.path(), QStringLiteral("DisplayPinCode"), QStringLiteral("caller is not bluetoothd"));
        return;
    }
    Q_UNUSED(pincode);
    // The remote side shows or enters the code; we only accept when the device is ours to answer.
    if (!Holds(device.path()))
        Refuse(device.path(), QStringLiteral("DisplayPinCode"), QStringLiteral("device not registered"));
    else
        emit requestAnswered(device.path(), QStringLiteral("DisplayPinCode"), true);
}

uint BluetoothAgent::RequestPasskey(const QDBusObjectPath& device)
{
    if (!CallerIsStack()) {
        Refuse(device.path(), QStringLiteral("RequestPasskey"), QStringLiteral("caller is not bluetoothd"));
        return 0;
    }
    const QString path = device.path();
    const QString pin = PinFor(path);
    bool numeric = false;
    // Leading zeros vanish, so "001234" answers 1234. The length test is still needed: "0001234"
    // has the same value but seven characters.
    const uint passkey = pin.toUInt(&numeric, 10);
    // A passkey is a number of at most six digits.
    if (pin.isEmpty() || !numeric || passkey > 999999 || pin.size() > 6) {
        Refuse(path, QStringLiteral("RequestPasskey"), QStringLiteral("no passkey for this device"));
        return 0;
    }
    emit requestAnswered(path, QStringLiteral("RequestPasskey"), true);
    return passkey;
}

void BluetoothAgent::DisplayPasskey(const QDBusObjectPath& device, uint passkey, ushort entered)
{
    // Purely informative, so the call just returns and no requestAnswered goes out.
    Q_UNUSED(device);
    Q_UNUSED(passkey);
    Q_UNUSED(entered);
}

void BluetoothAgent::RequestConfirmation(const QDBusObjectPath& device, uint passkey)
{
    if (!CallerIsStack()) {
        Refuse(device.path(), QStringLiteral("RequestConfirmation"), QStringLiteral("caller is not bluetoothd"));
        return;
    }
    Q_UNUSED(passkey);
    // Whether the device is held decides alone; the passkey plays no part in the answer.
    if (!Holds(device.path()))
        Refuse(device.path(), QStringLiteral("RequestConfirmation"), QStringLiteral("device not registered"));
    else
        emit requestAnswered(device.path(), QStringLiteral("RequestConfirmation"), true);
}

void BluetoothAgent::RequestAuthorization(const QDBusObjectPath& device)
{
    if (!CallerIsStack()) {
        Refuse(device.path(), QStringLiteral("RequestAuthorization"), QStringLiteral("caller is not bluetoothd"));
        return;
    }
    if (!Holds(device.path()))
        Refuse(device.path(), QStringLiteral("RequestAuthorization"), QStringLiteral("device not registered"));
    else
        emit requestAnswered(device.path(), QStringLiteral("RequestAuthorization"), true);
}

void BluetoothAgent::AuthorizeService(const QDBusObjectPath& device, const QString& uuid)
{
    if (!CallerIsStack()) {
        Refuse(device.path(), QStringLiteral("AuthorizeService"), QStringLiteral("caller is not bluetoothd"));
        return;
    }
    Q_UNUSED(uuid);
    if (!Holds(device.path()))
        Refuse(device.path(), QStringLiteral("AuthorizeService"), QStringLiteral("device not registered"));
    else
        emit requestAnswered(device.path(), QStringLiteral("AuthorizeService"), true);
}

void BluetoothAgent::Cancel()
{
    if (!CallerIsStack()) {
        sendErrorReply(kRejected, QStringLiteral("caller is not bluetoothd"));
        return;
    }
    // No request is left open to abort, as each slot answers before it returns; listeners are
    // merely told.
    emit cancelled();
}

}  // namespace platform
