#include "dlgmain.h"

#include "bluetoothmanager.h"
#include "dlgpair.h"
#include "dlgproperties.h"
#include "dlgscan.h"
#include "dlgselectdevices.h"
#include "dlgvisible.h"
#include "messagebox.h"
#include "plaintext.h"
#include "ui_dlgmain.h"
#include "window.h"

namespace {

enum RadioColumn { kRadioName, kRadioAddress, kConnectable, kDiscoverable, kManufacturer, kRadioClass, kVersion };
enum RemoteColumn { kName, kAddress, kClass, kRemembered, kPaired, kConnected, kLastSeen, kLastUsed };

constexpr int kPathRole = Qt::UserRole;

QString YesNo(bool yes) {
    return QString::fromUtf8(btassist::YesNo(yes));
}

QString Address(const QString& stackText) {
    return platform::FormatBluetoothAddress(platform::ParseBluetoothAddress(stackText).value_or(0));
}

QString Time(const QDateTime& time) {
    return time.isValid() ? QString::fromStdString(btassist::FormatUtcTime(time.toSecsSinceEpoch())) : QString();
}

// Columns as wide as their texts, but no wider than about 32 characters: a long name (BlueZ
// allows 248 bytes) is cut short with "…" and shown whole in its tool tip, so the columns after
// it stay in the window.
void FitColumns(QTreeWidget* list) {
    const int widest = list->fontMetrics().averageCharWidth() * 32;
    for (int c = 0; c < list->columnCount(); ++c) {
        list->resizeColumnToContents(c);
        if (list->columnWidth(c) > widest)
            list->setColumnWidth(c, widest);
    }
}

// A name from the stack, whole in the cell's tool tip.
void SetName(QTreeWidgetItem* row, int column, const QString& name) {
    row->setText(column, name);
    uikit::SetPlainToolTip(row, column, name);
}

}  // namespace

CDlgMain::CDlgMain(const QDBusConnection& bus, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::CDlgMain>()),
      m_manager(std::make_unique<platform::BluetoothManager>(bus)),
      m_blueTooth(std::make_unique<CBlueTooth>(*m_manager)) {
    m_ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    uikit::ApplyAutomationIds(this);
    const QIcon icon = uikit::DrawnProgramIcon(QLatin1Char('B'), QColor(0, 90, 180));
    uikit::SetProgramIcon(this, icon);
    m_ui->id1031->setPixmap(icon.pixmap(48, 48));
    for (QTreeWidget* list : {m_ui->id1000, m_ui->id1002}) {
        list->setTextElideMode(Qt::ElideRight);
        FitColumns(list);
    }

    connect(m_ui->id1001, &QPushButton::clicked, this, &CDlgMain::OnEnumerate);
    connect(m_ui->id1007, &QPushButton::clicked, this, &CDlgMain::OnVisible);
    connect(m_ui->id1000, &QTreeWidget::itemDoubleClicked, this, &CDlgMain::OnVisible);
    connect(m_ui->id1003, &QPushButton::clicked, this, &CDlgMain::OnScan);
    connect(m_ui->id1004, &QPushButton::clicked, this, &CDlgMain::OnProperties);
    connect(m_ui->id1002, &QTreeWidget::itemDoubleClicked, this, &CDlgMain::OnProperties);
    connect(m_ui->id1005, &QPushButton::clicked, this, &CDlgMain::OnServices);
    connect(m_ui->id1020, &QPushButton::clicked, this, &CDlgMain::OnSerialServices);
    connect(m_ui->id1006, &QPushButton::clicked, this, &CDlgMain::OnPairSend);
    connect(m_ui->id1010, &QPushButton::clicked, this, &CDlgMain::OnPairRecv);

    // Rows follow their radio's and device's state as the stack reports it.
    connect(m_manager.get(), &platform::BluetoothManager::radioChanged, this, [this](const QString& path) {
        const auto radio = m_manager->Radio(path);
        for (int i = 0; radio && i < m_ui->id1000->topLevelItemCount(); ++i) {
            if (m_ui->id1000->topLevelItem(i)->data(0, kPathRole).toString() == path)
                ShowRadioRow(m_ui->id1000->topLevelItem(i), *radio);
        }
    });
    connect(m_manager.get(), &platform::BluetoothManager::deviceChanged, this, [this](const QString& path) {
        const auto device = m_manager->Device(path);
        for (int i = 0; device && i < m_ui->id1002->topLevelItemCount(); ++i) {
            if (m_ui->id1002->topLevelItem(i)->data(0, kPathRole).toString() == path) {
                ShowDeviceCells(m_ui->id1002->topLevelItem(i), *device);
                m_ui->id1002->resizeColumnToContents(kClass);
            }
        }
    });
}

