// The mark-and-sweep collector.  Marking reverses pointers through the nodes
// it walks, cons-like fields and vector slots alike, so it needs neither a
// mark stack nor host recursion; compaction of vector space runs between
// marking and sweeping.
#pragma once

#include "memory/value.h"

namespace tolvane {

// Marks everything reachable from v.
void mark_value(Value v);
// Marks every root (memory/roots.h).
void mark_roots();
// Frees every unmarked node (closing the files of dead ports) and clears the
// marks of the rest.
void sweep();
// One full collection.
void collect_garbage();
// Adds node segments after a collection until node_room_wanted(live) nodes
// are free, and, after a collection for_nodes, at least one when fewer than
// a segment's worth are free.
void grow_node_space(bool for_nodes);
// A collection, then grow_node_space, and grow_vector_space once vector
// space has any segment.
void collect_and_grow();

}  // namespace tolvane
