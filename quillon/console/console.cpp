#include "console.h"

#include <algorithm>
#include <array>
#include <utility>

#include <QCheckBox>
#include <QEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtGlobal>

#include "consolepage.h"
#include "dataarea.h"
#include "dataareacontinuous.h"
#include "dataareaframe.h"
#include "dataareasentline.h"
#include "menuedit.h"
#include "moresenddialog.h"
#include "numberedtimers.h"
#include "portmonitordialog.h"
#include "sendfile.h"
#include "softsettings.h"
#include "tooltip.h"

namespace quillon {

/// One area of a console page beyond its edit and status control (those are the area kind's):
/// what sends to its transport and its monitor window. Zero ids: the area does not send.
struct ConsoleAreaValues {
    AreaKind kind;
    /// False for an area the page writes its own texts to: "Hex显示" and the frame line break
    /// leave it alone.
    bool receives;
    int sendId;
    int continuousId;
    int intervalId;
    FileTarget fileTarget;
    int monitorId;
    const char* monitorTitle;
};

/// The shared controls of a console page by number, and what its windows and settings are called.
struct ConsolePageValues {
    ConsolePage page;
    SendPage sendPage;  // the stored send text, "COMSend" ...
    int sendAreaId;
    int clearSendId;
    int hexSendId;
    int hexDisplayId;
    int clearReceiveId;
    int resetId;
    int sentLineId;
    int frameBreakId;
    int frameIntervalId;
    int multiSendId;
    const char* multiSendTitle;
    MoreSendKind multiSendKind;
    /// The page's tips keep CR LF line ends; the others have LF only.
    bool crlfTips;
    int areaCount;
    std::array<ConsoleAreaValues, 2> areas;
};

namespace {

const ConsolePageValues kPages[] = {
    {ConsolePage::Serial, SendPage::Com, 1009, 1012, 1010, 1011, 1013, 1021, 1077, 1029, 1016, 1023,
     "串口多项发送", MoreSendKind::Serial, true, 1,
     {{{AreaKind::Serial, true, 1014, 1028, 1015, FileTarget::Serial, 1086, "伪串口监视器"}}}},
    {ConsolePage::Network, SendPage::Net, 1020, 1007, 1010, 1011, 1012, 1038, 1084, 1030, 1056, 1052,
     "网络多项发送", MoreSendKind::Network, false, 2,
     {{{AreaKind::Tcp, true, 1013, 1028, 1050, FileTarget::Tcp, 1049, "TCP监视器"},
       {AreaKind::Udp, true, 1014, 1029, 1055, FileTarget::Udp, 1051, "UDP监视器"}}}},
    {ConsolePage::Server, SendPage::Server, 1015, 1012, 1010, 1011, 1013, 1021, 1195, 1029, 1019, 1023,
     "服务器网络多项发送", MoreSendKind::Server, false, 1,
     {{{AreaKind::Server, true, 1014, 1028, 1017, FileTarget::Server, 0, nullptr}}}},
    {ConsolePage::Usb, SendPage::Usb, 1017, 1012, 1010, 1011, 1013, 1023, 1081, 1030, 1055, 1049,
     "USB多项发送", MoreSendKind::UsbHid, true, 2,
     {{{AreaKind::UsbEndpoint1, false, 0, 0, 0, FileTarget::UsbHid, 0, nullptr},
       {AreaKind::UsbEndpoint2, true, 1021, 1028, 1020, FileTarget::UsbHid, 1038, "HID_USB_EP2监视器"}}}},
};

const ConsolePageValues& ValuesOf(ConsolePage page) {
    for (const ConsolePageValues& values : kPages) {
        if (values.page == page)
            return values;
    }
    return kPages[0];
}

// A control of the page's form by its number; the table above and the forms go together.
template <typename T>
T* Control(QWidget* page, int id) {
    T* control = page->findChild<T*>(QStringLiteral("id%1").arg(id));
    if (!control)
        qFatal("console control id%d missing", id);
    return control;
}

}  // namespace

Console::Console(QWidget* page, ConsolePage kind, ConsoleTransport* first, ConsoleTransport* second)
    : QObject(page), m_values(ValuesOf(kind)), m_page(page),
      m_sendArea(Control<QPlainTextEdit>(page, m_values.sendAreaId)),
      m_hexSend(Control<QCheckBox>(page, m_values.hexSendId)),
      m_timers(new uikit::NumberedTimers([this](int id) { OnTimer(id); }, this)) {
    const int count = m_values.areaCount;
    m_sentLine = std::make_unique<DataAreaSentLine>(m_values.areas[0].kind, Control<QWidget>(page, m_values.sentLineId));
    std::vector<DataArea*> receiving;
    ConsoleTransport* const transports[] = {first, second};
    for (int i = 0; i < count; ++i) {
        const ConsoleAreaValues& values = m_values.areas[static_cast<std::size_t>(i)];
        const DataAreaValues& controls = AreaValues(values.kind);
        AreaSlot area;
        area.area = new DataArea(values.kind, Control<CMenuEdit>(page, controls.receiveId),
                                 Control<QWidget>(page, controls.statusId), m_sentLine.get(), this);
        area.transport = transports[i];
        if (values.receives)
            receiving.push_back(area.area);
        if (area.transport && values.sendId) {
            area.area->AttachContinuousSend(Control<QCheckBox>(page, values.continuousId),
                                            Control<QLineEdit>(page, values.intervalId), m_timers, ContinuousTimer(i));
            // While a file goes out, a press of the send button or a tick is dropped.
            connect(Control<QPushButton>(page, values.sendId), &QPushButton::clicked, this, [this, i] { Gated(i); });
            connect(area.area, &DataArea::sendNow, this, [this, i] { Gated(i); });
        }
        if (values.monitorId)
            connect(Control<QPushButton>(page, values.monitorId), &QPushButton::clicked, this,
                    [this, i] { OpenMonitor(i); });
        m_areas.push_back(area);
    }
    m_frameBreak = new FrameBreakSwitch(Control<QCheckBox>(page, m_values.frameBreakId),
                                        Control<QLineEdit>(page, m_values.frameIntervalId), receiving, this);

    connect(Control<QCheckBox>(page, m_values.hexDisplayId), &QCheckBox::toggled, this, [receiving](bool on) {
        for (DataArea* area : receiving)
            area->SetHexDisplay(on);
    });
    connect(Control<QPushButton>(page, m_values.clearSendId), &QPushButton::clicked, m_sendArea,
            &QPlainTextEdit::clear);
    connect(Control<QPushButton>(page, m_values.clearReceiveId), &QPushButton::clicked, this,
            &Console::ClearReceived);
    connect(Control<QPushButton>(page, m_values.resetId), &QPushButton::clicked, this, &Console::ResetCounters);
    connect(Control<QPushButton>(page, m_values.multiSendId), &QPushButton::clicked, this, &Console::OpenMultiSend);
    m_sendArea->viewport()->installEventFilter(this);

    m_file = std::make_unique<SendFile>(page, [this](const QString& text) { SetSendAreaText(m_sendArea, text); });
    connect(m_file.get(), &SendFile::finished, this, &Console::OnFileSendFinished);

    SendTextSettings sendText{m_values.sendPage, {}};
    LoadSettings(sendText);
    SetSendAreaText(m_sendArea, sendText.text);
    UseTips(m_values.crlfTips);
}

Console::~Console() {
    // The page is going: its transports are not told that a file send stopped.
    m_fileTransport = nullptr;
    m_file->Release();
    StoreSettings(SendTextSettings{m_values.sendPage, SendAreaText(m_sendArea)});
    // The areas close their output files as they go; the switch that points at them goes first.
    delete m_frameBreak;
    m_frameBreak = nullptr;
    for (AreaSlot& area : m_areas) {
        area.area->SetMonitor(nullptr);
        delete area.area;
        area.area = nullptr;
    }
}

DataArea* Console::Area(int area) const {
    return m_areas.at(static_cast<std::size_t>(area)).area;
}

CPortMonitorDialog* Console::MonitorWindow(int area) const {
    return m_areas.at(static_cast<std::size_t>(area)).monitor;
}

void Console::SetOpen(int area, bool open) {
    // The speed from 0, the monitor's "O" or "C" row, and continuous sending when its box is ticked.
    Area(area)->SetTransportOpen(open);
    const int timer = StatusTimer(area, AreaCount());
    if (open)
        m_timers->Set(timer, kStatusPeriodMs);
    else
        m_timers->Kill(timer);
}

void Console::Gated(int area) {
    m_file->Gate()->Run(SendGate::WhenHeld::Drop, [this, area] { Send(area); });
}

void Console::Send(int index) {
    const AreaSlot& area = m_areas.at(static_cast<std::size_t>(index));
    if (!area.transport || !area.transport->BeginSend())
        return;
    if (m_file->IsLoaded()) {
        SendFileOver(index);
        return;
    }
    SendText(area);
    area.transport->EndSend();
}

void Console::SendText(const AreaSlot& area) {
    ConsoleTransport* transport = area.transport;
    area.area->SendQueued(area.area->SendBytes(SendAreaText(m_sendArea), m_hexSend->isChecked()),
                          [transport](const std::uint8_t* bytes, std::size_t count, DataArea::SendReport report) {
                              return transport->Send(bytes, count, [report](const std::uint8_t* sent, std::size_t n) {
                                  report(sent, n, 0);
                              });
                          });
}

void Console::SendFileOver(int index) {
    const AreaSlot& area = m_areas.at(static_cast<std::size_t>(index));
    ConsoleTransport* transport = area.transport;
    const QPointer<DataArea> counted = area.area;
    // A block counts what the transport says went out of it; file blocks are not copied to the
    // monitor window. The next block waits until the transport told of this one, so a slow line
    // paces the file instead of filling the transport's queue.
    FileSendTarget target{m_values.areas[static_cast<std::size_t>(index)].fileTarget, {},
                          [counted](qint64 count) {
                              if (counted)
                                  counted->AddSent(count);
                          }};
    target.queue = [transport](const std::uint8_t* bytes, std::size_t count, std::function<void(qint64)> done) {
        return transport->Send(bytes, count, [done = std::move(done), count](const std::uint8_t*, std::size_t sent) {
            done(static_cast<qint64>(std::min(sent, count)));
        });
    };
    if (m_file->SendLoadedFile(target))
        m_fileTransport = transport;
    else
        transport->EndSend();
}

void Console::OnFileSendFinished() {
    if (ConsoleTransport* transport = std::exchange(m_fileTransport, nullptr))
        transport->EndSend();
}

void Console::OnTimer(int id) {
    for (int i = 0; i < AreaCount(); ++i) {
        DataArea* area = Area(i);
        if (id == ContinuousTimer(i) && area->Continuous())
            area->Continuous()->OnTimer();
        else if (id == StatusTimer(i, AreaCount()))
            area->UpdateStatusLine();
    }
}

void Console::OpenMonitor(int index) {
    AreaSlot& area = m_areas.at(static_cast<std::size_t>(index));
    const char* title = m_values.areas[static_cast<std::size_t>(index)].monitorTitle;
    if (!title)
        return;
    if (!area.monitor) {
        const QString port = area.transport ? area.transport->MonitorPort() : QString();
        area.monitor = new CPortMonitorDialog(port, QString::fromUtf8(title), m_page);
        area.area->SetMonitor(area.monitor);
    }
    area.monitor->show();
    area.monitor->raise();
}

void Console::ResetCounters() {
    for (const AreaSlot& area : m_areas)
        area.area->ResetCounter();
    m_sentLine->Reset();
}

void Console::ClearReceived() {
    for (const AreaSlot& area : m_areas)
        area.area->Clear();
}

void Console::OpenMultiSend() {
    // A row goes to the transport as it is when pressed; the window copies it to the monitor and
    // the sent line does not count it.
    const auto rowSender = [](ConsoleTransport* transport) -> MoreSendOperation {
        if (!transport)
            return {};
        return [transport](const std::uint8_t* bytes, std::size_t count) -> qint64 {
            return transport->Send(bytes, count, {}) ? static_cast<qint64>(count) : -1;
        };
    };
    std::vector<ConsoleTransport*> targets;
    for (const AreaSlot& area : m_areas) {
        if (area.transport)
            targets.push_back(area.transport);
    }
    ::OpenMultiSend(m_moreSend, m_page,
                    MoreSendSetup{QString::fromUtf8(m_values.multiSendTitle), m_values.multiSendKind,
                                  rowSender(targets.empty() ? nullptr : targets.front()),
                                  rowSender(targets.size() > 1 ? targets[1] : nullptr), m_file->Gate()});
}

void Console::LoadSendFile() {
    m_file->LoadSendFile();
}

void Console::UseTips(bool crlf) {
    // The forms hold the tips with LF line ends only.
    for (QWidget* control : m_page->findChildren<QWidget*>()) {
        if (control->toolTip().isEmpty())
            continue;
        if (crlf)
            control->setToolTip(control->toolTip().replace(QLatin1Char('\n'), QStringLiteral("\r\n")));
        control->installEventFilter(this);
    }
}

bool Console::eventFilter(QObject* watched, QEvent* event) {
    // Long tips are broken into lines.
    if (uikit::ShowWrappedTip(watched, event, uikit::kTipWidth))
        return true;
    if (watched == m_sendArea->viewport() && event->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        LoadSendFile();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace quillon
