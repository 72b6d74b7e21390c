/*
 * Keeps a local copy of BlueZ's radios and devices and drives them over the system bus without
 * blocking. Refresh loads the whole object tree, and three bus signals then keep it current
 * through ApplyRadio and ApplyDevice, which compare old and new state and emit only on a
 * difference. Commands go out through Call and report to a callback; their effect on the copy
 * comes back later as a bus signal, not from the reply. Timed searches are held per radio, and the
 * agent object is exported here so that pairing requests can be answered. When bluetoothd leaves
 * the bus the copy is emptied, and when it returns it is loaded again.
 */
#include "bluetoothmanager.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QTimer>

namespace platform {

namespace {

const QString kService = QStringLiteral("org.bluez");
const QString kAdapter = QStringLiteral("org.bluez.Adapter1");
const QString kDevice = QStringLiteral("org.bluez.Device1");
const QString kAgentManager = QStringLiteral("org.bluez.AgentManager1");
const QString kObjectManager = QStringLiteral("org.freedesktop.DBus.ObjectManager");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// Pairing waits for the user on the remote side; BlueZ itself gives up after about a minute.
constexpr int kPairTimeoutMs = 120000;
constexpr int kConnectTimeoutMs = 60000;

using InterfaceMap = QMap<QString, QVariantMap>;
using ManagedObjects = QMap<QDBusObjectPath, InterfaceMap>;

// The nested map types must be known to Qt D-Bus before a GetManagedObjects reply is read,
// otherwise it cannot be demarshalled. The static initialiser runs the registration once, however
// many managers are created.
void RegisterTypes()
{
    static const bool done = [] {
        qDBusRegisterMetaType<InterfaceMap>();
        qDBusRegisterMetaType<ManagedObjects>();
        return true;
    }();
    Q_UNUSED(done);
}

QDBusMessage MethodCall(const QString& path, const QString& interface, const QString& method)
{
    return QDBusMessage::createMethodCall(kService, path, interface, method);
}

QString ParentPath(const QString& path)
{
    // "/org/bluez/hci0/dev_1" gives "/org/bluez/hci0". A path whose only slash is the first one,
    // or that has none, gives an empty string.
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash > 0 ? path.left(slash) : QString();
}

QDateTime NowUtc() { return QDateTime::currentDateTimeUtc(); }

}  // namespace

// One timed discovery on one radio, kept in m_searches under the radio's path from StartDiscovery
// until FinishSearch deletes it.
struct BluetoothManager::Search {
    QTimer* timer = nullptr;  // owned by the manager; deleted later, as it may be the caller
    // Tells this search from a later one on the same radio when a late reply arrives.
    quint64 id = 0;
    bool requested = false;  // StartDiscovery sent: the stack may be searching before it answers
};

BluetoothManager::BluetoothManager(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), m_bus(bus)
{
    RegisterTypes();
    // Without a bus nothing is subscribed and no watcher exists; later calls still answer, with an
    // error. With a bus, no BlueZ call is made here either, so the copy stays empty until Refresh
    // or a signal fills it.
    if (!m_bus.isConnected())
        return;
    m_bus.connect(kService, QStringLiteral("/"), kObjectManager, QStringLiteral("InterfacesAdded"), this,
                  SLOT(OnInterfacesAdded(QDBusMessage)));
    m_bus.connect(kService, QStringLiteral("/"), kObjectManager, QStringLiteral("InterfacesRemoved"), this,
                  SLOT(OnInterfacesRemoved(QDBusMessage)));
    // The empty path subscribes to all BlueZ objects, since each radio and device sends this
    // signal from its own path.
    m_bus.connect(kService, QString(), kProperties, QStringLiteral("PropertiesChanged"), this,
                  SLOT(OnPropertiesChanged(QDBusMessage)));
    m_watcher = new QDBusServiceWatcher(kService, m_bus,
                                        QDBusServiceWatcher::WatchForRegistration |
                                            QDBusServiceWatcher::WatchForUnregistration,
                                        this);
    connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, [this] {
        Refresh();
        // A restarted bluetoothd knows nothing of our agent. The flag drops first and
        // RegisterAgent raises it again only once BlueZ has accepted.
        if (m_agentRegistered) {
            m_agentRegistered = false;
            RegisterAgent();
        }
    });
    // Clear leaves m_agentRegistered as it is; that is how the handler above knows to register
    // again.
    connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] { Clear(); });
}

