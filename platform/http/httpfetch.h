#pragma once

#include <atomic>
#include <functional>

#include <QByteArray>
#include <QString>
#include <QUrl>

// HTTP GET over Qt Network, in the calling thread: each fetch runs its own event loop, so workers
// call it directly and get the outcome back when the transfer has ended.
namespace platform {

/// What the server announced before the body.
struct FetchHead {
    qint64 contentLength = -1;  // -1 when the server sent none
    QByteArray lastModified;    // the Last-Modified header as sent
};

enum class FetchStatus { Ok, Failed, Stopped };

struct FetchResult {
    FetchStatus status = FetchStatus::Failed;
    QString error;  // the failure's text; empty on success
    qint64 received = 0;
    FetchHead head;
    bool Ok() const { return status == FetchStatus::Ok; }
};

struct FetchOptions {
    /// The longest silence while connecting or transferring before the fetch fails.
    int transferTimeoutMs = 15000;
    /// The largest block handed to the block handler at once.
    qsizetype blockSize = 1024;
    /// Looked at after every block and while waiting; set, the fetch ends as Stopped.
    const std::atomic<bool>* stop = nullptr;
};

/// Called once, before the first block, with the final response's headers.
using HeadHandler = std::function<void(const FetchHead&)>;
/// Called for every block of the body in order; false fails the fetch (a block it could not keep).
using BlockHandler = std::function<bool(const QByteArray&)>;

/// Fetches url with a plain GET: never from or into a cache, no content encoding, the system's
/// proxy settings, redirects followed unless they lead from https to http. Only http and https
/// addresses are fetched. A body shorter than its Content-Length, an HTTP error status or a
/// silence longer than the transfer timeout is a failure; without Content-Length the body runs
/// to the end of the connection.
FetchResult Fetch(const QUrl& url, const HeadHandler& onHead, const BlockHandler& onBlock,
                  const FetchOptions& options = {});

/// Fetches the whole body into memory; a body over maxBytes fails the fetch.
FetchResult FetchBytes(const QUrl& url, QByteArray& body, qsizetype maxBytes, const FetchOptions& options = {});

}  // namespace platform
