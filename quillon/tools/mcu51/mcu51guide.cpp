/*
 * Keeps a model of an 8051's registers in step with the choices made in a guide. The setters
 * change register bits, log what the choice means and, where timing depends on it, compute reload
 * values from runFrequency, timerTimeUs and baudRate. A crystal or speed change goes through
 * Refresh, which sets the frequency first and then applies the timer modes and baud rate again.
 * The warning lists are derived from the resulting state without changing it, so they can be
 * collected at any point.
 */
#include "mcu51guide.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace quillon {

// The position in this table is the crystalIndex of the model, so inserting or reordering rows
// changes what a stored index means. The text and the hertz value of a row must agree.
const std::array<Mcu51Crystal, kCrystalCount> kCrystals = {{
    {"1.0000", 1000000},   {"1.8412", 1841200},   {"2.0000", 2000000},   {"2.4576", 2457600},   {"3.2768", 3276800},
    {"3.6684", 3668400},   {"4.0000", 4000000},   {"4.6080", 4608000},   {"4.9152", 4915200},   {"6.0000", 6000000},
    {"7.3728", 7372800},   {"8.0000", 8000000},   {"9.2160", 9216000},   {"10.0000", 10000000}, {"11.0592", 11059200},
    {"12.0000", 12000000}, {"14.0000", 14000000}, {"14.7456", 14745600}, {"16.0000", 16000000}, {"20.0000", 20000000},
    {"22.1184", 22118400}, {"24.0000", 24000000}, {"25.0000", 25000000}, {"28.0000", 28000000}, {"32.0000", 32000000},
    {"35.0000", 35000000}, {"36.0000", 36000000}, {"36.8640", 36864000}, {"40.0000", 40000000}, {"48.0000", 48000000},
}};
const std::array<const char*, 5> kSpeedTexts = {"1T", "2T", "4T", "6T", "12T"};
// Parallel to kSpeedTexts: index 0, "1T", multiplies the crystal by 12 and index 4, "12T", by 1.
// An 11.0592 MHz crystal at "6T" runs as 22118400 Hz. The largest product, 48 MHz times 12, is
// 576000000 and fits 32 bits.
const std::array<std::uint32_t, 5> kSpeedFactors = {12, 6, 3, 2, 1};
const std::array<const char*, 11> kBaudTexts = {"1200",  "2400",  "4800",  "9600",   "14400", "19200",
                                                "38400", "56000", "57600", "115200", "194000"};

