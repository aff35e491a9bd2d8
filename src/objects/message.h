// Sending a message: applying an object to a selector, and the walk along a
// class chain that finds the method.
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

// Slot of a class-variable frame that holds the class itself.
inline constexpr unsigned CVARS_CLASS = 1;

// The value when it is a class (an Object with a class's elements), otherwise
// "incorrect type" with it.  A method can store anything in a class's
// variables, so every read along a chain goes through these checks.
Value checked_class(Value c);
// Element 1 of an object: its class, or whatever a program put there.
Value class_of(Value object);
// A class's MESSAGES, which must be a list.
Value class_messages(Value c);
// A class's SUPERCLASS, which must be a class or the empty list.
Value class_superclass(Value c);

// The method that answers the selector, looked up from class c (or the empty
// list) through its superclasses; `found` tells whether any entry answered.
Value find_method(Value c, Value selector, bool& found);

// Finds the method of the object's class chain for the selector (which has
// been popped), pushes the object back as the first argument and asks for
// the method to be applied; "no method for this message" when none answers.
Transfer send_message(Value object, Value selector);

// The same lookup started at class c (or the empty list): what SEND-SUPER
// does once it has found the receiver and the class to start from.
Transfer send_message_from(Value c, Value object, Value selector);

}  // namespace tolvane
