/*
 * Connects the wizard page's widgets to a model of the 8051 registers and turns that model into C
 * code. A change in a connected check box, list or time edit runs one model function through
 * Apply, which then adds any advice to the log and redraws the register labels. Preview, save and
 * export of the wizard code all take their text from WizardCode, which also passes through Apply
 * because generating code may change reloads and add advice. The delay preview stands apart and
 * takes only the run frequency from the model. Widgets are filled before their signals are
 * connected, so setup does not run the model functions.
 */
#include "mcu51guidedlg.h"

#include <QCheckBox>
#include <QDir>
#include <QEvent>
#include <QScrollBar>

#include "mcu51code.h"
#include "mcu51files.h"
#include "mcu51guidecodeviewdlg.h"
#include "messagebox.h"
#include "softsettings.h"
#include "ui_mcu51guidedlg.h"
#include "window.h"

using namespace quillon;

namespace {

// Only the digits are upper-cased: toUpper binds to the number's own string, so the name and the
// "0x" prefix keep their spelling. The field is padded to two digits, so 5 under the name "P1"
// gives "P1=0x05" and 253 under "TH1" gives "TH1=0xFD".
QString Hex(const char* name, std::uint8_t value) {
    return QLatin1String(name) + QStringLiteral("=0x") +
           QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}

std::string ToStd(const QString& text) {
    return text.toStdString();
}

// Plain UTF-8 bytes, so the place that shows it must decode with fromUtf8; a Latin-1 conversion
// would garble the text.
const char* kDelayAccuracy =
    "计算软件延时精度不足，解决方法如下：\r\n\r\n1：请选择常用的晶振如12MHz、24MHz等，尽量不要选择特殊晶振！\r\n\r\n"
    "2：请检查软件延时是否过小或过大！\r\n\r\n";

}  // namespace

CMcu51GuideDlg::CMcu51GuideDlg(QWidget* parent) : QWidget(parent), m_ui(std::make_unique<Ui::CMcu51GuideDlg>()) {
    // Creates the widgets, so every other use of an m_ui member has to come after it.
    m_ui->setupUi(this);
    uikit::ApplyAutomationIds(this);
    FillLists();
    for (QLineEdit* edit : {m_ui->id1160, m_ui->id1161, m_ui->id1162})
        edit->setText(QStringLiteral("0"));
    m_ui->id1196->setText(QStringLiteral("1000"));
    // The first display needs an explicit call, since later ones come only from Apply.
    ShowRegisters();
    // Connected last on purpose: the texts and list choices set above would otherwise reach the
    // model as user input and could fill the advice log before the user has done anything.
    Connect();
    // Mouse events of a scrolling text edit arrive at its viewport, so a filter on the edit itself
    // would miss the double-click that eventFilter waits for.
    m_ui->id1163->viewport()->installEventFilter(this);
}

// Defined here because the header only forward-declares the Ui class, and unique_ptr needs the
// complete type to delete it.
CMcu51GuideDlg::~CMcu51GuideDlg() = default;

