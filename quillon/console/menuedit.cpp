#include "menuedit.h"

#include <algorithm>

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>

namespace {

const char* const kCommandTexts[] = {"清空", "暂停/恢复接收数据", "启动/停止文本输出（适用于大量数据接收）",
                                     "浏览输出文件"};

}  // namespace

CMenuEdit::CMenuEdit(QWidget* parent) : uikit::StreamView(parent) {}

void CMenuEdit::SetMenuIds(int clearId, int pauseId, int outputId, int browseId) {
    m_ids = {clearId, pauseId, outputId, browseId};
}

QMenu* CMenuEdit::CreateMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    for (std::size_t i = 0; i < m_ids.size(); ++i) {
        QAction* action = menu->addAction(QString::fromUtf8(kCommandTexts[i]));
        const int id = m_ids[i];
        action->setData(id);
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    }
    menu->addSeparator();
    QAction* copyAction = menu->addAction(QStringLiteral("复制"), this, &CMenuEdit::copy);
    copyAction->setEnabled(HasSelection());
    menu->addAction(QStringLiteral("全选"), this, &CMenuEdit::selectAll);
    return menu;
}

void CMenuEdit::OnCommand(int id) {
    if (id >= 0 && std::find(m_ids.begin(), m_ids.end(), id) != m_ids.end())
        emit menuCommand(id);
}

int CMenuEdit::WrapColumns(int assumed) const {
    if (!m_shown)
        return assumed;
    const int charWidth = std::max(1, fontMetrics().horizontalAdvance(QLatin1Char('0')));
    return std::max(1, viewport()->width() / charWidth);
}

void CMenuEdit::contextMenuEvent(QContextMenuEvent* event) {
    setFocus(Qt::MouseFocusReason);
    QMenu* menu = CreateMenu(this);
    menu->exec(event->globalPos());
    delete menu;
}

void CMenuEdit::mouseDoubleClickEvent(QMouseEvent* event) {
    // The area takes the double-click itself: no word selection, the record file instead.
    if (event->button() != Qt::LeftButton) {
        uikit::StreamView::mouseDoubleClickEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    event->accept();
    emit recordRequested();
}

void CMenuEdit::resizeEvent(QResizeEvent* event) {
    uikit::StreamView::resizeEvent(event);
    if (m_shown)
        emit wrapColumnsChanged();
}

void CMenuEdit::showEvent(QShowEvent* event) {
    uikit::StreamView::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        emit wrapColumnsChanged();
    }
}
