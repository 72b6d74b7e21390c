/*
 * Runs a BluetoothManager against a mock BlueZ on a private D-Bus and compares three views of each
 * action: the result handed to the caller, the mock's own properties and call log, and the
 * manager's mirror of radios and devices. The fixture brings up the bus, one radio and the
 * manager, in that order; a test then usually sets the scene on the mock, calls Refresh to load
 * the mirror, acts and waits. Manager, agent and test share one thread, so signals and answers
 * arrive while WaitFor or Await runs the event loop. A last test uses a manager with no bus and
 * needs no fixture.
 */
#include "bluetoothmanager.h"

#include <gtest/gtest.h>

#include <QDBusObjectPath>
#include <QDBusVariant>

#include "bluezmockbus.h"

namespace platform {
namespace {

using testing::BluezMockBus;

const QString kAdapter = QStringLiteral("org.bluez.Adapter1");
const QString kDevice = QStringLiteral("org.bluez.Device1");
const QString kAgentPath = QString::fromLatin1(BluetoothAgent::kPath);

// A private bus with the mock bluetoothd and one radio, hci0, and a manager on it.
class BluetoothManagerTest : public ::testing::Test {
protected:
    // The mock starts without radios, so hci0 must be added after Start. A failed ASSERT here
    // keeps the test body from running, so tests can rely on m_radio and m_manager. The mirror is
    // not loaded yet: a test that reads radios or devices calls Refresh first.
    void SetUp() override
    {
        ASSERT_TRUE(m_mock.Start()) << m_mock.Error().toStdString();
        m_radio = m_mock.AddAdapter(QStringLiteral("hci0"), QStringLiteral("bench-pc"));
        ASSERT_EQ(m_radio, QStringLiteral("/org/bluez/hci0"));
        m_manager = std::make_unique<BluetoothManager>(m_mock.Connection());
    }

    // Turns the asynchronous refresh into a blocking step. The slot is connected before the call,
    // so even an answer given at once would be noticed. An ASSERT that fails in here leaves this
    // helper and marks the test failed, but does not end the calling test.
    void Refresh()
    {
        bool done = false;
        bool ok = false;
        auto c = QObject::connect(m_manager.get(), &BluetoothManager::refreshed, [&](bool success, const QString&) {
            done = true;
            ok = success;
        });
        m_manager->Refresh();
        ASSERT_TRUE(BluezMockBus::WaitFor([&] { return done; }));
        // The slot writes to locals of this helper by reference, and the manager lives on and may
        // refresh again, so the connection has to go before the helper returns.
        QObject::disconnect(c);
        ASSERT_TRUE(ok);
    }

    // Runs a call that reports through BluetoothDone and returns its result.
    BluetoothResult Await(const std::function<void(BluetoothDone)>& call)
    {
        // The optional tells "not answered yet" from "answered with a failure", which a plain
        // result could not do.
        std::optional<BluetoothResult> result;
        call([&](const BluetoothResult& r) { result = r; });
        // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
        // function that returns one. After a timeout the test is marked failed and the caller gets
        // a default BluetoothResult.
        EXPECT_TRUE(BluezMockBus::WaitFor([&] { return result.has_value(); }));
        return result.value_or(BluetoothResult{});
    }

    // The manager was built on Connection(), which is the same connection on every call, so its
    // unique bus name is where the manager's agent can be reached.
    QString AgentService() const { return m_mock.Connection().baseService(); }

