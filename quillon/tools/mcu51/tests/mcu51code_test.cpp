/*
 * Checks the generated C text and the delay loop search against exact strings and cycle counts.
 * The wizard tests build a default state, change it through the same setters the page uses, and
 * compare all or part of what MakeWizardCode returns. Setter order matters in them, because a
 * timer's mode has to be in place before its time is turned into a reload. The delay tests
 * recompute a routine's length from its three loop counts and compare it with the wanted number of
 * machine cycles.
 */
#include "mcu51code.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quillon;

namespace {

const WizardAuthor kAuthor{"Tester", "tester@example.com"};

// Every line gets a CR LF, the last one too, so an empty string stands for a blank line and two at
// the end of a list for two blank lines.
std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines)
        text += line + "\r\n";
    return text;
}

// The text of one routine, from its first line to its closing brace.
std::string RoutineOf(const std::string& code, const std::string& head) {
    // A missing routine gives an empty string, so the comparison fails with a readable difference
    // and substr does not throw.
    const auto at = code.find(head);
    if (at == std::string::npos)
        return {};
    // The search needs a brace at the very start of a line, so the indented braces of inner blocks
    // do not end the routine. The 5 is the length of the searched text, which keeps the final line
    // break in the result and makes it comparable with Lines.
    return code.substr(at, code.find("\r\n}\r\n", at) + 5 - at);
}

}  // namespace

// The one test that pins the complete text, including blank lines and register order. With no
// interrupt enabled nothing follows main, and with no problem found the " *Error :" line stays
// empty.
TEST(Mcu51WizardCode, AllZeroModelGivesHeaderAndMainOnly) {
    Mcu51GuideState s;
    AdviceLines log;
    const std::string expected = Lines({
        "/*****************************************************",
        " *Author:Tester",
        " *Mail  :tester@example.com",
        " *Info  :Mcu run frequency(not crystal) 12000000 HZ",
        " *Error :",
        " *****************************************************/",
        "",
        "#include<at89x52.h>",
        "",
        "",
        "void main(void)",
        "{",
        "",
        "  P0=0x00;",
        "  P1=0x00;",
        "  P2=0x00;",
        "  P3=0x00;",
        "",
        "  TCON=0x00;",
        "  TMOD=0x00;",
        "  TH0=0x00;",
        "  TL0=0x00;",
        "  TH1=0x00;",
        "  TL1=0x00;",
        "",
        "  T2CON=0x00;",
        "  RCAP2H=0x00;",
        "  RCAP2L=0x00;",
        "  TH2=0x00;",
        "  TL2=0x00;",
        "",
        "  IP=0x00;",
        "  IE=0x00;",
        "  PCON=0x00;",
        "  SCON=0x00;",
        "",
        "  while(1)",
        "  {",
        "    //添加你的代码",
        "",
        "  }",
        "",
        "}",
        "",
        "",
    });
    EXPECT_EQ(MakeWizardCode(s, kAuthor, log), expected);
    // No timer time is set, so there is no reload that could overflow and be logged.
    EXPECT_TRUE(log.empty());
}

TEST(Mcu51WizardCode, HeaderCarriesFrequencyAndWarnings) {
    Mcu51GuideState s;
    AdviceLines log;
    // List index 14 is the 11.0592 MHz crystal; with the default "12T" speed the run frequency
    // becomes 11059200 Hz, as the header must show.
    SetCrystal(s, 14, log);
    // EX1 without EA is what brings up the one expected warning, about the global enable being
    // off.
    SetInterrupt(s, InterruptBit::EX1, true, log);
    SetPowerMode(s, 2, log);
    const std::string code = MakeWizardCode(s, kAuthor, log);
    EXPECT_NE(code.find(" *Info  :Mcu run frequency(not crystal) 11059200 HZ\r\n *Error :\r\n"
                        "        1.全局中断没有开启，所有中断响应将不被执行！\r\n\r\n"
                        " *****************************************************/\r\n"),
              std::string::npos)
        << code;
}

