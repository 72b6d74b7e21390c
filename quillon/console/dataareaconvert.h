#pragma once

#include <limits>

#include <QByteArray>
#include <QString>

#include "codepage.h"

namespace quillon {

constexpr qsizetype kNoLimit = std::numeric_limits<qsizetype>::max();

/// The bytes of a hexadecimal send text: pairs of digits, blanks between them skipped, up to
/// the first character that is not part of a pair; at most limit bytes.
QByteArray HexTextToBytes(const QString& text, qsizetype limit = kNoLimit);

/// The text in the ANSI code page, without a terminating zero; at most limit bytes.
QByteArray TextToAnsiBytes(const QString& text, platform::CodePage page = platform::CodePage::Gbk,
                           qsizetype limit = kNoLimit);

/// The bytes a send area's text stands for: hexadecimal with "Hex发送" ticked, else its ANSI bytes.
QByteArray SendTextToBytes(const QString& text, bool hex, platform::CodePage page = platform::CodePage::Gbk);

}  // namespace quillon