namespace {

// Sets or clears the masked bits and leaves the others alone. The operands are promoted to int,
// hence the cast back to a byte.
void Flip(std::uint8_t& reg, std::uint8_t mask, bool on) {
    reg = static_cast<std::uint8_t>(on ? (reg | mask) : (reg & ~mask));
}

// A register bit with the sentences logged when it is set and when it is cleared.
struct Toggle {
    std::uint8_t mask;
    const char* on;
    const char* off;
};

// Rows are picked by the numeric value of InterruptBit, so their order must match that enum; a
// misplaced row would flip one bit and log another's sentence.
const Toggle kInterruptToggles[] = {
    {bits::EA, "全局中断已开启！", "全局中断已关闭！"},
    {bits::EX0, "允许外部中断0触发中断！", "禁止外部中断0触发中断！"},
    {bits::ET0, "允许定时器/计数器0触发中断！", "禁止定时器/计数器0触发中断！"},
    {bits::EX1, "允许外部中断1触发中断！", "禁止外部中断1触发中断！"},
    {bits::ET1, "允许定时器/计数器1触发中断！", "禁止定时器/计数器1触发中断！"},
    {bits::ES, "允许串行口触发中断！", "禁止串行口触发中断！"},
    {bits::ET2, "允许定时器/计数器2触发中断！", "禁止定时器/计数器2触发中断！"},
};

// Indexed by PriorityBit in the same way.
const Toggle kPriorityToggles[] = {
    {bits::PX0, "外部中断0中断响应为高优先级！", "外部中断0中断响应为低优先级！"},
    {bits::PT0, "定时器/计数器0中断响应为高优先级！", "定时器/计数器0中断响应为低优先级！"},
    {bits::PX1, "外部中断1中断响应为高优先级！", "外部中断1中断响应为低优先级！"},
    {bits::PT1, "定时器/计数器1中断响应为高优先级！", "定时器/计数器1中断响应为低优先级！"},
    {bits::PS, "串口中断响应为高优先级！", "串口中断响应为低优先级！"},
    {bits::PT2, "定时器/计数器2中断响应为高优先级！", "定时器/计数器2中断响应为低优先级！"},
};

// Indexed by SerialBit in the same way.
const Toggle kSerialToggles[] = {
    {bits::REN, "串口允许接收", "串口禁止接收"},
    {bits::SM2, "串口允许多机通信", "串口禁止多机通信"},
    {bits::TB8, "串口允许发送第9位", "串口禁止发送第9位"},
    {bits::RB8, "串口允许接收第9位", "串口禁止接收第9位"},
};

// Puts a number into a sentence with one %d; SetTrigger uses it for external interrupts too. The
// format must come from the code, and a result over 255 bytes is cut.
std::string Timer(const char* format, int timer) {
    char text[256];
    std::snprintf(text, sizeof text, format, timer);
    return text;
}

std::uint8_t Low(std::uint32_t v) {
    return static_cast<std::uint8_t>(v & 0xFF);
}

bool IsCounter(const Mcu51GuideState& s, int timer) {
    switch (timer) {
    case 0:
        return s.TMOD & bits::T0_CT;
    case 1:
        return s.TMOD & bits::T1_CT;
    default:
        return s.T2CON & bits::C_T2;
    }
}

// Timer 1 gives the rate F / (d * (256 - TH1)), with d halved by SMOD. At 11.0592 MHz and 9600
// baud q is 11059200 / (9600 * 384) = 3, so TH1 is 0xFD; with SMOD q is 6 and TH1 is 0xFA. TL1
// gets the same value so that the first period is right too. The quotient is truncated, and a q of
// 0 or above 256 does not fit the byte; BaudRateWarning reports both.
void ComputeTimer1BaudReload(Mcu51GuideState& s, AdviceLines& log) {
    if (s.baudRate == 0)
        return;
    const std::uint64_t d = (s.PCON & bits::SMOD) ? 192 : 384;
    const std::uint64_t q = s.runFrequency / (std::uint64_t{s.baudRate} * d);
    s.TH1 = s.TL1 = Low(static_cast<std::uint32_t>(256 - q));
    if (auto warning = BaudRateWarning(s, 1))
        log.push_back(std::move(*warning));
}

// The same for timer 2 with 16 bits and a fixed divisor of 32, so SMOD has no part in it. At
// 11.0592 MHz and 9600 baud q is 36 and the reload is 65500, which is 0xFF in RCAP2H and 0xDC in
// RCAP2L.
void ComputeTimer2BaudReload(Mcu51GuideState& s, AdviceLines& log) {
    if (s.baudRate == 0)
        return;
    const std::uint64_t q = s.runFrequency / (32 * std::uint64_t{s.baudRate});
    const auto v = static_cast<std::uint32_t>((65536 - q) & 0xFFFF);
    s.RCAP2H = Low(v >> 8);
    s.RCAP2L = Low(v);
    if (auto warning = BaudRateWarning(s, 2))
        log.push_back(std::move(*warning));
}

// The two tests are independent because both timers can be set as baud-rate generators at once.
// Each then gets its reload, and the collected warnings report the conflict.
void BaudHandler(Mcu51GuideState& s, AdviceLines& log) {
    log.push_back("串口波特率设置为" + std::to_string(s.baudRate));
    if (s.timerMode[2] == 2)
        ComputeTimer2BaudReload(s, log);
    if (s.timerMode[1] == 3)
        ComputeTimer1BaudReload(s, log);
}

// The refresh after a crystal or speed-up change: every handler runs again as if re-selected.
void Refresh(Mcu51GuideState& s, AdviceLines& log) {
    // This must come first, as the handlers below divide this frequency.
    s.runFrequency =
        kSpeedFactors[static_cast<std::size_t>(s.speedIndex)] * kCrystals[static_cast<std::size_t>(s.crystalIndex)].hz;
    // Passing the stored mode back changes no selection, but computes the reload again and logs
    // the mode's sentences once more.
    for (int timer = 0; timer < 3; ++timer)
        SetTimerMode(s, timer, s.timerMode[static_cast<std::size_t>(timer)], log);
    BaudHandler(s, log);
}

}  // namespace

