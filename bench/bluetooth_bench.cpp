// Discovery through the Bluetooth layer against the bluez5 mock on a private bus: while a
// separate process makes devices appear and report their signal, the window thread's timer keeps
// ticking; prints how long the devices took to arrive and the longest gap between ticks.
//
//   bluetooth_bench [--devices N] [--seconds S]     (defaults: 300 devices, 38.4 s = 30 x 1.28 s)

#include <cstdio>
#include <cstring>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include "bluetoothmanager.h"
#include "bluezmockbus.h"

using platform::BluetoothManager;
using platform::testing::BluezMockBus;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int devices = 300;
    double seconds = 38.4;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--devices"))
            devices = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--seconds"))
            seconds = std::atof(argv[i + 1]);
    }

    BluezMockBus mock;
    if (!mock.Start()) {
        std::fprintf(stderr, "mock bus: %s\n", qPrintable(mock.Error()));
        return 2;
    }
    const QString radio = mock.AddAdapter(QStringLiteral("hci0"), QStringLiteral("bench"));
    BluetoothManager manager(mock.Connection());
    bool ready = false;
    QObject::connect(&manager, &BluetoothManager::refreshed, [&](bool, const QString&) { ready = true; });
    manager.Refresh();
    BluezMockBus::WaitFor([&] { return ready; });

    // The window thread's heartbeat.
    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 longestGap = 0;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (lastTick)
            longestGap = std::max(longestGap, now - lastTick);
        lastTick = now;
    });

    int found = 0;
    qint64 lastFound = 0;
    bool finished = false;
    qint64 finishedAt = 0;
    QObject::connect(&manager, &BluetoothManager::deviceFound, [&] {
        ++found;
        lastFound = clock.nsecsElapsed();
    });
    QObject::connect(&manager, &BluetoothManager::discoveryFinished, [&] {
        finished = true;
        finishedAt = clock.nsecsElapsed();
    });

    // Another process plays the radio: devices appear, then each reports a signal once more.
    const QString script = QStringLiteral(
        "import dbus\n"
        "bus = dbus.bus.BusConnection('%1')\n"
        "mock = dbus.Interface(bus.get_object('org.bluez', '/'), 'org.bluez.Mock')\n"
        "paths = [mock.AddDevice('hci0', f'02:00:00:00:{i >> 8:02X}:{i & 255:02X}', f'lock {i}') for i in range(%2)]\n"
        "for p in paths:\n"
        "    dbus.Interface(bus.get_object('org.bluez', p), 'org.freedesktop.DBus.Mock').UpdateProperties(\n"
        "        'org.bluez.Device1', {'RSSI': dbus.Int16(-50, variant_level=1)})\n")
                               .arg(mock.Address())
                               .arg(devices);
    QProcess radioSide;
    clock.start();
    tick.start();
    manager.StartDiscovery(radio, static_cast<int>(seconds * 1000));
    BluezMockBus::WaitFor([&] { return manager.Radio(radio)->discovering; });
    const qint64 started = clock.nsecsElapsed();
    radioSide.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script});
    // A plain event loop, as the window's, until the search ends.
    QEventLoop loop;
    QObject::connect(&manager, &BluetoothManager::discoveryFinished, &loop, &QEventLoop::quit);
    if (!finished)
        loop.exec();
    radioSide.waitForFinished(30000);
    if (radioSide.exitCode() != 0)
        std::fprintf(stderr, "%s", radioSide.readAllStandardError().constData());

    std::printf("devices=%d found=%d all_found_after_ms=%.1f search_ended_after_ms=%.1f (limit %.0f ms) "
                "longest_tick_gap_ms=%.2f (tick 5 ms)\n",
                devices, found, (lastFound - started) / 1e6, (finishedAt - started) / 1e6, seconds * 1000,
                longestGap / 1e6);
    return found == devices && finished ? 0 : 1;
}