BluetoothManager::~BluetoothManager()
{
    // Replies would find us gone; send the clean-up calls without waiting for them.
    for (auto it = m_searches.begin(); it != m_searches.end(); ++it) {
        // A search still waiting for its filter reply has started nothing that would need
        // stopping.
        if (it.value()->requested)
            m_bus.send(MethodCall(it.key(), kAdapter, QStringLiteral("StopDiscovery")));
        // The timer is a child of the manager and is destroyed with it. No discoveryFinished is
        // emitted on this way out.
        delete it.value();
    }
    m_searches.clear();
    if (m_agentRegistered) {
        QDBusMessage message = MethodCall(QStringLiteral("/org/bluez"), kAgentManager, QStringLiteral("UnregisterAgent"));
        message << QVariant::fromValue(QDBusObjectPath(QString::fromLatin1(BluetoothAgent::kPath)));
        m_bus.send(message);
    }
}

bool BluetoothManager::IsConnected() const { return m_bus.isConnected(); }

// Sends a method call and hands the outcome to done, which may be empty. The callback runs from
// the event loop, never inside Call, so callers can finish their own bookkeeping first. A timeout
// arrives like any other error.
void BluetoothManager::Call(const QDBusMessage& message, BluetoothDone done, int timeoutMs)
{
    if (!m_bus.isConnected()) {
        // Qt gives an empty pending call here that never finishes: answer from the event loop.
        QMetaObject::invokeMethod(
            this,
            [done = std::move(done), error = m_bus.lastError()] {
                if (done)
                    done({false,
                          error.isValid() ? error.name() : QStringLiteral("org.freedesktop.DBus.Error.Disconnected"),
                          error.isValid() ? error.message() : QStringLiteral("not connected to the system bus")});
            },
            Qt::QueuedConnection);
        return;
    }
    // As a child of the manager the watcher dies with it, so a callback that captured this cannot
    // run afterwards.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, timeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, done = std::move(done)] {
        // Deleted later because this code runs inside the watcher's own signal.
        watcher->deleteLater();
        if (!done)
            return;
        BluetoothResult result;
        result.ok = !watcher->isError();
        if (!result.ok) {
            result.errorName = watcher->error().name();
            result.errorMessage = watcher->error().message();
        }
        done(result);
    });
}

// Fetches the full object tree and brings the copy in line with it: objects in the reply are added
// or updated, those absent from it are dropped. On an error the copy stays untouched and only
// refreshed(false) is emitted.
void BluetoothManager::Refresh()
{
    if (!m_bus.isConnected()) {
        // Answered from the event loop, as when the bus is there.
        QMetaObject::invokeMethod(
            this, [this, error = m_bus.lastError().message()] { emit refreshed(false, error); },
            Qt::QueuedConnection);
        return;
    }
    QDBusMessage message = MethodCall(QStringLiteral("/"), kObjectManager, QStringLiteral("GetManagedObjects"));
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        // A reply of an unexpected signature also turns into an error here.
        QDBusPendingReply<ManagedObjects> reply = *watcher;
        if (reply.isError()) {
            emit refreshed(false, reply.error().message());
            return;
        }
        const ManagedObjects objects = reply.value();
        QSet<QString> radios;
        QSet<QString> devices;
        // The map is sorted by path, so "/org/bluez/hci0" comes before "/org/bluez/hci0/dev_1" and
        // a radio is announced ahead of its devices.
        for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
            const QString path = it.key().path();
            if (it->contains(kAdapter)) {
                radios.insert(path);
                ApplyRadio(path, it->value(kAdapter));
            }
            if (it->contains(kDevice)) {
                devices.insert(path);
                ApplyDevice(path, it->value(kDevice));
            }
        }
        // keys() is a separate list, so entries can be removed while looping. Devices go before
        // radios, the reverse of the order in which they were added.
        for (const QString& path : m_devices.keys()) {
            if (!devices.contains(path)) {
                m_devices.remove(path);
                emit deviceRemoved(path);
            }
        }
        for (const QString& path : m_radios.keys()) {
            if (!radios.contains(path)) {
                m_radios.remove(path);
                emit radioRemoved(path);
            }
        }
        // Set before the signal, so that a slot on refreshed already sees it.
        m_ready = true;
        emit refreshed(true, QString());
    });
}