    // Members are destroyed in reverse order: the manager goes first, while the bus it talks to
    // still exists. Keep m_mock declared before m_manager.
    BluezMockBus m_mock;
    QString m_radio;
    std::unique_ptr<BluetoothManager> m_manager;
};

TEST_F(BluetoothManagerTest, ListsRadiosWithTheirProperties)
{
    ASSERT_FALSE(m_mock.AddAdapter(QStringLiteral("hci1"), QStringLiteral("second")).isEmpty());
    // Manufacturer and version come only from newer stacks: absent on hci0, given on hci1.
    ASSERT_TRUE(m_mock.AddProperty(QStringLiteral("/org/bluez/hci1"), kAdapter, QStringLiteral("Manufacturer"),
                                   QVariant::fromValue(quint16(2))));
    // The explicit quint8 and quint16 fix the D-Bus types sent (byte and uint16); a plain int
    // would travel as int32.
    ASSERT_TRUE(m_mock.AddProperty(QStringLiteral("/org/bluez/hci1"), kAdapter, QStringLiteral("Version"),
                                   QVariant::fromValue(quint8(9))));
    // AddProperty sends no signal, so the refresh has to come after it for the manager to learn
    // the two values.
    Refresh();

    const QList<BluetoothRadio> radios = m_manager->Radios();
    ASSERT_EQ(radios.size(), 2);
    EXPECT_EQ(radios[0].path, QStringLiteral("/org/bluez/hci0"));
    // The mock derives the address from the digit in the radio's name: 0 gives 00:01:02:03:04:05,
    // and 1 gives 01:02:03:04:05:06 for hci1 below.
    EXPECT_EQ(radios[0].address, QStringLiteral("00:01:02:03:04:05"));
    EXPECT_EQ(radios[0].name, QStringLiteral("bench-pc"));
    EXPECT_EQ(radios[0].alias, QStringLiteral("bench-pc"));
    EXPECT_EQ(radios[0].deviceClass, 268u);
    EXPECT_TRUE(radios[0].powered);
    EXPECT_FALSE(radios[0].discoverable);
    EXPECT_TRUE(radios[0].pairable);
    EXPECT_FALSE(radios[0].manufacturer.has_value());
    EXPECT_FALSE(radios[0].version.has_value());
    EXPECT_EQ(radios[1].address, QStringLiteral("01:02:03:04:05:06"));
    EXPECT_EQ(radios[1].manufacturer, std::optional<quint16>(2));
    EXPECT_EQ(radios[1].version, std::optional<quint8>(9));
}

TEST_F(BluetoothManagerTest, FollowsRadiosComingAndGoing)
{
    Refresh();
    QStringList added;
    QStringList removed;
    QObject::connect(m_manager.get(), &BluetoothManager::radioAdded, [&](const QString& p) { added << p; });
    QObject::connect(m_manager.get(), &BluetoothManager::radioRemoved, [&](const QString& p) { removed << p; });
    // There is no further Refresh from here on, so the new radio can reach the mirror only through
    // what the stack signals.
    m_mock.AddAdapter(QStringLiteral("hci2"), QStringLiteral("dongle"));
    ASSERT_TRUE(BluezMockBus::WaitFor([&] { return !added.isEmpty(); }));
    EXPECT_EQ(added, QStringList{QStringLiteral("/org/bluez/hci2")});
    // Read right after radioAdded was seen: the signal promises that the radio, name included, can
    // already be looked up.
    EXPECT_EQ(m_manager->Radio(QStringLiteral("/org/bluez/hci2"))->name, QStringLiteral("dongle"));
    m_mock.RemoveAdapter(QStringLiteral("hci2"));
    ASSERT_TRUE(BluezMockBus::WaitFor([&] { return !removed.isEmpty(); }));
    EXPECT_FALSE(m_manager->Radio(QStringLiteral("/org/bluez/hci2")).has_value());
    EXPECT_EQ(m_manager->Radios().size(), 1);
}

TEST_F(BluetoothManagerTest, SettersChangeTheRadioAndTheMirrorFollows)
{
    Refresh();
    struct Case {
        const char* property;
        bool value;
        void (BluetoothManager::*set)(const QString&, bool, BluetoothDone);
        bool BluetoothRadio::*field;
    };
    // The order matters. The radio starts powered, pairable and not discoverable, so each row
    // flips the value left by the rows before it: Discoverable goes false, true, false and Powered
    // goes true, false, true. A setter that did nothing would therefore fail its row.
    const Case cases[] = {
        {"Discoverable", true, &BluetoothManager::SetDiscoverable, &BluetoothRadio::discoverable},
        {"Discoverable", false, &BluetoothManager::SetDiscoverable, &BluetoothRadio::discoverable},
        {"Powered", false, &BluetoothManager::SetPowered, &BluetoothRadio::powered},
        {"Powered", true, &BluetoothManager::SetPowered, &BluetoothRadio::powered},
        {"Pairable", false, &BluetoothManager::SetPairable, &BluetoothRadio::pairable},
    };
    for (const Case& c : cases) {
        const BluetoothResult result = Await([&](BluetoothDone done) { (m_manager.get()->*c.set)(m_radio, c.value, done); });
        EXPECT_TRUE(result.ok) << c.property << ' ' << result.errorMessage.toStdString();
        EXPECT_EQ(m_mock.Property(m_radio, kAdapter, QString::fromLatin1(c.property)).toBool(), c.value) << c.property;
        // The mock's value is read directly, but the mirror is waited for: it follows the stack's
        // change signal, which need not have been handled when the setter's answer arrives.
        EXPECT_TRUE(BluezMockBus::WaitFor([&] { return m_manager->Radio(m_radio).value().*c.field == c.value; }))
            << c.property;
    }
}

// Only bluetoothd speaks for its objects: the same signal from another connection changes nothing.
TEST_F(BluetoothManagerTest, IgnoresChangesSignalledByOthers)
{
    Refresh();
    QDBusMessage fake = QDBusMessage::createSignal(m_radio, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                   QStringLiteral("PropertiesChanged"));
    // The body has the shape of a real PropertiesChanged: interface, changed values, names of
    // invalidated properties. Path and content would fit hci0, so the sender is what sets it
    // apart.
    fake << kAdapter << QVariantMap{{QStringLiteral("Powered"), false}} << QStringList();
    ASSERT_TRUE(m_mock.StackConnection().send(fake));
    // The stack's own change is sent after the fake one, so once it arrived the fake one has too.
    ASSERT_TRUE(m_mock.UpdateProperties(m_radio, kAdapter, {{QStringLiteral("Discoverable"), true}}));
    ASSERT_TRUE(BluezMockBus::WaitFor([&] { return m_manager->Radio(m_radio)->discoverable; }));
    // Still true although the fake signal said false. The Discoverable change got through on the
    // same path, which shows that the manager was listening.
    EXPECT_TRUE(m_manager->Radio(m_radio)->powered);
}

// The path is well formed but no such object exists, so the error comes back from the call. The
// test asks for some error name without fixing which one.
TEST_F(BluetoothManagerTest, SetterOnAMissingRadioReportsTheError)
{
    Refresh();
    const BluetoothResult result =
        Await([&](BluetoothDone done) { m_manager->SetPowered(QStringLiteral("/org/bluez/hci7"), true, done); });
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.errorName.isEmpty());
}

TEST_F(BluetoothManagerTest, DiscoveryFindsDevicesSeenWithinItsTimeLimit)
{
    const QString stale = m_mock.AddDevice(QStringLiteral("hci0"), QStringLiteral("11:11:11:11:11:11"), QStringLiteral("stale"));
    const QString nearby = m_mock.AddDevice(QStringLiteral("hci0"), QStringLiteral("22:22:22:22:22:22"), QStringLiteral("nearby"));
    // A manager that starts now finds both already kept by the stack, not seen by it.
    m_manager = std::make_unique<BluetoothManager>(m_mock.Connection());
    Refresh();
    // A device that the stack merely remembers has no valid lastSeen; it takes a sign of life
    // during this manager's lifetime to set one.
    EXPECT_FALSE(m_manager->Device(nearby)->lastSeen.isValid());
    QStringList found;
    std::optional<bool> finished;
    QObject::connect(m_manager.get(), &BluetoothManager::deviceFound, [&](const QString& radio, const QString& device) {
        EXPECT_EQ(radio, m_radio);
        found << device;
    });
    QObject::connect(m_manager.get(), &BluetoothManager::discoveryFinished,
                     [&](const QString&, bool ok, const QString&) { finished = ok; });

    m_manager->StartDiscovery(m_radio, 1500);
    // True straight after the call, before the event loop has run. The radio's own discovering
    // flag comes later from the stack, hence the wait on the next line.
    EXPECT_TRUE(m_manager->IsSearching(m_radio));
    ASSERT_TRUE(BluezMockBus::WaitFor([&] { return m_manager->Radio(m_radio)->discovering; }));
    // While it runs: a new device appears and a known one reports its signal.
    const QString fresh = m_mock.AddDevice(QStringLiteral("hci0"), QStringLiteral("33:33:33:33:33:33"), QStringLiteral("fresh"));
    // The signal report is what turns the already known device into a found one; "stale" sends
    // none and stays out of the result. The qint16 gives the value the D-Bus type int16.
    ASSERT_TRUE(m_mock.UpdateProperties(nearby, kDevice, {{QStringLiteral("RSSI"), QVariant::fromValue(qint16(-40))}}));
    // The search ends by its own limit of 1500 ms, well inside the 10000 ms that WaitFor allows by
    // default.
    ASSERT_TRUE(BluezMockBus::WaitFor([&] { return finished.has_value(); }));

    EXPECT_TRUE(*finished);
    EXPECT_FALSE(m_manager->IsSearching(m_radio));
    // Results stand in the order of sighting, not of creation: "fresh" appeared first, then
    // "nearby" reported its signal, although "nearby" is the older object.
    EXPECT_EQ(found, (QStringList{fresh, nearby}));
    EXPECT_EQ(m_manager->FoundDevices(m_radio), found);
    EXPECT_EQ(m_manager->Device(nearby)->rssi, std::optional<qint16>(-40));
    EXPECT_TRUE(m_manager->Device(fresh)->lastSeen.isValid());
    EXPECT_EQ(m_manager->Device(fresh)->lastSeen.timeSpec(), Qt::UTC);
    EXPECT_FALSE(m_manager->Device(stale)->lastSeen.isValid());
    // The filter went in before the discovery, and the discovery was stopped at the limit.
    EXPECT_EQ(m_mock.MethodCalls(m_radio, QStringLiteral("SetDiscoveryFilter")).size(), 1);
    EXPECT_FALSE(m_mock.Property(m_radio, kAdapter, QStringLiteral("Discovering")).toBool());
    EXPECT_EQ(m_mock.MethodCalls(m_radio, QStringLiteral("StopDiscovery")).size(), 1);

    // After the limit, a device that shows up belongs to no search.
    const QString late = m_mock.AddDevice(QStringLiteral("hci0"), QStringLiteral("44:44:44:44:44:44"), QStringLiteral("late"));
    // Waiting until the mirror holds the late device gives the counts below their meaning; checked
    // earlier, they would be 2 simply because the news had not arrived.
    ASSERT_TRUE(BluezMockBus::WaitFor([&] { return m_manager->Device(late).has_value(); }));
    EXPECT_EQ(found.size(), 2);
    EXPECT_EQ(m_manager->FoundDevices(m_radio).size(), 2);
}

TEST_F(BluetoothManagerTest, DiscoveryOnAMissingRadioFinishesWithAnError)
{
    Refresh();
    std::optional<bool> finished;
    QString error;
    QObject::connect(m_manager.get(), &BluetoothManager::discoveryFinished,
                     [&](const QString&, bool ok, const QString& e) {
                         finished = ok;
                         error = e;
                     });
    // The limit of 60000 ms is far beyond the 10000 ms wait, so the finish seen here must come
    // from the failed start and not from the limit running out.
    m_manager->StartDiscovery(QStringLiteral("/org/bluez/hci7"), 60000);
    ASSERT_TRUE(BluezMockBus::WaitFor([&] { return finished.has_value(); }));
    EXPECT_FALSE(*finished);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(m_manager->IsSearching(QStringLiteral("/org/bluez/hci7")));
}

TEST_F(BluetoothManagerTest, StopDiscoveryEndsTheSearchEarly)
{
    Refresh();
    std::optional<bool> finished;
    QObject::connect(m_manager.get(), &BluetoothManager::discoveryFinished,
                     [&](const QString&, bool ok, const QString&) { finished = ok; });
    m_manager->StartDiscovery(m_radio, 600000);
    ASSERT_TRUE(BluezMockBus::WaitFor([&] { return m_manager->Radio(m_radio)->discovering; }));
    m_manager->StopDiscovery(m_radio);
    // No event loop runs between StopDiscovery and this check, so discoveryFinished has to be
    // emitted from inside the call. An early stop counts as success. The radio's flag, by
    // contrast, is waited for, as it changes when the stack reports it.
    ASSERT_TRUE(finished.has_value());
    EXPECT_TRUE(*finished);
    EXPECT_TRUE(BluezMockBus::WaitFor([&] { return !m_manager->Radio(m_radio)->discovering; }));
}

// Sets up one device per state and checks which flags select it. The groups overlap: the paired
// device is both authenticated and remembered, the trusted one is remembered without being
// authenticated, and the connected one, neither paired nor trusted, counts as unknown as well as
// connected.
TEST_F(BluetoothManagerTest, KnownDevicesFollowTheReturnFlags)
{
    const QString unknown = m_mock.AddDevice(QStringLiteral("hci0"), QStringLiteral("AA:00:00:00:00:01"), QStringLiteral("unknown"));
    const QString paired = m_mock.AddDevice(QStringLiteral("hci0"), QStringLiteral("AA:00:00:00:00:02"), QStringLiteral("paired"));
    const QString trusted = m_mock.AddDevice(QStringLiteral("hci0"), QStringLiteral("AA:00:00:00:00:03"), QStringLiteral("trusted"));
    const QString connected = m_mock.AddDevice(QStringLiteral("hci0"), QStringLiteral("AA:00:00:00:00:04"), QStringLiteral("connected"));
    ASSERT_TRUE(m_mock.PairDevice(QStringLiteral("hci0"), QStringLiteral("AA:00:00:00:00:02")));
    ASSERT_TRUE(m_mock.UpdateProperties(trusted, kDevice, {{QStringLiteral("Trusted"), true}}));
    ASSERT_TRUE(m_mock.ConnectDevice(QStringLiteral("hci0"), QStringLiteral("AA:00:00:00:00:04")));
    ASSERT_TRUE(m_mock.UpdateProperties(paired, kDevice, {{QStringLiteral("Class"), QVariant::fromValue(quint32(0x5a020c))}}));
    // A device of another radio never shows under hci0.
    m_mock.AddAdapter(QStringLiteral("hci1"), QStringLiteral("other"));
    m_mock.AddDevice(QStringLiteral("hci1"), QStringLiteral("BB:00:00:00:00:01"), QStringLiteral("elsewhere"));
    Refresh();

    struct Case {
        const char* name;
        BluetoothReturnFlags flags;
        QStringList expected;
    };
    // The flags are given in the order authenticated, remembered, unknown, connected. A device is
    // listed when at least one set flag fits it, and once even if several do: with all four set,
    // "paired" fits two and appears once. The expected lists follow the order in which the devices
    // were added.
    const Case cases[] = {
        {"all", {true, true, true, true}, {unknown, paired, trusted, connected}},
        {"authenticated", {true, false, false, false}, {paired}},
        {"remembered", {false, true, false, false}, {paired, trusted}},
        {"unknown", {false, false, true, false}, {unknown, connected}},
        {"connected", {false, false, false, true}, {connected}},
        {"none", {false, false, false, false}, {}},
    };
    for (const Case& c : cases) {
        QStringList paths;
        for (const BluetoothDevice& device : m_manager->KnownDevices(m_radio, c.flags))
            paths << device.path;
        EXPECT_EQ(paths, c.expected) << c.name;
    }
    const BluetoothDevice p = m_manager->Device(paired).value();
    EXPECT_EQ(p.address, QStringLiteral("AA:00:00:00:00:02"));
    EXPECT_EQ(p.name, QStringLiteral("paired"));
    EXPECT_EQ(p.radioPath, m_radio);
    EXPECT_EQ(p.deviceClass, 0x5a020cu);
    EXPECT_TRUE(p.Remembered());
    EXPECT_TRUE(p.uuids.contains(QStringLiteral("00001105-0000-1000-8000-00805f9b34fb")));
    // The device was connected before the refresh, so a connection that the manager merely finds
    // in place also sets lastUsed.
    EXPECT_TRUE(m_manager->Device(connected)->lastUsed.isValid());
    EXPECT_FALSE(m_manager->Device(unknown)->lastUsed.isValid());
}

TEST_F(BluetoothManagerTest, DeviceChangesReachTheMirror)
{
    const QString device = m_mock.AddDevice(QStringLiteral("hci0"), QStringLiteral("AA:00:00:00:00:05"), QStringLiteral("lock"));
    Refresh();
    QStringList changed;
    QObject::connect(m_manager.get(), &BluetoothManager::deviceChanged, [&](const QString& p) { changed << p; });
    ASSERT_TRUE(m_mock.ConnectDevice(QStringLiteral("hci0"), QStringLiteral("AA:00:00:00:00:05")));
    ASSERT_TRUE(BluezMockBus::WaitFor([&] { return m_manager->Device(device)->connected; }));
    EXPECT_TRUE(changed.contains(device));
    // Here the connection came after the refresh, so lastUsed has to be set from the change signal
    // too.
    EXPECT_TRUE(m_manager->Device(device)->lastUsed.isValid());
    ASSERT_TRUE(m_mock.DisconnectDevice(QStringLiteral("hci0"), QStringLiteral("AA:00:00:00:00:05")));
    EXPECT_TRUE(BluezMockBus::WaitFor([&] { return !m_manager->Device(device)->connected; }));

    const BluetoothResult removed = Await([&](BluetoothDone done) { m_manager->RemoveDevice(device, done); });
    EXPECT_TRUE(removed.ok);
    // The answer to the removal and the disappearance from the mirror are separate events, so the
    // second gets its own wait.
    EXPECT_TRUE(BluezMockBus::WaitFor([&] { return !m_manager->Device(device).has_value(); }));
}

TEST_F(BluetoothManagerTest, TrustAndSerialProfileReachTheDevice)
{
    const QString device = m_mock.AddDevice(QStringLiteral("hci0"), QStringLiteral("AA:00:00:00:00:06"), QStringLiteral("lock"));
    Refresh();
    EXPECT_TRUE(Await([&](BluetoothDone done) { m_manager->SetTrusted(device, true, done); }).ok);
    EXPECT_TRUE(m_mock.Property(device, kDevice, QStringLiteral("Trusted")).toBool());
    EXPECT_TRUE(BluezMockBus::WaitFor([&] { return m_manager->Device(device)->trusted; }));
    EXPECT_TRUE(Await([&](BluetoothDone done) { m_manager->ConnectProfile(device, SerialPortProfileUuid(), done); }).ok);
    const QList<QVariantList> calls = m_mock.MethodCalls(device, QStringLiteral("ConnectProfile"));
    ASSERT_EQ(calls.size(), 1);
    // Checks the UUID as it reached the stack, in full 128-bit text form, rather than the helper's
    // return value.
    EXPECT_EQ(calls[0].value(0).toString(), QStringLiteral("00001101-0000-1000-8000-00805f9b34fb"));
}

TEST_F(BluetoothManagerTest, AgentRegistersWithTheAgentManager)
{
    Refresh();
    const BluetoothResult registered = Await([&](BluetoothDone done) { m_manager->RegisterAgent(done); });
    ASSERT_TRUE(registered.ok) << registered.errorMessage.toStdString();
    EXPECT_TRUE(m_manager->IsAgentRegistered());
    const QList<QVariantList> calls = m_mock.MethodCalls(QStringLiteral("/org/bluez"), QStringLiteral("RegisterAgent"));
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].value(0).value<QDBusObjectPath>().path(), kAgentPath);
    EXPECT_EQ(calls[0].value(1).toString(), QStringLiteral("KeyboardDisplay"));
    EXPECT_EQ(m_mock.MethodCalls(QStringLiteral("/org/bluez"), QStringLiteral("RequestDefaultAgent")).size(), 1);
    // The mock knows it: unregistering works once, then it is unknown.
    EXPECT_TRUE(Await([&](BluetoothDone done) { m_manager->UnregisterAgent(done); }).ok);
    EXPECT_FALSE(Await([&](BluetoothDone done) { m_manager->UnregisterAgent(done); }).ok);
}