void SetPortBit(Mcu51GuideState& s, int port, int bit, bool on) {
    std::uint8_t* ports[] = {&s.P0, &s.P1, &s.P2, &s.P3};
    // Checked before the table is indexed and the bit is shifted; a port or bit out of range
    // changes nothing.
    if (port < 0 || port > 3 || bit < 0 || bit > 7)
        return;
    Flip(*ports[port], static_cast<std::uint8_t>(1u << bit), on);
}

void SetInterrupt(Mcu51GuideState& s, InterruptBit which, bool on, AdviceLines& log) {
    const Toggle& t = kInterruptToggles[static_cast<int>(which)];
    Flip(s.IE, t.mask, on);
    log.push_back(on ? t.on : t.off);
}

void SetPriority(Mcu51GuideState& s, PriorityBit which, bool high, AdviceLines& log) {
    const Toggle& t = kPriorityToggles[static_cast<int>(which)];
    Flip(s.IP, t.mask, high);
    log.push_back(high ? t.on : t.off);
}

void SetTrigger(Mcu51GuideState& s, int interrupt, bool edge, AdviceLines& log) {
    // A set bit means falling edge, a cleared one low level. Any number other than 0 addresses
    // interrupt 1.
    Flip(s.TCON, interrupt == 0 ? bits::IT0 : bits::IT1, edge);
    log.push_back(Timer(edge ? "外部中断%d触发方式为下降沿触发！" : "外部中断%d触发方式为低电平触发！", interrupt));
}

