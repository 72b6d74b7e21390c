/*
 * Drives the MCU-51 register model directly, with no window: a test builds an Mcu51GuideState,
 * passes it with an AdviceLines log through the Set functions, then compares register values and
 * the Chinese advice lines exactly. The table tests set crystal, mode and doubling before the time
 * or baud call, because the reload is computed from what the state holds at that moment.
 * CollectWarnings reads a finished state, so its cases are a setup function and the expected text.
 * The last two tests cover the number parser and the capped log, which need no state.
 */
#include "mcu51guide.h"

#include <gtest/gtest.h>

#include <string>

using namespace quillon;

namespace {

struct Regs {
    std::uint8_t th, tl;
};

// Picks the reload pair that belongs to the timer, so one table can cover all three. Timer 2 is
// the fall-through: its reload is kept in RCAP2H and RCAP2L instead of a TH/TL pair.
Regs Reload(const Mcu51GuideState& s, int timer) {
    if (timer == 0)
        return {s.TH0, s.TL0};
    if (timer == 1)
        return {s.TH1, s.TL1};
    return {s.RCAP2H, s.RCAP2L};
}

}  // namespace

TEST(Mcu51TimeReload, GivesTheCountsForTheWantedTime) {
    // Index 15 is 12 MHz, where one count lasts 1 us, so 1000 us needs n = 1000. With 16 bits the
    // reload is 65536 - 1000 = 64536 = 0xFC18. Mode 0 has 13 bits: 8192 - 1000 = 7192, of which
    // the low 5 bits (24 = 0x18) go to TL and the upper 8 (224 = 0xE0) to TH. Mode 2 has 8 bits
    // and puts 256 - 100 = 156 = 0x9C in both registers.
    struct Case {
        int crystal;  // list index
        int timer;
        int mode;
        std::uint32_t us;
        // The limits are sharp: 8191 us in mode 0 still fits and leaves a reload of 1, while 8192
        // is already an overflow. With 16 bits the same happens at 65536.
        bool overflow;
        Regs regs;  // for an overflow: the earlier values, unchanged
    } cases[] = {
        {15, 0, 1, 1000, false, {0xFC, 0x18}},
        {15, 0, 0, 1000, false, {0xE0, 0x18}},
        {15, 0, 2, 100, false, {0x9C, 0x9C}},
        {15, 0, 3, 100, false, {0x9C, 0x9C}},
        {15, 0, 2, 300, true, {0x11, 0x22}},
        {15, 0, 0, 8191, false, {0x00, 0x01}},
        {15, 0, 0, 8192, true, {0x11, 0x22}},
        {15, 1, 1, 1000, false, {0xFC, 0x18}},
        {15, 1, 1, 65536, true, {0x11, 0x22}},
        {15, 1, 2, 255, false, {0x01, 0x01}},
        {15, 2, 0, 1000, false, {0xFC, 0x18}},
        {15, 2, 1, 50000, false, {0x3C, 0xB0}},
        {15, 2, 0, 65536, true, {0x11, 0x22}},
        {14, 0, 1, 1000, false, {0xFC, 0x6C}},  // 11.0592 MHz counts as 11: n = 916
        {29, 0, 1, 1000, false, {0xF0, 0x60}},  // 48 MHz: n = 4000
        // A product past 32 bits is refused, not wrapped: 357913942 x 12 would wrap to 8.
        {15, 2, 0, 357913942, true, {0x11, 0x22}},
        {15, 0, 1, 4000000000u, true, {0x11, 0x22}},
    };
    for (const auto& c : cases) {
        Mcu51GuideState s;
        AdviceLines log;
        SetCrystal(s, c.crystal, log);
        SetTimerMode(s, c.timer, c.mode, log);
        // Two different marker bytes: an overflow must leave them as they are, and a high and low
        // byte that changed places would show.
        s.TH0 = s.TH1 = s.RCAP2H = 0x11;
        s.TL0 = s.TL1 = s.RCAP2L = 0x22;
        s.timerOverflow[static_cast<std::size_t>(c.timer)] = c.overflow ? 0 : 1;  // the computation must change it
        // Crystal and mode log lines of their own; they are dropped so that the comparison below
        // sees the time call alone.
        log.clear();
        SetTimerTime(s, c.timer, c.us, log);
        const Regs regs = Reload(s, c.timer);
        EXPECT_EQ(regs.th, c.regs.th) << c.timer << " mode " << c.mode << " " << c.us;
        EXPECT_EQ(regs.tl, c.regs.tl) << c.timer << " mode " << c.mode << " " << c.us;
        EXPECT_EQ(s.timerOverflow[static_cast<std::size_t>(c.timer)], c.overflow ? 1 : 0) << c.us;
        const std::string overflowLine = "定时器/计数器" + std::to_string(c.timer) + "计数值已溢出！";
        EXPECT_EQ(log, c.overflow ? AdviceLines{overflowLine} : AdviceLines{}) << c.us;
    }
}

