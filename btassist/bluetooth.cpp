#include "bluetooth.h"

#include <algorithm>
#include <memory>

#include "bluetoothmanager.h"

CBlueTooth::CBlueTooth(platform::BluetoothManager& manager, QObject* parent) : QObject(parent), m_manager(manager) {
    connect(&m_manager, &platform::BluetoothManager::discoveryFinished, this, [this](const QString& radio) {
        if (m_searchingRadios.removeAll(radio) > 0 && m_searchingRadios.isEmpty())
            FinishSearch();
    });
}

CBlueTooth::~CBlueTooth() {
    for (const btassist::AuthenticationItem& item : m_autoReplies.TakeAll())
        m_manager.RemoveAutoReply(QString::fromStdString(item.device));
}

void CBlueTooth::EnumerateRadios(std::function<void()> done) {
    connect(
        &m_manager, &platform::BluetoothManager::refreshed, this,
        [this, done = std::move(done)] {
            m_radios.clear();
            for (const platform::BluetoothRadio& radio : m_manager.Radios())
                m_radios << radio.path;
            m_remoteDevices.clear();
            m_currentRadio.clear();
            if (done)
                done();
        },
        Qt::SingleShotConnection);
    m_manager.Refresh();
}

std::vector<platform::BluetoothRadio> CBlueTooth::Radios() const {
    std::vector<platform::BluetoothRadio> radios;
    for (const QString& path : m_radios) {
        if (const auto radio = m_manager.Radio(path))
            radios.push_back(*radio);
    }
    return radios;
}

void CBlueTooth::Search(const btassist::SearchOptions& options, const QString& radio, std::function<void()> done) {
    if (m_searching)
        return;
    m_search = options;
    m_searchDone = std::move(done);
    m_searching = true;
    m_searchingRadios.clear();
    const int inquiry = btassist::InquiryMilliseconds(options.cTimeoutMultiplier);
    if (options.method == btassist::SearchMethod::ServiceLookup) {
        m_currentRadio.clear();
        for (const platform::BluetoothRadio& r : m_manager.Radios())
            m_searchingRadios << r.path;
    } else {
        m_currentRadio = radio;
        if (options.fIssueInquiry)
            m_searchingRadios << radio;
    }
    if (m_searchingRadios.isEmpty()) {
        FinishSearch();
        return;
    }
    for (const QString& path : QStringList(m_searchingRadios))
        m_manager.StartDiscovery(path, inquiry);
}

void CBlueTooth::FinishSearch() {
    std::vector<RemoteDev> found;
    if (m_search.method == btassist::SearchMethod::ServiceLookup) {
        // Names and addresses: a device kept under two radios is one device.
        for (const platform::BluetoothDevice& device : m_manager.Devices()) {
            RemoteDev dev = ToRemoteDev(device);
            if (std::none_of(found.begin(), found.end(), [&](const RemoteDev& d) { return d.address == dev.address; }))
                found.push_back(std::move(dev));
        }
    } else {
        const platform::BluetoothReturnFlags flags{m_search.fReturnAuthenticated, m_search.fReturnRemembered,
                                                   m_search.fReturnUnknown, m_search.fReturnConnected};
        for (const platform::BluetoothDevice& device : m_manager.KnownDevices(m_currentRadio, flags))
            found.push_back(ToRemoteDev(device));
    }
    m_remoteDevices = std::move(found);
    m_searching = false;
    if (auto done = std::exchange(m_searchDone, {}))
        done();
}

RemoteDev CBlueTooth::ToRemoteDev(const platform::BluetoothDevice& device) {
    return {device.alias.isEmpty() ? device.name : device.alias,
            platform::ParseBluetoothAddress(device.address).value_or(0), device.path};
}

