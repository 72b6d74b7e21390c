#pragma once

#include <memory>

#include <QWidget>

#include "mcu51guide.h"

class QLabel;

namespace Ui {
class CMcu51GuideDlg;
}

/// The 8051 code wizard page: check boxes and lists over a model of the special function
/// registers, the register values, an advice log, and the generated code as preview, C file
/// or Keil project.
class CMcu51GuideDlg : public QWidget {
    Q_OBJECT
public:
    explicit CMcu51GuideDlg(QWidget* parent = nullptr);
    ~CMcu51GuideDlg() override;

    const quillon::Mcu51GuideState& State() const { return m_state; }

    /// The wizard text for the current settings (reloads are computed again and logged).
    QString WizardCode();
    void PreviewWizardCode();
    /// Previews the delay routine for the delay edit's time, or says why there is none.
    void PreviewDelayCode();
    void SaveCFile();
    void ExportProject();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FillLists();
    void Connect();
    /// Runs a model operation, then logs what it said and shows the registers.
    template <typename Operation> void Apply(Operation operation);
    void AddAdvice(const quillon::AdviceLines& lines);
    void ShowRegisters();

    std::unique_ptr<Ui::CMcu51GuideDlg> m_ui;
    quillon::Mcu51GuideState m_state;
    quillon::Mcu51AdviceLog m_log;
};
