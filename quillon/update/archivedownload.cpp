/*
 * Fetches one address into a file and turns the fetch's callbacks into status, head and progress
 * reports. The head callback keeps the announced size and starts the clock, and the block callback
 * uses both after writing and counting its block. Once the fetch returns, its status decides the
 * outcome and the last status text.
 */
#include "archivedownload.h"

#include <QElapsedTimer>
#include <QFile>

namespace quillon {

namespace {

void Status(const DownloadEvents& events, const QString& text) {
    // Calling an empty std::function throws, so each event is tested before use.
    if (events.onStatus)
        events.onStatus(text);
}

}  // namespace

DownloadOutcome DownloadArchive(const QUrl& url, const QString& path, const DownloadEvents& events,
                                const platform::FetchOptions& options) {
    // Starts as Failed with a total of 0, which is what both early returns below hand back.
    DownloadOutcome outcome;
    if (url.isEmpty()) {
        Status(events, QStringLiteral("没有设置下载地址"));
        return outcome;
    }
    QFile file(path);
    // Unbuffered: what arrived is in the file at once, also when the download is cut short.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        Status(events, QStringLiteral("无法创建文件：%1").arg(file.errorString()));
        return outcome;
    }
    Status(events, QStringLiteral("正在校验下载地址..."));

    qint64 size = -1;
    QElapsedTimer started;
    const platform::FetchResult result = platform::Fetch(
        url,
        [&](const platform::FetchHead& head) {
            size = head.contentLength;
            started.start();
            if (events.onHead)
                events.onHead(size, head.lastModified);
            Status(events, QStringLiteral("正在下载..."));
        },
        [&](const QByteArray& block) {
            // A short write refuses the block before it is counted, so total covers only blocks
            // written in full.
            if (file.write(block) != block.size())
                return false;
            outcome.total += block.size();
            if (events.onProgress)
                events.onProgress(outcome.total, size, started.elapsed());
            return true;
        },
        options);
    file.close();
    switch (result.status) {
    case platform::FetchStatus::Ok:
        outcome.end = DownloadEnd::Finished;
        Status(events, QStringLiteral("下载完成！"));
        break;
    case platform::FetchStatus::Stopped:
        outcome.end = DownloadEnd::Cancelled;
        Status(events, QStringLiteral("下载时已被用户取消！"));
        break;
    case platform::FetchStatus::Failed:
        outcome.end = DownloadEnd::Failed;
        Status(events, result.error);
        break;
    }
    return outcome;
}

}  // namespace quillon