std::optional<platform::BluetoothDevice> CBlueTooth::DeviceInfo(const RemoteDev& device, const QString& radio) const {
    // The path found by the search first, then the same address under the radio asked for.
    if (const auto known = m_manager.Device(device.path); known && (radio.isEmpty() || known->radioPath == radio))
        return known;
    for (const platform::BluetoothDevice& d : m_manager.Devices(radio)) {
        if (platform::ParseBluetoothAddress(d.address) == device.address)
            return d;
    }
    return std::nullopt;
}

std::optional<std::vector<btassist::Guid>> CBlueTooth::Services(const platform::BluetoothDevice& device) {
    std::vector<btassist::Guid> services;
    for (const QString& uuid : device.uuids) {
        if (services.size() == btassist::kMaxServices)
            break;
        const auto guid = btassist::ParseGuid(uuid.toStdString());
        if (!guid)
            return std::nullopt;
        services.push_back(*guid);
    }
    return services;
}

namespace {

// Runs the steps one after the other, each when the stack answered the one before.
void RunInOrder(std::shared_ptr<std::vector<std::function<void(std::function<void()>)>>> steps, std::size_t at = 0) {
    if (at == steps->size())
        return;
    (*steps)[at]([steps, at] { RunInOrder(steps, at + 1); });
}

}  // namespace

void CBlueTooth::EnableSerialServices(const QString& radio, const platform::BluetoothDevice& device) {
    using Step = std::function<void(std::function<void()>)>;
    auto steps = std::make_shared<std::vector<Step>>();
    auto& m = m_manager;
    const QString path = device.path;
    // Results are not reported: each step goes on whatever the one before answered.
    steps->push_back([&m, radio](auto next) { m.SetPowered(radio, true, [next](auto&) { next(); }); });
    steps->push_back([&m, radio](auto next) { m.SetDiscoverable(radio, true, [next](auto&) { next(); }); });
    steps->push_back([&m, path](auto next) { m.SetTrusted(path, true, [next](auto&) { next(); }); });
    for (const quint32 shortForm : {0x1101u, 0x1102u, 0x1103u}) {
        const QString uuid = platform::BluetoothBaseUuid(shortForm);
        if (device.uuids.contains(uuid, Qt::CaseInsensitive))
            steps->push_back([&m, path, uuid](auto next) { m.ConnectProfile(path, uuid, [next](auto&) { next(); }); });
    }
    RunInOrder(steps);
}

void CBlueTooth::SetVisibility(const QString& radio, bool connectable, bool discoverable, std::function<void()> done) {
    auto& m = m_manager;
    // A radio is switched on before it is made visible, and hidden before it is switched off.
    if (connectable) {
        m.SetPowered(radio, true, [&m, radio, discoverable, done](auto&) {
            m.SetDiscoverable(radio, discoverable, [done](auto&) {
                if (done)
                    done();
            });
        });
    } else {
        m.SetDiscoverable(radio, false, [&m, radio, done](auto&) {
            m.SetPowered(radio, false, [done](auto&) {
                if (done)
                    done();
            });
        });
    }
}

void CBlueTooth::EnsureAgent(std::function<void()> then) {
    if (m_manager.IsAgentRegistered()) {
        then();
        return;
    }
    // Whether or not another agent stays the default, ours answers the pairings we start.
    m_manager.RegisterAgent([then = std::move(then)](auto&) { then(); });
}

void CBlueTooth::Pair(const platform::BluetoothDevice& device, const QString& pin, platform::BluetoothDone done) {
    EnsureAgent([this, path = device.path, pin, done = std::move(done)] { m_manager.Pair(path, pin, done); });
}

void CBlueTooth::RegisterAutoReply(const QString& radio, const platform::BluetoothDevice& device, const QString& pin,
                                  const QString& deviceText) {
    const auto old = m_autoReplies.Replace(
        {radio.toStdString(), device.path.toStdString(), pin.toStdString(), deviceText.toStdString()});
    if (old)
        m_manager.RemoveAutoReply(QString::fromStdString(old->device));
    m_manager.SetAutoReply(device.path, pin);
    EnsureAgent([] {});
}