TEST(Mcu51TimeReload, ATimeOfZeroOrABaudTimerComputesNothing) {
    Mcu51GuideState s;
    AdviceLines log;
    SetTimerTime(s, 0, 1000, log);
    // A time of zero must not recompute: the 1000 us before it gave 0xE0 in the start mode 0, and
    // that value has to survive.
    SetTimerTime(s, 0, 0, log);
    EXPECT_EQ(s.TH0, 0xE0) << "the last reload stays";
    SetTimerMode(s, 1, 3, log);
    const std::uint8_t baudReload = s.TH1;
    // In mode 3 timer 1 takes its reload from the baud rate, so a time must not replace TH1. The
    // call still clears an overflow flag left from before, which is why it is set by hand here.
    s.timerOverflow[1] = 1;
    SetTimerTime(s, 1, 100, log);
    EXPECT_EQ(s.TH1, baudReload);
    EXPECT_EQ(s.timerOverflow[1], 0);
}

TEST(Mcu51BaudReload, FollowsCrystalBaudAndDoublingAndTellsARateItMisses) {
    // Timer 1 divides the run frequency by 384 x baud, or by 192 x baud with doubling, and reloads
    // with 256 - q: 11059200 / (9600 x 384) = 3 gives 0xFD, and with doubling 6 gives 0xFA. Timer
    // 2 divides by 32 x baud and reloads with 65536 - q: 12000000 / (32 x 9600) = 39.06, cut to
    // 39, gives 0xFFD9.
    struct Case {
        int crystal;
        const char* baud;
        int timer;  // the baud-rate generator
        bool smod;
        std::uint8_t high, low;
        // The warning compares the wanted rate with the one the cut q really gives: 9600 Bd on
        // timer 1 at 12 MHz has q = 3.26, cut to 3, so the rate is 12000000 / (384 x 3) = 10416.7
        // Bd, 8.5 % off. With q = 0 the timer runs its full range, hence rates such as 11059200 /
        // (192 x 256) = 225.0.
        const char* warning;  // after the baud line; nullptr: the rate is within 2 %
    } cases[] = {
        {14, "9600", 1, false, 0xFD, 0xFD, nullptr},
        {14, "9600", 1, true, 0xFA, 0xFA, nullptr},
        {20, "115200", 1, true, 0xFF, 0xFF, nullptr},
        // q = 0 at 11.0592 MHz: the reload of 0 counts 256
        {14, "115200", 1, true, 0x00, 0x00, "定时器/计数器1实际产生的波特率为225.0，与设定的115200相差99.8%！"},
        {14, "115200", 1, false, 0x00, 0x00, "定时器/计数器1实际产生的波特率为112.5，与设定的115200相差99.9%！"},
        {15, "9600", 1, false, 0xFD, 0xFD, "定时器/计数器1实际产生的波特率为10416.7，与设定的9600相差8.5%！"},
        {20, "19200", 1, false, 0xFD, 0xFD, nullptr},
        {15, "9600", 2, false, 0xFF, 0xD9, nullptr},  // 9615.4 Bd
        {14, "115200", 2, false, 0xFF, 0xFD, nullptr},
        {15, "1200", 1, false, 0xE6, 0xE6, nullptr},  // 1201.9 Bd
        {15, "56000", 2, false, 0xFF, 0xFA, "定时器/计数器2实际产生的波特率为62500.0，与设定的56000相差11.6%！"},
        // q = 0: no range check, 256 keeps its low bits
        {0, "194000", 1, false, 0x00, 0x00, "定时器/计数器1实际产生的波特率为10.2，与设定的194000相差100.0%！"},
        {0, "194000", 2, false, 0x00, 0x00, "定时器/计数器2实际产生的波特率为0.5，与设定的194000相差100.0%！"},
    };
    for (const auto& c : cases) {
        Mcu51GuideState s;
        AdviceLines log;
        SetCrystal(s, c.crystal, log);
        // The baud-rate mode has a different index on the two timers: 3 on timer 1, 2 on timer 2.
        // Doubling is set before SetBaud, the call that takes it into the reload.
        SetTimerMode(s, c.timer, c.timer == 1 ? 3 : 2, log);
        SetDoubleBaud(s, c.smod, log);
        log.clear();
        SetBaud(s, c.baud, log);
        const Regs regs = Reload(s, c.timer);
        EXPECT_EQ(regs.th, c.high) << c.crystal << " " << c.baud;
        EXPECT_EQ(regs.tl, c.low) << c.crystal << " " << c.baud;
        // Timer 1 generates the rate in its 8-bit auto-reload mode (0x20), and the serial port
        // must then not be clocked by timer 2, so both clock bits are off. With timer 2 both are
        // on.
        if (c.timer == 1) {
            EXPECT_EQ(s.TMOD & bits::T1_MODE, 0x20);
            EXPECT_EQ(s.T2CON & (bits::TCLK | bits::RCLK), 0);
        } else {
            EXPECT_EQ(s.T2CON & (bits::TCLK | bits::RCLK), bits::TCLK | bits::RCLK);
        }
        AdviceLines expected{std::string("串口波特率设置为") + c.baud};
        if (c.warning)
            expected.emplace_back(c.warning);
        EXPECT_EQ(log, expected) << c.crystal << " " << c.baud;
        EXPECT_EQ(BaudRateWarning(s, c.timer), c.warning ? std::optional<std::string>(c.warning) : std::nullopt);
        // 3 - timer turns 1 into 2 and 2 into 1.
        EXPECT_EQ(BaudRateWarning(s, 3 - c.timer), std::nullopt) << "not the baud-rate generator";
    }
}

