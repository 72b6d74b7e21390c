/*
 * Signals first, so directly connected slots finish before the list opens.
 */
#include "dropdowncombo.h"

namespace uikit {

void DropDownComboBox::showPopup() {
    emit aboutToDropDown();
    QComboBox::showPopup();
}

}  // namespace uikit
