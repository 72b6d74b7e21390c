#include <gtest/gtest.h>

#include <fstream>
#include <cctype>
#include <cstdio>
#include <map>
#include <sstream>
#include <functional>
#include <vector>

#include "mcu51code.h"
#include "sdccbuild.h"

using namespace quillon;

namespace {

class TempFolder {
public:
    TempFolder() {
        char pattern[] = "/tmp/mcu51-XXXXXX";
        m_path = mkdtemp(pattern);
    }
    ~TempFolder() { std::filesystem::remove_all(m_path); }
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

}  // namespace

// Each setting of the wizard must give code an 8051 compiler takes: a wrong register name,
// a missing semicolon or a malformed routine is a build error here.
TEST(Mcu51WizardBuild, GeneratedCodeBuildsWithAnEightyFiftyOneCompiler) {
    using Setup = std::function<void(Mcu51GuideState&, AdviceLines&)>;
    const std::pair<const char*, Setup> cases[] = {
        {"all zero", [](Mcu51GuideState&, AdviceLines&) {}},
        {"every interrupt",
         [](Mcu51GuideState& s, AdviceLines& l) {
             for (auto bit : {InterruptBit::EA, InterruptBit::EX0, InterruptBit::ET0, InterruptBit::EX1,
                              InterruptBit::ET1, InterruptBit::ES, InterruptBit::ET2})
                 SetInterrupt(s, bit, true, l);
             SetTimerMode(s, 0, 1, l);
             SetTimerTime(s, 0, 1000, l);
             SetTimerMode(s, 1, 0, l);
             SetTimerTime(s, 1, 2000, l);
             SetTimerTime(s, 2, 50000, l);
         }},
        {"serial on timer 1, timer 0 auto-reload, idle",
         [](Mcu51GuideState& s, AdviceLines& l) {
             SetCrystal(s, 14, l);
             SetTimerMode(s, 1, 3, l);
             SetSerialMode(s, 1, l);
             SetSerialBit(s, SerialBit::REN, true, l);
             SetTimerMode(s, 0, 2, l);
             SetTimerTime(s, 0, 200, l);
             SetInterrupt(s, InterruptBit::EA, true, l);
             SetInterrupt(s, InterruptBit::ES, true, l);
             SetInterrupt(s, InterruptBit::ET0, true, l);
             SetPowerMode(s, 1, l);
         }},
        {"timer 2 capture and as baud-rate generator with warnings",
         [](Mcu51GuideState& s, AdviceLines& l) {
             SetTimerMode(s, 2, 1, l);
             SetTimerTime(s, 2, 100000, l);  // overflows: a warning in the header
             SetInterrupt(s, InterruptBit::ET2, true, l);
             SetPowerMode(s, 2, l);
         }},
        {"timer 2 as baud-rate generator, 1T speed",
         [](Mcu51GuideState& s, AdviceLines& l) {
             SetSpeed(s, 0, l);
             SetTimerMode(s, 2, 2, l);
             SetInterrupt(s, InterruptBit::ET2, true, l);
             SetInterrupt(s, InterruptBit::EX0, true, l);
             SetPortBit(s, 2, 3, true);
         }},
    };
    TempFolder folder;
    for (const auto& [name, setup] : cases) {
        Mcu51GuideState s;
        AdviceLines log;
        setup(s, log);
        const std::filesystem::path source = folder.Path() / "wizard.c";
        std::ofstream(source, std::ios::binary | std::ios::trunc)
            << MakeWizardCode(s, {"Tester", "t@example.com"}, log);
        const SdccResult built = BuildWithSdcc(source);
        EXPECT_TRUE(built.ok) << name << "\n" << built.output;
    }
}

// The delay routine is C too; it is built inside a small program that calls it.
TEST(Mcu51WizardBuild, DelayRoutineBuilds) {
    TempFolder folder;
    const auto code = MakeDelayCode(1000, 11059200);
    ASSERT_TRUE(code.has_value());
    const std::filesystem::path source = folder.Path() / "delay.c";
    std::ofstream(source, std::ios::binary | std::ios::trunc)
        << *code << "\r\nvoid main(void)\r\n{\r\n  Delay();\r\n}\r\n";
    const SdccResult built = BuildWithSdcc(source);
    EXPECT_TRUE(built.ok) << built.output;
}

namespace {

// Replaces every occurrence of a line in the generated text.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Counters at fixed internal-RAM addresses: main's loop passes, and one per routine.
const char* kCounters = "#include<at89x52.h>\r\n"
                        "__data __at(0x30) volatile unsigned int mainPasses;\r\n"
                        "__data __at(0x32) volatile unsigned int interrupts;\r\n"
                        "__data __at(0x34) volatile unsigned char sent;\r\n";

// Snapshots of the counters, some thousand instructions apart.
struct Snapshot {
    unsigned mainPasses = 0;
    unsigned interrupts = 0;
};

std::vector<Snapshot> RunSnapshots(const std::filesystem::path& hex, int steps, int snapshots, std::string* output) {
    std::string commands;
    for (int i = 0; i < snapshots; ++i)
        commands += "step " + std::to_string(steps) + "\ndump iram 0x30 0x33 16\n";
    *output = RunInSimulator(hex, commands);
    // Each dump lists addresses with the bytes from there on, as wide as the simulator likes.
    std::vector<Snapshot> result;
    const std::string marker = "dump iram 0x30 0x33 16\n";
    for (std::size_t at = output->find(marker); at != std::string::npos; at = output->find(marker, at + 1)) {
        std::map<unsigned, unsigned> bytes;
        std::istringstream lines(output->substr(at + marker.size()));
        std::string line;
        while (std::getline(lines, line) && line.rfind("0x", 0) == 0) {
            std::istringstream words(line);
            unsigned address = 0;
            words >> std::hex >> address;
            std::string word;
            while (words >> word && word.size() == 2 && std::isxdigit(static_cast<unsigned char>(word[0])) &&
                   std::isxdigit(static_cast<unsigned char>(word[1])))
                bytes[address++] = static_cast<unsigned>(std::stoul(word, nullptr, 16));
        }
        if (bytes.size() >= 4)
            result.push_back({bytes[0x30] | (bytes[0x31] << 8), bytes[0x32] | (bytes[0x33] << 8)});
    }
    return result;
}

}  // namespace

// The user's code goes where the wizard says; the program must keep coming back to main
// while its interrupts run, and the timer must tick at the wanted time from the start.
TEST(Mcu51WizardRun, InterruptRoutinesReturnToMain) {
    struct Case {
        const char* name;
        std::function<void(Mcu51GuideState&, AdviceLines&)> setup;
        const char* routine;    // the routine whose entries are counted
        const char* mainExtra;  // more of the user's code in main's loop
        int steps;
        unsigned minimumInterrupts;  // by the first snapshot
    } cases[] = {
        {"timer 2 every 1000 us",
         [](Mcu51GuideState& s, AdviceLines& l) {
             SetTimerTime(s, 2, 1000, l);
             SetRun(s, 2, true, l);
             SetInterrupt(s, InterruptBit::EA, true, l);
             SetInterrupt(s, InterruptBit::ET2, true, l);
         },
         "void T2Isr(void) interrupt 5", "", 3000, 2},
        {"serial port sending one byte",
         [](Mcu51GuideState& s, AdviceLines& l) {
             SetCrystal(s, 14, l);
             SetTimerMode(s, 1, 3, l);
             SetRun(s, 1, true, l);
             SetSerialMode(s, 1, l);
             SetSerialBit(s, SerialBit::REN, true, l);
             SetInterrupt(s, InterruptBit::EA, true, l);
             SetInterrupt(s, InterruptBit::ES, true, l);
         },
         "void SerialIsr(void) interrupt 4", "    if(!sent){sent=1;SBUF=0x41;}\r\n", 4000, 1},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        Mcu51GuideState s;
        AdviceLines log;
        c.setup(s, log);
        std::string code = MakeWizardCode(s, {"Tester", "t@example.com"}, log);
        code = ReplaceAll(code, "#include<at89x52.h>\r\n", kCounters);
        const std::string loopEnd = "    //添加你的代码\r\n\r\n  }\r\n\r\n}";
        const std::size_t loop = code.find(loopEnd);  // main comes before the routines
        ASSERT_NE(loop, std::string::npos);
        code.replace(loop, loopEnd.size(), std::string("    mainPasses++;\r\n") + c.mainExtra + "\r\n  }\r\n\r\n}");
        // Every entry into the routine is counted.
        const std::string head = std::string(c.routine) + "\r\n{\r\n";
        const std::size_t at = code.find(head);
        ASSERT_NE(at, std::string::npos) << c.name;
        code.insert(at + head.size(), "  interrupts++;\r\n");
        const std::filesystem::path source = folder.Path() / "run.c";
        std::ofstream(source, std::ios::binary | std::ios::trunc) << code;
        const SdccResult built = BuildWithSdcc(source);
        ASSERT_TRUE(built.ok) << c.name << "\n" << built.output;

        std::string output;
        const auto snapshots = RunSnapshots(folder.Path() / "sdcc-out" / "run.ihx", c.steps, 3, &output);
        ASSERT_EQ(snapshots.size(), 3u) << c.name << "\n" << output;
        EXPECT_GE(snapshots[0].interrupts, c.minimumInterrupts) << c.name;
        EXPECT_LT(snapshots[2].interrupts, 100u) << c.name << ": the routine is entered again and again";
        // Main's loop takes some ten instructions a pass.
        EXPECT_GT(snapshots[1].mainPasses, snapshots[0].mainPasses + 100) << c.name << ": main hardly runs";
        EXPECT_GT(snapshots[2].mainPasses, snapshots[1].mainPasses + 100) << c.name << ": main hardly runs";
    }
}