TEST(Mcu51WizardCode, HeaderTellsTheRateABaudReloadReallyGivesAfterTheOtherWarnings) {
    Mcu51GuideState s;
    AdviceLines log;
    // At 12 MHz timer 1 gives 12000000 / 384 = 31250 Bd divided by the count to overflow. 31250 /
    // 9600 is about 3.26, so the count is 3 and TH1 = 256 - 3 = 0xFD. The real rate is 31250 / 3 =
    // 10416.7, which is 8.5 % above 9600 and past the 2 % limit. Reception is not enabled either,
    // and that warning comes first.
    SetTimerMode(s, 1, 3, log);  // 9600 Bd at 12 MHz: TH1 = 0xFD
    std::string code = MakeWizardCode(s, kAuthor, log);
    EXPECT_NE(code.find(" *Error :\r\n"
                        "        1.定时器/计数器1已被设置为波特率发生器，却没有允许接收！\r\n\r\n"
                        "        2.定时器/计数器1实际产生的波特率为10416.7，与设定的9600相差8.5%！\r\n\r\n"
                        " *****"),
              std::string::npos)
        << code;
    EXPECT_NE(code.find("  TH1=0xFD;"), std::string::npos);

    // 11059200 / 384 / 3 is exactly 9600, so the same reload value no longer causes a rate
    // warning.
    SetCrystal(s, 14, log);  // 11.0592 MHz: exact
    code = MakeWizardCode(s, kAuthor, log);
    EXPECT_EQ(code.find("实际产生的波特率"), std::string::npos) << code;
}

// Sets bits in many registers so that a value written to the wrong one shows up. At 12 MHz a
// machine cycle lasts 1 microsecond: timer 0 in 16-bit mode needs 65536 - 1000 = 0xFC18, and timer
// 2 needs 65536 - 50000 = 0x3CB0. That second value is expected in TH2 and TL2 as well as in the
// capture registers, so the first period is already right.
TEST(Mcu51WizardCode, MainLoadsEveryRegisterAndEntersThePowerMode) {
    Mcu51GuideState s;
    AdviceLines log;
    SetPortBit(s, 1, 0, true);
    SetPortBit(s, 2, 7, true);
    SetTimerMode(s, 0, 1, log);
    SetTimerTime(s, 0, 1000, log);
    SetRun(s, 0, true, log);
    SetTimerMode(s, 2, 0, log);
    SetTimerTime(s, 2, 50000, log);
    SetSerialMode(s, 1, log);
    SetInterrupt(s, InterruptBit::EA, true, log);
    SetPriority(s, PriorityBit::PT1, true, log);
    SetDoubleBaud(s, true, log);
    // The power mode must stay out of the start value of PCON, which holds just the double-baud
    // bit 0x80. The idle bit is set inside the loop, since idling during setup would stop main
    // before it got there.
    SetPowerMode(s, 1, log);
    const std::string code = MakeWizardCode(s, kAuthor, log);
    EXPECT_NE(code.find(Lines({"  P0=0x00;",
                               "  P1=0x01;",
                               "  P2=0x80;",
                               "  P3=0x00;",
                               "",
                               "  TCON=0x10;",
                               "  TMOD=0x01;",
                               "  TH0=0xFC;",
                               "  TL0=0x18;",
                               "  TH1=0x00;",
                               "  TL1=0x00;",
                               "",
                               "  T2CON=0x00;",
                               "  RCAP2H=0x3C;",
                               "  RCAP2L=0xB0;",
                               "  TH2=0x3C;",
                               "  TL2=0xB0;",
                               "",
                               "  IP=0x08;",
                               "  IE=0x80;",
                               "  PCON=0x80;",
                               "  SCON=0x40;",
                               "",
                               "  while(1)",
                               "  {",
                               "    //添加你的代码",
                               "",
                               "      PCON|=0x01;//单片机进入空闲模式",
                               "  }"})),
              std::string::npos)
        << code;
    SetPowerMode(s, 2, log);
    EXPECT_NE(
        MakeWizardCode(s, kAuthor, log).find("    //添加你的代码\r\n\r\n      PCON|=0x02;//单片机进入掉电模式\r\n  }"),
        std::string::npos);
}

