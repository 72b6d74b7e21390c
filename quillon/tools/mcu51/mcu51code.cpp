/*
 * Writes C51 source text from the guide's register model and works out loop counts for a software
 * delay. MakeWizardCode appends the comment header, main with the register values and the
 * interrupt routines to one string. It also changes the model, since the timer routines have their
 * reloads computed just before the registers are printed. The delay part stands apart:
 * MakeDelayCode takes its counts from FindDelayLoops, which measures each combination with
 * DelayCycles.
 */
#include "mcu51code.h"

#include <cmath>
#include <cstdio>

namespace quillon {

namespace {

constexpr const char* kEol = "\r\n";
constexpr const char* kAddCode = "  //添加你的代码";

std::string Register(const char* name, std::uint8_t value) {
    char line[48];
    std::snprintf(line, sizeof line, "  %s=0x%02X;\r\n", name, value);
    return line;
}

// One interrupt routine: its first line, the body, the comment line and two empty lines.
std::string Routine(const char* head, const std::string& body, bool commentLine = true) {
    // The chain must start with a std::string, since two char pointers cannot be added.
    std::string text = std::string(head) + kEol + "{" + kEol + kEol + body;
    // The serial routine passes false because its body already has a comment line for each flag.
    if (commentLine)
        text += std::string(kAddCode) + kEol + kEol;
    return text + "}" + kEol + kEol + kEol;
}

}  // namespace

std::string MakeWizardCode(Mcu51GuideState& s, const WizardAuthor& author, AdviceLines& log) {
    std::string text;
    const std::string stars(53, '*');
    char line[96];
    text += "/" + stars + kEol;
    text += " *Author:" + author.name + kEol;
    text += " *Mail  :" + author.mail + kEol;
    std::snprintf(line, sizeof line, " *Info  :Mcu run frequency(not crystal) %u HZ",
                  static_cast<unsigned>(s.runFrequency));
    text += line + std::string(kEol);
    text += std::string(" *Error :") + kEol;
    text += CollectHeaderWarnings(s);
    text += " " + stars + "/" + kEol + kEol;
    text += std::string("#include<at89x52.h>") + kEol + kEol + kEol;

    text += std::string("void main(void)") + kEol + "{" + kEol + kEol;
    text += Register("P0", s.P0) + Register("P1", s.P1) + Register("P2", s.P2) + Register("P3", s.P3) + kEol;
    text += Register("TCON", s.TCON) + Register("TMOD", s.TMOD) + Register("TH0", s.TH0) + Register("TL0", s.TL0) +
            Register("TH1", s.TH1) + Register("TL1", s.TL1) + kEol;
    // Timer 2 starts its first period from TH2/TL2; only later periods come from RCAP2H/RCAP2L.
    text += Register("T2CON", s.T2CON) + Register("RCAP2H", s.RCAP2H) + Register("RCAP2L", s.RCAP2L) +
            Register("TH2", s.RCAP2H) + Register("TL2", s.RCAP2L) + kEol;
    // IDL and PD are masked out here, because setting either would stop the CPU before it reaches
    // the main loop. The loop sets the chosen one at its end instead.
    text += Register("IP", s.IP) + Register("IE", s.IE) +
            Register("PCON", static_cast<std::uint8_t>(s.PCON & ~(bits::IDL | bits::PD))) + Register("SCON", s.SCON) +
            kEol;
    text += std::string("  while(1)") + kEol + "  {" + kEol + "    //添加你的代码" + kEol + kEol;
    if (s.PCON & bits::IDL)
        text += std::string("      PCON|=0x01;//单片机进入空闲模式") + kEol;
    else if (s.PCON & bits::PD)
        text += std::string("      PCON|=0x02;//单片机进入掉电模式") + kEol;
    text += std::string("  }") + kEol + kEol + "}" + kEol + kEol + kEol;

    // The source bits alone decide which routines are written. With EA off they still appear, and
    // the header carries a warning.
    if (s.IE & bits::EX0)
        text += Routine("void Eint0Isr(void) interrupt 0", {});
    if (s.IE & bits::ET0) {
        ComputeTimeReload(s, 0, log);
        // In modes 0 and 1 the timer runs on from zero after an overflow, so the routine must load
        // the start value again. In mode 2 the hardware copies TH0 to TL0.
        const std::string body = s.timerMode[0] <= 1 ? Register("TH0", s.TH0) + Register("TL0", s.TL0) : std::string();
        text += Routine("void T0Isr(void) interrupt 1", body);
    }
    if (s.IE & bits::EX1)
        text += Routine("void Eint1Isr(void) interrupt 2", {});
    if (s.IE & bits::ET1) {
        ComputeTimeReload(s, 1, log);
        const std::string body = s.timerMode[1] <= 1 ? Register("TH1", s.TH1) + Register("TL1", s.TL1) : std::string();
        text += Routine("void T1Isr(void) interrupt 3", body);
    }
    if (s.IE & bits::ES) {
        // The serial interrupt comes for a received and for a sent byte; both flags are
        // cleared by software, or the routine is entered again at once for ever.
        std::string body;
        for (const char* flag : {"RI", "TI"}) {
            body += std::string("  if(") + flag + ")" + kEol + "  {" + kEol + "     " + flag + "=0;" + kEol +
                    "    //添加你的代码" + kEol + kEol + "  }" + kEol + kEol;
        }
        text += Routine("void SerialIsr(void) interrupt 4", body, false);
    }
    if (s.IE & bits::ET2) {
        ComputeTimeReload(s, 2, log);
        // TF2 (and EXF2 of a capture) stay set until software clears them.
        std::string body = std::string("  TF2=0;") + kEol;
        if (s.timerMode[2] == 1)
            body += std::string("  EXF2=0;") + kEol;
        if (s.timerMode[2] <= 1)
            body += Register("RCAP2H", s.RCAP2H) + Register("RCAP2L", s.RCAP2L);
        text += Routine("void T2Isr(void) interrupt 5", body);
    }
    return text;
}

// A pass of the k loop costs 2 cycles, each j pass adds 3, each i pass adds 3 and the whole adds
// 2. Counts of 1, 1, 1 give 1 * (1 * 5 + 3) + 2 = 10; 254 for all three gives 32968440.
std::uint64_t DelayCycles(const DelayLoops& l) {
    return std::uint64_t(l.i) * (std::uint64_t(l.j) * (2 * std::uint64_t(l.k) + 3) + 3) + 2;
}

std::optional<DelayLoops> FindDelayLoops(std::uint32_t us, std::uint32_t runFrequency) {
    const float r = static_cast<float>(runFrequency / 12000000.0);
    // The factor r is machine cycles per microsecond, and the fraction is dropped: 1000 us at
    // 11.0592 MHz is 921.6, so 921 cycles are wanted.
    const auto wanted = static_cast<std::int64_t>(std::trunc(double(us) * double(r)));
    std::optional<DelayLoops> candidate;
    // The limit of 254 keeps the counts within the routine's unsigned char variables. As k is the
    // outermost loop, an exact hit has the smallest possible k. The shortest delay is 10 cycles,
    // so at 12 MHz 9 us still gets a candidate and 8 us gets nothing.
    for (int k = 1; k <= 254; ++k)
        for (int j = 1; j <= 254; ++j)
            for (int i = 1; i <= 254; ++i) {
                const DelayLoops loops{i, j, k};
                const std::int64_t d = static_cast<std::int64_t>(DelayCycles(loops)) - wanted;
                if (d == 0)
                    return loops;
                if (d == 1 || d == -1)
                    candidate = loops;
                if (d > 1)
                    break;  // a larger i only takes longer
            }
    return candidate;
}

std::optional<std::string> MakeDelayCode(std::uint32_t us, std::uint32_t runFrequency) {
    const std::optional<DelayLoops> loops = FindDelayLoops(us, runFrequency);
    if (!loops)
        return std::nullopt;
    char text[512];
    std::snprintf(text, sizeof text,
                  "//延时时间：%u微秒\r\n\r\nvoid Delay(void)\r\n{\r\n  unsigned char i,j,k;\r\n \r\n"
                  "  for(i=%d;i>0;i--)\r\n     for(j=%d;j>0;j--)\r\n        for(k=%d;k>0;k--);\r\n}\r\n",
                  static_cast<unsigned>(us), loops->i, loops->j, loops->k);
    return std::string(text);
}

}  // namespace quillon
