#include "configboardoptions.h"

namespace locksim {

bolvane::BoardParameters InitialParameters(const ConfigBoardOptions& options) {
    bolvane::BoardParameters parameters;
    parameters.boardType = options.boardType;
    parameters.refuseSets = options.failSaves;
    return parameters;
}

}  // namespace locksim