void BluetoothManager::Clear()
{
    // Searches end while their radios are still in the copy. No StopDiscovery is sent, as there is
    // nobody left to take it.
    for (const QString& radio : m_searches.keys())
        FinishSearch(radio, false, QStringLiteral("bluetoothd left the bus"));
    const QStringList devices = m_devices.keys();
    const QStringList radios = m_radios.keys();
    // Both maps are emptied before the first signal, so a slot that asks for devices or radios
    // sees none instead of a half-cleared state.
    m_devices.clear();
    m_radios.clear();
    for (const QString& path : devices)
        emit deviceRemoved(path);
    for (const QString& path : radios)
        emit radioRemoved(path);
}

// Merges properties into one radio. The map may be complete, from Refresh or InterfacesAdded, or
// hold just the changes; a property that is absent keeps its value and an unknown key is ignored.
void BluetoothManager::ApplyRadio(const QString& path, const QVariantMap& props)
{
    // Has to be asked before operator[], which creates the missing entry.
    const bool isNew = !m_radios.contains(path);
    BluetoothRadio& radio = m_radios[path];
    const BluetoothRadio before = radio;
    radio.path = path;
    for (auto it = props.cbegin(); it != props.cend(); ++it) {
        const QString& key = it.key();
        const QVariant& value = it.value();
        if (key == QLatin1String("Address"))
            radio.address = value.toString();
        else if (key == QLatin1String("Name"))
            radio.name = value.toString();
        else if (key == QLatin1String("Alias"))
            radio.alias = value.toString();
        else if (key == QLatin1String("Class"))
            radio.deviceClass = value.toUInt();
        else if (key == QLatin1String("Powered"))
            radio.powered = value.toBool();
        else if (key == QLatin1String("Discoverable"))
            radio.discoverable = value.toBool();
        else if (key == QLatin1String("Pairable"))
            radio.pairable = value.toBool();
        else if (key == QLatin1String("Discovering"))
            radio.discovering = value.toBool();
        else if (key == QLatin1String("Manufacturer"))
            radio.manufacturer = static_cast<quint16>(value.toUInt());
        else if (key == QLatin1String("Version"))
            radio.version = static_cast<quint8>(value.toUInt());
    }
    // Signals come last, when the reference is no longer needed, since a slot may change the map.
    // A repeated value is silent: Powered=true received twice gives one radioChanged at most.
    if (isNew)
        emit radioAdded(path);
    else if (!(radio == before))
        emit radioChanged(path);
}

// Merges properties into one device the way ApplyRadio does for radios, and derives what BlueZ
// does not send: the radio path when missing, the bonded flag on older stacks and the time of last
// use.
void BluetoothManager::ApplyDevice(const QString& path, const QVariantMap& props)
{
    const bool isNew = !m_devices.contains(path);
    BluetoothDevice& device = m_devices[path];
    const BluetoothDevice before = device;
    device.path = path;
    if (device.radioPath.isEmpty())
        device.radioPath = ParentPath(path);
    // Separates a Bonded property that says false from one that is not in this update.
    bool bondedGiven = false;
    for (auto it = props.cbegin(); it != props.cend(); ++it) {
        const QString& key = it.key();
        const QVariant& value = it.value();
        if (key == QLatin1String("Address"))
            device.address = value.toString();
        else if (key == QLatin1String("Adapter"))
            device.radioPath = value.value<QDBusObjectPath>().path();
        else if (key == QLatin1String("Name"))
            device.name = value.toString();
        else if (key == QLatin1String("Alias"))
            device.alias = value.toString();
        else if (key == QLatin1String("Class"))
            device.deviceClass = value.toUInt();
        else if (key == QLatin1String("Paired"))
            device.paired = value.toBool();
        else if (key == QLatin1String("Bonded")) {
            device.bonded = value.toBool();
            bondedGiven = true;
        } else if (key == QLatin1String("Trusted"))
            device.trusted = value.toBool();
        else if (key == QLatin1String("Connected"))
            device.connected = value.toBool();
        else if (key == QLatin1String("Blocked"))
            device.blocked = value.toBool();
        else if (key == QLatin1String("UUIDs")) {
            // The property carries the whole list, so it replaces the old one. Lower case lets
            // UUIDs be compared as plain strings.
            device.uuids.clear();
            for (const QString& uuid : value.toStringList())
                device.uuids.append(uuid.toLower());
        } else if (key == QLatin1String("RSSI"))
            device.rssi = static_cast<qint16>(value.toInt());
    }
    // Older BlueZ has no Bonded: a paired device there has its keys stored.
    if (!bondedGiven && props.contains(QStringLiteral("Paired")) && !m_bondedKnown.contains(path))
        device.bonded = device.paired;
    // Remembered across updates: after Paired=true with Bonded=false, a later update holding only
    // Paired must not turn bonded on.
    if (bondedGiven)
        m_bondedKnown.insert(path);
    // Stamped when the connection comes up, or when a device first turns up already connected. An
    // update that repeats Connected=true leaves the time alone.
    if (device.connected && (!before.connected || isNew))
        device.lastUsed = NowUtc();
    // Needed a second time because an Adapter value that is not an object path yields an empty
    // string above.
    if (device.radioPath.isEmpty())
        device.radioPath = ParentPath(path);
    if (isNew)
        emit deviceAdded(path);
    else if (!(device == before))
        emit deviceChanged(path);
}

