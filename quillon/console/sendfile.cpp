#include "sendfile.h"

#include <algorithm>
#include <new>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>

#include "filedialog.h"
#include "processdlg.h"

namespace quillon {

namespace {

constexpr char kFilter[] = "BIN Files (*.bin;*.nb0)|*.bin;*.nb0|TXT Files (*.txt)|*.txt;|ALL Files (*.*)|*.*||";
constexpr char kLoadFailed[] = "读取外部资源文件失败！";
constexpr char kLoadedHead[] = "\r\n成功读取外部资源文件：\r\n\r\n";
constexpr char kLoadedTail[] = "\r\n\r\n";
constexpr char kSendDone[] = "\r\n发送文件完成，请重新载入文件！";

// Blocks written before the window gets its events again.
constexpr qint64 kSliceMs = 20;
// How long a finished send leaves its progress window at 100 % before it goes.
constexpr int kDoneShownMs = 800;

// The whole file, or nothing when it cannot be read whole or is too long to be held.
std::optional<QByteArray> ReadWhole(const QString& path) {
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 size = file.size();
    if (size < 0 || static_cast<std::uint64_t>(size) > SendFile::kMaxLength)
        return std::nullopt;
    QByteArray bytes;
    try {
        bytes.resize(size);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    for (qint64 done = 0; done < size;) {
        const qint64 n = file.read(bytes.data() + done, size - done);
        if (n <= 0)
            return std::nullopt;
        done += n;
    }
    return bytes;
}

}  // namespace

QString FileProgressTitle(FileTarget target) {
    switch (target) {
    case FileTarget::Serial:
        return QStringLiteral("串口发送文件进度");
    case FileTarget::Tcp:
        return QStringLiteral("TCP发送文件进度");
    case FileTarget::Udp:
        return QStringLiteral("UDP发送文件进度");
    case FileTarget::Server:
        return QStringLiteral("服务器发送文件进度");
    case FileTarget::UsbHid:
        return QStringLiteral("HID发送文件进度");
    }
    return {};
}

FileBlockRule FileBlockRuleOf(FileTarget target) {
    return target == FileTarget::UsbHid ? kHidReportBlocks : kStreamBlocks;
}

FileSendTarget QueuedFileTarget(FileTarget target, QueuedSend send, std::function<void(qint64 count)> addSent) {
    FileSendTarget file{target, {}, std::move(addSent)};
    file.queue = [send = std::move(send)](const std::uint8_t* bytes, std::size_t count,
                                          std::function<void(qint64 written)> done) {
        return send(bytes, count, [done = std::move(done)](const std::uint8_t*, std::size_t written, int error) {
            done(error == 0 ? static_cast<qint64>(written) : 0);
        });
    };
    return file;
}

SendFile::SendFile(QWidget* page, std::function<void(const QString&)> showText)
    : m_page(page), m_showText(std::move(showText)), m_timer(new QTimer(this)), m_gate(new SendGate(this)) {
    m_timer->setInterval(0);
    connect(m_timer, &QTimer::timeout, this, &SendFile::OnTick);
}

SendFile::~SendFile() = default;

SendFile::LoadResult SendFile::LoadSendFile() {
    if (IsSending())
        return LoadResult::Busy;
    const QString path = uikit::AskOpenFileName(m_page, {}, QString::fromUtf8(kFilter));
    if (path.isEmpty())
        return LoadResult::Unread;
    return Load(path);
}

SendFile::LoadResult SendFile::Load(const QString& path) {
    if (IsSending())
        return LoadResult::Busy;
    std::optional<QByteArray> bytes = ReadWhole(path);
    if (!bytes)
        return LoadResult::Unread;
    Release();
    if (bytes->isEmpty()) {
        m_message = QString::fromUtf8(kLoadFailed);
        if (m_showText)
            m_showText(m_message);
        return LoadResult::Empty;
    }
    m_bytes = std::move(*bytes);
    m_loaded = true;
    m_message = QString::fromUtf8(kLoadedHead) + QDir::toNativeSeparators(path) + QString::fromUtf8(kLoadedTail);
    if (m_showText)
        m_showText(m_message);
    return LoadResult::Loaded;
}

bool SendFile::SendLoadedFile(const FileSendTarget& target) {
    if (!m_loaded || IsSending())
        return false;
    QPointer<CProcessDlg>& progress = m_progress[target.target];
    if (!progress) {
        progress = new CProcessDlg(FileProgressTitle(target.target), m_page);
        connect(progress, &CProcessDlg::closed, this, &SendFile::Cancel);
    }
    progress->SetRange(Length());
    progress->ShowCentred();
    m_target = target;
    m_plan.emplace(static_cast<std::uint64_t>(Length()), FileBlockRuleOf(target.target));
    m_gate->Hold();
    m_timer->start();
    return true;
}

void SendFile::SendNextBlock() {
    if (!m_plan || m_blockPending)
        return;
    const FileBlock block = m_plan->Next();
    // A copy keeps the bytes alive should the write lead back here and release the file.
    const QByteArray bytes = m_bytes;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData()) + block.offset;
    if (m_target.queue) {
        m_blockPending = true;
        const unsigned generation = ++m_generation;
        const QPointer<SendFile> self(this);
        const std::size_t size = block.size;
        const bool taken = m_target.queue(data, size, [self, generation, size](qint64 written) {
            if (self && self->m_blockPending && self->m_generation == generation)
                self->OnBlockDone(written, size);
        });
        if (!taken && m_blockPending && m_generation == generation)
            OnBlockDone(0, size);
        if (m_blockPending)
            m_timer->stop();  // the transport's report goes on with the file
        return;
    }
    const qint64 written = m_target.write ? m_target.write(data, block.size) : 0;
    if (!m_plan)
        return;
    EndBlock(written, block.size);
}

void SendFile::OnBlockDone(qint64 written, std::size_t size) {
    m_blockPending = false;
    if (!m_plan)
        return;
    EndBlock(written, size);
    if (IsSending() && !m_timer->isActive())
        m_timer->start();
}

void SendFile::EndBlock(qint64 written, std::size_t size) {
    // A failed block is not retried; only what the transport took is counted as sent.
    const qint64 counted = std::clamp<qint64>(written, 0, static_cast<qint64>(size));
    if (counted > 0 && m_target.addSent)
        m_target.addSent(counted);
    if (CProcessDlg* progress = ProgressWindow(m_target.target))
        progress->SetPosition(static_cast<qint64>(m_plan->Covered()));
    if (m_plan->Done())
        Finish();
}

void SendFile::OnTick() {
    QElapsedTimer slice;
    slice.start();
    do
        SendNextBlock();
    while (IsSending() && !m_blockPending && !slice.hasExpired(kSliceMs));
}

void SendFile::Finish() {
    StopSending();
    // The full bar is seen for a moment; then the window goes, unless another send took it.
    if (CProcessDlg* progress = ProgressWindow(m_target.target)) {
        QTimer::singleShot(kDoneShownMs, this, [this, window = QPointer<CProcessDlg>(progress)] {
            if (window && !IsSending())
                window->hide();
        });
    }
    m_bytes.clear();
    m_loaded = false;
    m_message += QString::fromUtf8(kSendDone);
    if (m_showText)
        m_showText(m_message);
    emit finished(true);
    m_gate->Release(true);
}

void SendFile::Cancel() {
    if (!IsSending())
        return;
    if (CProcessDlg* progress = ProgressWindow(m_target.target))
        progress->hide();
    StopSending();
    emit finished(false);
    m_gate->Release(false);
}

void SendFile::Release() {
    Cancel();
    m_bytes.clear();
    m_loaded = false;
}

void SendFile::StopSending() {
    m_timer->stop();
    m_plan.reset();
    m_blockPending = false;
    ++m_generation;
}

CProcessDlg* SendFile::ProgressWindow(FileTarget target) const {
    const auto it = m_progress.find(target);
    return it == m_progress.end() ? nullptr : it->second.data();
}

}  // namespace quillon
