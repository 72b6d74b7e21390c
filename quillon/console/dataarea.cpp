/*
 * Carries received chunks through m_core, which turns them into display text, to the view, the
 * monitor and the output file, and passes sends to a transport with their counts coming back.
 * Chunks may wait on the transport's side until a registered callback delivers them. Methods that
 * change how chunks are shown or counted fetch them first, so bytes that came before a change are
 * handled by the old settings. Sent bytes are counted from the transport's report, not from the
 * request.
 */
#include "dataarea.h"

#include <chrono>

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QUrl>

#include "dataareacontinuous.h"
#include "dataareaconvert.h"
#include "dataareasentline.h"
#include "dataareaview.h"
#include "menuedit.h"
#include "messagebox.h"
#include "monitorsink.h"

namespace quillon {

namespace {

// A steady clock does not jump when the system time is set, so differences between chunk times
// stay true.
qint64 MonotonicMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QString Utf8(const char* text) {
    return QString::fromUtf8(text);
}

// Borrows the array's memory. The temporaries passed in SetText and AppendText live only to the
// end of that statement, so the receiver must not keep the view.
std::string_view View(const QByteArray& bytes) {
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

}  // namespace

DataArea::DataArea(AreaKind kind, CMenuEdit* edit, QWidget* statusControl, DataAreaSentLine* sentLine, QObject* parent)
    : QObject(parent), m_core(AreaValues(kind)), m_edit(edit), m_status(statusControl), m_sentLine(sentLine),
      m_view(new DataAreaView(edit, this)), m_clock(MonotonicMs) {
    const DataAreaValues& values = Values();
    m_edit->SetMenuIds(values.ClearId(), values.PauseId(), values.OutputId(), values.BrowseId());
    // The status line is laid out for each of its ten repaints a second: glyph by glyph, without
    // kerning or ligatures, as the received text is.
    QFont statusFont = m_status->font();
    statusFont.setStyleStrategy(QFont::PreferNoShaping);
    m_status->setFont(statusFont);
    // The scroll bar stays, as an edit control's does: an area that empties itself at its line
    // cap would otherwise lose and regain it, and with it its width, every few batches.
    m_edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The page does not change here; the call gives the core its hold-back mode for it.
    SetCodePage(m_codePage);
    UpdateWrapColumns();
    connect(m_edit, &CMenuEdit::menuCommand, this, &DataArea::OnMenuCommand);
    connect(m_edit, &CMenuEdit::recordRequested, this, &DataArea::SaveRecordFile);
    connect(m_edit, &CMenuEdit::wrapColumnsChanged, this, &DataArea::UpdateWrapColumns);
}

DataArea::~DataArea() {
    // CloseOutput ends in TellChunkTimes, which would otherwise call this.
    m_chunkTimesNeeded = nullptr;  // the transport may be gone
    CloseOutput();
}

// A chunk that waited 30 ms and is delivered at clock 5000 is stamped 4970, the time it came in.
void DataArea::Receive(const std::uint8_t* bytes, std::size_t count, qint64 ageMs) {
    Show(m_core.Receive(bytes, count, m_clock() - ageMs));
}

void DataArea::SetWaitingChunks(std::function<void()> take, std::function<void(bool)> timesNeeded) {
    m_takeWaiting = std::move(take);
    m_chunkTimesNeeded = std::move(timesNeeded);
    // The area may already have a monitor or frame break, so the transport is told the present
    // state at once.
    TellChunkTimes();
}

// Whatever changes one of these three conditions must call TellChunkTimes afterwards, or the
// transport goes on with the old answer.
bool DataArea::ChunkTimesShown() const {
    return m_core.FrameBreak() || m_monitor || m_core.OutputOn();
}

void DataArea::TellChunkTimes() {
    if (m_chunkTimesNeeded)
        m_chunkTimesNeeded(ChunkTimesShown());
}

// Delivery can lead back here: a chunk whose file write fails reaches ShowStatusLine through
// WriteOutput. m_taking makes that inner call return instead of starting a second delivery within
// the first.
void DataArea::TakeWaiting() {
    if (!m_takeWaiting || m_taking)
        return;
    m_taking = true;
    m_takeWaiting();
    m_taking = false;
}

void DataArea::SetHexDisplay(bool on) {
    TakeWaiting();
    m_core.SetHexDisplay(on);
}

void DataArea::SetFrameBreak(bool on, int intervalMs) {
    TakeWaiting();
    m_core.SetFrameBreak(on, intervalMs);
    TellChunkTimes();
}

// The monitor is not owned, and null detaches it. Chunks still waiting go to the previous monitor.
void DataArea::SetMonitor(MonitorSink* monitor) {
    TakeWaiting();
    m_monitor = monitor;
    TellChunkTimes();
}

void DataArea::ReceiveFrom(const std::uint8_t* bytes, std::size_t count, const QString& address, int port) {
    Show(m_core.Receive(bytes, count, m_clock(), SourceTag(address.toStdString(), port)));
}

// A chunk the core marks as not shown reaches neither the view, the monitor nor the file. The
// monitor gets the raw bytes, the other two the formatted text.
void DataArea::Show(const ChunkText& chunk) {
    if (!chunk.shown)
        return;
    if (chunk.clearFirst)
        m_view->Clear();
    QString text = QString::fromLatin1(chunk.prefix);
    // Only a text body depends on the code page. fromRawData does not copy, so the chunk must
    // outlive the decoding.
    if (chunk.bodyIsText)
        text += platform::DecodeText(
            QByteArray::fromRawData(chunk.body.data(), static_cast<qsizetype>(chunk.body.size())), m_codePage);
    else
        text += QString::fromLatin1(chunk.body);
    text += QString::fromLatin1(chunk.suffix);
    m_view->Append(text);

    if (m_monitor && !chunk.bytes.empty())
        m_monitor->MonitorReceived(reinterpret_cast<const std::uint8_t*>(chunk.bytes.data()), chunk.bytes.size());

    if (m_output) {
        // The text as shown, in the ANSI code page, with its terminating zero after every chunk.
        QByteArray bytes =
            chunk.bodyIsText ? platform::EncodeText(text, m_codePage) : QByteArray::fromStdString(chunk.Text());
        // A chunk shown as "OK" is written as 4F 4B 00.
        bytes.append('\0');
        WriteOutput(bytes);
    }
}

void DataArea::WriteOutput(const QByteArray& bytes) {
    // A short write counts as failure just as an error does; the flush is tried only after a full
    // write and only for area kinds that ask for it.
    const bool written = m_output->write(bytes) == bytes.size() && (!Values().flushOutput || m_output->flush());
    if (written)
        return;
    // Closing first makes Show skip the file for later chunks, so one failure does not bring a
    // message for each of them.
    CloseOutput();
    ShowStatusLine();
    uikit::ShowMessage(m_edit->window(), QStringLiteral("写入文本输出文件失败，已停止文本输出！"),
                       uikit::MessageKind::Warning);
}

// Also valid with no file open, as in the destructor; the core's flag is cleared either way.
void DataArea::CloseOutput() {
    if (m_output) {
        m_output->close();
        m_output.reset();
    }
    m_core.SetOutputOn(false);
    TellChunkTimes();
}

void DataArea::SetCodePage(platform::CodePage page) {
    TakeWaiting();
    m_codePage = page;
    // A character may be split between chunks: 中 in UTF-8 is E4 B8 AD, and neither E4 B8 nor AD
    // decodes alone. Every page but UTF-8 is treated as double-byte.
    if (Values().holdBackSplitCharacters)
        m_core.SetHoldBack(page == platform::CodePage::Utf8 ? HoldBack::Utf8 : HoldBack::DoubleByte);
}

void DataArea::SetTransportOpen(bool open) {
    TakeWaiting();
    m_open = open;
    m_core.ResetSpeed();
    // The monitor hears of the opening before continuous sending does, so its state row comes
    // ahead of the rows for what is then sent.
    if (m_monitor)
        m_monitor->MonitorState(open);
    if (m_continuous)
        m_continuous->SetTransportOpen(open);
}

// Console calls this every 100 ms while the transport is open, which also bounds how long chunks
// and gathered view text wait.
void DataArea::UpdateStatusLine() {
    TakeWaiting();
    m_view->FlushIfDue();
    ShowControlText(m_status, QString::fromStdString(m_core.UpdateStatusLine()));
}

// For a change between ticks or while the timer is stopped: it shows the present text without
// running the core's periodic update.
void DataArea::ShowStatusLine() {
    TakeWaiting();
    ShowControlText(m_status, StatusText());
}

QString DataArea::StatusText() const {
    return QString::fromStdString(m_core.StatusText());
}

void DataArea::ResetCounter() {
    // Without this, 300 bytes waiting at the press would turn up in the new total.
    TakeWaiting();
    m_core.ResetTotal();
    ShowControlText(m_status, Utf8(Values().receivedResetText));
}

QByteArray DataArea::SendBytes(const QString& text, bool hex) const {
    return SendTextToBytes(text, hex, m_codePage);
}

void DataArea::AddSent(qint64 count) {
    // Console gives its areas one common sent line; sentTarget picks this area's count in it.
    if (m_sentLine)
        m_sentLine->Add(Values().sentTarget, count);
}

void DataArea::Sent(const std::uint8_t* bytes, std::size_t count) {
    if (count == 0)
        return;
    if (m_monitor)
        m_monitor->MonitorSent(bytes, count);
    AddSent(static_cast<qint64>(count));
}

// Holds continuous sending back until the transport reports on this write. False means nothing was
// handed over: no bytes, no write function, or a refusal.
bool DataArea::SendQueued(const QByteArray& bytes, const QueuedWrite& write) {
    if (bytes.isEmpty() || !write)
        return false;
    // A transport may report after the area has gone (its close at the page's end).
    const QPointer<DataArea> self(this);
    const QPointer<ContinuousSend> continuous(m_continuous);
    // This must come before the write: a transport may report before write returns, and blocking
    // afterwards would then never be lifted.
    if (continuous)
        continuous->SetSendAllowed(false);
    const bool taken = write(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                             static_cast<std::size_t>(bytes.size()),
                             [self, continuous](const std::uint8_t* data, std::size_t written, int error) {
                                 // Lifted after an error too, so one failed write does not end
                                 // continuous sending.
                                 if (continuous)
                                     continuous->SetSendAllowed(true);
                                 if (self && error == 0)
                                     self->Sent(data, written);
                             });
    // A refused write makes no report, so the block is lifted here.
    if (!taken && continuous)
        continuous->SetSendAllowed(true);
    return taken;
}

ContinuousSend* DataArea::AttachContinuousSend(QCheckBox* box, QLineEdit* intervalEdit, uikit::NumberedTimers* timers,
                                               int timerId) {
    delete m_continuous;
    m_continuous = new ContinuousSend(box, intervalEdit, timers, timerId, this);
    // The transport may already be open when the sender is attached.
    m_continuous->SetTransportOpen(m_open);
    connect(m_continuous, &ContinuousSend::sendNow, this, &DataArea::sendNow);
    return m_continuous;
}

void DataArea::OnMenuCommand(int id) {
    TakeWaiting();
    const DataAreaValues& values = Values();
    // The ids depend on the area kind and are those given to the edit in the constructor; other
    // ids are ignored.
    if (id == values.ClearId())
        Clear();
    else if (id == values.PauseId())
        TogglePause();
    else if (id == values.OutputId())
        ToggleOutput();
    else if (id == values.BrowseId())
        BrowseOutputFile();
}

void DataArea::Clear() {
    TakeWaiting();
    // The view's text and the core's record of its lines are emptied together, or the core would
    // go on from lines no longer shown.
    m_view->Clear();
    m_core.Lines().Clear();
}

void DataArea::TogglePause() {
    TakeWaiting();
    m_core.SetPaused(!m_core.Paused());
    ShowStatusLine();
}

void DataArea::ToggleOutput() {
    TakeWaiting();
    if (m_core.OutputOn()) {
        CloseOutput();
    } else {
        // Kept local until it opens, so a failure leaves m_output and the core's flag as they
        // were. Truncate means each start replaces the previous capture.
        auto file = std::make_unique<QFile>(FileInCurrentDir(Values().outputFile));
        // Unbuffered: each chunk is in the file at once, as "浏览输出文件" expects during a capture.
        if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
            uikit::ShowMessage(m_edit->window(), QStringLiteral("创建文本输出文件失败！"), uikit::MessageKind::Warning);
            return;
        }
        m_output = std::move(file);
        m_core.SetOutputOn(true);
        TellChunkTimes();
    }
    ShowStatusLine();
}

void DataArea::BrowseOutputFile() {
    QDesktopServices::openUrl(QUrl::fromLocalFile(FileInCurrentDir(Values().outputFile)));
}

void DataArea::SaveRecordFile() {
    TakeWaiting();
    QByteArray bytes = platform::EncodeText(m_view->Text(), m_codePage);
    bytes.append('\0');
    QFile file(FileInCurrentDir(Values().recordFile));
    // The size includes the closing zero. QFile buffers writes, so a full disk may show only at
    // the flush.
    const bool saved =
        file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() && file.flush();
    file.close();
    if (saved)
        uikit::ShowMessage(m_edit->window(), Utf8(Values().saveMessage));
    else
        uikit::ShowMessage(m_edit->window(), Utf8(Values().saveFailedMessage), uikit::MessageKind::Warning);
}

// Bypasses the core's Receive, so the text reaches neither the monitor nor the output file; the
// core's lines still get it, as bytes in the area's code page.
void DataArea::SetText(const QString& text) {
    TakeWaiting();
    m_view->SetText(text);
    m_core.Lines().Clear();
    m_core.Lines().Append(View(platform::EncodeText(text, m_codePage)));
}

void DataArea::AppendText(const QString& text) {
    TakeWaiting();
    m_view->Append(text);
    m_core.Lines().Append(View(platform::EncodeText(text, m_codePage)));
}

QString DataArea::Text() const {
    return m_view->Text();
}

// Puts out text the view has gathered without waiting for the next status tick.
void DataArea::FlushView() {
    TakeWaiting();
    m_view->Flush();
}

void DataArea::UpdateWrapColumns() {
    m_core.Lines().SetWrapColumns(m_edit->WrapColumns(kAssumedColumns));
}

// Resolved at each call, so the current directory at that moment decides the place.
QString DataArea::FileInCurrentDir(const char* name) const {
    return QDir::current().absoluteFilePath(Utf8(name));
}

}  // namespace quillon