// Records that a device was just heard. The time is updated with or without a search; during one,
// the first sighting also adds the device to the radio's found list and emits deviceFound, so each
// device is reported once per search.
void BluetoothManager::NoteSeen(const QString& devicePath)
{
    auto device = m_devices.find(devicePath);
    if (device == m_devices.end())
        return;
    // This change alone emits no deviceChanged.
    device->lastSeen = NowUtc();
    const QString radio = device->radioPath;
    Search* search = m_searches.value(radio);
    if (!search)
        return;
    QStringList& found = m_found[radio];
    if (found.contains(devicePath))
        return;
    found.append(devicePath);
    emit deviceFound(radio, devicePath);
}

void BluetoothManager::OnInterfacesAdded(const QDBusMessage& message)
{
    const QList<QVariant> args = message.arguments();
    if (args.size() < 2)
        return;
    const QString path = args.at(0).value<QDBusObjectPath>().path();
    // Nested containers arrive as an undecoded QDBusArgument, which qdbus_cast unpacks into the
    // registered type.
    const InterfaceMap interfaces = qdbus_cast<InterfaceMap>(args.at(1));
    if (interfaces.contains(kAdapter))
        ApplyRadio(path, interfaces.value(kAdapter));
    if (interfaces.contains(kDevice)) {
        // Must come before NoteSeen, which ignores devices that are not in the copy yet.
        ApplyDevice(path, interfaces.value(kDevice));
        NoteSeen(path);
    }
}

void BluetoothManager::OnInterfacesRemoved(const QDBusMessage& message)
{
    const QList<QVariant> args = message.arguments();
    if (args.size() < 2)
        return;
    const QString path = args.at(0).value<QDBusObjectPath>().path();
    // Names the interfaces that went away, so the path alone does not tell whether a device or a
    // radio is gone.
    const QStringList interfaces = args.at(1).toStringList();
    if (interfaces.contains(kDevice) && m_devices.remove(path) > 0) {
        // Should the same path appear again, whether it reports Bonded is learnt afresh.
        m_bondedKnown.remove(path);
        emit deviceRemoved(path);
    }
    if (interfaces.contains(kAdapter) && m_radios.remove(path) > 0) {
        // Only the local search is closed, as the radio that would take StopDiscovery no longer
        // exists. Listeners get discoveryFinished before radioRemoved.
        if (m_searches.contains(path))
            FinishSearch(path, false, QStringLiteral("radio removed"));
        emit radioRemoved(path);
    }
}