TEST_F(BluetoothManagerTest, PairsWithThePinThroughOurAgent)
{
    const QString device = m_mock.AddDevice(QStringLiteral("hci0"), QStringLiteral("AA:00:00:00:00:07"), QStringLiteral("lock"));
    Refresh();
    ASSERT_TRUE(Await([&](BluetoothDone done) { m_manager->RegisterAgent(done); }).ok);
    // From now on Pair on this device makes the mock call back the agent on this thread. Await
    // keeps the event loop running meanwhile; a blocking call would leave the agent unable to
    // answer.
    ASSERT_TRUE(m_mock.MakePairAskAgent(device, AgentService(), kAgentPath, QStringLiteral("1234")));

    const BluetoothResult wrong = Await([&](BluetoothDone done) { m_manager->Pair(device, QStringLiteral("0000"), done); });
    EXPECT_FALSE(wrong.ok);
    EXPECT_EQ(wrong.errorName, QStringLiteral("org.bluez.Error.AuthenticationFailed"));
    // An empty PIN means the caller offers none, so the agent refuses and the error is Rejected.
    // Had "0000" lingered from the attempt before, the agent would have sent it and the error
    // would be Failed again.
    const BluetoothResult none = Await([&](BluetoothDone done) { m_manager->Pair(device, QString(), done); });
    EXPECT_EQ(none.errorName, QStringLiteral("org.bluez.Error.AuthenticationRejected"));

    const BluetoothResult right = Await([&](BluetoothDone done) { m_manager->Pair(device, QStringLiteral("1234"), done); });
    EXPECT_TRUE(right.ok) << right.errorMessage.toStdString();
    EXPECT_TRUE(BluezMockBus::WaitFor([&] { return m_manager->Device(device)->paired; }));
    // The PIN served that pairing only.
    const QDBusMessage later = m_mock.CallAgent(AgentService(), kAgentPath, QStringLiteral("RequestPinCode"),
                                                                   {QVariant::fromValue(QDBusObjectPath(device))});
    EXPECT_EQ(later.errorName(), QStringLiteral("org.bluez.Error.Rejected")) << later.errorMessage().toStdString();
}

