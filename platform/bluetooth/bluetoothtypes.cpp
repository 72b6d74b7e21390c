/*
 * Pure conversions and one filter test that keep no state: address text to a 48-bit number and
 * back, and short UUIDs to full ones.
 */
#include "bluetoothtypes.h"

namespace platform {

bool MatchesReturnFlags(const BluetoothDevice& device, const BluetoothReturnFlags& flags)
{
    const bool remembered = device.Remembered();
    // A trusted but unpaired device passes through `remembered`, not `authenticated`; with all
    // four flags false nothing passes.
    return (flags.authenticated && device.paired) || (flags.remembered && remembered) ||
           (flags.unknown && !remembered) || (flags.connected && device.connected);
}

std::optional<quint64> ParseBluetoothAddress(const QString& text)
{
    if (text.size() != 17)
        return std::nullopt;
    quint64 value = 0;
    for (int i = 0; i < 17; ++i) {
        const QChar c = text.at(i);
        // Indexes 2, 5, 8, 11 and 14 must be colons; the other twelve each add four bits, so the
        // value fits 48 bits.
        if (i % 3 == 2) {
            if (c != QLatin1Char(':'))
                return std::nullopt;
            continue;
        }
        int digit = -1;
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digit = c.unicode() - '0';
        else if (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
            digit = c.unicode() - 'a' + 10;
        else if (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
            digit = c.unicode() - 'A' + 10;
        if (digit < 0)
            return std::nullopt;
        value = (value << 4) | static_cast<quint64>(digit);
    }
    return value;
}

QString FormatBluetoothAddress(quint64 address)
{
    QString text;
    // Bits above 47 are dropped; 0x001A7DDA7113 gives 00:1a:7d:da:71:13, in lower case even if the
    // parsed text was upper case.
    for (int shift = 40; shift >= 0; shift -= 8) {
        if (shift != 40)
            text += QLatin1Char(':');
        text += QStringLiteral("%1").arg((address >> shift) & 0xff, 2, 16, QLatin1Char('0'));
    }
    return text;
}

QString BluetoothBaseUuid(quint32 shortForm)
{
    return QStringLiteral("%1-0000-1000-8000-00805f9b34fb").arg(shortForm, 8, 16, QLatin1Char('0'));
}

}  // namespace platform