// The position of an entry is its meaning: the handlers pass the list index to the model, so
// entries must not be reordered or inserted without changing the model too. The leading digits in
// the texts repeat that index. Timer 2 has three modes where timers 0 and 1 have four, and its
// baud-rate generator is index 2 while timer 1's is index 3.
void CMcu51GuideDlg::FillLists() {
    for (QComboBox* list : {m_ui->id1158, m_ui->id1159})
        list->addItems({QStringLiteral("0:电平触发"), QStringLiteral("1:边沿触发")});
    for (QComboBox* list : {m_ui->id1127, m_ui->id1133, m_ui->id1135})
        list->addItems({QStringLiteral("0:定时器"), QStringLiteral("1:计数器")});
    m_ui->id1126->addItems({QStringLiteral("0:13位定时器/计数器"), QStringLiteral("1:16位定时器/计数器"),
                            QStringLiteral("2:8位自动重载定时器/计数器"), QStringLiteral("3:2个8位定时器/计数器")});
    m_ui->id1132->addItems({QStringLiteral("0:13位定时器/计数器"), QStringLiteral("1:16位定时器/计数器"),
                            QStringLiteral("2:8位自动重载定时器/计数器"), QStringLiteral("3:波特率发生器")});
    m_ui->id1134->addItems(
        {QStringLiteral("0:16位重载"), QStringLiteral("1:16位捕捉"), QStringLiteral("2:波特率发生器")});
    m_ui->id1137->addItems({QStringLiteral("0:8位移位寄存器"), QStringLiteral("1:8位可变波特率"),
                            QStringLiteral("2:9位固定波特率"), QStringLiteral("3:9位可变波特率")});
    for (const char* baud : kBaudTexts)
        m_ui->id1138->addItem(QString::fromLatin1(baud));
    for (const Mcu51Crystal& crystal : kCrystals)
        m_ui->id1144->addItem(QString::fromLatin1(crystal.text));
    for (const char* speed : kSpeedTexts)
        m_ui->id1145->addItem(QString::fromLatin1(speed));
    m_ui->id1177->addItems({QStringLiteral("正常运行"), QStringLiteral("空闲模式"), QStringLiteral("掉电模式")});
    // The model already holds these choices; no handler runs for them.
    m_ui->id1138->setCurrentText(QStringLiteral("9600"));
    // Taken from the model's defaults, index 15 ("12.0000") and index 4 ("12T"), which belong to
    // its default run frequency of 12000000 Hz.
    m_ui->id1144->setCurrentIndex(m_state.crystalIndex);
    m_ui->id1145->setCurrentIndex(m_state.speedIndex);
}

// The operation runs once, before Apply returns, so a lambda may capture locals by reference, as
// WizardCode does. The advice starts empty for each call, so only what this operation said is
// appended. The two display steps write to labels and the log edit, which have no change handlers
// here, so an Apply does not set off another.
template <typename Operation> void CMcu51GuideDlg::Apply(Operation operation) {
    AdviceLines lines;
    operation(m_state, lines);
    AddAdvice(lines);
    ShowRegisters();
}

