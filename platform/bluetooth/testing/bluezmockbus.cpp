/*
 * Runs a private D-Bus daemon and, on it, a python-dbusmock process that plays BlueZ, so Bluetooth
 * code can be driven without touching the host's system bus. Start brings up the daemon, opens two
 * named connections to it and then starts the mock; the other calls need that done first. Helpers
 * that change or read the mock's state go through CallMock, which blocks on the second connection.
 * CallAgent instead waits with the event loop running, because the agent it reaches may live in
 * this process. StopStack and StartStack take the mock down and up again while the bus and both
 * connections stay.
 */
#include "bluezmockbus.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

namespace platform::testing {

namespace {

const QString kService = QStringLiteral("org.bluez");
const QString kMockInterface = QStringLiteral("org.bluez.Mock");
const QString kDbusMockInterface = QStringLiteral("org.freedesktop.DBus.Mock");
// A method of our own on the mock's /org/bluez: calls an agent from the mock's connection.
const QString kStackCallInterface = QStringLiteral("org.lockbench.test.Stack");
// Debian's interpreter: it is the one python3-dbusmock is installed for.
const QString kPython = QStringLiteral("/usr/bin/python3");
// Limits more than the start: it is also the timeout of each CallMock and of the wait for the
// mock's bus name to become free.
constexpr int kStartMs = 15000;

int g_instances = 0;

}  // namespace

BluezMockBus::BluezMockBus()
{
    // Qt keeps connections by name for the whole process, and connecting under a name in use
    // returns the old connection. The counter gives each instance its own pair, so two buses in
    // one test program do not share a connection.
    const int n = ++g_instances;
    m_name = QStringLiteral("bluezmock-%1").arg(n);
    m_stackName = QStringLiteral("bluezmock-stack-%1").arg(n);
}

BluezMockBus::~BluezMockBus()
{
    QDBusConnection::disconnectFromBus(m_name);
    QDBusConnection::disconnectFromBus(m_stackName);
    // The mock goes before the daemon, so it still has its bus while it shuts down. Either pointer
    // is null when Start failed early or never ran. Each process gets 5 seconds to end by itself
    // before it is killed.
    for (QProcess* process : {m_mock.get(), m_daemon.get()}) {
        if (process && process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }
}

bool BluezMockBus::Start()
{
    // Holds the socket, the bus configuration and the logs; the folder and its contents are
    // deleted along with this object.
    m_dir = std::make_unique<QTemporaryDir>();
    if (!m_dir->isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    const QString socket = m_dir->filePath(QStringLiteral("bus"));
    m_daemon = std::make_unique<QProcess>();
    // Standard output must stay apart from the log text, because the daemon's address is read from
    // it below.
    m_daemon->setProcessChannelMode(QProcess::SeparateChannels);
    m_daemon->setStandardErrorFile(m_dir->filePath(QStringLiteral("daemon.log")));
    // Our own configuration: open to every connection, and no service folders, so the bus never
    // starts a program of the host.
    const QString config = m_dir->filePath(QStringLiteral("bus.conf"));
    QFile configFile(config);
    if (!configFile.open(QIODevice::WriteOnly) ||
        configFile.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                         "<busconfig>\n"
                         "  <type>session</type>\n"
                         "  <listen>unix:path=" + socket.toUtf8() + "</listen>\n"
                         "  <auth>EXTERNAL</auth>\n"
                         "  <policy context=\"default\">\n"
                         "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                         "    <allow eavesdrop=\"true\"/>\n"
                         "    <allow own=\"*\"/>\n"
                         "  </policy>\n"
                         "</busconfig>\n") < 0) {
        m_error = QStringLiteral("cannot write the bus configuration");
        return false;
    }
    // Flushes the buffered text to disk; the daemon opens the file by its path and could otherwise
    // read it incomplete.
    configFile.close();
    // With --nofork the daemon stays the very process that QProcess started, so the state checks
    // here and the terminate in the destructor act on it. --print-address=1 sends the address to
    // standard output.
    m_daemon->start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                     QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    // The daemon prints its address once it listens.
    QDeadlineTimer deadline(kStartMs);
    QByteArray printed;
    // The address may arrive in pieces, so output is collected until a full line is there. A
    // daemon that cannot start or exits ends the loop before the deadline.
    while (!printed.contains('\n') && !deadline.hasExpired() && m_daemon->state() != QProcess::NotRunning) {
        m_daemon->waitForReadyRead(100);
        printed += m_daemon->readAllStandardOutput();
    }
    if (!printed.contains('\n')) {
        m_error = QStringLiteral("dbus-daemon did not start");
        return false;
    }
    m_address = QString::fromUtf8(printed.left(printed.indexOf('\n'))).trimmed();

    // The first connection is the one handed out by Connection() and used for the name checks; the
    // second carries the calls to the mock, so the two appear on the bus as separate clients.
    QDBusConnection bus = QDBusConnection::connectToBus(m_address, m_name);
    QDBusConnection::connectToBus(m_address, m_stackName);
    if (!bus.isConnected()) {
        m_error = QStringLiteral("cannot connect to the private bus: ") + bus.lastError().message();
        return false;
    }
    return StartStack();
}

void BluezMockBus::StopStack()
{
    // Nothing to stop is not an error, which lets StartStack call this without checking first.
    if (!m_mock || m_mock->state() == QProcess::NotRunning)
        return;
    m_mock->terminate();
    if (!m_mock->waitForFinished(5000)) {
        m_mock->kill();
        m_mock->waitForFinished(5000);
    }
    // The daemon sees the closed socket on its own time; wait until the name is free.
    QDeadlineTimer deadline(kStartMs);
    // Without this wait StartStack could find the name still held by the old process and report
    // success before the new mock is there.
    while (!deadline.hasExpired() && Connection().interface()->isServiceRegistered(kService))
        QThread::msleep(10);
}

bool BluezMockBus::StartStack()
{
    // Makes this a restart as well. The adapters and devices lived in the old process, so tests
    // have to add them again afterwards.
    StopStack();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With --system the mock connects to the system bus, and this variable is where the D-Bus
    // library looks for its address. Without it the mock would try to claim org.bluez on the
    // host's bus.
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_address);
    m_mock = std::make_unique<QProcess>();
    m_mock->setProcessEnvironment(env);
    // Both files are truncated at each start, so after a restart they hold the output of the
    // newest mock.
    m_mock->setStandardOutputFile(m_dir->filePath(QStringLiteral("mock.log")));
    m_mock->setStandardErrorFile(m_dir->filePath(QStringLiteral("mock.err")));
    m_mock->start(kPython, {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--system"),
                            QStringLiteral("--template"), QStringLiteral("bluez5")});

    QDBusConnection bus = Connection();
    QDeadlineTimer deadline(kStartMs);
    while (!deadline.hasExpired() && m_mock->state() != QProcess::NotRunning) {
        // Owning org.bluez is the sign that the mock is up; a running process alone does not
        // count.
        if (bus.interface()->isServiceRegistered(kService))
            return true;
        QThread::msleep(20);
    }
    m_error = QStringLiteral("the bluez5 mock did not come up (%1)")
                  .arg(m_mock->state() == QProcess::NotRunning ? QStringLiteral("it exited")
                                                               : QStringLiteral("no name"));
    return false;
}

// Changes the environment of the whole process. Call it after Start, which sets the address, and
// before the first use of QDBusConnection::systemBus(), because Qt opens that connection once and
// then keeps it.
void BluezMockBus::ExportAsSystemBus() const { qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_address.toUtf8()); }

