// The built-ins of the class system: SEND-SUPER, and the methods of Object
// and Class, which programs reach as messages (NEW, ISNEW, ANSWER, CLASS,
// SHOW) rather than by their %-names.
#pragma once

#include "core/builtin_table.h"
#include "memory/value.h"

namespace tolvane {

Transfer builtin_send_super();
Transfer builtin_class_new();
Value builtin_class_isnew();
Value builtin_class_answer();
Value builtin_object_isnew();
Value builtin_object_class();
Value builtin_object_show();

}  // namespace tolvane
