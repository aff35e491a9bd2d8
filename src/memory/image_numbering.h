// Numbering node space for workspace images.  Node k of node space (counting
// segment after segment in list order) has the image offset 2 + 10 k, so in an
// image the empty list (0), immediates (odd) and nodes (even, from 2) stay
// apart, and a reader can rebuild every node in place.
#pragma once

#include <cstdint>

#include "memory/value.h"

namespace tolvane {

// The empty list and immediates as they are; a node as its offset.  A value
// that refers to no node is the error "bad pointer found during image save".
uint32_t node_to_image_offset(Value v);

// 0 and odd values as they are; an offset as its node, adding segments (not
// on the free list) until node space holds it.  Fatal when the host refuses a
// segment or the offset names no node position.
Value image_offset_to_node(uint32_t offset);

// A block of n cleared slots for owner, without collecting; returns the
// `data` position of its first slot.  Fatal "insufficient vector space"
// when no room can be had.
uint32_t restore_vector_block(Value owner, uint32_t n);

}  // namespace tolvane