void CMcu51GuideDlg::Connect() {
    // Row is the port and column the bit, so the order of the boxes decides which bit is set:
    // id1110 sits at [2][7] and switches 0x80 of P2.
    const QCheckBox* ports[4][8] = {
        {m_ui->id1010, m_ui->id1028, m_ui->id1029, m_ui->id1030, m_ui->id1031, m_ui->id1032, m_ui->id1033,
         m_ui->id1094},
        {m_ui->id1095, m_ui->id1096, m_ui->id1097, m_ui->id1098, m_ui->id1099, m_ui->id1100, m_ui->id1101,
         m_ui->id1102},
        {m_ui->id1103, m_ui->id1104, m_ui->id1105, m_ui->id1106, m_ui->id1107, m_ui->id1108, m_ui->id1109,
         m_ui->id1110},
        {m_ui->id1111, m_ui->id1112, m_ui->id1113, m_ui->id1114, m_ui->id1115, m_ui->id1116, m_ui->id1117,
         m_ui->id1118},
    };
    for (int port = 0; port < 4; ++port)
        for (int bit = 0; bit < 8; ++bit)
            connect(ports[port][bit], &QCheckBox::toggled, this, [this, port, bit](bool on) {
                Apply([=](Mcu51GuideState& s, AdviceLines&) { SetPortBit(s, port, bit, on); });
            });

    const std::pair<QCheckBox*, InterruptBit> enables[] = {
        {m_ui->id1011, InterruptBit::EA},  {m_ui->id1148, InterruptBit::EX0}, {m_ui->id1149, InterruptBit::ET0},
        {m_ui->id1150, InterruptBit::EX1}, {m_ui->id1151, InterruptBit::ET1}, {m_ui->id1152, InterruptBit::ES},
        {m_ui->id1153, InterruptBit::ET2}};
    // The init-capture copies the enumerator into the handler, because the structured binding is
    // gone when the loop moves on and the handler runs much later.
    for (const auto& [box, bit] : enables)
        connect(box, &QCheckBox::toggled, this, [this, bit = bit](bool on) {
            Apply([=](Mcu51GuideState& s, AdviceLines& l) { SetInterrupt(s, bit, on, l); });
        });
    const std::pair<QCheckBox*, PriorityBit> priorities[] = {
        {m_ui->id1120, PriorityBit::PX0}, {m_ui->id1121, PriorityBit::PT0}, {m_ui->id1122, PriorityBit::PX1},
        {m_ui->id1123, PriorityBit::PT1}, {m_ui->id1124, PriorityBit::PS},  {m_ui->id1125, PriorityBit::PT2}};
    for (const auto& [box, bit] : priorities)
        connect(box, &QCheckBox::toggled, this, [this, bit = bit](bool on) {
            Apply([=](Mcu51GuideState& s, AdviceLines& l) { SetPriority(s, bit, on, l); });
        });
    const std::pair<QCheckBox*, SerialBit> serialBits[] = {{m_ui->id1139, SerialBit::REN},
                                                           {m_ui->id1140, SerialBit::SM2},
                                                           {m_ui->id1141, SerialBit::TB8},
                                                           {m_ui->id1142, SerialBit::RB8}};
    for (const auto& [box, bit] : serialBits)
        connect(box, &QCheckBox::toggled, this, [this, bit = bit](bool on) {
            Apply([=](Mcu51GuideState& s, AdviceLines& l) { SetSerialBit(s, bit, on, l); });
        });
    connect(m_ui->id1143, &QCheckBox::toggled, this,
            [this](bool on) { Apply([=](Mcu51GuideState& s, AdviceLines& l) { SetDoubleBaud(s, on, l); }); });

    const QComboBox* triggers[] = {m_ui->id1158, m_ui->id1159};
    for (int i = 0; i < 2; ++i)
        connect(triggers[i], &QComboBox::currentIndexChanged, this, [this, i](int index) {
            Apply([=](Mcu51GuideState& s, AdviceLines& l) { SetTrigger(s, i, index == 1, l); });
        });

    const QComboBox* modes[] = {m_ui->id1126, m_ui->id1132, m_ui->id1134};
    const QComboBox* counters[] = {m_ui->id1127, m_ui->id1133, m_ui->id1135};
    QLabel* units[] = {m_ui->id1199, m_ui->id1200, m_ui->id1201};
    const QLineEdit* times[] = {m_ui->id1160, m_ui->id1161, m_ui->id1162};
    const QCheckBox* runs[] = {m_ui->id1129, m_ui->id1131, m_ui->id1136};
    // The arrays above are indexed by timer number, so an entry's position must match the timer
    // whose widget it holds.
    for (int timer = 0; timer < 3; ++timer) {
        connect(modes[timer], &QComboBox::currentIndexChanged, this, [this, timer](int index) {
            Apply([=](Mcu51GuideState& s, AdviceLines& l) { SetTimerMode(s, timer, index, l); });
        });
        connect(counters[timer], &QComboBox::currentIndexChanged, this, [this, timer, unit = units[timer]](int index) {
            // A counter counts pulses on a pin and not machine cycles, so the microsecond unit is
            // blanked for it and put back for timer operation.
            unit->setText(index == 1 ? QString() : QStringLiteral("us"));
            Apply([=](Mcu51GuideState& s, AdviceLines& l) { SetCounter(s, timer, index == 1, l); });
        });
        connect(times[timer], &QLineEdit::textChanged, this, [this, timer](const QString& text) {
            // An edit that is empty while the user retypes a value leaves the stored time alone.
            // Typing "0" is different: it reaches the model and marks the time as not set.
            if (text.isEmpty())
                return;
            // The digits at the start count and the rest is ignored, so "50ms" is taken as 50;
            // text without leading digits gives 0.
            const std::uint32_t us = LeadingNumber(ToStd(text));
            Apply([=](Mcu51GuideState& s, AdviceLines& l) { SetTimerTime(s, timer, us, l); });
        });
        connect(runs[timer], &QCheckBox::toggled, this, [this, timer](bool on) {
            Apply([=](Mcu51GuideState& s, AdviceLines& l) { SetRun(s, timer, on, l); });
        });
    }
    // Only timers 0 and 1 have a gate bit, hence two entries here against three in the arrays
    // above.
    const QCheckBox* gates[] = {m_ui->id1128, m_ui->id1130};
    for (int timer = 0; timer < 2; ++timer)
        connect(gates[timer], &QCheckBox::toggled, this, [this, timer](bool on) {
            Apply([=](Mcu51GuideState& s, AdviceLines& l) { SetGate(s, timer, on, l); });
        });

    connect(m_ui->id1137, &QComboBox::currentIndexChanged, this,
            [this](int index) { Apply([=](Mcu51GuideState& s, AdviceLines& l) { SetSerialMode(s, index, l); }); });
    connect(m_ui->id1138, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        // The closure owns the converted string, which keeps the string_view given to SetBaud
        // valid for the whole call.
        Apply([text = ToStd(text)](Mcu51GuideState& s, AdviceLines& l) { SetBaud(s, text, l); });
    });
    connect(m_ui->id1144, &QComboBox::currentIndexChanged, this,
            [this](int index) { Apply([=](Mcu51GuideState& s, AdviceLines& l) { SetCrystal(s, index, l); }); });
    connect(m_ui->id1145, &QComboBox::currentIndexChanged, this,
            [this](int index) { Apply([=](Mcu51GuideState& s, AdviceLines& l) { SetSpeed(s, index, l); }); });
    connect(m_ui->id1177, &QComboBox::currentIndexChanged, this,
            [this](int index) { Apply([=](Mcu51GuideState& s, AdviceLines& l) { SetPowerMode(s, index, l); }); });

    connect(m_ui->id1007, &QPushButton::clicked, this, &CMcu51GuideDlg::PreviewWizardCode);
    connect(m_ui->id1021, &QPushButton::clicked, this, &CMcu51GuideDlg::PreviewDelayCode);
    connect(m_ui->id1013, &QPushButton::clicked, this, &CMcu51GuideDlg::SaveCFile);
    connect(m_ui->id1014, &QPushButton::clicked, this, &CMcu51GuideDlg::ExportProject);
}

