// Workspace images: the whole heap in a file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/workspace_image.h"

namespace tolvane {

// What is wrong with the bytes of an image, or "" when they describe a whole
// heap that restore_image would accept.  Nothing of the running workspace is
// touched.
std::string image_damage(const std::vector<uint8_t>& bytes);

}  // namespace tolvane
