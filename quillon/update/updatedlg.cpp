#include "updatedlg.h"

#include <climits>

#include <QDir>

#include "archivedownload.h"
#include "plaintext.h"
#include "ui_updatedlg.h"
#include "updatecheck.h"
#include "window.h"

CUpdateDlg::CUpdateDlg(const quillon::UpdateServerSettings& servers, QWidget* parent)
    : QDialog(parent),
      m_ui(std::make_unique<Ui::CUpdateDlg>()),
      m_servers(servers),
      m_transferTimeoutMs(platform::FetchOptions{}.transferTimeoutMs) {
    m_ui->setupUi(this);
    uikit::ApplyAutomationIds(this);
    const quillon::MakerSettings maker;
    setWindowTitle(QStringLiteral("下载新版本（下载失败时，请发邮件到 %1 索取新版本）").arg(maker.email));
    m_ui->id1075->clear();
    m_ui->id1058->setChecked(true);
    connect(m_ui->id1007, &QPushButton::clicked, this, &CUpdateDlg::OnStart);
    connect(m_ui->id1012, &QPushButton::clicked, this, &CUpdateDlg::OnStop);
}

CUpdateDlg::~CUpdateDlg() {
    StopAndWait();
}

void CUpdateDlg::OnStart() {
    if (m_task.IsRunning())
        return;  // one download at a time writes the file
    const QString& server = m_ui->id1059->isChecked() ? m_servers.secondary : m_servers.primary;
    const QUrl url = quillon::UpdateFileUrl(server, m_servers.folder, QString::fromLatin1(quillon::kArchiveFile));
    const QString path = QDir::current().filePath(QString::fromLatin1(quillon::kArchiveFile));
    m_ui->id1075->clear();
    for (QLineEdit* field : {m_ui->id1008, m_ui->id1009, m_ui->id1015, m_ui->id1016})
        field->clear();
    m_ui->id1072->setRange(0, 100);
    m_ui->id1072->setValue(0);

    m_progress.queued = false;
    m_window.Open();
    platform::FetchOptions options;
    options.transferTimeoutMs = m_transferTimeoutMs;
    m_task.Start([this, url, path, options](const std::atomic<bool>& stop) mutable {
        options.stop = &stop;
        bool headSeen = false;
        qint64 size = -1;
        quillon::DownloadEvents events;
        events.onStatus = [this](const QString& text) {
            m_window.Post([this, text] { uikit::ShowPlainText(m_ui->id1074, text); });
        };
        events.onHead = [this, &headSeen, &size](qint64 announced, const QByteArray& lastModified) {
            headSeen = true;
            size = announced;
            m_window.Post([this, announced, lastModified] { ShowHead(announced, lastModified); });
        };
        events.onProgress = [this](qint64 total, qint64 announced, qint64 elapsedMs) {
            m_progress.total = total;
            m_progress.size = announced;
            m_progress.elapsedMs = elapsedMs;
            if (!m_progress.queued.exchange(true)) {
                m_window.Post([this] {
                    m_progress.queued = false;
                    ShowProgress(m_progress.total, m_progress.size, m_progress.elapsedMs);
                });
            }
        };
        const quillon::DownloadOutcome outcome = quillon::DownloadArchive(url, path, events, options);
        const bool finished = outcome.end == quillon::DownloadEnd::Finished;
        if (headSeen)
            m_window.Post([this, finished, size] { ShowEnd(finished, size); });
    });
}

void CUpdateDlg::OnStop() {
    if (m_task.IsRunning())
        m_task.Stop();
}

void CUpdateDlg::done(int result) {
    StopAndWait();
    QDialog::done(result);
}

void CUpdateDlg::StopAndWait() {
    // The task only posts to the window, so waiting here cannot block it; what it posted after
    // the dialog closed is dropped.
    m_task.Stop();
    m_window.Close();
}

void CUpdateDlg::ShowHead(qint64 size, const QByteArray& lastModified) {
    uikit::ShowPlainText(m_ui->id1075, QString::fromLatin1(lastModified));  // the server's header
    if (size < 0) {
        m_ui->id1072->setRange(0, 0);  // busy: the length is unknown
    } else if (size == 0) {
        m_ui->id1072->setRange(0, 1);  // an empty range would run busy
    } else {
        m_progressScale = size > INT_MAX ? 1024 : 1;
        m_ui->id1072->setRange(0, static_cast<int>(size / m_progressScale));
    }
    ShowProgress(0, size, 0);
}

void CUpdateDlg::ShowProgress(qint64 total, qint64 size, qint64 elapsedMs) {
    const quillon::DownloadFigures figures = quillon::FiguresOf(total, size, elapsedMs);
    m_ui->id1008->setText(figures.size);
    m_ui->id1009->setText(figures.downloaded);
    m_ui->id1015->setText(figures.speed);
    m_ui->id1016->setText(figures.percent);
    if (size >= 0)
        m_ui->id1072->setValue(static_cast<int>(std::min(total, size) / m_progressScale));
}

void CUpdateDlg::ShowEnd(bool finished, qint64 size) {
    if (size <= 0) {
        // No length (or none) was announced: the bar stops running and shows whether all arrived.
        m_ui->id1072->setRange(0, 1);
        m_ui->id1072->setValue(finished ? 1 : 0);
        if (finished)
            m_ui->id1016->setText(QStringLiteral("100%"));
    }
}