// Without new advice the edit is left untouched, so the user's scroll position survives. Otherwise
// the whole text is set again from m_log instead of being appended, because Append may have
// emptied the log when it grew past its limit and the edit has to follow.
void CMcu51GuideDlg::AddAdvice(const AdviceLines& lines) {
    if (lines.empty())
        return;
    for (const std::string& line : lines)
        m_log.Append(line);
    QString text = QString::fromStdString(m_log.Text());
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);  // the edit shows the last break as the empty last line
    m_ui->id1163->setPlainText(text);
    // Replacing the text moves the view back to the top, so it is scrolled down to keep the newest
    // advice visible.
    m_ui->id1163->verticalScrollBar()->setValue(m_ui->id1163->verticalScrollBar()->maximum());
}

void CMcu51GuideDlg::ShowRegisters() {
    const Mcu51GuideState& s = m_state;
    const std::pair<QLabel*, QString> labels[] = {
        {m_ui->id1154, Hex("P0", s.P0)},          {m_ui->id1155, Hex("P1", s.P1)},
        {m_ui->id1156, Hex("P2", s.P2)},          {m_ui->id1157, Hex("P3", s.P3)},
        {m_ui->id1164, Hex("TCON", s.TCON)},      {m_ui->id1165, Hex("TMOD", s.TMOD)},
        {m_ui->id1166, Hex("T2CON", s.T2CON)},    {m_ui->id1167, Hex("PCON", s.PCON)},
        {m_ui->id1168, Hex("TH0", s.TH0)},        {m_ui->id1169, Hex("TL0", s.TL0)},
        {m_ui->id1170, Hex("TH1", s.TH1)},        {m_ui->id1171, Hex("TL1", s.TL1)},
        {m_ui->id1172, Hex("RCAPTH2", s.RCAP2H)}, {m_ui->id1173, Hex("RCAPTL2", s.RCAP2L)},
        {m_ui->id1174, Hex("IE", s.IE)},          {m_ui->id1175, Hex("IP", s.IP)},
        {m_ui->id1176, Hex("SCON", s.SCON)},
    };
    for (const auto& [label, text] : labels)
        label->setText(text);
}

