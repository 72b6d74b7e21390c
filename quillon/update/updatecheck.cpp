#include "updatecheck.h"

#include "codepage.h"
#include "httpfetch.h"

namespace quillon {

namespace {

// Version files and text lists are small; anything larger is not one of ours.
constexpr qsizetype kMaxTextBytes = 4 * 1024 * 1024;

QString Trimmed(QString text, QChar ch) {
    while (text.startsWith(ch))
        text.remove(0, 1);
    while (text.endsWith(ch))
        text.chop(1);
    return text;
}

platform::FetchOptions Options(const std::atomic<bool>* stop) {
    platform::FetchOptions options;
    options.stop = stop;
    return options;
}

}  // namespace

int VersionOfFile(const QByteArray& file, const QByteArray& marker) {
    if (marker.isEmpty() || !file.contains(marker))
        return -1;
    // At most nine digits: a longer run is still "newer" without overflowing.
    qint64 version = 0;
    for (qsizetype i = kVersionOffset; i < file.size() && i < kVersionOffset + 9; ++i) {
        const char ch = file.at(i);
        if (ch < '0' || ch > '9')
            break;
        version = version * 10 + (ch - '0');
    }
    return version > kOwnVersion ? 1 : 0;
}

QUrl UpdateFileUrl(const QString& server, const QString& folder, const QString& file) {
    QString base = server.trimmed();
    if (base.isEmpty())
        return {};
    if (!base.contains(u"://"))
        base.prepend(u"http://");
    QString path = Trimmed(base, u'/');
    const QString dir = Trimmed(folder.trimmed(), u'/');
    if (!dir.isEmpty())
        path += u'/' + dir;
    return QUrl(path + u'/' + file);
}

int CheckVersion(const QUrl& url, const QByteArray& marker, const std::atomic<bool>* stop) {
    if (url.isEmpty())
        return -1;
    QByteArray file;
    if (!platform::FetchBytes(url, file, kMaxTextBytes, Options(stop)).Ok())
        return -1;
    return VersionOfFile(file, marker);
}

int CheckVersionOnServers(const UpdateServerSettings& servers, const std::atomic<bool>* stop) {
    const QByteArray marker = platform::EncodeText(servers.marker);
    const QString file = QString::fromLatin1(kVersionFile);
    const int primary = CheckVersion(UpdateFileUrl(servers.primary, servers.folder, file), marker, stop);
    if (primary != -1)
        return primary;
    return CheckVersion(UpdateFileUrl(servers.secondary, servers.folder, file), marker, stop);
}

int DownloadText(const QUrl& url, QString& text, int capacity, const std::atomic<bool>* stop) {
    text.clear();
    if (url.isEmpty() || capacity <= 0)
        return -1;
    QByteArray bytes;
    if (!platform::FetchBytes(url, bytes, kMaxTextBytes, Options(stop)).Ok())
        return -1;
    text = platform::DecodeText(bytes);
    if (text.size() > capacity - 1)
        text.truncate(capacity - 1);
    return 1;
}

std::vector<QString> ParseTitleList(const QString& text) {
    std::vector<QString> titles;
    QString current;
    for (const QChar ch : text) {
        if (ch == u'$')
            break;
        if (ch == u'#') {
            titles.push_back(current);
            current.clear();
            if (static_cast<int>(titles.size()) == kMaxTitles)
                break;
        } else if (ch != u'\r' && ch != u'\n') {
            current += ch;
        }
    }
    return titles;
}

std::vector<QString> FetchTitles(const UpdateServerSettings& servers, const std::atomic<bool>* stop) {
    const QString file = QString::fromLatin1(kTitleFile);
    for (const QString& server : {servers.primary, servers.secondary}) {
        QString text;
        if (DownloadText(UpdateFileUrl(server, servers.folder, file), text, kTextCapacity, stop) == 1 &&
            !servers.marker.isEmpty() &&
            text.contains(servers.marker))
            return ParseTitleList(text);
    }
    return {};
}

QString NewVersionMessage() {
    return QStringLiteral("1：检测到新版本，请到[升级与配置]选项卡执行更新操作！\n2：最新版本可到") +
           QString::fromLatin1(kSiteUrl) + QStringLiteral("进行下载！");
}

DownloadFigures FiguresOf(qint64 total, qint64 size, qint64 elapsedMs) {
    DownloadFigures figures;
    const qint64 downloadedKb = total / 1024;
    const qint64 elapsed = (elapsedMs + 500) / 1000;
    figures.size = size >= 0 ? QStringLiteral("%1KB").arg(size / 1024) : QStringLiteral("未知");
    figures.downloaded = QStringLiteral("%1KB").arg(downloadedKb);
    figures.speed = QStringLiteral("%1KB/秒").arg(elapsedMs >= 1000 && elapsed > 0 ? downloadedKb / elapsed : 0);
    if (size > 0)
        figures.percent = QStringLiteral("%1%").arg(total * 100 / size);
    else if (size == 0)
        figures.percent = QStringLiteral("100%");
    return figures;
}

}  // namespace quillon