void BluetoothManager::OnPropertiesChanged(const QDBusMessage& message)
{
    const QList<QVariant> args = message.arguments();
    if (args.size() < 2)
        return;
    const QString interface = args.at(0).toString();
    QVariantMap changed = qdbus_cast<QVariantMap>(args.at(1));
    const QString path = message.path();
    // BlueZ drops the signal strength when a discovery ends.
    if (interface == kDevice && args.size() > 2 && args.at(2).toStringList().contains(QStringLiteral("RSSI"))) {
        auto device = m_devices.find(path);
        if (device != m_devices.end() && device->rssi.has_value()) {
            // No value means no current reading, which differs from a reading of 0.
            device->rssi.reset();
            if (changed.isEmpty())
                emit deviceChanged(path);
        }
    }
    // The path must already be known. Applying a partial change to an unknown object would create
    // an entry with most of its fields blank.
    if (interface == kAdapter && m_radios.contains(path)) {
        ApplyRadio(path, changed);
    } else if (interface == kDevice && m_devices.contains(path)) {
        ApplyDevice(path, changed);
        // BlueZ reports a fresh signal strength (or advertising data) for each inquiry result.
        if (changed.contains(QStringLiteral("RSSI")) || changed.contains(QStringLiteral("ManufacturerData")) ||
            changed.contains(QStringLiteral("ServiceData")))
            NoteSeen(path);
    }
}

QList<BluetoothRadio> BluetoothManager::Radios() const { return m_radios.values(); }

std::optional<BluetoothRadio> BluetoothManager::Radio(const QString& radioPath) const
{
    const auto it = m_radios.constFind(radioPath);
    if (it == m_radios.cend())
        return std::nullopt;
    return *it;
}

QList<BluetoothDevice> BluetoothManager::Devices(const QString& radioPath) const
{
    // An empty radio path selects the devices of all radios. The result holds copies, so it does
    // not follow later changes.
    QList<BluetoothDevice> list;
    for (const BluetoothDevice& device : m_devices) {
        if (radioPath.isEmpty() || device.radioPath == radioPath)
            list.append(device);
    }
    return list;
}

QList<BluetoothDevice> BluetoothManager::KnownDevices(const QString& radioPath,
                                                      const BluetoothReturnFlags& flags) const
{
    QList<BluetoothDevice> list;
    for (const BluetoothDevice& device : Devices(radioPath)) {
        if (MatchesReturnFlags(device, flags))
            list.append(device);
    }
    return list;
}

std::optional<BluetoothDevice> BluetoothManager::Device(const QString& devicePath) const
{
    const auto it = m_devices.constFind(devicePath);
    if (it == m_devices.cend())
        return std::nullopt;
    return *it;
}

void BluetoothManager::SetProperty(const QString& path, const QString& interface, const QString& name,
                                   const QVariant& value, BluetoothDone done)
{
    QDBusMessage message = MethodCall(path, kProperties, QStringLiteral("Set"));
    // Set takes a variant as its third argument; without the QDBusVariant wrapper the bare value
    // would go out and the signature would not match. The copy is not touched here but follows
    // when PropertiesChanged arrives.
    message << interface << name << QVariant::fromValue(QDBusVariant(value));
    Call(message, std::move(done));
}

void BluetoothManager::SetPowered(const QString& radioPath, bool on, BluetoothDone done)
{
    SetProperty(radioPath, kAdapter, QStringLiteral("Powered"), on, std::move(done));
}

void BluetoothManager::SetDiscoverable(const QString& radioPath, bool on, BluetoothDone done)
{
    SetProperty(radioPath, kAdapter, QStringLiteral("Discoverable"), on, std::move(done));
}

void BluetoothManager::SetPairable(const QString& radioPath, bool on, BluetoothDone done)
{
    SetProperty(radioPath, kAdapter, QStringLiteral("Pairable"), on, std::move(done));
}

void BluetoothManager::SetAlias(const QString& radioPath, const QString& alias, BluetoothDone done)
{
    SetProperty(radioPath, kAdapter, QStringLiteral("Alias"), alias, std::move(done));
}

