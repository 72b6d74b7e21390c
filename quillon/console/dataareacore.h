#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dataarealines.h"
#include "dataareavalues.h"

namespace quillon {

/// How the text display keeps the start of a character cut off at the end of a chunk.
enum class HoldBack {
    None,        // every chunk is decoded on its own
    DoubleByte,  // an odd number of bytes with the top bit set, ending in one, keeps the last byte
    Utf8,        // an unfinished UTF-8 sequence at the end is kept
};

/// What one received chunk adds to its receive area.
struct ChunkText {
    bool shown = false;       // false: the area is paused; the chunk was dropped and not counted
    bool clearFirst = false;  // the area held more lines than its cap: empty it before appending
    std::string prefix;       // the sender's tag, ASCII
    std::string body;         // hexadecimal text, or code-page bytes with each LF made CR LF
    bool bodyIsText = false;  // the body is code-page text (else plain ASCII)
    std::string suffix;       // the line breaks that follow the chunk
    std::string bytes;        // the bytes the text was made of (after a hold-back): the monitor's copy

    std::string Text() const { return prefix + body + suffix; }
};

/// The text building and counting of one receive area: what each chunk shows, the line cap,
/// the frame line break, the hold-back of cut characters, and the counters of the status line.
/// Times are milliseconds of a monotonic clock, given by the caller.
class DataAreaCore {
public:
    static constexpr long long kMaxLines = 200;
    static constexpr int kTicksPerSpeedUpdate = 10;  // the status line is updated every 100 ms

    explicit DataAreaCore(const DataAreaValues& values);

    const DataAreaValues& Values() const { return *m_values; }

    void SetHexDisplay(bool on) { m_hexDisplay = on; }
    bool HexDisplay() const { return m_hexDisplay; }
    void SetFrameBreak(bool on, int intervalMs);
    bool FrameBreak() const { return m_frameBreak; }
    int FrameInterval() const { return m_frameIntervalMs; }
    void SetHoldBack(HoldBack holdBack) { m_holdBack = holdBack; }
    void SetPaused(bool paused) { m_paused = paused; }
    bool Paused() const { return m_paused; }
    void SetOutputOn(bool on) { m_outputOn = on; }
    bool OutputOn() const { return m_outputOn; }

    /// Processes one received chunk; sourceTag (the server's "[address:port]") goes in front
    /// and ends the chunk's line when it is not empty.
    ChunkText Receive(const std::uint8_t* bytes, std::size_t count, long long nowMs, std::string_view sourceTag = {});
    /// The bytes kept back for the next chunk.
    const std::string& HeldBytes() const { return m_held; }

    /// The line count of the shown text; whoever changes the text outside Receive tells it here.
    DataAreaLines& Lines() { return m_lines; }
    const DataAreaLines& Lines() const { return m_lines; }

    /// One status tick: every tenth takes the bytes of the last second as the speed.
    /// Returns the status line.
    std::string UpdateStatusLine();
    /// The status line for the current counts and switches, without a tick.
    std::string StatusText() const;
    /// The transport was opened or closed: the speed starts again from 0.
    void ResetSpeed();
    /// The counter reset: the total received goes to 0 (the bytes of the running second stay).
    void ResetTotal() { m_total = 0; }

    long long Total() const { return m_total; }
    long long BytesThisSecond() const { return m_bytesThisSecond; }
    long long Speed() const { return m_speed; }

private:
    std::string TextBody(const std::uint8_t* bytes, std::size_t count, std::string& used);

    const DataAreaValues* m_values;
    bool m_hexDisplay = false;
    bool m_frameBreak = false;
    int m_frameIntervalMs = 40;
    HoldBack m_holdBack = HoldBack::None;
    bool m_paused = false;
    bool m_outputOn = false;

    bool m_received = false;  // a chunk has set the frame reference time
    long long m_frameReferenceMs = 0;
    std::string m_held;
    DataAreaLines m_lines;

    long long m_total = 0;
    long long m_bytesThisSecond = 0;
    int m_ticks = 0;
    long long m_speed = 0;
};

/// The sender's tag the server page puts in front of a chunk: "[address:port]".
std::string SourceTag(std::string_view address, int port);

}  // namespace quillon