// Stores the mode, writes its register bits and then computes the reload, since the counting range
// depends on the mode: 1000 us at 12 MHz fits the 16-bit mode but overflows the 8-bit one. The
// index is clamped, and a timer number other than 0 or 1 is handled as timer 2.
void SetTimerMode(Mcu51GuideState& s, int timer, int index, AdviceLines& log) {
    if (timer == 0) {
        index = std::clamp(index, 0, 3);
        s.TMOD = static_cast<std::uint8_t>((s.TMOD & ~bits::T0_MODE) | index);
        s.timerMode[0] = index;
        switch (index) {
        case 0:
            log.emplace_back("定时器/计数器0为13位定时器/计数器");
            break;
        case 1:
            log.emplace_back("定时器/计数器0为16位定时器/计数器");
            break;
        case 2:
            log.emplace_back("定时器/计数器0为8位自动重载定时器/计数器");
            break;
        default:
            log.emplace_back(
                "定时器/计数器0为2个8位定时器/计数器[注意：只有将定时器/计数器1用作串行口的波特率发生器时，"
                "定时器/计数器0才工作在方式3，以便增加一个定时器/计数器]");
            log.emplace_back("定时器/计数器0的TL0将占用定时器/计数器0在TCON和TMOD寄存器中的控制位和标志位");
            log.emplace_back("定时器/计数器0的TH0将占用定时器/计数器1在TCON和TMOD寄存器中的控制位和标志位");
            break;
        }
        ComputeTimeReload(s, 0, log);
    } else if (timer == 1) {
        index = std::clamp(index, 0, 3);
        s.timerMode[1] = index;
        const int modeBits = index == 3 ? 2 : index;  // the baud-rate generator is the 8-bit auto-reload mode
        // Timer 1's mode field lies four bits above timer 0's: index 1 writes 0x10, and index 3
        // writes 0x20 after the mapping above.
        s.TMOD = static_cast<std::uint8_t>((s.TMOD & ~bits::T1_MODE) | (modeBits << 4));
        const char* texts[] = {"定时器/计数器1为13位定时器/计数器", "定时器/计数器1为16位定时器/计数器",
                               "定时器/计数器1为8位自动重载定时器/计数器", "定时器/计数器1为波特率发生器"};
        log.emplace_back(texts[index]);
        if (index == 3) {
            // Set RCLK and TCLK bits would take the serial clock from timer 2 instead.
            // timerMode[2] is left as it is, which lets the collected warnings still see both
            // timers chosen as generators.
            s.T2CON = static_cast<std::uint8_t>(s.T2CON & ~(bits::RCLK | bits::TCLK));
            ComputeTimer1BaudReload(s, log);
            if (s.TMOD & bits::T1_CT)
                log.emplace_back("定时器/计数器1已被设置为波特率发生器，不能够为计数器模式！");
        } else {
            ComputeTimeReload(s, 1, log);
        }
    } else {
        index = std::clamp(index, 0, 2);
        s.timerMode[2] = index;
        // All three bits are cleared first so that nothing of the previous mode remains; the
        // branches then set only what their mode needs.
        s.T2CON = static_cast<std::uint8_t>(s.T2CON & ~(bits::CP_RL2 | bits::TCLK | bits::RCLK));
        if (index == 0) {
            log.emplace_back("定时器/计数器2为16位重载");
        } else if (index == 1) {
            s.T2CON |= bits::CP_RL2;
            log.emplace_back("定时器/计数器2为16位捕获");
        } else {
            s.T2CON |= bits::TCLK | bits::RCLK;
            ComputeTimer2BaudReload(s, log);
            log.emplace_back("定时器/计数器2为波特率发生器");
        }
        // In baud-rate mode this returns before writing RCAP2H and RCAP2L, so the reload computed
        // above survives.
        ComputeTimeReload(s, 2, log);
        if (index == 2 && (s.T2CON & bits::C_T2))
            log.emplace_back("定时器/计数器2已被设置为波特率发生器，不能够为计数器模式！\r\n");
    }
}

void SetCounter(Mcu51GuideState& s, int timer, bool counter, AdviceLines& log) {
    if (timer == 0)
        Flip(s.TMOD, bits::T0_CT, counter);
    else if (timer == 1)
        Flip(s.TMOD, bits::T1_CT, counter);
    else
        Flip(s.T2CON, bits::C_T2, counter);
    log.push_back(Timer(counter ? "定时器/计数器%d工作模式为：计数器" : "定时器/计数器%d工作模式为：定时器", timer));
    if (timer != 0)
        ComputeTimeReload(s, timer, log);
    // The conflict is only logged: the counter bit stays set and the mode is kept, so the
    // collected warnings report it as well.
    if (counter && timer == 1 && s.timerMode[1] == 3)
        log.emplace_back("定时器/计数器1已被设置为计数器模式，不能够为波特率发生器！");
    if (counter && timer == 2 && s.timerMode[2] == 2)
        log.emplace_back("定时器/计数器2已被设置为计数器模式，不能够为波特率发生器！");
}

void SetGate(Mcu51GuideState& s, int timer, bool on, AdviceLines& log) {
    // Only timers 0 and 1 have a gate bit in TMOD; any number other than 0 selects timer 1's.
    Flip(s.TMOD, timer == 0 ? bits::T0_GATE : bits::T1_GATE, on);
    const char* opened = timer == 0 ? "门控开启，定时器/计数器0将受到双重控制，即要求TR0和INT0同时为高！"
                                    : "门控开启，定时器/计数器1将受到双重控制，即要求TR1和INT1同时为高！";
    log.emplace_back(on ? opened : "门控禁止！");
}

