/*
 * Downloads an http or https address with Qt and blocks the caller until the transfer ends. Fetch
 * runs an event loop of its own, hands the head to one callback and the body to another in blocks,
 * and can be ended by a refused block, an error status or the caller's stop flag. Its lambdas
 * share the result and two flags, so that the first reason for ending is the one reported.
 * FetchBytes builds on it to collect a body of limited size in memory.
 */
#include "httpfetch.h"

#include <mutex>

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace platform {

namespace {

// Bounds how long a stop request waits while no data arrives.
constexpr int kStopPollMs = 50;

// The setting applies to the whole process. call_once applies it a single time, even when several
// threads start their first fetch together.
void UseSystemProxies() {
    static std::once_flag once;
    std::call_once(once, [] { QNetworkProxyFactory::setUseSystemConfiguration(true); });
}

// Redirects are followed except from https to http. The timeout limits the time without any
// progress, not the length of the whole transfer.
QNetworkRequest MakeRequest(const QUrl& url, int timeoutMs) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // The body is kept byte for byte and counted against Content-Length: no transparent decoding.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setRawHeader("Cache-Control", "no-cache");
    request.setTransferTimeout(timeoutMs);
    return request;
}

QString ShortBodyText(qint64 announced, qint64 received) {
    return QStringLiteral("数据不完整：服务器声明 %1 字节，只收到 %2 字节").arg(announced).arg(received);
}

// trimmed removes the space left at the end when the server sends no reason phrase, as with
// HTTP/2.
QString StatusText(const QNetworkReply& reply) {
    const int code = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString reason = reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    return QStringLiteral("服务器回答 %1 %2").arg(code).arg(reason).trimmed();
}

}  // namespace

FetchResult Fetch(const QUrl& url, const HeadHandler& onHead, const BlockHandler& onBlock,
                  const FetchOptions& options) {
    FetchResult result;
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https")) {
        result.error = QStringLiteral("不支持的地址：%1").arg(url.toDisplayString());
        return result;
    }
    UseSystemProxies();

    QNetworkAccessManager manager;
    QNetworkReply* reply = manager.get(MakeRequest(url, options.transferTimeoutMs));
    QEventLoop loop;
    bool headSeen = false;
    bool failedHere = false;  // ended by us: a refused block, an error status or too much data

    const auto stopRequested = [&] { return options.stop != nullptr && options.stop->load(); };
    // Only the first call counts. The flag and the result are set before abort, because abort
    // emits finished while it runs and the code after the loop must already see who ended the
    // transfer.
    const auto endHere = [&](FetchStatus status, const QString& error) {
        if (result.status != FetchStatus::Failed || failedHere)
            return;
        failedHere = true;
        result.status = status;
        result.error = error;
        reply->abort();
    };
    // Runs its checks once, before the first block. A missing status code reads as 0 and so fails
    // the range check. A Content-Length that is negative or not a number, such as "12a", becomes
    // -1, which turns off the completeness check below.
    const auto takeHead = [&] {
        if (headSeen)
            return true;
        headSeen = true;
        const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (code < 200 || code > 299) {
            endHere(FetchStatus::Failed, StatusText(*reply));
            return false;
        }
        if (reply->hasRawHeader("Content-Length")) {
            bool ok = false;
            const qint64 length = reply->rawHeader("Content-Length").trimmed().toLongLong(&ok);
            result.head.contentLength = ok && length >= 0 ? length : -1;
        }
        result.head.lastModified = reply->rawHeader("Last-Modified");
        if (onHead)
            onHead(result.head);
        return true;
    };
    const auto readBlocks = [&] {
        if (failedHere || !takeHead())
            return;
        while (reply->bytesAvailable() > 0) {
            const QByteArray block = reply->read(options.blockSize);
            // Counted before onBlock sees the block, so a refused block is included in received.
            result.received += block.size();
            if (onBlock && !onBlock(block)) {
                endHere(FetchStatus::Failed, QStringLiteral("数据无法保存"));
                return;
            }
            if (stopRequested()) {
                endHere(FetchStatus::Stopped, QString());
                return;
            }
        }
    };

    QObject::connect(reply, &QNetworkReply::readyRead, &loop, readBlocks);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer stopPoll;
    // An atomic flag sends no signal, so a timer looks at it; without this a stalled transfer
    // would not notice the request until data came.
    if (options.stop != nullptr) {
        QObject::connect(&stopPoll, &QTimer::timeout, &loop, [&] {
            if (stopRequested())
                endHere(FetchStatus::Stopped, QString());
        });
        stopPoll.start(kStopPollMs);
    }
    // If the reply has already finished, its quit signal is gone and exec would wait forever.
    if (!reply->isFinished())
        loop.exec();
    stopPoll.stop();

    const QNetworkReply::NetworkError error = reply->error();
    const bool closedEarly = error == QNetworkReply::RemoteHostClosedError || error == QNetworkReply::NoError;
    if (!failedHere) {
        // Also delivers the head for an empty body, where readyRead may never have fired, because
        // readBlocks takes the head before it looks for data.
        if (closedEarly)
            readBlocks();  // what arrived together with the end
        if (!failedHere) {
            // Tested before the general errors, so a cut connection is reported with its numbers:
            // 1000 bytes announced and 600 received gives the short-body text.
            if (headSeen && result.head.contentLength >= 0 && result.received < result.head.contentLength &&
                closedEarly) {
                result.error = ShortBodyText(result.head.contentLength, result.received);
            } else if (error == QNetworkReply::OperationCanceledError) {
                // Our own aborts set failedHere and never get here, so a cancelled operation at
                // this point means the transfer timeout.
                result.error = QStringLiteral("服务器在 %1 毫秒内没有回应").arg(options.transferTimeoutMs);
            } else if (error != QNetworkReply::NoError) {
                const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                result.error = code >= 300 ? StatusText(*reply) : reply->errorString();
            } else if (!takeHead()) {
                // An error status with an empty body: the text was set on the way.
            } else {
                // The only place that sets Ok; every other way out leaves a failure or a stop.
                result.status = FetchStatus::Ok;
            }
        }
    }
    delete reply;
    return result;
}

// Gives the whole body or none: after a failure or a stop the part already collected is cleared. A
// body of exactly maxBytes is accepted; with a limit of 1000 and 900 bytes held, a block of 100
// fits and one of 101 ends the fetch as failed.
FetchResult FetchBytes(const QUrl& url, QByteArray& body, qsizetype maxBytes, const FetchOptions& options) {
    body.clear();
    FetchResult result = Fetch(
        url, {},
        [&](const QByteArray& block) {
            if (body.size() + block.size() > maxBytes)
                return false;
            body += block;
            return true;
        },
        options);
    if (!result.Ok())
        body.clear();
    return result;
}

}  // namespace platform