// The registrations go before the layer that holds them.
CDlgMain::~CDlgMain() {
    m_blueTooth.reset();
}

void CDlgMain::OnEnumerate() {
    m_blueTooth->EnumerateRadios([this] {
        m_ui->id1000->clear();
        for (const platform::BluetoothRadio& radio : m_blueTooth->Radios())
            ShowRadioRow(new QTreeWidgetItem(m_ui->id1000), radio);
        m_ui->id1002->clear();
        FitColumns(m_ui->id1000);
        emit radiosListed();
    });
}

void CDlgMain::ShowRadioRow(QTreeWidgetItem* row, const platform::BluetoothRadio& radio) {
    row->setData(0, kPathRole, radio.path);
    SetName(row, kRadioName, radio.alias.isEmpty() ? radio.name : radio.alias);
    row->setText(kRadioAddress, Address(radio.address));
    row->setText(kConnectable, YesNo(radio.powered));
    row->setText(kDiscoverable, YesNo(radio.discoverable));
    row->setText(kManufacturer, radio.manufacturer ? QString::number(*radio.manufacturer) : QString());
    row->setText(kRadioClass, QString::number(radio.deviceClass));
    row->setText(kVersion, radio.version ? QString::number(*radio.version) : QString());
}

QTreeWidgetItem* CDlgMain::SelectedRadioRow() {
    QTreeWidgetItem* row = m_ui->id1000->currentItem();
    if (!row || !row->isSelected()) {
        uikit::ShowMessage(this, QStringLiteral("请选中一个本地蓝牙设备"));
        return nullptr;
    }
    return row;
}

QTreeWidgetItem* CDlgMain::SelectedRemoteRow() {
    QTreeWidgetItem* row = m_ui->id1002->currentItem();
    if (!row || !row->isSelected()) {
        uikit::ShowMessage(this, QStringLiteral("请选中一个远程蓝牙设备"));
        return nullptr;
    }
    return row;
}

std::optional<platform::BluetoothDevice> CDlgMain::SelectedDeviceInfo(const QString& radio) {
    QTreeWidgetItem* row = SelectedRemoteRow();
    if (!row)
        return std::nullopt;
    const std::size_t index = static_cast<std::size_t>(m_ui->id1002->indexOfTopLevelItem(row));
    const auto& devices = m_blueTooth->RemoteDevices();
    std::optional<platform::BluetoothDevice> device;
    if (index < devices.size())
        device = m_blueTooth->DeviceInfo(devices[index], radio);
    if (!device)
        uikit::ShowMessage(this, QStringLiteral("获取远程蓝牙设备信息失败"));
    return device;
}

QString CDlgMain::RowText(const QTreeWidgetItem* row) const {
    return QString::fromStdString(
        btassist::DeviceText(row->text(0).toStdString(), row->text(1).toStdString()));
}

