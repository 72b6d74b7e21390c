#pragma once

#include <vector>

#include <QObject>

class QCheckBox;
class QLineEdit;

namespace quillon {

class DataArea;

/// The frame line break of a page: its check box and interval edit (milliseconds), one switch
/// and one interval for all the page's receive areas.
class FrameBreakSwitch : public QObject {
public:
    static constexpr int kStartIntervalMs = 40;
    static constexpr int kIntervalChars = 4;

    FrameBreakSwitch(QCheckBox* box, QLineEdit* intervalEdit, std::vector<DataArea*> areas, QObject* parent = nullptr);

    /// Handlers of the box (its state, however it changed) and the edit, public so tests drive
    /// them as the controls do.
    void OnBoxToggled();
    void OnIntervalChanged();

    bool On() const { return m_on; }
    int Interval() const { return m_intervalMs; }

private:
    void Apply();

    QCheckBox* m_box;
    QLineEdit* m_edit;
    std::vector<DataArea*> m_areas;
    bool m_on = false;
    int m_intervalMs = kStartIntervalMs;
};

}  // namespace quillon
