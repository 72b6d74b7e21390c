#pragma once

#include <array>

#include <QPlainTextEdit>

class QMenu;
class QMimeData;

/// The receive area's edit: a multi-line edit with the data area's context menu. Its four
/// commands (clear, pause, output, browse) go to the owner as their command numbers; a left
/// double-click asks for the record file.
class CMenuEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit CMenuEdit(QWidget* parent = nullptr);

    /// The command numbers the page chose for its area (2024–2027, or 2028–2031 for a second area).
    void SetMenuIds(int clearId, int pauseId, int outputId, int browseId);
    int MenuId(int position) const { return m_ids.at(static_cast<std::size_t>(position)); }

    /// The menu of the context-menu request: the four commands at positions 0–3, then the
    /// edit's own copy and select-all.
    QMenu* CreateMenu(QWidget* parent);
    /// A chosen menu command: the four numbers go to the owner, anything else is left to the edit.
    void OnCommand(int id);

    /// Characters of the width of "0" that fit on a shown line; assumed until the edit was shown.
    int WrapColumns(int assumed) const;

signals:
    void menuCommand(int id);
    void recordRequested();
    void wrapColumnsChanged();

protected:
    /// A copy takes the text as shown: wrapped lines the area keeps as blocks of their own are
    /// joined again.
    QMimeData* createMimeDataFromSelection() const override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    std::array<int, 4> m_ids{-1, -1, -1, -1};
    bool m_shown = false;
};