TEST(Mcu51BaudReload, DoublingTakesEffectAtTheNextBaudOrModeChange) {
    Mcu51GuideState s;
    AdviceLines log;
    SetCrystal(s, 14, log);
    SetTimerMode(s, 1, 3, log);
    // Asserted first, because the later 0xFA shows the effect of doubling only if the reload was
    // 0xFD before.
    ASSERT_EQ(s.TH1, 0xFD);
    SetDoubleBaud(s, true, log);
    EXPECT_EQ(s.TH1, 0xFD);
    // Choosing the same mode again still recomputes: q goes from 3 to 6, so the reload becomes 256
    // - 6 = 0xFA.
    SetTimerMode(s, 1, 3, log);
    EXPECT_EQ(s.TH1, 0xFA);
}

TEST(Mcu51Frequency, CrystalAndSpeedRefreshEveryTimerAndTheBaud) {
    Mcu51GuideState s;
    AdviceLines log;
    // Index 0 multiplies the 12 MHz start crystal by 12.
    SetSpeed(s, 0, log);
    EXPECT_EQ(s.runFrequency, 144000000u);
    EXPECT_EQ(log,
              (AdviceLines{"MCU运行速度提高12倍，相关的定时器/计数器将被刷新！", "定时器/计数器0为13位定时器/计数器",
                           "定时器/计数器1为13位定时器/计数器", "定时器/计数器2为16位重载", "串口波特率设置为9600"}));
    const std::pair<int, const char*> speeds[] = {{1, "MCU运行速度提高6倍，相关的定时器/计数器将被刷新！"},
                                                  {2, "MCU运行速度提高3倍，相关的定时器/计数器将被刷新！"},
                                                  {3, "MCU运行速度提高2倍，相关的定时器/计数器将被刷新！"},
                                                  {4, "MCU运行速度保持不变，相关的定时器/计数器将被刷新！"}};
    // Just the first line is compared here; the refresh lines after it were checked above. The
    // loop ends on index 4, factor 1, which the crystal check below relies on.
    for (const auto& [index, text] : speeds) {
        log.clear();
        SetSpeed(s, index, log);
        EXPECT_EQ(log.front(), text);
    }
    EXPECT_EQ(s.runFrequency, 12000000u);

    SetTimerTime(s, 0, 1000, log);
    SetTimerMode(s, 0, 1, log);
    log.clear();
    // The refresh works from the stored 1000 us and mode 1, so the new crystal changes TH0 and TL0
    // with no further time call: 1000 x 1 / 12 is cut to 83 and 65536 - 83 = 0xFFAD.
    SetCrystal(s, 1, log);
    EXPECT_EQ(s.runFrequency, 1841200u) << "as listed, not 1843200";
    EXPECT_EQ(log.front(), "MCU外接晶振频率：1841200Hz，相关的定时器/计数器将被刷新！");
    EXPECT_EQ(s.TH0, 0xFF);  // 1 MHz counts: n = 83
    EXPECT_EQ(s.TL0, 0xAD);
}