TEST(Mcu51WizardCode, RoutinesFollowTheEnabledInterruptsInNumberOrder) {
    Mcu51GuideState s;
    AdviceLines log;
    // Enabled from interrupt 5 down to 0, so routines written in order of enabling would fail the
    // check below.
    for (InterruptBit bit : {InterruptBit::ET2, InterruptBit::ES, InterruptBit::ET1, InterruptBit::EX1,
                             InterruptBit::ET0, InterruptBit::EX0})
        SetInterrupt(s, bit, true, log);
    const std::string code = MakeWizardCode(s, kAuthor, log);
    std::size_t at = code.find("void main(void)");
    // Each search starts at the previous match, so finding all six numbers also proves that they
    // ascend.
    for (int number = 0; number < 6; ++number) {
        const std::size_t next = code.find(") interrupt " + std::to_string(number) + "\r\n", at);
        ASSERT_NE(next, std::string::npos) << number;
        at = next;
    }
    EXPECT_NE(code.find("void Eint1Isr(void) interrupt 2\r\n"), std::string::npos);
    // Two blank lines after a closing brace occur first at the end of main, so the next "void "
    // starts the first interrupt routine.
    const auto first = code.find("void ", code.find("}\r\n\r\n\r\n", code.find("void main(void)")));
    const std::string ext0Head = code.substr(first, code.find("\r\n", first) - first);
    // The two external interrupts need different function names, or the generated C would define
    // one function twice.
    EXPECT_NE(ext0Head, "void Eint1Isr(void) interrupt 0");
    EXPECT_EQ(ext0Head.substr(ext0Head.size() - 12), " interrupt 0");
    EXPECT_EQ(RoutineOf(code, "void Eint1Isr(void) interrupt 2"),
              Lines({"void Eint1Isr(void) interrupt 2", "{", "", "  //添加你的代码", "", "}"}));
}

// In 16-bit mode the hardware restarts from zero after an overflow, so the routine has to load the
// start value again. In 13-bit mode the low register holds just five bits: 8192 - 1000 = 7192
// splits into 224 (0xE0) and 24 (0x18). The 8-bit auto-reload mode and timer 1 as baud-rate
// generator need no reload lines. Timer 2's routines all clear TF2 because the hardware does not,
// and the capture mode also clears EXF2.
TEST(Mcu51WizardCode, TimerRoutinesReloadWhereSoftwareMust) {
    struct Case {
        int timer;
        int mode;
        std::uint32_t us;
        std::vector<std::string> routine;
    } cases[] = {
        {0,
         1,
         1000,
         {"void T0Isr(void) interrupt 1", "{", "", "  TH0=0xFC;", "  TL0=0x18;", "  //添加你的代码", "", "}"}},
        {0,
         0,
         1000,
         {"void T0Isr(void) interrupt 1", "{", "", "  TH0=0xE0;", "  TL0=0x18;", "  //添加你的代码", "", "}"}},
        {0, 2, 100, {"void T0Isr(void) interrupt 1", "{", "", "  //添加你的代码", "", "}"}},
        {1,
         1,
         1000,
         {"void T1Isr(void) interrupt 3", "{", "", "  TH1=0xFC;", "  TL1=0x18;", "  //添加你的代码", "", "}"}},
        {1, 3, 0, {"void T1Isr(void) interrupt 3", "{", "", "  //添加你的代码", "", "}"}},
        {2,
         0,
         1000,
         {"void T2Isr(void) interrupt 5", "{", "", "  TF2=0;", "  RCAP2H=0xFC;", "  RCAP2L=0x18;", "  //添加你的代码",
          "", "}"}},
        {2,
         1,
         1000,
         {"void T2Isr(void) interrupt 5", "{", "", "  TF2=0;", "  EXF2=0;", "  RCAP2H=0xFC;", "  RCAP2L=0x18;",
          "  //添加你的代码", "", "}"}},
        {2, 2, 0, {"void T2Isr(void) interrupt 5", "{", "", "  TF2=0;", "  //添加你的代码", "", "}"}},
    };
    // Indexed by timer number, like the timer field of the cases.
    const InterruptBit enable[] = {InterruptBit::ET0, InterruptBit::ET1, InterruptBit::ET2};
    for (const auto& c : cases) {
        Mcu51GuideState s;
        AdviceLines log;
        SetTimerMode(s, c.timer, c.mode, log);
        SetTimerTime(s, c.timer, c.us, log);
        SetInterrupt(s, enable[c.timer], true, log);
        const std::string code = MakeWizardCode(s, kAuthor, log);
        EXPECT_EQ(RoutineOf(code, c.routine.front()), Lines(c.routine)) << c.timer << " mode " << c.mode;
    }
}

// Receive and transmit share interrupt 4 and the hardware clears neither flag, so the routine must
// test and clear each one, or the interrupt would fire again at once.
TEST(Mcu51WizardCode, SerialRoutineClearsBothFlags) {
    Mcu51GuideState s;
    AdviceLines log;
    SetInterrupt(s, InterruptBit::ES, true, log);
    std::string expected = Lines({"void SerialIsr(void) interrupt 4",
                                  "{",
                                  "",
                                  "  if(RI)",
                                  "  {",
                                  "     RI=0;",
                                  "    //添加你的代码",
                                  "",
                                  "  }",
                                  "",
                                  "  if(TI)",
                                  "  {",
                                  "     TI=0;",
                                  "    //添加你的代码",
                                  "",
                                  "  }",
                                  "",
                                  "}",
                                  "",
                                  ""});
    const std::string code = MakeWizardCode(s, kAuthor, log);
    // With only ES enabled its routine is the last one, so comparing the tail also pins the two
    // blank lines that end the text.
    EXPECT_EQ(code.substr(code.size() - expected.size()), expected);
}