// Looks up the connection opened by Start under this name; it does not open one, so before Start
// the result is not connected.
QDBusConnection BluezMockBus::Connection() const { return QDBusConnection(m_name); }

QDBusConnection BluezMockBus::StackConnection() const { return QDBusConnection(m_stackName); }

// Returns whatever came back, a reply or an error, and does not set m_error; callers compare the
// type with ReplyMessage.
QDBusMessage BluezMockBus::CallMock(const QString& path, const QString& interface, const QString& method,
                                    const QVariantList& arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(kService, path, interface, method);
    message.setArguments(arguments);
    // The mock never calls into this process during these, so a blocking call is safe.
    return StackConnection().call(message, QDBus::Block, kStartMs);
}

// Returns the object path that the mock reports for the new radio, or an empty string when the
// call failed.
QString BluezMockBus::AddAdapter(const QString& name, const QString& systemName)
{
    const QDBusMessage reply = CallMock(QStringLiteral("/"), kMockInterface, QStringLiteral("AddAdapter"),
                                        {name, systemName});
    return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0).toString() : QString();
}

void BluezMockBus::RemoveAdapter(const QString& name)
{
    CallMock(QStringLiteral("/"), kMockInterface, QStringLiteral("RemoveAdapter"), {name});
}

// The address is given with colons, but the returned path has underscores: 00:1A:7D:DA:71:13 on
// hci0 becomes /org/bluez/hci0/dev_00_1A_7D_DA_71_13. MakePairAskAgent takes such a path apart
// again.
QString BluezMockBus::AddDevice(const QString& adapterName, const QString& address, const QString& alias)
{
    const QDBusMessage reply = CallMock(QStringLiteral("/"), kMockInterface, QStringLiteral("AddDevice"),
                                        {adapterName, address, alias});
    return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0).toString() : QString();
}

