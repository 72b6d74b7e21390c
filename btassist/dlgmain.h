#pragma once

#include <memory>

#include <QDialog>
#include <QDBusConnection>

#include "bluetooth.h"

namespace Ui {
class CDlgMain;
}
namespace platform {
class BluetoothManager;
}
class QTreeWidgetItem;

/// The assistant's main window: the local radios and the remote devices with their commands.
class CDlgMain : public QDialog {
    Q_OBJECT
public:
    /// `bus` is the system bus unless a test gives its own.
    explicit CDlgMain(const QDBusConnection& bus = QDBusConnection::systemBus(), QWidget* parent = nullptr);
    ~CDlgMain() override;

    CBlueTooth& BlueTooth() { return *m_blueTooth; }

    void OnEnumerate();
    void OnVisible();
    void OnScan();
    void OnProperties();
    void OnServices();
    void OnSerialServices();
    void OnPairSend();
    void OnPairRecv();

signals:
    /// The radio list was filled anew.
    void radiosListed();
    /// A search ended and the remote list was filled anew.
    void searchFinished();

private:
    void ShowRadioRow(QTreeWidgetItem* row, const platform::BluetoothRadio& radio);
    void ShowRemoteRows();
    void ShowDeviceCells(QTreeWidgetItem* row, const platform::BluetoothDevice& device);
    void ShowSearching(bool searching);
    /// The selected rows, or nothing after telling the user what to select.
    QTreeWidgetItem* SelectedRadioRow();
    QTreeWidgetItem* SelectedRemoteRow();
    /// The selected remote row's device record for the radio, or nothing after the message.
    std::optional<platform::BluetoothDevice> SelectedDeviceInfo(const QString& radio);
    /// The chosen radio and device for a pairing, the radio made current; none when either is missing.
    struct Pairing {
        QString radio;
        QString radioText;
        QString deviceText;
        platform::BluetoothDevice device;
    };
    std::optional<Pairing> SelectedPairing();
    QString RowText(const QTreeWidgetItem* row) const;

    std::unique_ptr<Ui::CDlgMain> m_ui;
    std::unique_ptr<platform::BluetoothManager> m_manager;
    std::unique_ptr<CBlueTooth> m_blueTooth;
};
