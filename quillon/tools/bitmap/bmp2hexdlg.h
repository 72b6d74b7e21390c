#pragma once

#include <memory>

#include <QWidget>

namespace Ui {
class CBmp2HexDlg;
}

/// The bitmap page: a monochrome, 16-bit or 24-bit BMP picture as a C array in a .h file beside it.
class CBmp2HexDlg : public QWidget {
    Q_OBJECT
public:
    explicit CBmp2HexDlg(QWidget* parent = nullptr);
    ~CBmp2HexDlg() override;

    void ChooseBitmap();
    void GenerateBitmapCode();

private:
    std::unique_ptr<Ui::CBmp2HexDlg> m_ui;
};
