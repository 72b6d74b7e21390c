#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

/// The 8-bit code pages the programs write and read.
enum class CodePage { Gbk, Utf8 };

/// Text in the given code page; characters it lacks become '?'.
QByteArray EncodeText(const QString& text, CodePage page = CodePage::Gbk);

/// Bytes of the given code page as text.
QString DecodeText(const QByteArray& bytes, CodePage page = CodePage::Gbk);

}  // namespace platform
