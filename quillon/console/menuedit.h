#pragma once

#include <array>

#include "streamview.h"

class QMenu;

/// The receive area: a read-only, wrapping text view with the data area's context menu. Its four
/// commands (clear, pause, output, browse) go to the owner as their command numbers; a left
/// double-click asks for the record file.
class CMenuEdit : public uikit::StreamView {
    Q_OBJECT
public:
    explicit CMenuEdit(QWidget* parent = nullptr);

    /// The command numbers the page chose for its area (2024–2027, or 2028–2031 for a second area).
    void SetMenuIds(int clearId, int pauseId, int outputId, int browseId);
    int MenuId(int position) const { return m_ids.at(static_cast<std::size_t>(position)); }

    /// The menu of the context-menu request: the four commands at positions 0–3, then the
    /// view's own copy and select-all.
    QMenu* CreateMenu(QWidget* parent);
    /// A chosen menu command: the four numbers go to the owner, anything else is left to the view.
    void OnCommand(int id);

    /// Characters of the width of "0" that fit on a shown line; assumed until the edit was shown.
    int WrapColumns(int assumed) const;

signals:
    void menuCommand(int id);
    void recordRequested();
    void wrapColumnsChanged();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    std::array<int, 4> m_ids{-1, -1, -1, -1};
    bool m_shown = false;
};
