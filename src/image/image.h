// Workspace images: the whole heap in a file.
#pragma once

namespace tolvane {

// True when an image was read and is now the workspace; false when the file
// cannot be opened (nothing has changed then).
bool restore_image(const char* name);

}  // namespace tolvane