void SetRun(Mcu51GuideState& s, int timer, bool on, AdviceLines& log) {
    // TR2 is in T2CON, while the run bits of the other two timers are in TCON.
    if (timer == 2)
        Flip(s.T2CON, bits::TR2, on);
    else
        Flip(s.TCON, timer == 0 ? bits::TR0 : bits::TR1, on);
    log.push_back(Timer(on ? "定时器/计数器%d运行！" : "定时器/计数器%d停止！", timer));
}

// The timer number is used as an index and must be 0 to 2. A time of 0 means that none is set: the
// reload registers and the overflow flag keep their values, and the warnings pass over the timer.
void SetTimerTime(Mcu51GuideState& s, int timer, std::uint32_t us, AdviceLines& log) {
    s.timerTimeUs[static_cast<std::size_t>(timer)] = us;
    if (us != 0)
        ComputeTimeReload(s, timer, log);
}

void SetSerialMode(Mcu51GuideState& s, int index, AdviceLines& log) {
    index = std::clamp(index, 0, 3);
    // The mode occupies the top two bits, so index 1 writes 0x40 and index 3 writes 0xC0. The
    // clamp keeps the shifted value within the byte.
    s.SCON = static_cast<std::uint8_t>((s.SCON & ~bits::SM_MODE) | (index << 6));
    const char* texts[] = {"串口工作方式为8位移位寄存器", "串口工作方式为8位可变波特率", "串口工作方式为9位固定波特率",
                           "串口工作方式为9位可变波特率"};
    log.emplace_back(texts[index]);
}

void SetSerialBit(Mcu51GuideState& s, SerialBit which, bool on, AdviceLines& log) {
    const Toggle& t = kSerialToggles[static_cast<int>(which)];
    Flip(s.SCON, t.mask, on);
    log.push_back(on ? t.on : t.off);
}

void SetDoubleBaud(Mcu51GuideState& s, bool on, AdviceLines& log) {
    Flip(s.PCON, bits::SMOD, on);
    log.emplace_back(on ? "串口波特率倍增[注意：只适合用于定时器/计数器1]" : "串口波特率不倍增");
}

void SetBaud(Mcu51GuideState& s, std::string_view text, AdviceLines& log) {
    // Text after the digits is ignored, so "9600 baud" gives 9600. Text without a leading digit
    // gives 0, which is logged but leaves the reload registers unchanged.
    s.baudRate = LeadingNumber(text);
    BaudHandler(s, log);
}

void SetCrystal(Mcu51GuideState& s, int index, AdviceLines& log) {
    s.crystalIndex = std::clamp(index, 0, kCrystalCount - 1);
    char text[160];
    std::snprintf(text, sizeof text, "MCU外接晶振频率：%uHz，相关的定时器/计数器将被刷新！",
                  static_cast<unsigned>(kCrystals[static_cast<std::size_t>(s.crystalIndex)].hz));
    log.emplace_back(text);
    Refresh(s, log);
}

void SetSpeed(Mcu51GuideState& s, int index, AdviceLines& log) {
    s.speedIndex = std::clamp(index, 0, 4);
    const std::uint32_t factor = kSpeedFactors[static_cast<std::size_t>(s.speedIndex)];
    if (factor == 1) {
        log.emplace_back("MCU运行速度保持不变，相关的定时器/计数器将被刷新！");
    } else {
        char text[160];
        std::snprintf(text, sizeof text, "MCU运行速度提高%u倍，相关的定时器/计数器将被刷新！",
                      static_cast<unsigned>(factor));
        log.emplace_back(text);
    }
    Refresh(s, log);
}

