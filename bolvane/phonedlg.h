#pragma once

#include <memory>

#include <QWidget>

namespace Ui {
class CPHONE_DLG;
}

/// The "联系我们" tab: the maker's name, contact details and shop address.
class CPHONE_DLG : public QWidget {
    Q_OBJECT
public:
    explicit CPHONE_DLG(QWidget* parent = nullptr);
    ~CPHONE_DLG() override;

    void SetSupportTexts(const QString& maker, const QString& contact, const QString& shop);

private:
    std::unique_ptr<Ui::CPHONE_DLG> m_ui;
};
