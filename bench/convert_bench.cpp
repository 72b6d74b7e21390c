// Converts a 16 MB random file with the tools page's converters and with the standard tools doing
// the same job (xxd -i for the C array, objcopy for Intel HEX to binary); prints the best of three
// runs of each and the ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include "fileconvertjob.h"

namespace {

constexpr qsizetype kSize = 16 * 1024 * 1024;
constexpr int kRuns = 3;

double BestSeconds(const std::function<bool()>& run) {
    double best = 1e9;
    for (int i = 0; i < kRuns; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (!run()) {
            std::fprintf(stderr, "convert_bench: a run failed\n");
            std::exit(1);
        }
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

bool Shell(const QString& command) {
    return std::system(command.toLocal8Bit().constData()) == 0;
}

void Print(const char* ours, double oursSeconds, const char* theirs, double theirsSeconds, double target) {
    const double ratio = oursSeconds / theirsSeconds;
    std::printf("%-10s %8.3f s   %-28s %8.3f s   ratio %.2f (target <= %.1f) %s\n", ours, oursSeconds, theirs,
                theirsSeconds, ratio, target, ratio <= target ? "ok" : "MISSED");
}

}  // namespace

int main() {
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QString bin = dir.filePath(QStringLiteral("random.bin"));
    const QString hex = dir.filePath(QStringLiteral("random.hex"));
    {
        QByteArray data(kSize, '\0');
        std::mt19937_64 random(20261215);
        for (qsizetype i = 0; i < kSize; i += 8) {
            const std::uint64_t v = random();
            std::copy_n(reinterpret_cast<const char*>(&v), 8, data.data() + i);
        }
        QFile file(bin);
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != kSize)
            return 1;
    }
    if (!Shell(QStringLiteral("objcopy -I binary -O ihex '%1' '%2'").arg(bin, hex)))
        return 1;
    std::printf("input: %lld bytes of random data; Intel HEX of it: %lld bytes; best of %d runs\n",
                static_cast<long long>(kSize), static_cast<long long>(QFile(hex).size()), kRuns);

    const double binToText = BestSeconds([&] { return quillon::BinToText(bin).success; });
    const double xxd = BestSeconds(
        [&] { return Shell(QStringLiteral("xxd -i '%1' > '%2'").arg(bin, dir.filePath(QStringLiteral("xxd.h")))); });
    Print("BinToText", binToText, "xxd -i", xxd, 0.6);

    const double hexToBin = BestSeconds([&] { return quillon::HexToBin(hex, quillon::HexType::Type1).success; });
    const double objcopy = BestSeconds([&] {
        return Shell(QStringLiteral("objcopy -I ihex -O binary '%1' '%2'").arg(hex, dir.filePath(QStringLiteral("objcopy.bin"))));
    });
    Print("HexToBin", hexToBin, "objcopy -I ihex -O binary", objcopy, 1.2);
    // HexToBin wrote random.bin again from the HEX text: it must be objcopy's image, byte for byte.
    QFile ours(bin);
    QFile theirs(dir.filePath(QStringLiteral("objcopy.bin")));
    if (!ours.open(QIODevice::ReadOnly) || !theirs.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray image = ours.readAll();
    const bool same = image == theirs.readAll();
    std::printf("HexToBin image: %lld bytes, %s objcopy's\n", static_cast<long long>(image.size()),
                same ? "the same as" : "NOT the same as");
    return same ? 0 : 1;
}
