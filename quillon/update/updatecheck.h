#pragma once

#include <atomic>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QUrl>

#include "softsettings.h"

// The version check, the text downloads and the title list of the update servers. No server is
// built in: an empty address answers -1 at once, without any network access.
namespace quillon {

/// The program's own version: "V1.8.0".
inline constexpr int kOwnVersion = 180;
/// The version number follows the marker word at this byte offset.
inline constexpr int kVersionOffset = 7;
/// The capacity in characters of the text downloads (info text, title list).
inline constexpr int kTextCapacity = 40960;
/// At most this many titles are held from a title list.
inline constexpr int kMaxTitles = 32;

/// The largest picture the page's picture task takes; a larger one leaves the built-in picture.
inline constexpr qint64 kMaxPictureBytes = 8 * 1024 * 1024;

inline constexpr char kVersionFile[] = "VERSIONEx.xml";
inline constexpr char kInfoFile[] = "FennickInfo.xml";
inline constexpr char kPictureFile[] = "QuillonB1.xml";
inline constexpr char kArchiveFile[] = "Plenmoor.rar";
inline constexpr char kTitleFile[] = "FennickTitleInfoEx.xml";

/// 1 when the version file offers a newer version than ours, 0 when not, -1 when the file lacks
/// the marker word (an empty marker is never found).
int VersionOfFile(const QByteArray& file, const QByteArray& marker);

/// The address of a file in the folder of a server; empty when the server address is empty.
/// An address without a scheme is taken as http.
QUrl UpdateFileUrl(const QString& server, const QString& folder, const QString& file);

/// Fetches the version file at url: 1, 0 or -1 as VersionOfFile, -1 when the fetch fails or the
/// url is empty (then without network access). A set stop request ends the fetch with -1.
int CheckVersion(const QUrl& url, const QByteArray& marker, const std::atomic<bool>* stop = nullptr);

/// The version check on the primary server and, only when that gives -1, on the secondary.
int CheckVersionOnServers(const UpdateServerSettings& servers, const std::atomic<bool>* stop = nullptr);

/// Fetches a text file in the ANSI code page into text, at most capacity - 1 characters: 1, or
/// -1 when the fetch fails or the url is empty.
int DownloadText(const QUrl& url, QString& text, int capacity = kTextCapacity,
                 const std::atomic<bool>* stop = nullptr);

/// The titles of a title list: '$' ends the list, '#' closes a title, CR and LF are dropped. A
/// list without '$' ends with the text. At most kMaxTitles titles.
std::vector<QString> ParseTitleList(const QString& text);

/// Fetches the title list from the primary server, or from the secondary when the primary's
/// lacks the marker word; the titles of the first list accepted (none when neither is).
std::vector<QString> FetchTitles(const UpdateServerSettings& servers, const std::atomic<bool>* stop = nullptr);

/// The maker's pages behind the page's links, and the address the new-version message names.
inline constexpr char kShopUrl[] = "http://shop.fennick.example.com";
inline constexpr char kBlogUrl[] = "http://fennick.example.com";
inline constexpr char kSiteUrl[] = "http://www.fennick.example.com";

/// The message that tells of a newer version.
QString NewVersionMessage();

/// The figures the download dialog shows after each block.
struct DownloadFigures {
    QString size;        // "%dKB", or "未知" without Content-Length
    QString downloaded;  // "%dKB"
    QString speed;       // "%dKB/秒"; 0 while less than a second has passed
    QString percent;     // "%d%", empty without Content-Length
};

/// size < 0: the server announced no length. elapsedMs since the start.
DownloadFigures FiguresOf(qint64 total, qint64 size, qint64 elapsedMs);

}  // namespace quillon
