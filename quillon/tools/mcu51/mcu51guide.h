#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

/// The 8051/8052 registers the wizard sets, with the wanted timer times and the run frequency.
struct Mcu51GuideState {
    std::uint8_t P0 = 0, P1 = 0, P2 = 0, P3 = 0;
    std::uint8_t TCON = 0, TMOD = 0;
    std::uint8_t TH0 = 0, TL0 = 0, TH1 = 0, TL1 = 0;
    std::uint8_t T2CON = 0, RCAP2H = 0, RCAP2L = 0;
    std::uint8_t IE = 0, IP = 0, PCON = 0, SCON = 0;
    std::array<std::uint32_t, 3> timerTimeUs{};   // 0: not set
    std::array<int, 3> timerMode{};               // list index: 0-3, 0-3, 0-2
    std::array<std::uint8_t, 3> timerOverflow{};  // 1 after a reload that did not fit
    std::uint32_t runFrequency = 12000000;        // crystal x speed-up factor, in Hz
    std::uint32_t baudRate = 9600;
    int crystalIndex = 15;  // "12.0000"
    int speedIndex = 4;     // "12T"
};

/// Sentences for the advice log, one per entry.
using AdviceLines = std::vector<std::string>;

// Register bits.
namespace bits {
constexpr std::uint8_t IT0 = 0x01, IT1 = 0x04, TR0 = 0x10, TR1 = 0x40;
constexpr std::uint8_t T0_MODE = 0x03, T0_CT = 0x04, T0_GATE = 0x08, T1_MODE = 0x30, T1_CT = 0x40, T1_GATE = 0x80;
constexpr std::uint8_t CP_RL2 = 0x01, C_T2 = 0x02, TR2 = 0x04, TCLK = 0x10, RCLK = 0x20;
constexpr std::uint8_t EX0 = 0x01, ET0 = 0x02, EX1 = 0x04, ET1 = 0x08, ES = 0x10, ET2 = 0x20, EA = 0x80;
constexpr std::uint8_t PX0 = 0x01, PT0 = 0x02, PX1 = 0x04, PT1 = 0x08, PS = 0x10, PT2 = 0x20;
constexpr std::uint8_t IDL = 0x01, PD = 0x02, SMOD = 0x80;
constexpr std::uint8_t RB8 = 0x04, TB8 = 0x08, REN = 0x10, SM2 = 0x20, SM_MODE = 0xC0;
}  // namespace bits

/// The interrupt enable check boxes, in the page's order.
enum class InterruptBit { EA, EX0, ET0, EX1, ET1, ES, ET2 };
/// The priority check boxes, in the page's order.
enum class PriorityBit { PX0, PT0, PX1, PT1, PS, PT2 };
/// The serial control check boxes.
enum class SerialBit { REN, SM2, TB8, RB8 };

/// A crystal of the crystal list: its text and the frequency used.
struct Mcu51Crystal {
    const char* text;
    std::uint32_t hz;
};
inline constexpr int kCrystalCount = 30;
extern const std::array<Mcu51Crystal, kCrystalCount> kCrystals;
/// The speed-up list's texts ("1T" ... "12T") and factors.
extern const std::array<const char*, 5> kSpeedTexts;
extern const std::array<std::uint32_t, 5> kSpeedFactors;
/// The baud list's texts.
extern const std::array<const char*, 11> kBaudTexts;

void SetPortBit(Mcu51GuideState& s, int port, int bit, bool on);
void SetInterrupt(Mcu51GuideState& s, InterruptBit which, bool on, AdviceLines& log);
void SetPriority(Mcu51GuideState& s, PriorityBit which, bool high, AdviceLines& log);
/// External interrupt 0 or 1: level (false) or falling edge (true).
void SetTrigger(Mcu51GuideState& s, int interrupt, bool edge, AdviceLines& log);
void SetTimerMode(Mcu51GuideState& s, int timer, int index, AdviceLines& log);
void SetCounter(Mcu51GuideState& s, int timer, bool counter, AdviceLines& log);
void SetGate(Mcu51GuideState& s, int timer, bool on, AdviceLines& log);
void SetRun(Mcu51GuideState& s, int timer, bool on, AdviceLines& log);
/// Stores the wanted time; a time other than 0 recomputes the timer's reload.
void SetTimerTime(Mcu51GuideState& s, int timer, std::uint32_t us, AdviceLines& log);
void SetSerialMode(Mcu51GuideState& s, int index, AdviceLines& log);
void SetSerialBit(Mcu51GuideState& s, SerialBit which, bool on, AdviceLines& log);
void SetDoubleBaud(Mcu51GuideState& s, bool on, AdviceLines& log);
/// The baud list's choice, given as its text.
void SetBaud(Mcu51GuideState& s, std::string_view text, AdviceLines& log);
void SetCrystal(Mcu51GuideState& s, int index, AdviceLines& log);
void SetSpeed(Mcu51GuideState& s, int index, AdviceLines& log);
void SetPowerMode(Mcu51GuideState& s, int index, AdviceLines& log);

/// Reload registers of a timer for its wanted time (nothing when the time is 0).
void ComputeTimeReload(Mcu51GuideState& s, int timer, AdviceLines& log);

/// The numbered warnings for the generated code's header, each ending in a blank line.
std::string CollectWarnings(const Mcu51GuideState& s);

/// The sentence that tells the rate a baud-rate generator's reload really gives when it strays
/// more than 2 % from the wanted rate or the reload leaves its range; none when it does not, or
/// when the timer (1 or 2) is not the baud-rate generator.
std::optional<std::string> BaudRateWarning(const Mcu51GuideState& s, int timer);

/// The warnings of the generated code's header: those of CollectWarnings, then the baud-rate
/// generators' strayed rates, numbered on.
std::string CollectHeaderWarnings(const Mcu51GuideState& s);

/// The number of an edit's leading decimal digits, 0 when there are none; a number too large
/// for 32 bits gives the largest 32-bit value.
std::uint32_t LeadingNumber(std::string_view text);

/// The advice log's text: "> " + sentence + "\r\n" per entry, emptied before an entry when it
/// holds more than 200 lines.
class Mcu51AdviceLog {
public:
    void Append(const std::string& sentence);
    void Clear() { m_text.clear(); }
    const std::string& Text() const { return m_text; }
    /// Lines as an edit counts them: one more than the line breaks.
    std::size_t LineCount() const;

private:
    std::string m_text;
};

}  // namespace quillon
