#include "codepage.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <cerrno>
#include <iconv.h>

namespace platform {

namespace {

// glibc's iconv always knows GBK; Qt only does when it was built with ICU, so it is the fallback.
QByteArray IconvConvert(const QByteArray& in, const char* to, const char* from) {
    iconv_t cd = ::iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    QByteArray out(in.size() * 4 + 16, '\0');
    char* src = const_cast<char*>(in.constData());
    size_t srcLeft = static_cast<size_t>(in.size());
    char* dst = out.data();
    size_t dstLeft = static_cast<size_t>(out.size());
    while (srcLeft > 0) {
        if (::iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1)) {
            if (errno != EILSEQ && errno != EINVAL)
                break;
            // An unmappable or cut character: write a question mark and go on after it.
            ++src;
            --srcLeft;
            if (dstLeft == 0)
                break;
            *dst++ = '?';
            --dstLeft;
        }
    }
    ::iconv_close(cd);
    out.resize(out.size() - static_cast<qsizetype>(dstLeft));
    return out;
}

}  // namespace

QByteArray EncodeText(const QString& text, CodePage page) {
    if (page == CodePage::Utf8)
        return text.toUtf8();
    // Looking a code page up by name costs more than converting a typical chunk; the converter is
    // kept per thread and reset before each use, so every call behaves as with a fresh one.
    thread_local QStringEncoder encoder("GBK", QStringConverter::Flag::Default);
    encoder.resetState();
    if (encoder.isValid())
        return encoder.encode(text);
    return IconvConvert(text.toUtf8(), "GBK", "UTF-8");
}

QString DecodeText(const QByteArray& bytes, CodePage page) {
    if (page == CodePage::Utf8)
        return QString::fromUtf8(bytes);
    thread_local QStringDecoder decoder("GBK", QStringConverter::Flag::Default);
    decoder.resetState();
    if (decoder.isValid())
        return decoder.decode(bytes);
    return QString::fromUtf8(IconvConvert(bytes, "UTF-8", "GBK"));
}

}  // namespace platform