// Starts a timed search in three steps: set the filter, send StartDiscovery, and start the timer
// when that is answered, so the duration does not include the set-up. Callers learn the end from
// discoveryFinished.
void BluetoothManager::StartDiscovery(const QString& radioPath, int milliseconds)
{
    // A running search is extended, not restarted: a call with 10000 made 8 s into a 10 s search
    // ends it at 18 s. The devices found so far are kept.
    if (Search* running = m_searches.value(radioPath)) {
        running->timer->start(milliseconds);
        return;
    }
    static quint64 nextId = 0;
    auto* search = new Search;
    search->id = ++nextId;
    search->timer = new QTimer(this);
    search->timer->setSingleShot(true);
    search->timer->setTimerType(Qt::PreciseTimer);  // a coarse timer may end a 38 s search 2 s early
    search->timer->setInterval(milliseconds);
    connect(search->timer, &QTimer::timeout, this, [this, radioPath] { StopDiscovery(radioPath); });
    // From here on IsSearching is true, although BlueZ has not been asked yet.
    m_searches.insert(radioPath, search);
    m_found[radioPath].clear();
    const quint64 id = search->id;
    // Looks the search up again instead of keeping its pointer, which FinishSearch may have
    // deleted by the time a reply comes. If search 1 was stopped and search 2 started on this
    // radio, the ids differ and the reply to search 1 is dropped.
    auto current = [this, radioPath, id]() -> Search* {
        Search* s = m_searches.value(radioPath);
        return s && s->id == id ? s : nullptr;
    };

    // Classic inquiry and LE scan both; BlueZ wants the filter before the discovery starts.
    QVariantMap filter;
    filter.insert(QStringLiteral("Transport"), QStringLiteral("auto"));
    QDBusMessage setFilter = MethodCall(radioPath, kAdapter, QStringLiteral("SetDiscoveryFilter"));
    setFilter << filter;
    Call(setFilter, [this, radioPath, current](const BluetoothResult&) {
        // A stack without filters still discovers: go on whatever the answer.
        Search* search = current();
        if (!search)
            return;
        // Raised before sending, so a StopDiscovery that falls between request and reply still
        // tells BlueZ to stop.
        search->requested = true;
        Call(MethodCall(radioPath, kAdapter, QStringLiteral("StartDiscovery")),
             [this, radioPath, current](const BluetoothResult& result) {
                 Search* search = current();
                 if (!search)
                     return;
                 // InProgress means that a discovery is already running, which serves the purpose,
                 // so the search goes on.
                 if (!result.ok && result.errorName != QLatin1String("org.bluez.Error.InProgress")) {
                     FinishSearch(radioPath, false, result.errorMessage);
                     return;
                 }
                 // The timer already runs if a second StartDiscovery came in during the set-up;
                 // its newer duration then stands.
                 if (!search->timer->isActive())
                     search->timer->start();
             });
    });
}

void BluetoothManager::StopDiscovery(const QString& radioPath)
{
    Search* search = m_searches.value(radioPath);
    if (!search)
        return;
    // If only the filter was sent, there is nothing to stop, and the pending reply finds no
    // current search and goes no further.
    if (search->requested)
        Call(MethodCall(radioPath, kAdapter, QStringLiteral("StopDiscovery")), {});
    // The search ends at once, without waiting for BlueZ's answer. Reaching the time limit and
    // stopping by hand both count as success.
    FinishSearch(radioPath, true, QString());
}

void BluetoothManager::FinishSearch(const QString& radioPath, bool ok, const QString& error)
{
    // Taken out of the map before the signal, so IsSearching is already false and a slot may start
    // the next search on this radio. A second call finds nothing and emits nothing.
    Search* search = m_searches.take(radioPath);
    if (!search)
        return;
    search->timer->stop();
    search->timer->deleteLater();
    delete search;
    emit discoveryFinished(radioPath, ok, error);
}

bool BluetoothManager::IsSearching(const QString& radioPath) const { return m_searches.contains(radioPath); }

// The list outlives its search and is emptied by the next StartDiscovery on the radio.
QStringList BluetoothManager::FoundDevices(const QString& radioPath) const { return m_found.value(radioPath); }

void BluetoothManager::Pair(const QString& devicePath, const QString& pin, BluetoothDone done)
{
    // Stored before the call, because BlueZ asks the agent while Pair is still pending. With an
    // empty pin the agent falls back on the device's automatic reply, if it has one.
    if (!pin.isEmpty())
        m_agent.SetPairingPin(devicePath, pin);
    Call(MethodCall(devicePath, kDevice, QStringLiteral("Pair")),
         [this, devicePath, hadPin = !pin.isEmpty(), done = std::move(done)](const BluetoothResult& result) {
             // Runs on success and on failure, before done, so that the PIN serves this attempt
             // alone. The check keeps a call without a PIN from clearing one that another call
             // stored.
             if (hadPin)
                 m_agent.ClearPairingPin(devicePath);
             if (done)
                 done(result);
         },
         kPairTimeoutMs);
}