TEST_F(BluetoothManagerTest, AutomaticRepliesPairAnIncomingRequest)
{
    const QString device = m_mock.AddDevice(QStringLiteral("hci0"), QStringLiteral("AA:00:00:00:00:08"), QStringLiteral("lock"));
    Refresh();
    ASSERT_TRUE(Await([&](BluetoothDone done) { m_manager->RegisterAgent(done); }).ok);
    ASSERT_TRUE(m_mock.MakePairAskAgent(device, AgentService(), kAgentPath, QStringLiteral("8888")));
    m_manager->SetAutoReply(device, QStringLiteral("8888"));
    // Pair without a PIN of its own: the registration answers.
    EXPECT_TRUE(Await([&](BluetoothDone done) { m_manager->Pair(device, QString(), done); }).ok);
    // The registration outlives the pairing it answered, unlike a PIN given to Pair, which serves
    // once.
    EXPECT_TRUE(m_manager->Agent().HasAutoReply(device));
}

// The agent as bluetoothd sees it: a registered device gets its (newest) PIN, others are refused.
TEST_F(BluetoothManagerTest, AgentAnswersRegisteredDevicesAndRefusesOthers)
{
    // No device is added to the mock and no refresh is done: the agent answers by object path
    // alone, so the paths below need not exist on the stack.
    ASSERT_TRUE(Await([&](BluetoothDone done) { m_manager->RegisterAgent(done); }).ok);
    const QString numeric = QStringLiteral("/org/bluez/hci0/dev_AA_00_00_00_00_10");
    const QString textual = QStringLiteral("/org/bluez/hci0/dev_AA_00_00_00_00_11");
    const QString stranger = QStringLiteral("/org/bluez/hci0/dev_AA_00_00_00_00_12");
    m_manager->SetAutoReply(numeric, QStringLiteral("1234"));
    m_manager->SetAutoReply(numeric, QStringLiteral("004321"));  // the newer PIN replaces the older
    m_manager->SetAutoReply(textual, QStringLiteral("lock-pin"));
    // Three calls but two devices, since the second PIN for "numeric" took the place of the first.
    EXPECT_EQ(m_manager->Agent().AutoReplyCount(), 2);

    QList<std::tuple<QString, QString, bool>> answered;
    QObject::connect(&m_manager->Agent(), &BluetoothAgent::requestAnswered,
                     [&](const QString& d, const QString& r, bool a) { answered.append({d, r, a}); });

    struct Case {
        const char* method;
        QString device;
        QVariantList extra;
        QVariant expected;  // invalid: refused with org.bluez.Error.Rejected
    };
    // One stored PIN serves both forms of question: "004321" goes out unchanged as a PIN code,
    // leading zeros kept, but as the number 4321 when a passkey is asked for. "lock-pin" has no
    // numeric form, so a passkey request is refused even though the device is registered.
    // Confirmation and authorization depend only on whether the device is registered.
    const Case cases[] = {
        {"RequestPinCode", numeric, {}, QStringLiteral("004321")},
        {"RequestPinCode", textual, {}, QStringLiteral("lock-pin")},
        {"RequestPinCode", stranger, {}, {}},
        {"RequestPasskey", numeric, {}, 4321u},
        {"RequestPasskey", textual, {}, {}},  // not a number
        {"RequestPasskey", stranger, {}, {}},
        {"RequestConfirmation", numeric, {QVariant::fromValue(123456u)}, QVariant(true)},
        {"RequestConfirmation", stranger, {QVariant::fromValue(123456u)}, {}},
        {"RequestAuthorization", textual, {}, QVariant(true)},
        {"RequestAuthorization", stranger, {}, {}},
    };
    for (const Case& c : cases) {
        QVariantList args{QVariant::fromValue(QDBusObjectPath(c.device))};
        args += c.extra;
        // Cleared per row, so the size check below proves that each request is reported exactly
        // once, refusals included.
        answered.clear();
        const QDBusMessage reply =
            m_mock.CallAgent(AgentService(), kAgentPath, QString::fromLatin1(c.method), args);
        const std::string what = std::string(c.method) + ' ' + c.device.toStdString();
        ASSERT_EQ(answered.size(), 1) << what;
        EXPECT_EQ(std::get<0>(answered[0]), c.device) << what;
        EXPECT_EQ(std::get<1>(answered[0]), QString::fromLatin1(c.method)) << what;
        if (!c.expected.isValid()) {
            EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage) << what;
            EXPECT_EQ(reply.errorName(), QStringLiteral("org.bluez.Error.Rejected")) << what;
            EXPECT_FALSE(std::get<2>(answered[0])) << what;
            continue;
        }
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << what << ' ' << reply.errorMessage().toStdString();
        EXPECT_TRUE(std::get<2>(answered[0])) << what;
        // A boolean in the table stands for "accepted, with no value to compare": confirmation and
        // authorization succeed by an ordinary reply. The other rows compare the returned PIN or
        // passkey.
        if (c.expected.typeId() != QMetaType::Bool) {
            EXPECT_EQ(reply.arguments().value(0), c.expected) << what;
        }
    }

    // Only bluetoothd may ask: another program on the bus gets no PIN, even for a registered device.
    QDBusMessage asked = QDBusMessage::createMethodCall(AgentService(), kAgentPath, QStringLiteral("org.bluez.Agent1"),
                                                        QStringLiteral("RequestPinCode"));
    asked.setArguments({QVariant::fromValue(QDBusObjectPath(textual))});
    // StackConnection is on the same bus but does not own org.bluez, so it plays the other program
    // here. Wait runs the event loop, which the agent needs to answer on this thread.
    const QDBusMessage intruder = BluezMockBus::Wait(m_mock.StackConnection().asyncCall(asked));
    EXPECT_EQ(intruder.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(intruder.errorName(), QStringLiteral("org.bluez.Error.Rejected"));
    // For an error reply the first argument is the message text, so this also makes sure the
    // refusal does not quote the PIN.
    EXPECT_TRUE(intruder.arguments().isEmpty() || !intruder.arguments().value(0).toString().contains(QStringLiteral("lock-pin")));

    // Removing the registration makes the device a stranger.
    EXPECT_TRUE(m_manager->RemoveAutoReply(numeric));
    // The second removal returns false: the return value tells whether there was a registration to
    // remove.
    EXPECT_FALSE(m_manager->RemoveAutoReply(numeric));
    const QDBusMessage reply = m_mock.CallAgent(AgentService(), kAgentPath, QStringLiteral("RequestPinCode"),
                                                                   {QVariant::fromValue(QDBusObjectPath(numeric))});
    EXPECT_EQ(reply.errorName(), QStringLiteral("org.bluez.Error.Rejected"));
}

