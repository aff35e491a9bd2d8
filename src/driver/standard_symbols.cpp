#include "core/standard_symbols.h"

namespace tolvane {

StandardSymbols standard;

}  // namespace tolvane