void CDlgMain::OnVisible() {
    QTreeWidgetItem* row = SelectedRadioRow();
    if (!row)
        return;
    const QString path = row->data(0, kPathRole).toString();
    const auto radio = m_manager->Radio(path);
    CDlgVisible dialog(radio && radio->powered, radio && radio->discoverable, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    m_blueTooth->SetVisibility(path, dialog.Connectable(), dialog.Discoverable(), [this, path] {
        const auto now = m_manager->Radio(path);
        for (int i = 0; now && i < m_ui->id1000->topLevelItemCount(); ++i) {
            if (m_ui->id1000->topLevelItem(i)->data(0, kPathRole).toString() == path)
                ShowRadioRow(m_ui->id1000->topLevelItem(i), *now);
        }
    });
}

void CDlgMain::OnScan() {
    if (m_blueTooth->IsSearching())
        return;
    btassist::SearchOptions options;
    {
        CDlgScan dialog(this);
        if (dialog.exec() != QDialog::Accepted)
            return;
        options = dialog.Options();
    }
    if (options.method == btassist::SearchMethod::ServiceLookup) {
        ShowSearching(true);
        m_blueTooth->Search(options, {}, [this] { ShowRemoteRows(); });
        return;
    }
    QTreeWidgetItem* row = SelectedRadioRow();
    if (!row)
        return;
    const QString radio = row->data(0, kPathRole).toString();
    if (options.method == btassist::SearchMethod::FindDevices) {
        ShowSearching(true);
        m_blueTooth->Search(options, radio, [this] { ShowRemoteRows(); });
        return;
    }
    m_blueTooth->SetCurrentRadio(radio);
    CDlgSelectDevices select(*m_manager, radio, options, QStringLiteral("扫描测试"), this);
    std::vector<RemoteDev> chosen;
    if (select.exec() == QDialog::Accepted) {
        for (const platform::BluetoothDevice& device : select.Chosen()) {
            chosen.push_back(CBlueTooth::ToRemoteDev(device));
            if (options.fForceAuthentication && !device.paired)
                m_blueTooth->Pair(device, {});
        }
    }
    m_blueTooth->SetRemoteDevices(std::move(chosen));
    ShowRemoteRows();
}

void CDlgMain::ShowSearching(bool searching) {
    // One search at a time; the window stays live while the radio searches.
    m_ui->id1003->setEnabled(!searching);
}

void CDlgMain::ShowRemoteRows() {
    ShowSearching(false);
    m_ui->id1002->clear();
    for (const RemoteDev& dev : m_blueTooth->RemoteDevices()) {
        auto* row = new QTreeWidgetItem(m_ui->id1002);
        row->setData(0, kPathRole, dev.path);
        SetName(row, kName, dev.name);
        row->setText(kAddress, platform::FormatBluetoothAddress(dev.address));
        if (const auto device = m_blueTooth->DeviceInfo(dev, m_blueTooth->CurrentRadio()))
            ShowDeviceCells(row, *device);
    }
    FitColumns(m_ui->id1002);
    emit searchFinished();
}

void CDlgMain::ShowDeviceCells(QTreeWidgetItem* row, const platform::BluetoothDevice& device) {
    row->setText(kClass, QString::number(device.deviceClass));
    row->setText(kRemembered, YesNo(device.Remembered()));
    row->setText(kPaired, YesNo(device.paired));
    row->setText(kConnected, YesNo(device.connected));
    row->setText(kLastSeen, Time(device.lastSeen));
    row->setText(kLastUsed, Time(device.lastUsed));
}

void CDlgMain::OnProperties() {
    const auto device = SelectedDeviceInfo(m_blueTooth->CurrentRadio());
    if (!device)
        return;
    CDlgProperties dialog(*device, this);
    dialog.exec();
}

void CDlgMain::OnServices() {
    const auto device = SelectedDeviceInfo(m_blueTooth->CurrentRadio());
    if (!device)
        return;
    const auto services = CBlueTooth::Services(*device);
    if (!services) {
        uikit::ShowMessage(this, QStringLiteral("枚举 GUID 失败"));
        return;
    }
    uikit::ShowMessage(this, QString::fromStdString(btassist::FormatServices(*services)));
}

void CDlgMain::OnSerialServices() {
    const auto device = SelectedDeviceInfo(m_blueTooth->CurrentRadio());
    if (!device)
        return;
    // Without a current radio (after a service lookup) the device's own radio serves.
    const QString radio = m_blueTooth->CurrentRadio().isEmpty() ? device->radioPath : m_blueTooth->CurrentRadio();
    m_blueTooth->EnableSerialServices(radio, *device);
}

std::optional<CDlgMain::Pairing> CDlgMain::SelectedPairing() {
    QTreeWidgetItem* radioRow = SelectedRadioRow();
    if (!radioRow)
        return std::nullopt;
    const QString radio = radioRow->data(0, kPathRole).toString();
    auto device = SelectedDeviceInfo(radio);
    if (!device)
        return std::nullopt;
    m_blueTooth->SetCurrentRadio(radio);
    return Pairing{radio, RowText(radioRow), RowText(m_ui->id1002->currentItem()), std::move(*device)};
}

void CDlgMain::OnPairSend() {
    const auto pairing = SelectedPairing();
    if (!pairing)
        return;
    CDlgPairSend dialog(this);
    dialog.SetDevices(pairing->radioText, pairing->deviceText);
    if (dialog.exec() != QDialog::Accepted)
        return;
    m_blueTooth->Pair(pairing->device, dialog.Pin());
}

void CDlgMain::OnPairRecv() {
    const auto pairing = SelectedPairing();
    if (!pairing)
        return;
    CDlgPairRecv dialog(this);
    dialog.SetDevices(pairing->radioText, pairing->deviceText);
    if (dialog.exec() != QDialog::Accepted)
        return;
    m_blueTooth->RegisterAutoReply(pairing->radio, pairing->device, dialog.Pin(), pairing->deviceText);
}
