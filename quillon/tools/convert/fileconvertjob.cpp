#include "fileconvertjob.h"

#include <optional>

#include <QFile>

namespace quillon {

namespace {

std::optional<QByteArray> ReadWhole(QFile& file) {
    const qint64 size = file.size();
    QByteArray bytes = file.readAll();
    if (bytes.size() != size)
        return std::nullopt;
    return bytes;
}

std::optional<QByteArray> ReadWhole(const QString& path) {
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return ReadWhole(file);
}

// The text is written without a terminating zero: a text file ends with its last line.
bool WriteText(const QString& path, std::string_view arrayName, const std::uint8_t* data, std::size_t count,
               ConvertProgress* progress) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return false;
    const bool written = WriteCArrayText(
        arrayName, data, count,
        [&file](const char* piece, std::size_t size) {
            return file.write(piece, static_cast<qint64>(size)) == static_cast<qint64>(size);
        },
        progress);
    return written && file.flush();
}

}  // namespace

QString ConvertedPath(const QString& inputPath, const QString& extension) {
    return inputPath.chopped(std::min<qsizetype>(3, inputPath.size())) + extension;
}

FileConvertOutcome BinToText(const QString& path, ConvertProgress* progress) {
    const QString failed = QStringLiteral("二进制文件转换为文本失败！");
    const std::optional<QByteArray> bytes = ReadWhole(path);
    if (!bytes)
        return {false, failed};
    if (!WriteText(ConvertedPath(path, QStringLiteral("h")), "ucBinToTextBuf",
                   reinterpret_cast<const std::uint8_t*>(bytes->constData()), static_cast<std::size_t>(bytes->size()),
                   progress))
        return {false, failed};
    return {true, QStringLiteral("二进制文件转换为文本成功，并输出到二进制文件当前目录！")};
}

FileConvertOutcome HexToText(const QString& path, HexType type, ConvertProgress* progress) {
    const QString failed = QStringLiteral("十六进制文件转换为文本失败！");
    const std::optional<QByteArray> bytes = ReadWhole(path);
    if (!bytes)
        return {false, failed};
    const auto data = CollectHexData(std::string_view(bytes->constData(), static_cast<std::size_t>(bytes->size())),
                                     type, progress);
    if (!data)
        return {false, failed};
    if (!WriteText(ConvertedPath(path, QStringLiteral("h")), "ucHexToTextBuf", data->data(), data->size(), nullptr))
        return {false, failed};
    return {true, QStringLiteral("十六进制文件转换为文本成功，并输出到十六进制文件当前目录！")};
}

FileConvertOutcome HexToBin(const QString& path, HexType type, ConvertProgress* progress) {
    const QString cannot = QStringLiteral("创建或读取文件失败！");
    // Read before the output is created: a HEX file named *.bin is its own output path.
    const std::optional<QByteArray> bytes = ReadWhole(path);
    if (!bytes)
        return {false, cannot};
    QFile output(ConvertedPath(path, QStringLiteral("bin")));
    if (!output.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {false, cannot};
    const auto data = CollectHexData(std::string_view(bytes->constData(), static_cast<std::size_t>(bytes->size())),
                                     type, progress);
    if (!data)
        return {false, QStringLiteral("当前十六进制文件无效！")};
    const auto size = static_cast<qint64>(data->size());
    if (output.write(reinterpret_cast<const char*>(data->data()), size) != size || !output.flush())
        return {false, cannot};
    return {true, QStringLiteral("十六进制文件转换为二进制文件成功，并输出到十六进制文件当前目录！")};
}

}  // namespace quillon
