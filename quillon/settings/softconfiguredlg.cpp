/*
 * Fills the dialog from the stored update servers when it opens, and writes the box and the four
 * server texts back when the user confirms. Both buttons report through the same status label, and
 * the dialog stays open after either, so a later message replaces the earlier one.
 */
#include "softconfiguredlg.h"

#include <QShowEvent>

#include "softsettings.h"
#include "ui_softconfiguredlg.h"
#include "window.h"

CSoftConfigureDlg::CSoftConfigureDlg(QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::CSoftConfigureDlg>()) {
    m_ui->setupUi(this);
    uikit::ApplyAutomationIds(this);
    connect(m_ui->id1007, &QPushButton::clicked, this, &CSoftConfigureDlg::OnConfigure);
    connect(m_ui->id1014, &QPushButton::clicked, this, &CSoftConfigureDlg::OnRestore);
    connect(m_ui->id1012, &QPushButton::clicked, this, &QDialog::reject);
}

// Defined here because the unique_ptr must see the complete Ui class to delete it, and the header
// only declares that class.
CSoftConfigureDlg::~CSoftConfigureDlg() = default;

void CSoftConfigureDlg::showEvent(QShowEvent* event) {
    // Ticked whenever the dialog opens, whatever AutoUpdate holds.
    if (!event->spontaneous()) {
        m_ui->id1010->setChecked(true);
        ShowStatus(QStringLiteral("等待配置..."));
        quillon::UpdateServerSettings servers;
        // The status can be ignored: a failed load leaves servers at its defaults, which are then
        // shown.
        quillon::LoadSettings(servers);
        m_ui->updatePrimary->setText(servers.primary);
        m_ui->updateSecondary->setText(servers.secondary);
        m_ui->updateFolder->setText(servers.folder);
        m_ui->updateMarker->setText(servers.marker);
    }
    QDialog::showEvent(event);
}

void CSoftConfigureDlg::OnConfigure() {
    const quillon::AutoUpdateSettings values{m_ui->id1010->isChecked() ? 1u : 0u};
    // The addresses and the folder lose surrounding blanks, while the marker is stored exactly as
    // typed.
    const quillon::UpdateServerSettings servers{m_ui->updatePrimary->text().trimmed(),
                                                m_ui->updateSecondary->text().trimmed(),
                                                m_ui->updateFolder->text().trimmed(), m_ui->updateMarker->text()};
    // These are two separate replacements of the file, and the servers are stored only after
    // AutoUpdate succeeded.
    if (quillon::StoreSettings(values) == quillon::SettingsStatus::Ok &&
        quillon::StoreSettings(servers) == quillon::SettingsStatus::Ok)
        ShowStatus(QStringLiteral("配置成功，并在重启软件后生效！"));
    else
        ShowStatus(QStringLiteral("配置失败，无法写入配置文件！"));
}

void CSoftConfigureDlg::OnRestore() {
    // Only a restore that was stored protects the defaults from the pages' stores at exit.
    if (quillon::RestoreDefaultSettings() == quillon::SettingsStatus::Ok) {
        quillon::SetDefaultsRestored(true);
        ShowStatus(QStringLiteral("恢复默认配置成功，并在重启软件后生效！"));
    } else {
        ShowStatus(QStringLiteral("恢复默认配置失败，无法写入配置文件！"));
    }
}

void CSoftConfigureDlg::ShowStatus(const QString& text) {
    m_ui->id1087->setText(text);
}
