#pragma once

#include <QString>

#include "fileconvert.h"

namespace quillon {

/// What a file conversion did: its message and whether it succeeded.
struct FileConvertOutcome {
    bool success = false;
    QString message;
};

/// The output path beside the input: its last three characters replaced by the extension.
QString ConvertedPath(const QString& inputPath, const QString& extension);

/// A binary file as C array text in PATH.h.
FileConvertOutcome BinToText(const QString& path, ConvertProgress* progress = nullptr);

/// The data of a HEX file as C array text in PATH.h.
FileConvertOutcome HexToText(const QString& path, HexType type, ConvertProgress* progress = nullptr);

/// The data of a HEX file as binary file PATH.bin (created first, left empty for an invalid file).
FileConvertOutcome HexToBin(const QString& path, HexType type, ConvertProgress* progress = nullptr);

}  // namespace quillon
