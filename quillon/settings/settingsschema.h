#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Quillon's stored values: keys, names, types, field sizes and defaults. Pure; no I/O.
namespace quillon {

inline constexpr char kMainKey[] = "Software\\Quillon";
inline constexpr char kSendKey[] = "Software\\Quillon\\Send";
inline constexpr char kMoreSendKey[] = "Software\\Quillon\\MoreSend";

/// A 32-bit number value of the main key.
struct NumberSpec {
    const char* name;
    std::uint32_t defaultValue;
};

/// A UTF-16 string value of the main key, kept with its terminator in a field of fieldBytes.
struct TextSpec {
    const char* name;
    std::size_t fieldBytes;
    const char16_t* defaultText;
};

inline constexpr std::size_t kNumberBytes = 4;

// The maker's values; nobody reads them back.
inline constexpr TextSpec kAuthor{"Author", 64, u"Fennick"};
inline constexpr TextSpec kEmail{"Email", 64, u"fennick@example.com"};
inline constexpr TextSpec kBlog{"Blog", 64, u"http://fennick.example.com"};

inline constexpr NumberSpec kAutoUpdate{"AutoUpdate", 1};

inline constexpr NumberSpec kComBaud{"ComBaud", 9600};
inline constexpr NumberSpec kComDataBits{"ComDataBits", 8};
inline constexpr NumberSpec kComStopBits{"ComStopBits", 1};
inline constexpr TextSpec kComPort{"ComPort", 32, u"COM1"};
// A port added by its path does not fit the 15 characters of the other texts: the port is stored
// whole, in a field of at least fieldBytes, up to a path's length.
inline constexpr std::size_t kComPortMaxUnits = 4096;
inline constexpr TextSpec kComParity{"ComParity", 32, u"NONE"};

inline constexpr NumberSpec kUsbHidPid{"USB_HID_PID", 0x0002};
inline constexpr NumberSpec kUsbHidVid{"USB_HID_VID", 0x0472};
inline constexpr NumberSpec kUsbHidPvn{"USB_HID_PVN", 0x0200};

inline constexpr TextSpec kIpAddress{"IPAddress", 32, u"192.168.1.218"};
inline constexpr NumberSpec kTcpSrcPort{"TCPSrcPort", 80};
inline constexpr NumberSpec kTcpDestPort{"TCPDestPort", 80};
inline constexpr NumberSpec kUdpSrcPort{"UDPSrcPort", 2222};
inline constexpr NumberSpec kUdpDestPort{"UDPDestPort", 2222};
inline constexpr NumberSpec kServerLocalPort{"ServerLocalPort", 8888};

// Where the update checks and downloads go. No server is built in: empty addresses mean the
// assistant makes no network access at all.
inline constexpr TextSpec kUpdatePrimary{"UpdatePrimary", 512, u""};
inline constexpr TextSpec kUpdateSecondary{"UpdateSecondary", 512, u""};
inline constexpr TextSpec kUpdateFolder{"UpdateFolder", 256, u""};
// The maker's identifier that opens the version file and must be in the title list.
inline constexpr TextSpec kUpdateMarker{"UpdateMarker", 32, u"FENNICK"};

/// The data pages that keep a send text and multi-send rows.
enum class SendPage { Com, Usb, Net, Server };

// A send text: ANSI bytes and a terminating zero in a 256-byte field. No default.
inline constexpr std::size_t kSendTextFieldBytes = 256;
// A multi-send row: UTF-16 in a 256-byte field, read back into a 256-character slot.
inline constexpr std::size_t kMoreSendFieldBytes = 256;
inline constexpr std::size_t kMoreSendReadBytes = 512;
inline constexpr int kMoreSendRows = 8;

/// "COMSend", "USBSend", "NETSend" or "SERVERSend".
std::string SendTextName(SendPage page);

/// "COMMoreSend%d" (and likewise "USB", "NET", "SERVER") with the row number 0-7.
std::string MoreSendName(SendPage page, int row);

/// Whether a text that fills its field keeps room for the terminator.
enum class FieldEnd {
    Terminated,  // at most fieldBytes / 2 - 1 units, then a zero
    MayFill,     // up to fieldBytes / 2 units; the zero only when there is room for it
};

/// A text as a UTF-16 field of fieldBytes (little-endian units, zero padded). A text too long
/// for the field is cut before the first unit that does not fit, and also before a surrogate
/// pair that would be split, so no half character is stored.
std::vector<std::uint8_t> Utf16Field(std::u16string_view text, std::size_t fieldBytes, FieldEnd end);

/// The text of a UTF-16 field: its units up to the first zero or the end (an odd last byte is
/// not a unit).
std::u16string TextOfUtf16Field(const std::vector<std::uint8_t>& field);

/// The bytes of an 8-bit text field: those before the first zero byte or the end.
std::vector<std::uint8_t> BytesOfAnsiField(const std::vector<std::uint8_t>& field);

/// The number a page's decimal text stands for, read as the stored 32-bit value: blanks, a
/// sign and the leading digits (0 when there are none), limited to the signed 32-bit range, a
/// negative number wrapping as the stored value does.
std::uint32_t NumberOfDecimalText(std::u16string_view text);

}  // namespace quillon