// The reload is computed again as the routine is written, so an overflow is logged again.
TEST(Mcu51WizardCode, TimerOverflowIsLoggedAgainWhenWritten) {
    Mcu51GuideState s;
    AdviceLines log;
    SetTimerMode(s, 0, 2, log);
    // 300 cycles do not fit a timer that overflows after at most 256.
    SetTimerTime(s, 0, 300, log);
    SetInterrupt(s, InterruptBit::ET0, true, log);
    // Drops the advice the setters gave, so what is found afterwards can only come from
    // MakeWizardCode.
    log.clear();
    MakeWizardCode(s, kAuthor, log);
    EXPECT_EQ(log, AdviceLines{"定时器/计数器0计数值已溢出！"});
}

// The cases include crystals that do not divide evenly: 1000 us at 11059200 Hz is 921.6 cycles,
// cut to 921. The shortest routine has all counts at 1 and takes 1 x (1 x 5 + 3) + 2 = 10 cycles,
// so 0, 1 and 3 cycles must find nothing.
TEST(Mcu51Delay, SearchFindsTheLoopsOfTheWantedCycles) {
    struct Case {
        std::uint32_t us;
        std::uint32_t hz;
        bool found;
        DelayLoops loops;
        std::int64_t cycles;  // machine cycles wanted: t x F / 12 MHz, truncated
    } cases[] = {
        {1000, 12000000, true, {1, 199, 1}, 1000},
        {1000, 11059200, true, {1, 4, 113}, 921},
        {500000, 12000000, true, {127, 14, 139}, 500000},
        {10, 12000000, true, {1, 1, 1}, 10},
        {1, 12000000, false, {}, 1},
        {3, 12000000, false, {}, 3},
        {0, 12000000, false, {}, 0},
        {2000, 24000000, true, {}, 4000},
        {100, 144000000, true, {}, 1200},
        {50000, 22118400, true, {}, 92160},
        {33000000, 12000000, false, {}, 33000000},  // past the longest routine
    };
    for (const auto& c : cases) {
        const auto loops = FindDelayLoops(c.us, c.hz);
        // ASSERT and not EXPECT, since the lines below depend on the result agreeing with the
        // case.
        ASSERT_EQ(loops.has_value(), c.found) << c.us << " us at " << c.hz;
        if (!loops)
            continue;
        // A case with empty loops leaves the three counts open and checks just the resulting
        // length.
        if (c.loops.i != 0) {
            EXPECT_EQ(loops->i, c.loops.i) << c.us;
            EXPECT_EQ(loops->j, c.loops.j) << c.us;
            EXPECT_EQ(loops->k, c.loops.k) << c.us;
        }
        // The routine's cycle count: each k loop 2 per pass + 3, each j pass 3 more, call 2.
        const std::int64_t cycles =
            std::int64_t(loops->i) * (std::int64_t(loops->j) * (2 * std::int64_t(loops->k) + 3) + 3) + 2;
        // One cycle of error is accepted: {127, 14, 139} gives 127 x (14 x 281 + 3) + 2 = 500001
        // for a wanted 500000.
        EXPECT_LE(std::abs(cycles - c.cycles), 1) << c.us << " us at " << c.hz;
    }
    // Ties DelayCycles to the formula used above, with a result that is one off the wanted time.
    EXPECT_EQ(DelayCycles({127, 14, 139}), 500001u);
}

TEST(Mcu51Delay, RoutineText) {
    // Loops of 1, 4 and 113 take 4 x 229 + 3 + 2 = 921 cycles. The line after the declaration
    // holds a single space, which is part of the expected text.
    EXPECT_EQ(MakeDelayCode(1000, 11059200),
              std::optional<std::string>(
                  Lines({"//延时时间：1000微秒", "", "void Delay(void)", "{", "  unsigned char i,j,k;", " ",
                         "  for(i=1;i>0;i--)", "     for(j=4;j>0;j--)", "        for(k=113;k>0;k--);", "}"})));
    // Two microseconds at 12 MHz are 2 cycles, fewer than the shortest routine needs, so there is
    // no text at all.
    EXPECT_FALSE(MakeDelayCode(2, 12000000).has_value());
}
