#pragma once

#include <QComboBox>

namespace uikit {

/// A combo box that tells when its list is about to drop down, so a list of ports can be rebuilt
/// at that moment.
class DropDownComboBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    void showPopup() override;

signals:
    void aboutToDropDown();
};

}  // namespace uikit
