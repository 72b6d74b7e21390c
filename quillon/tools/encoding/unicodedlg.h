#pragma once

#include <memory>

#include <QWidget>

#include "encodeall.h"

namespace Ui {
class CUnicode;
}

/// The encoding page: the typed text in six encodings, rebuilt on every change.
class CUnicode : public QWidget {
    Q_OBJECT
public:
    explicit CUnicode(QWidget* parent = nullptr);
    ~CUnicode() override;

private:
    void Rebuild();
    void Clear();

    std::unique_ptr<Ui::CUnicode> m_ui;
    quillon::ValueStyle m_style = quillon::ValueStyle::Prefixed;
};
