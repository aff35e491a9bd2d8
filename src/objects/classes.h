// Classes: the two that exist from the start, and the operations that make
// and teach classes (NEW, ISNEW and ANSWER are built on them).
#pragma once

#include <cstdint>

#include "memory/value.h"

namespace tolvane {

// The number of instance variables a class's instances hold, from its
// IVARTOTAL; "bad value for instance variable count" when that is not a
// fixnum of 0 or more.
uint32_t instance_count(Value c);

// A fresh list of the elements of a followed by those of b; each walk stops
// at the first element that is not a Pair.
Value copy_append(Value a, Value b);

// The entry (selector . method) of the class's own MESSAGES for the
// selector, or a new entry (selector . ()) put at the front.
Value find_message_entry(Value c, Value selector);

// Builds Object and Class with their built-in methods and binds them to the
// symbols OBJECT and CLASS; run once, on a fresh workspace whose built-ins
// are registered.
void create_base_classes();

}  // namespace tolvane
