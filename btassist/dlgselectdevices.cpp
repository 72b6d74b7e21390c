/*
 * Lists a radio's devices for the user to pick from, optionally searching while it is open. Known
 * devices and newly found ones both go through Offer, which filters them and drops repeats. Rows
 * hold only the device path, and Chosen reads the records anew from the manager, which therefore
 * has to outlive the dialog.
 */
#include "dlgselectdevices.h"

#include "bluetoothmanager.h"
#include "btformat.h"
#include "plaintext.h"
#include "ui_dlgselectdevices.h"
#include "window.h"

CDlgSelectDevices::CDlgSelectDevices(platform::BluetoothManager& manager, const QString& radio,
                                     const btassist::SearchOptions& options, const QString& info, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::CDlgSelectDevices>()), m_manager(manager), m_radio(radio),
      m_options(options) {
    m_ui->setupUi(this);
    uikit::ApplyAutomationIds(this);
    m_ui->info->setText(info);
    connect(m_ui->id1, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_ui->id2, &QPushButton::clicked, this, &QDialog::reject);
    for (const platform::BluetoothDevice& device : m_manager.Devices(m_radio))
        Offer(device.path);
    m_ui->searching->setVisible(false);
    if (options.fAddNewDeviceWizard) {
        // The manager reports for all its radios, so both handlers compare the radio first. The
        // known devices were offered before this point.
        connect(&m_manager, &platform::BluetoothManager::deviceFound, this,
                [this](const QString& r, const QString& path) {
                    if (r == m_radio)
                        Offer(path);
                });
        connect(&m_manager, &platform::BluetoothManager::discoveryFinished, this, [this](const QString& r) {
            if (r == m_radio) {
                m_searching = false;
                m_ui->searching->setVisible(false);
            }
        });
        // Set before the start, so that a finish reported during the call itself would still leave
        // the flag and the label cleared.
        m_searching = true;
        m_ui->searching->setVisible(true);
        m_manager.StartDiscovery(m_radio, btassist::InquiryMilliseconds(options.cTimeoutMultiplier));
    }
}

CDlgSelectDevices::~CDlgSelectDevices() {
    // The flag is down once the search has ended by itself, so only a running one is stopped.
    if (m_searching)
        m_manager.StopDiscovery(m_radio);
}

void CDlgSelectDevices::Offer(const QString& devicePath) {
    const auto device = m_manager.Device(devicePath);
    if (!device)
        return;
    // Paired and remembered are passed apart, as a device can be remembered without being paired.
    const btassist::DeviceStanding standing{device->paired, device->Remembered()};
    if (!btassist::ShownForSelection(standing, m_options))
        return;
    // The path identifies a device. One that is listed already keeps its row, with the cells as
    // first filled.
    for (int i = 0; i < m_ui->deviceList->topLevelItemCount(); ++i) {
        if (m_ui->deviceList->topLevelItem(i)->data(0, Qt::UserRole).toString() == devicePath)
            return;
    }
    auto* item = new QTreeWidgetItem(m_ui->deviceList);
    const QString name = device->alias.isEmpty() ? device->name : device->alias;
    item->setText(0, name);
    uikit::SetPlainToolTip(item, 0, name);  // whole, where the column cuts it short
    item->setText(1, platform::FormatBluetoothAddress(platform::ParseBluetoothAddress(device->address).value_or(0)));
    item->setText(2, QString::fromUtf8(btassist::YesNo(device->paired)));
    item->setData(0, Qt::UserRole, devicePath);
}

std::vector<platform::BluetoothDevice> CDlgSelectDevices::Chosen() const {
    std::vector<platform::BluetoothDevice> chosen;
    for (int i = 0; i < m_ui->deviceList->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = m_ui->deviceList->topLevelItem(i);
        if (!item->isSelected())
            continue;
        // A device that has left the manager since it was listed is skipped.
        if (const auto device = m_manager.Device(item->data(0, Qt::UserRole).toString()))
            chosen.push_back(*device);
    }
    return chosen;
}
