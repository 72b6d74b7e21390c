#pragma once

#include <atomic>
#include <functional>

#include <QByteArray>
#include <QString>
#include <QUrl>

#include "httpfetch.h"

namespace quillon {

/// How a download ended.
enum class DownloadEnd { Finished, Cancelled, Failed };

/// What the download tells its window, in this order: the status texts as they change, the
/// head once the server has answered, then the running total after blocks.
struct DownloadEvents {
    std::function<void(const QString& status)> onStatus;
    /// size: the announced length, -1 without Content-Length.
    std::function<void(qint64 size, const QByteArray& lastModified)> onHead;
    /// After every block: total bytes so far, the size as in onHead, milliseconds since the head.
    std::function<void(qint64 total, qint64 size, qint64 elapsedMs)> onProgress;
};

struct DownloadOutcome {
    DownloadEnd end = DownloadEnd::Failed;
    qint64 total = 0;
};

/// Downloads url into the file at path (created or emptied first) and reports as it goes. The
/// stop request is looked at after every block; a stopped or failed download leaves what it wrote.
/// An empty url fails at once, touching neither the network nor the file.
DownloadOutcome DownloadArchive(const QUrl& url, const QString& path, const DownloadEvents& events,
                                const platform::FetchOptions& options);

}  // namespace quillon
