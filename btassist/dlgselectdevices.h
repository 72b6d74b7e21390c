#pragma once

#include <memory>
#include <vector>

#include <QDialog>
#include <QString>

#include "bluetoothtypes.h"
#include "searchoptions.h"

namespace Ui {
class CDlgSelectDevices;
}
namespace platform {
class BluetoothManager;
}

/// Our device selection window: the radio's devices that the show flags admit, chosen by the
/// user. With the new-device flag it searches for new devices while it is open, adding them as
/// they appear.
class CDlgSelectDevices : public QDialog {
    Q_OBJECT
public:
    CDlgSelectDevices(platform::BluetoothManager& manager, const QString& radio,
                      const btassist::SearchOptions& options, const QString& info, QWidget* parent = nullptr);
    ~CDlgSelectDevices() override;

    /// The chosen devices, in list order.
    std::vector<platform::BluetoothDevice> Chosen() const;

private:
    void Offer(const QString& devicePath);

    std::unique_ptr<Ui::CDlgSelectDevices> m_ui;
    platform::BluetoothManager& m_manager;
    QString m_radio;
    btassist::SearchOptions m_options;
    bool m_searching = false;
};