void SetPowerMode(Mcu51GuideState& s, int index, AdviceLines& log) {
    // Both bits are cleared first, so at most one power mode is set afterwards. An index other
    // than 1 or 2 means normal running.
    s.PCON = static_cast<std::uint8_t>(s.PCON & ~(bits::IDL | bits::PD));
    if (index == 1) {
        s.PCON |= bits::IDL;
        log.emplace_back("单片机工作在空闲模式！[注意：任何中断都可以唤醒]");
    } else if (index == 2) {
        s.PCON |= bits::PD;
        log.emplace_back("单片机工作在掉电模式！[注意：只有外部中断0中断才能唤醒]");
    } else {
        log.emplace_back("单片机正常运行！");
    }
}

// The timers count up and overflow at the limit, so n counts need a start value of limit - n. 1000
// us at 12 MHz is n = 1000: mode 1 starts at 64536, which is 0xFC and 0x18. Mode 0 starts at 7192,
// whose upper eight bits are 0xE0 and lower five 0x18.
void ComputeTimeReload(Mcu51GuideState& s, int timer, AdviceLines& log) {
    const auto k = static_cast<std::size_t>(timer);
    const std::uint32_t t = s.timerTimeUs[k];
    if (t == 0)
        return;
    const int mode = s.timerMode[k];
    // A baud-rate generator takes its reload from the baud rate, so the time must not overwrite
    // it. Timer 2's overflow flag is kept, but the warnings ignore it in this mode.
    if ((timer == 1 && mode == 3) || (timer == 2 && mode == 2)) {
        if (timer == 1)
            s.timerOverflow[1] = 0;
        return;
    }
    // Counts of 1 µs at F / 12 in 32-bit arithmetic; a product past 32 bits is an overflow
    // (no timer counts that far) rather than a wrapped, wrong count.
    const std::uint64_t product = std::uint64_t{t} * (s.runFrequency / 1000000);
    const std::uint32_t limit = timer == 2 ? 65536 : mode == 0 ? 8192 : mode == 1 ? 65536 : 256;
    // The count must stay below the limit, so the start value is at least 1: at 12 MHz in mode 2,
    // 255 us fits with a reload of 0x01 and 256 us counts as an overflow.
    const bool fits = product <= std::numeric_limits<std::uint32_t>::max() && product / 12 < limit;
    // On overflow the registers keep their previous values; the flag carries the fact to the
    // collected warnings.
    if (!fits) {
        s.timerOverflow[k] = 1;
        log.push_back(Timer("定时器/计数器%d计数值已溢出！", timer));
        return;
    }
    const auto n = static_cast<std::uint32_t>(product / 12);
    const std::uint32_t v = limit - n;
    if (timer == 2) {
        s.RCAP2H = Low(v >> 8);
        s.RCAP2L = Low(v);
    } else {
        std::uint8_t& th = timer == 0 ? s.TH0 : s.TH1;
        std::uint8_t& tl = timer == 0 ? s.TL0 : s.TL1;
        if (mode == 0) {
            th = Low(v >> 5);
            tl = Low(v & 0x1F);
        } else if (mode == 1) {
            th = Low(v >> 8);
            tl = Low(v);
        } else {
            // TL takes the first period and TH is what the hardware reloads from, so both get the
            // start value.
            th = tl = Low(v);
        }
    }
    s.timerOverflow[k] = 0;
}

