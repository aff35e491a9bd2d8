#include "image/image.h"

namespace tolvane {

// Reading images is not built yet: no image is ever restored, so start-up
// always builds a fresh workspace.
bool restore_image(const char*) { return false; }

}  // namespace tolvane
