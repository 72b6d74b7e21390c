// Code-page conversion: text decoded from any bytes encodes and decodes back to itself (up to the
// replacement characters GBK cannot hold), and valid UTF-8 passes through unchanged.
#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QString>

#include "codepage.h"
#include "fuzzcheck.h"

using platform::CodePage;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const CodePage page : {CodePage::Gbk, CodePage::Utf8}) {
        const QString text = platform::DecodeText(bytes, page);
        // Bytes the page cannot read come back as replacement characters; GBK has no such
        // character and writes '?' for it, UTF-8 writes the character itself.
        const QString readable = page == CodePage::Utf8
                                     ? text
                                     : QString(text).replace(QChar::ReplacementCharacter, QLatin1Char('?'));
        const QByteArray encoded = platform::EncodeText(text, page);
        FUZZ_CHECK(platform::DecodeText(encoded, page) == readable);
        if (page == CodePage::Utf8 && !text.contains(QChar::ReplacementCharacter))
            FUZZ_CHECK(encoded == bytes);
    }
    return 0;
}