TEST(Mcu51Model, TogglesSetTheirBitsAndSayWhatWasSet) {
    Mcu51GuideState s;
    AdviceLines log;
    SetInterrupt(s, InterruptBit::ET2, true, log);
    SetPriority(s, PriorityBit::PS, true, log);
    SetTrigger(s, 1, true, log);
    SetGate(s, 1, true, log);
    SetRun(s, 2, true, log);
    SetSerialBit(s, SerialBit::TB8, true, log);
    SetSerialMode(s, 3, log);
    SetPowerMode(s, 2, log);
    SetCounter(s, 0, true, log);
    // SetPortBit takes no log, so the nine lines expected below belong to the nine calls above, in
    // call order.
    SetPortBit(s, 3, 7, true);
    SetPortBit(s, 0, 0, true);
    EXPECT_EQ(s.IE, bits::ET2);
    EXPECT_EQ(s.IP, bits::PS);
    EXPECT_EQ(s.TCON, bits::IT1);
    EXPECT_EQ(s.TMOD, bits::T1_GATE | bits::T0_CT);
    EXPECT_EQ(s.T2CON, bits::TR2);
    // Serial mode 3 fills the top two bits of SCON (0xC0) and must leave TB8 beside them.
    EXPECT_EQ(s.SCON, 0xC0 | bits::TB8);
    EXPECT_EQ(s.PCON, bits::PD);
    EXPECT_EQ(s.P3, 0x80);
    EXPECT_EQ(s.P0, 0x01);
    EXPECT_EQ(log, (AdviceLines{
                       "允许定时器/计数器2触发中断！", "串口中断响应为高优先级！", "外部中断1触发方式为下降沿触发！",
                       "门控开启，定时器/计数器1将受到双重控制，即要求TR1和INT1同时为高！", "定时器/计数器2运行！",
                       "串口允许发送第9位", "串口工作方式为9位可变波特率",
                       "单片机工作在掉电模式！[注意：只有外部中断0中断才能唤醒]", "定时器/计数器0工作模式为：计数器"}));
    log.clear();
    SetInterrupt(s, InterruptBit::ET2, false, log);
    SetPriority(s, PriorityBit::PS, false, log);
    SetTrigger(s, 1, false, log);
    SetGate(s, 1, false, log);
    SetRun(s, 2, false, log);
    SetSerialBit(s, SerialBit::TB8, false, log);
    SetPowerMode(s, 0, log);
    SetCounter(s, 0, false, log);
    // One zero for the ORed registers shows that each toggle cleared its own bit. SCON is masked
    // with 0x3F because the serial mode was not set back.
    EXPECT_EQ(s.IE | s.IP | s.TCON | s.TMOD | s.T2CON | (s.SCON & 0x3F) | s.PCON, 0);
    EXPECT_EQ(log, (AdviceLines{"禁止定时器/计数器2触发中断！", "串口中断响应为低优先级！",
                                "外部中断1触发方式为低电平触发！", "门控禁止！", "定时器/计数器2停止！",
                                "串口禁止发送第9位", "单片机正常运行！", "定时器/计数器0工作模式为：定时器"}));
}