// Pairs directly in the mock, without asking an agent. The script in MakePairAskAgent passes the
// same class number, so both ways leave the device with the same class; keep the two equal.
bool BluezMockBus::PairDevice(const QString& adapterName, const QString& address)
{
    // The class of device the mock gives a paired phone.
    return CallMock(QStringLiteral("/"), kMockInterface, QStringLiteral("PairDevice"),
                    {adapterName, address, 5898764})
               .type() == QDBusMessage::ReplyMessage;
}

bool BluezMockBus::ConnectDevice(const QString& adapterName, const QString& address)
{
    return CallMock(QStringLiteral("/"), kMockInterface, QStringLiteral("ConnectDevice"), {adapterName, address})
               .type() == QDBusMessage::ReplyMessage;
}

bool BluezMockBus::DisconnectDevice(const QString& adapterName, const QString& address)
{
    return CallMock(QStringLiteral("/"), kMockInterface, QStringLiteral("DisconnectDevice"),
                    {adapterName, address})
               .type() == QDBusMessage::ReplyMessage;
}

// The mock also emits PropertiesChanged for the new values, so this is how a test plays a change
// reported by BlueZ, such as a new signal strength.
bool BluezMockBus::UpdateProperties(const QString& path, const QString& interface, const QVariantMap& properties)
{
    return CallMock(path, kDbusMockInterface, QStringLiteral("UpdateProperties"), {interface, properties})
               .type() == QDBusMessage::ReplyMessage;
}

// The mock expects the value as a D-Bus variant. Without the QDBusVariant wrapper a bool would be
// sent as a plain boolean and the call would not match the method's signature.
bool BluezMockBus::AddProperty(const QString& path, const QString& interface, const QString& name,
                               const QVariant& value)
{
    return CallMock(path, kDbusMockInterface, QStringLiteral("AddProperty"),
                    {interface, name, QVariant::fromValue(QDBusVariant(value))})
               .type() == QDBusMessage::ReplyMessage;
}

// Gives the arguments of each recorded call in the order the mock lists them. A failed query also
// gives an empty list, so emptiness alone does not prove that the method was not called.
QList<QVariantList> BluezMockBus::MethodCalls(const QString& path, const QString& method)
{
    QList<QVariantList> calls;
    const QDBusMessage reply = CallMock(path, kDbusMockInterface, QStringLiteral("GetMethodCalls"), {method});
    if (reply.type() != QDBusMessage::ReplyMessage)
        return calls;
    // Qt has no ready type for this array of structures and leaves it to be read by hand. The
    // const matters: it selects the reading overloads of beginArray and beginStructure, while the
    // non-const ones are for writing.
    const QDBusArgument list = reply.arguments().value(0).value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        qulonglong when = 0;
        QVariantList arguments;
        list.beginStructure();
        // The time is read although it is not returned, because the fields of a structure must be
        // taken in order to reach the arguments.
        list >> when >> arguments;
        list.endStructure();
        calls.append(arguments);
    }
    list.endArray();
    return calls;
}

// Reads from the mock itself, past any mirror in the tested code. Get wraps its answer in a
// variant, which is unwrapped here; an error gives an invalid QVariant.
QVariant BluezMockBus::Property(const QString& path, const QString& interface, const QString& name)
{
    const QDBusMessage reply = CallMock(path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                        QStringLiteral("Get"), {interface, name});
    if (reply.type() != QDBusMessage::ReplyMessage)
        return {};
    return reply.arguments().value(0).value<QDBusVariant>().variant();
}