// Not a plain getter: generating the code computes the timer reloads again, so the registers can
// change and an overflow is reported in the log on each call. Going through Apply keeps the labels
// in step with the values written into the text.
QString CMcu51GuideDlg::WizardCode() {
    const MakerSettings maker;
    std::string code;
    Apply([&](Mcu51GuideState& s, AdviceLines& l) {
        code = MakeWizardCode(s, {ToStd(maker.author), ToStd(maker.email)}, l);
    });
    return QString::fromStdString(code);
}

void CMcu51GuideDlg::PreviewWizardCode() {
    const QString code = WizardCode();
    CMcu51GuideCodeViewDlg::Show(this, QStringLiteral("向导代码预览"), code);
}

void CMcu51GuideDlg::PreviewDelayCode() {
    // The run frequency already includes the speed-up factor, so the same time needs different
    // loops after a change of crystal or speed. With the initial 1000 microseconds at 12 MHz the
    // routine takes 1000 machine cycles.
    const std::optional<std::string> code =
        MakeDelayCode(LeadingNumber(ToStd(m_ui->id1196->text())), m_state.runFrequency);
    // No value means that no loop counts come close enough to the wanted cycles, for example for 1
    // microsecond at 12 MHz, which is a single cycle. The message then suggests another crystal or
    // another delay.
    if (!code) {
        uikit::ShowMessage(this, QString::fromUtf8(kDelayAccuracy), uikit::MessageKind::Warning);
        return;
    }
    CMcu51GuideCodeViewDlg::Show(this, QStringLiteral("延时代码预览"), QString::fromStdString(*code));
}

void CMcu51GuideDlg::SaveCFile() {
    // The target is the process's working directory, which need not be the program's own folder.
    if (SaveWizardFile(QDir::currentPath(), WizardCode()))
        uikit::ShowMessage(this, QStringLiteral("输出C文件成功，名称：C51GuideView.c"));
    else
        uikit::ShowMessage(this, QStringLiteral("输出C文件失败，无法写入C51GuideView.c！"), uikit::MessageKind::Error);
}

void CMcu51GuideDlg::ExportProject() {
    // The result names the first step that failed, so each message can tell the user which file
    // could not be created.
    switch (ExportKeilProject(QDir::currentPath(), WizardCode())) {
    case KeilExport::Done:
        uikit::ShowMessage(this, QStringLiteral("Keil工程M51Project创建成功！"));
        break;
    case KeilExport::ProjectFailed:
        uikit::ShowMessage(this, QStringLiteral("创建M51Project.Uv2文件失败！"), uikit::MessageKind::Error);
        break;
    case KeilExport::OptionsFailed:
        uikit::ShowMessage(this, QStringLiteral("创建M51Project.Opt文件失败！"), uikit::MessageKind::Error);
        break;
    case KeilExport::StartupFailed:
        uikit::ShowMessage(this, QStringLiteral("创建STARTUP.A51文件失败！"), uikit::MessageKind::Error);
        break;
    case KeilExport::MainFailed:
        uikit::ShowMessage(this, QStringLiteral("创建main.c文件失败！"), uikit::MessageKind::Error);
        break;
    }
}

bool CMcu51GuideDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_ui->id1163->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        // Both have to be emptied: AddAdvice rebuilds the edit from m_log, so clearing the edit
        // alone would bring the old lines back with the next advice.
        m_log.Clear();
        m_ui->id1163->clear();
        // Consumes the double-click, so the edit does not also select a word with it.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
