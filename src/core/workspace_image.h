// Saving the whole heap to a workspace image and replacing it by one.  The
// built-ins SAVE and RESTORE and the start-up reach the image layer through
// these declarations; src/image/image.cpp defines them.
#pragma once

namespace tolvane {

// True when the image was written; false when the file cannot be opened for
// writing or a write fails (an existing file is then left as it was).
bool save_image(const char* name);

// True when an image was read and is now the workspace; false when the file
// cannot be opened (nothing has changed then).  A damaged image changes
// nothing either: it is the error "bad workspace image" with the file name
// while a workspace runs, and a fatal stop naming the damage at start-up.
bool restore_image(const char* name);

}  // namespace tolvane