// Compares the rate given by the current registers with the wanted one, so the reload must be
// computed first. At 12 MHz and 9600 baud without SMOD, TH1 is 0xFD and the real rate 10416.7,
// which is 8.5% off and reported; at 11.0592 MHz it is exactly 9600. There is no result without a
// baud rate or when the timer is not a generator.
std::optional<std::string> BaudRateWarning(const Mcu51GuideState& s, int timer) {
    if (s.baudRate == 0 || (timer == 1 ? s.timerMode[1] != 3 : timer == 2 ? s.timerMode[2] != 2 : true))
        return std::nullopt;
    // What the registers really give: one count per reload, 256 or 65536 counts for a reload of 0.
    double wanted = s.baudRate;
    std::uint64_t q = 0;
    double rate = 0;
    // Separate from the deviation, because a q outside the register's range has been cut to its
    // low bits and the register no longer shows that.
    bool inRange = false;
    if (timer == 1) {
        const std::uint64_t d = (s.PCON & bits::SMOD) ? 192 : 384;
        q = s.runFrequency / (std::uint64_t{s.baudRate} * d);
        inRange = q >= 1 && q <= 256;
        rate = static_cast<double>(s.runFrequency) / static_cast<double>(d * (256u - s.TH1));
    } else {
        q = s.runFrequency / (32 * std::uint64_t{s.baudRate});
        inRange = q >= 1 && q <= 65536;
        const std::uint32_t reload = static_cast<std::uint32_t>(s.RCAP2H) << 8 | s.RCAP2L;
        rate = static_cast<double>(s.runFrequency) / (32.0 * static_cast<double>(65536u - reload));
    }
    const double off = std::fabs(rate - wanted) / wanted;
    if (inRange && off <= 0.02)
        return std::nullopt;
    // Tenths by hand: the program's locale must not turn the point into a comma.
    const auto tenths = [](double value) {
        // A deviation of 8.506 becomes 85 and is printed as "8.5".
        const long long t = std::llround(value * 10);
        return std::to_string(t / 10) + "." + std::to_string(t % 10);
    };
    return "定时器/计数器" + std::to_string(timer) + "实际产生的波特率为" + tenths(rate) + "，与设定的" +
           std::to_string(s.baudRate) + "相差" + tenths(off * 100) + "%！";
}

