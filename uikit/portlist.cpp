#include "portlist.h"

#include <QComboBox>

#include "portidentity.h"

namespace uikit {

void AddPortItem(QComboBox* list, const platform::SerialPortEntry& port, const platform::SerialPortSources& sources) {
    list->addItem(QString::fromStdString(port.name), QString::fromStdString(port.path));
    list->setItemData(list->count() - 1,
                      QString::fromStdString(platform::PortToolTip(platform::ReadPortIdentity(port, sources))),
                      Qt::ToolTipRole);
}

}  // namespace uikit
