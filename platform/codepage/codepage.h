#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

/// The code pages the programs write and read: GBK (936, the ANSI and OEM code page of a Chinese
/// desktop), UTF-8, UTF-7 and Simplified Chinese Mac (10008: GB2312 pairs and a few single bytes).
enum class CodePage { Gbk, Utf8, Utf7, MacChineseSimp };

/// Text in the given code page; characters it lacks become '?'.
QByteArray EncodeText(const QString& text, CodePage page = CodePage::Gbk);

/// Bytes of the given code page as text.
QString DecodeText(const QByteArray& bytes, CodePage page = CodePage::Gbk);

}  // namespace platform