namespace {

// Builds the list in a fixed order. The number rises only when a line is written, so the list has
// no gaps.
std::string NumberedWarnings(const Mcu51GuideState& s, bool withBaudRates) {
    std::string text;
    int number = 0;
    const auto add = [&](const char* message, std::uint32_t us = 0) {
        char line[512];
        // Messages without %u also receive the time; printf functions ignore surplus arguments.
        std::snprintf(line, sizeof line, message, ++number, static_cast<unsigned>(us));
        text += line;
    };
    // EA is left out because it only releases the sources and requests no interrupt itself.
    const std::uint8_t sources = bits::EX0 | bits::ET0 | bits::EX1 | bits::ET1 | bits::ES | bits::ET2;
    if ((s.IE & sources) && !(s.IE & bits::EA))
        add("        %d.全局中断没有开启，所有中断响应将不被执行！\r\n\r\n");
    if ((s.PCON & bits::IDL) && !(s.IE & sources))
        add("        %d.单片机工作在空闲模式，却没有使能任何中断，单片机不会被唤醒 ！\r\n\r\n");
    if ((s.PCON & bits::PD) && !(s.IE & (bits::EX0 | bits::EX1)))
        add("        %d.单片机工作在掉电模式，却没有使能外部中断，单片机不会被唤醒 ！\r\n\r\n");

    // The checks of one timer. Rows stand in timer order, so one index serves them, timerTimeUs
    // and timerOverflow. overflowCounts is false while the timer is a baud-rate generator, whose
    // time is not used.
    struct TimerChecks {
        bool run;
        bool enabled;
        bool overflowCounts;
        const char* stopped;
        const char* noInterrupt;
        const char* overflow;
    };
    const TimerChecks timers[] = {
        {bool(s.TCON & bits::TR0), bool(s.IE & bits::ET0), true,
         "        %d.定时器/计数器0设置定时时间%uus，却没有被使能！\r\n\r\n",
         "        %d.定时器/计数器0设置定时时间%uus，并已使能，却没有被允许中断！\r\n\r\n",
         "        %d.定时器/计数器0设置定时时间%uus已溢出！\r\n\r\n"},
        {bool(s.TCON & bits::TR1), bool(s.IE & bits::ET1), s.timerMode[1] != 3,
         "        %d.定时器/计数器1设置定时时间%uus，却没有被使能！\r\n\r\n",
         "        %d.定时器/计数器1设置定时时间%uus，并已使能，却没有被允许中断！\r\n\r\n",
         "        %d.定时器/计数器1设置定时时间%uus已溢出！\r\n\r\n"},
        {bool(s.T2CON & bits::TR2), bool(s.IE & bits::ET2), s.timerMode[2] != 2,
         "        %d.定时器/计数器2设置定时时间%uus，却没有被使能！\r\n\r\n",
         "        %d.定时器/计数器2设置定时时间%uus，并已使能，却没有被允许中断！\r\n\r\n",
         "        %d.定时器/计数器2设置定时时间%uus已溢出！\r\n\r\n"},
    };
    for (std::size_t k = 0; k < 3; ++k) {
        const std::uint32_t us = s.timerTimeUs[k];
        if (us == 0)
            continue;
        const TimerChecks& c = timers[k];
        // A stopped timer hides the missing interrupt, which is reported once the timer runs. An
        // overflow is tested separately and can add a second line.
        if (!c.run)
            add(c.stopped, us);
        else if (!c.enabled)
            add(c.noInterrupt, us);
        if (s.timerOverflow[k] && c.overflowCounts)
            add(c.overflow, us);
    }

    const bool t1Baud = s.timerMode[1] == 3;
    const bool t2Baud = s.timerMode[2] == 2;
    const bool ren = s.SCON & bits::REN;
    if (t1Baud && t2Baud)
        add("        %d.定时器/计数器1和定时器/计数器2不能同时被设置为波特率发生器！\r\n\r\n");
    if (t1Baud && !ren)
        add("        %d.定时器/计数器1已被设置为波特率发生器，却没有允许接收！\r\n\r\n");
    if (t2Baud && !ren)
        add("        %d.定时器/计数器2已被设置为波特率发生器，却没有允许接收！\r\n\r\n");
    if (t1Baud && (s.IE & bits::ET1))
        add("        %d.定时器/计数器1已被设置为波特率发生器，不允许中断请求！\r\n\r\n");
    if (t1Baud && IsCounter(s, 1))
        add("        %d.定时器/计数器1已被设置为波特率发生器，不能够为计数器模式！\r\n\r\n");
    if (t2Baud && (s.IE & bits::ET2))
        add("        %d.定时器/计数器2已被设置为波特率发生器，不允许中断请求！\r\n\r\n");
    if (t2Baud && IsCounter(s, 2))
        add("        %d.定时器/计数器2已被设置为波特率发生器，不能够为计数器模式！\r\n\r\n");
    if (withBaudRates) {
        for (int timer : {1, 2}) {
            // Appended directly and not through add, because the finished text contains a percent
            // sign and must not be used as a format.
            if (const auto warning = BaudRateWarning(s, timer))
                text += "        " + std::to_string(++number) + "." + *warning + "\r\n\r\n";
        }
    }
    return text;
}

}  // namespace

std::string CollectWarnings(const Mcu51GuideState& s) {
    return NumberedWarnings(s, false);
}

std::string CollectHeaderWarnings(const Mcu51GuideState& s) {
    return NumberedWarnings(s, true);
}

// Reads digits up to the first other character, without skipping blanks or a sign. The value is
// capped at 4294967295 after each digit, so the 64-bit product cannot overflow however long the
// input is: "99999999999" gives 4294967295.
std::uint32_t LeadingNumber(std::string_view text) {
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        value = std::min<std::uint64_t>(value * 10 + static_cast<std::uint64_t>(c - '0'),
                                        std::numeric_limits<std::uint32_t>::max());
    }
    return static_cast<std::uint32_t>(value);
}

// The length is checked before appending. After 200 one-line sentences LineCount gives 201, so the
// next one empties the log and becomes its first line.
void Mcu51AdviceLog::Append(const std::string& sentence) {
    if (LineCount() > 200)
        m_text.clear();
    m_text += "> " + sentence + "\r\n";
}

// Counts the line after the last break too, so an empty log has one line.
std::size_t Mcu51AdviceLog::LineCount() const {
    return static_cast<std::size_t>(std::count(m_text.begin(), m_text.end(), '\n')) + 1;
}

}  // namespace quillon