TEST_F(BluetoothManagerTest, FollowsBluetoothdLeavingAndComingBack)
{
    // With a device in the mirror, the later check for an empty device list shows that it was
    // cleared and not that it was empty all along.
    m_mock.AddDevice(QStringLiteral("hci0"), QStringLiteral("AA:00:00:00:00:20"), QStringLiteral("lock"));
    Refresh();
    ASSERT_TRUE(Await([&](BluetoothDone done) { m_manager->RegisterAgent(done); }).ok);
    std::optional<bool> finished;
    QObject::connect(m_manager.get(), &BluetoothManager::discoveryFinished,
                     [&](const QString&, bool ok, const QString&) { finished = ok; });
    m_manager->StartDiscovery(m_radio, 600000);
    ASSERT_TRUE(BluezMockBus::WaitFor([&] { return m_manager->Radio(m_radio)->discovering; }));

    m_mock.StopStack();
    // Nothing of the old stack stays, and the search ends as failed.
    ASSERT_TRUE(BluezMockBus::WaitFor([&] { return m_manager->Radios().isEmpty(); }));
    EXPECT_TRUE(m_manager->Devices().isEmpty());
    // Not waited for separately: once the radios are gone from the mirror, the search must already
    // have been reported as ended.
    ASSERT_TRUE(finished.has_value());
    EXPECT_FALSE(*finished);

    ASSERT_TRUE(m_mock.StartStack()) << m_mock.Error().toStdString();
    m_mock.AddAdapter(QStringLiteral("hci3"), QStringLiteral("after restart"));
    // The test does not call Refresh after the restart, so the manager has to notice the new stack
    // and load its radios by itself.
    ASSERT_TRUE(BluezMockBus::WaitFor([&] { return m_manager->Radio(QStringLiteral("/org/bluez/hci3")).has_value(); }));
    // Our agent is registered again with the new stack.
    EXPECT_TRUE(BluezMockBus::WaitFor([&] {
        // The restarted mock is a new process with its own call log, so the count of 1 is the
        // repeated registration and not the one made at the start.
        return m_mock.MethodCalls(QStringLiteral("/org/bluez"), QStringLiteral("RegisterAgent")).size() == 1;
    }));
}

