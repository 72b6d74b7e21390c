#include "dataareaconvert.h"

#include "dataareahex.h"

namespace quillon {

QByteArray HexTextToBytes(const QString& text, qsizetype limit) {
    const QByteArray utf8 = text.toUtf8();
    const auto bytes = quillon::HexTextToBytes(
        std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())), static_cast<std::size_t>(limit));
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

QByteArray TextToAnsiBytes(const QString& text, platform::CodePage page, qsizetype limit) {
    QByteArray bytes = platform::EncodeText(text, page);
    if (bytes.size() > limit)
        bytes.truncate(limit);
    return bytes;
}

QByteArray SendTextToBytes(const QString& text, bool hex, platform::CodePage page) {
    return hex ? HexTextToBytes(text) : TextToAnsiBytes(text, page);
}

}  // namespace quillon