void BluetoothManager::CancelPairing(const QString& devicePath, BluetoothDone done)
{
    // The stored PIN is not cleared here; that is left to the reply of the pending Pair.
    Call(MethodCall(devicePath, kDevice, QStringLiteral("CancelPairing")), std::move(done));
}

void BluetoothManager::SetTrusted(const QString& devicePath, bool on, BluetoothDone done)
{
    SetProperty(devicePath, kDevice, QStringLiteral("Trusted"), on, std::move(done));
}

void BluetoothManager::Connect(const QString& devicePath, BluetoothDone done)
{
    Call(MethodCall(devicePath, kDevice, QStringLiteral("Connect")), std::move(done), kConnectTimeoutMs);
}

void BluetoothManager::ConnectProfile(const QString& devicePath, const QString& uuid, BluetoothDone done)
{
    QDBusMessage message = MethodCall(devicePath, kDevice, QStringLiteral("ConnectProfile"));
    message << uuid;
    Call(message, std::move(done), kConnectTimeoutMs);
}

void BluetoothManager::Disconnect(const QString& devicePath, BluetoothDone done)
{
    Call(MethodCall(devicePath, kDevice, QStringLiteral("Disconnect")), std::move(done));
}

void BluetoothManager::RemoveDevice(const QString& devicePath, BluetoothDone done)
{
    const auto device = m_devices.constFind(devicePath);
    // RemoveDevice is a method of the radio, not of the device. For a device that is not in the
    // copy, the radio is taken from the path. The entry itself goes when InterfacesRemoved
    // arrives.
    const QString radio = device != m_devices.cend() ? device->radioPath : ParentPath(devicePath);
    QDBusMessage message = MethodCall(radio, kAdapter, QStringLiteral("RemoveDevice"));
    message << QVariant::fromValue(QDBusObjectPath(devicePath));
    Call(message, std::move(done));
}

void BluetoothManager::RegisterAgent(BluetoothDone done)
{
    // The object must be in place before BlueZ hears of it, as requests may follow at once. If the
    // export fails, done runs before this method returns, unlike the answers that pass through
    // Call.
    if (!m_agent.Export(m_bus)) {
        if (done)
            done({false, QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                  QStringLiteral("cannot export the agent object")});
        return;
    }
    const QDBusObjectPath agentPath(QString::fromLatin1(BluetoothAgent::kPath));
    QDBusMessage message = MethodCall(QStringLiteral("/org/bluez"), kAgentManager, QStringLiteral("RegisterAgent"));
    // This capability says the agent can both show and enter codes, so BlueZ may ask it for
    // passkeys as well as confirmations.
    message << QVariant::fromValue(agentPath) << QStringLiteral("KeyboardDisplay");
    Call(message, [this, agentPath, done = std::move(done)](const BluetoothResult& result) {
        // AlreadyExists is taken as success: an earlier registration is still in force.
        if (!result.ok && result.errorName != QLatin1String("org.bluez.Error.AlreadyExists")) {
            if (done)
                done(result);
            return;
        }
        m_agentRegistered = true;
        // Incoming pairing requests go to the default agent only.
        QDBusMessage request = MethodCall(QStringLiteral("/org/bluez"), kAgentManager,
                                          QStringLiteral("RequestDefaultAgent"));
        request << QVariant::fromValue(agentPath);
        // The answer is ignored and done reports success, since the agent is registered even if it
        // did not become the default.
        Call(request, [done](const BluetoothResult&) {
            if (done)
                done({true, {}, {}});
        });
    });
}

void BluetoothManager::UnregisterAgent(BluetoothDone done)
{
    QDBusMessage message = MethodCall(QStringLiteral("/org/bluez"), kAgentManager, QStringLiteral("UnregisterAgent"));
    message << QVariant::fromValue(QDBusObjectPath(QString::fromLatin1(BluetoothAgent::kPath)));
    // Lowered before the reply, so a bluetoothd restart in the meantime does not register the
    // agent again.
    m_agentRegistered = false;
    Call(message, [this, done = std::move(done)](const BluetoothResult& result) {
        // The object stays reachable until BlueZ has answered, then goes whatever the result was.
        m_agent.Unexport();
        if (done)
            done(result);
    });
}

}  // namespace platform