TEST(Mcu51Model, TimerModesSetTheirBitsAndLines) {
    Mcu51GuideState s;
    AdviceLines log;
    SetTimerMode(s, 0, 3, log);
    EXPECT_EQ(s.TMOD & bits::T0_MODE, 3);
    EXPECT_EQ(log.size(), 3u);
    EXPECT_EQ(log[2], "定时器/计数器0的TH0将占用定时器/计数器1在TCON和TMOD寄存器中的控制位和标志位");
    log.clear();
    SetTimerMode(s, 2, 1, log);
    EXPECT_EQ(s.T2CON, bits::CP_RL2);
    SetCounter(s, 2, true, log);
    // Mode 2 swaps CP_RL2 for the two clock bits but keeps the counter bit. A counter cannot
    // generate the baud rate, so a conflict line follows the mode line.
    SetTimerMode(s, 2, 2, log);
    EXPECT_EQ(s.T2CON, bits::C_T2 | bits::TCLK | bits::RCLK);
    EXPECT_EQ(log, (AdviceLines{"定时器/计数器2为16位捕获", "定时器/计数器2工作模式为：计数器",
                                "定时器/计数器2为波特率发生器",
                                "定时器/计数器2已被设置为波特率发生器，不能够为计数器模式！\r\n"}));
    log.clear();
    // The same conflict reached from the other side has its own wording: the line depends on
    // whether the mode or the counter was set last.
    SetCounter(s, 2, true, log);
    EXPECT_EQ(log.back(), "定时器/计数器2已被设置为计数器模式，不能够为波特率发生器！");
    log.clear();
    SetCounter(s, 1, true, log);
    SetTimerMode(s, 1, 3, log);
    EXPECT_EQ(s.T2CON, bits::C_T2) << "timer 1 as baud-rate generator takes the serial clocks from timer 2";
    EXPECT_EQ(log.back(), "定时器/计数器1已被设置为波特率发生器，不能够为计数器模式！");
    log.clear();
    SetCounter(s, 1, true, log);
    EXPECT_EQ(log.back(), "定时器/计数器1已被设置为计数器模式，不能够为波特率发生器！");
}

TEST(Mcu51Warnings, AreNumberedInCheckOrder) {
    // setup is a plain function pointer, so the lambdas capture nothing and work on the state
    // passed in. The text is compared whole, including the indent, the running number and the two
    // line breaks after each warning.
    struct Case {
        const char* name;
        void (*setup)(Mcu51GuideState&, AdviceLines&);
        std::string text;
    } cases[] = {
        {"nothing", [](Mcu51GuideState&, AdviceLines&) {}, ""},
        {"enable without EA", [](Mcu51GuideState& s, AdviceLines& l) { SetInterrupt(s, InterruptBit::ET0, true, l); },
         "        1.全局中断没有开启，所有中断响应将不被执行！\r\n\r\n"},
        {"idle without enables", [](Mcu51GuideState& s, AdviceLines& l) { SetPowerMode(s, 1, l); },
         "        1.单片机工作在空闲模式，却没有使能任何中断，单片机不会被唤醒 ！\r\n\r\n"},
        {"idle with EA only",
         [](Mcu51GuideState& s, AdviceLines& l) {
             SetPowerMode(s, 1, l);
             // EA is the master switch and not a source, so setting it alone does not count as an
             // enabled interrupt.
             SetInterrupt(s, InterruptBit::EA, true, l);
         },
         "        1.单片机工作在空闲模式，却没有使能任何中断，单片机不会被唤醒 ！\r\n\r\n"},
        {"power down with a timer interrupt",
         [](Mcu51GuideState& s, AdviceLines& l) {
             SetPowerMode(s, 2, l);
             SetInterrupt(s, InterruptBit::EA, true, l);
             // Power-down needs an external interrupt to wake up, so an enabled timer interrupt
             // does not silence the warning.
             SetInterrupt(s, InterruptBit::ET1, true, l);
         },
         "        1.单片机工作在掉电模式，却没有使能外部中断，单片机不会被唤醒 ！\r\n\r\n"},
        {"timers",
         [](Mcu51GuideState& s, AdviceLines& l) {
             SetInterrupt(s, InterruptBit::EA, true, l);
             SetTimerMode(s, 0, 2, l);
             SetTimerTime(s, 0, 300, l);  // overflows
             // Timer 1 runs and its 1000 us fit, but ET1 is off, which gives the third line. Timer
             // 0 was never started, so it gets a line for that besides its overflow.
             SetRun(s, 1, true, l);
             SetTimerTime(s, 1, 1000, l);
             SetRun(s, 2, true, l);
             SetInterrupt(s, InterruptBit::ET2, true, l);
             SetTimerTime(s, 2, 2000000, l);  // overflows
         },
         "        1.定时器/计数器0设置定时时间300us，却没有被使能！\r\n\r\n"
         "        2.定时器/计数器0设置定时时间300us已溢出！\r\n\r\n"
         "        3.定时器/计数器1设置定时时间1000us，并已使能，却没有被允许中断！\r\n\r\n"
         "        4.定时器/计数器2设置定时时间2000000us已溢出！\r\n\r\n"},
        {"both baud-rate generators, everything wrong",
         [](Mcu51GuideState& s, AdviceLines& l) {
             SetInterrupt(s, InterruptBit::EA, true, l);
             SetInterrupt(s, InterruptBit::ET1, true, l);
             SetInterrupt(s, InterruptBit::ET2, true, l);
             SetCounter(s, 1, true, l);
             SetCounter(s, 2, true, l);
             SetTimerMode(s, 1, 3, l);
             // The first warning comes from the two stored modes: both stay baud-rate modes even
             // though the second call gives the serial clocks to timer 2.
             SetTimerMode(s, 2, 2, l);
         },
         "        1.定时器/计数器1和定时器/计数器2不能同时被设置为波特率发生器！\r\n\r\n"
         "        2.定时器/计数器1已被设置为波特率发生器，却没有允许接收！\r\n\r\n"
         "        3.定时器/计数器2已被设置为波特率发生器，却没有允许接收！\r\n\r\n"
         "        4.定时器/计数器1已被设置为波特率发生器，不允许中断请求！\r\n\r\n"
         "        5.定时器/计数器1已被设置为波特率发生器，不能够为计数器模式！\r\n\r\n"
         "        6.定时器/计数器2已被设置为波特率发生器，不允许中断请求！\r\n\r\n"
         "        7.定时器/计数器2已被设置为波特率发生器，不能够为计数器模式！\r\n\r\n"},
        {"baud-rate timers with stale overflows say nothing of them",
         [](Mcu51GuideState& s, AdviceLines& l) {
             SetRun(s, 1, true, l);
             SetRun(s, 2, true, l);
             SetInterrupt(s, InterruptBit::EA, true, l);
             SetInterrupt(s, InterruptBit::ET1, true, l);
             SetInterrupt(s, InterruptBit::ET2, true, l);
             // With REN on, the two lines about reception in the case above drop out.
             SetSerialBit(s, SerialBit::REN, true, l);
             SetTimerTime(s, 2, 100000, l);
             SetTimerMode(s, 2, 2, l);
             // Written straight into the state, so that no Set function can clear the flag or
             // recompute on the way. Timer 2 got its stale overflow from the 100000 us set before
             // its mode change.
             s.timerOverflow[1] = 1;
             s.timerTimeUs[1] = 5;
             s.timerMode[1] = 3;
         },
         "        1.定时器/计数器1和定时器/计数器2不能同时被设置为波特率发生器！\r\n\r\n"
         "        2.定时器/计数器1已被设置为波特率发生器，不允许中断请求！\r\n\r\n"
         "        3.定时器/计数器2已被设置为波特率发生器，不允许中断请求！\r\n\r\n"},
    };
    for (const auto& c : cases) {
        Mcu51GuideState s;
        AdviceLines log;
        c.setup(s, log);
        EXPECT_EQ(CollectWarnings(s), c.text) << c.name;
    }
}

