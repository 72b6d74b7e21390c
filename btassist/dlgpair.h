#pragma once

#include <memory>

#include <QDialog>
#include <QString>

namespace Ui {
class CDlgPair;
}

/// The two pairing dialogs' common form: local radio (1027) and remote device (1028), read-only,
/// and the PIN (1029); all three start empty until the caller fills the devices in.
class CDlgPair : public QDialog {
    Q_OBJECT
public:
    ~CDlgPair() override;

    void SetDevices(const QString& local, const QString& remote);
    QString Pin() const;

protected:
    CDlgPair(int dialogId, const QString& title, const QString& note, QWidget* parent);

private:
    std::unique_ptr<Ui::CDlgPair> m_ui;
};

/// Sends a pairing request with a PIN.
class CDlgPairSend : public CDlgPair {
    Q_OBJECT
public:
    explicit CDlgPairSend(QWidget* parent = nullptr);
};

/// Registers a device for automatic replies to its pairing requests.
class CDlgPairRecv : public CDlgPair {
    Q_OBJECT
public:
    explicit CDlgPairRecv(QWidget* parent = nullptr);
};
