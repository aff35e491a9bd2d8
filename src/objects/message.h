// Sending a message: applying an object to a selector.
#pragma once

#include "core/builtin_table.h"
#include "memory/value.h"

namespace tolvane {

// Element numbers of a class object.
inline constexpr unsigned OBJECT_CLASS = 1;
inline constexpr unsigned CLASS_MESSAGES = 2;
inline constexpr unsigned CLASS_IVARS = 3;
inline constexpr unsigned CLASS_CVARS = 4;
inline constexpr unsigned CLASS_SUPERCLASS = 5;
inline constexpr unsigned CLASS_IVARCNT = 6;
inline constexpr unsigned CLASS_IVARTOTAL = 7;
inline constexpr unsigned CLASS_SIZE = 8;

// The method that answers the selector, looked up from class c through its
// superclasses, or NIL.
Value find_method(Value c, Value selector);

// Finds the method of the object's class chain for the selector (which has
// been popped), pushes the object back as the first argument and asks for
// the method to be applied; "no method for this message" when none answers.
Transfer send_message(Value object, Value selector);

}  // namespace tolvane
