// Property lists: every symbol carries a flat list of alternating keys and
// values, keys compared by identity.
#pragma once

#include "memory/value.h"

namespace tolvane {

// The cell whose car holds the key's value, or NIL.  A malformed list ends
// the search where it goes wrong; a circular one reports "circular list".
Value find_property(Value symbol, Value key);
// The key's value, or NIL when absent.
Value get_property(Value symbol, Value key);
// Sets the key's value in place, or puts key and value in front.  Note the
// order of the arguments: value before key.
void put_property(Value symbol, Value value, Value key);

}  // namespace tolvane