TEST(Mcu51Edits, ReadTheLeadingDigits) {
    // Parsing starts at the first character and stops at the first one that is no digit, so even a
    // leading space gives 0. A number past 32 bits is held at 4294967295 instead of wrapping.
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"1000", 1000},
        {"12ab3", 12},
        {"abc", 0},
        {"", 0},
        {" 5", 0},
        {"4294967295", 4294967295u},
        {"99999999999", 4294967295u},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(LeadingNumber(text), value) << text;
}

TEST(Mcu51AdviceLogText, IsEmptiedBeforeAnEntryOnceItHoldsMoreThan200Lines) {
    Mcu51AdviceLog log;
    for (int i = 0; i < 200; ++i)
        log.Append("x");
    // The open line after the last break counts too, so 200 entries make 201 lines. That is over
    // the limit, and the next Append empties the log before adding its own entry.
    EXPECT_EQ(log.LineCount(), 201u);
    EXPECT_EQ(log.Text().substr(0, 5), "> x\r\n");
    log.Append("y");
    EXPECT_EQ(log.Text(), "> y\r\n");

    Mcu51AdviceLog withBreaks;
    for (int i = 0; i < 100; ++i)
        withBreaks.Append("z\r\n");  // a sentence with its own line break counts two lines
    // 100 entries with two breaks each make 201 lines again: the limit is on lines, not on
    // entries.
    withBreaks.Append("w");
    EXPECT_EQ(withBreaks.Text(), "> w\r\n");
}