TEST_F(BluetoothManagerTest, CallbacksOfADestroyedManagerNeverRun)
{
    Refresh();
    bool called = false;
    m_manager->SetPowered(m_radio, false, [&](const BluetoothResult&) { called = true; });
    // Destroyed before the event loop has run, so the answer to SetPowered is still outstanding at
    // this point.
    m_manager.reset();
    // The mock answered the Set before this Get; its reply finds no one to call.
    EXPECT_FALSE(m_mock.Property(m_radio, kAdapter, QStringLiteral("Powered")).toBool());
    // The condition is never met on purpose: this just runs the event loop for 100 ms, giving a
    // late answer the chance to be delivered before the check.
    BluezMockBus::WaitFor([] { return false; }, 100);
    EXPECT_FALSE(called);
}

TEST_F(BluetoothManagerTest, ADestroyedManagerStopsItsSearch)
{
    Refresh();
    m_manager->StartDiscovery(m_radio, 600000);
    ASSERT_TRUE(BluezMockBus::WaitFor([&] { return m_manager->Radio(m_radio)->discovering; }));
    m_manager.reset();
    // Asks the mock and not the manager, which no longer exists. With a limit of 600000 ms, the
    // stop must come from the destruction.
    EXPECT_TRUE(BluezMockBus::WaitFor(
        [&] { return !m_mock.Property(m_radio, kAdapter, QStringLiteral("Discovering")).toBool(); }));
}