// Gives the device a Pair method that asks the agent for a PIN first: the expected PIN pairs the
// device, another one gives AuthenticationFailed, and an agent error gives AuthenticationRejected.
// The mock waits for the agent during Pair, so a test with the agent in its own process must call
// Pair asynchronously and keep its event loop running.
bool BluezMockBus::MakePairAskAgent(const QString& devicePath, const QString& agentService,
                                    const QString& agentPath, const QString& expectedPin)
{
    // The path starts with a slash, so section 0 is empty: /org/bluez/hci0/dev_00_1A_7D_DA_71_13
    // has hci0 in section 3 and the device in section 4. Dropping the four characters of dev_ and
    // replacing the underscores gives 00:1A:7D:DA:71:13.
    const QString adapterName = devicePath.section(QLatin1Char('/'), 3, 3);
    const QString address = devicePath.section(QLatin1Char('/'), 4, 4).mid(4).replace(QLatin1Char('_'), QLatin1Char(':'));
    // Runs inside the mock: a blocking call to our agent, as bluetoothd makes while pairing.
    const QString code = QStringLiteral(
        "agent = self.connection.get_object('%1', '%2', introspect=False)\n"
        "try:\n"
        "    pin = agent.RequestPinCode(dbus.ObjectPath(self.path), dbus_interface='org.bluez.Agent1')\n"
        "except dbus.exceptions.DBusException as e:\n"
        "    raise dbus.exceptions.DBusException('agent refused: ' + str(e), name='org.bluez.Error.AuthenticationRejected')\n"
        "if str(pin) != '%3':\n"
        "    raise dbus.exceptions.DBusException('wrong PIN ' + str(pin), name='org.bluez.Error.AuthenticationFailed')\n"
        "self.PairDevice('%4', '%5', 5898764)\n")
                             .arg(agentService, agentPath, expectedPin, adapterName, address);
    return CallMock(devicePath, kDbusMockInterface, QStringLiteral("AddMethod"),
                    {QStringLiteral("org.bluez.Device1"), QStringLiteral("Pair"), QString(), QString(), code})
               .type() == QDBusMessage::ReplyMessage;
}

QDBusMessage BluezMockBus::CallAgent(const QString& service, const QString& path, const QString& method,
                                     const QVariantList& arguments)
{
    // bluetoothd is whoever owns org.bluez, so the mock makes the call from its own connection; the
    // agent's answer (or error) comes back as a list of at most one value.
    static const QString code = QStringLiteral(
        "agent = self.connection.get_object(args[0], args[1], introspect=False)\n"
        "try:\n"
        "    plain = [type(a)(a) for a in args[3]]\n"  // unwrapped, so they travel with their own types
        "    answer = agent.get_dbus_method(args[2], 'org.bluez.Agent1')(*plain)\n"
        "except dbus.exceptions.DBusException as e:\n"
        "    raise dbus.exceptions.DBusException(e.get_dbus_message(), name=e.get_dbus_name())\n"
        "ret = [] if answer is None else [answer]\n");
    // Added anew on each call, so it is also there after StartStack has brought up a fresh mock.
    // The signature sssav stands for service, path, method name and a list of variants.
    const QDBusMessage added = CallMock(QStringLiteral("/org/bluez"), kDbusMockInterface, QStringLiteral("AddMethod"),
                                        {kStackCallInterface, QStringLiteral("CallAgent"), QStringLiteral("sssav"),
                                         QStringLiteral("av"), code});
    if (added.type() != QDBusMessage::ReplyMessage)
        return added;
    // Sending the arguments as variants lets one fixed signature serve agent methods with
    // different parameters, and each value keeps its D-Bus type: an object path does not turn into
    // a string.
    QVariantList wrapped;
    for (const QVariant& argument : arguments)
        wrapped.append(QVariant::fromValue(QDBusVariant(argument)));
    QDBusMessage request = QDBusMessage::createMethodCall(kService, QStringLiteral("/org/bluez"), kStackCallInterface, QStringLiteral("CallAgent"));
    request.setArguments({service, path, method, QVariant::fromValue(wrapped)});
    // CallMock would not do here: it blocks this thread, and an agent living on it could not
    // answer until the timeout. Wait keeps handling events meanwhile.
    const QDBusMessage reply = Wait(StackConnection().asyncCall(request, 20000), 20000);
    // The script raises the agent's error again under its own name, so the caller sees the error
    // name the agent chose.
    if (reply.type() != QDBusMessage::ReplyMessage)
        return reply;
    QVariantList answer;
    const QDBusArgument list = reply.arguments().value(0).value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        QDBusVariant value;
        list >> value;
        answer.append(value.variant());
    }
    list.endArray();
    // Repacks the list as if the agent had replied directly: a PIN answer gives one argument, a
    // method without a result gives none. The message is built for the caller and is not sent.
    return request.createReply(answer);
}

// The condition is tested before the deadline, so one that already holds succeeds even with 0
// milliseconds, and one met in the last pass still counts. A limit of -1 waits without end.
bool BluezMockBus::Spin(int milliseconds, const std::function<bool()>& done)
{
    QDeadlineTimer deadline(milliseconds);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents returns at once when nothing is pending; the short sleep keeps the loop
        // from using a whole core.
        QThread::msleep(1);
    }
    return true;
}

QDBusMessage BluezMockBus::Wait(QDBusPendingCall call, int milliseconds)
{
    // The result of Spin is not needed: after a timeout the reply is not of type ReplyMessage, so
    // callers treat it like a failed call.
    Spin(milliseconds, [&call] { return call.isFinished(); });
    return call.reply();
}

}  // namespace platform::testing
