#include "tabvalues.h"

#include <utility>

namespace bolvane {

void ResetParameterFields(ConfigTabs& tabs) {
    std::vector<std::string> addressItems = std::move(tabs.rs485.addressItems);
    tabs = ConfigTabs{};
    tabs.rs485.addressItems = std::move(addressItems);
}

}  // namespace bolvane
