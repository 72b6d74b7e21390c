// What an update server sends: the version file and the title list. The version answer is -1
// exactly when the marker word is missing; titles never carry the separators, the end mark or
// line breaks, there are at most as many as the list allows, and nothing after '$' is taken.
#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QString>

#include "fuzzcheck.h"
#include "updatecheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // The first byte picks how long the marker word is; the marker is taken from the file itself
    // half of the time, so the found path is reached too.
    const int markerLength = data[0] % 8;
    const QByteArray file(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    const QByteArray marker = (data[0] & 0x80) ? file.left(markerLength) : QByteArray("VERSION", markerLength);
    const int answer = quillon::VersionOfFile(file, marker);
    FUZZ_CHECK(answer >= -1 && answer <= 1);
    FUZZ_CHECK((answer == -1) == (marker.isEmpty() || !file.contains(marker)));

    const QString text = QString::fromLatin1(file);
    const auto titles = quillon::ParseTitleList(text);
    FUZZ_CHECK(static_cast<int>(titles.size()) <= quillon::kMaxTitles);
    const qsizetype end = text.indexOf(u'$');
    qsizetype taken = 0;
    for (const QString& title : titles) {
        for (const QChar ch : title)
            FUZZ_CHECK(ch != u'#' && ch != u'$' && ch != u'\r' && ch != u'\n');
        taken += title.size() + 1;
    }
    FUZZ_CHECK(end < 0 || taken <= end);
    return 0;
}