// Without a bus (no system bus on the machine) every request still ends, with an error.
TEST(BluetoothManagerWithoutBus, EveryRequestEndsWithAnError)
{
    // Qt gives a disconnected QDBusConnection for a name that was never registered, so this works
    // the same on machines that do have a system bus.
    BluetoothManager manager(QDBusConnection(QStringLiteral("no-such-connection")));
    std::optional<bool> refreshed;
    QObject::connect(&manager, &BluetoothManager::refreshed, [&](bool ok, const QString&) { refreshed = ok; });
    manager.Refresh();
    ASSERT_TRUE(BluezMockBus::WaitFor([&] { return refreshed.has_value(); }));
    EXPECT_FALSE(*refreshed);

    std::optional<bool> searched;
    QObject::connect(&manager, &BluetoothManager::discoveryFinished,
                     [&](const QString&, bool ok, const QString&) { searched = ok; });
    manager.StartDiscovery(QStringLiteral("/org/bluez/hci0"), 600000);
    ASSERT_TRUE(BluezMockBus::WaitFor([&] { return searched.has_value(); }));
    EXPECT_FALSE(*searched);

    std::optional<BluetoothResult> result;
    manager.Pair(QStringLiteral("/org/bluez/hci0/dev_AA_00_00_00_00_01"), QStringLiteral("1234"),
                 [&](const BluetoothResult& r) { result = r; });
    ASSERT_TRUE(BluezMockBus::WaitFor([&] { return result.has_value(); }));
    EXPECT_FALSE(result->ok);
    // Without the reset the next wait would end at once on the answer left over from Pair.
    result.reset();
    manager.RegisterAgent([&](const BluetoothResult& r) { result = r; });
    ASSERT_TRUE(BluezMockBus::WaitFor([&] { return result.has_value(); }));
    EXPECT_FALSE(result->ok);
    EXPECT_FALSE(manager.IsAgentRegistered());
}

}  // namespace
}  // namespace platform
