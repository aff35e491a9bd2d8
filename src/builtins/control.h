// The control procedures: built-ins that call procedures themselves.  Each
// sets up a call and lets the machine run it; when it must act again after
// the call, it leaves a frame whose middle entry is its continuation
// built-in (%MAP1, %FOR-EACH1, %WITH-FILE1, %FORCE1), which the called
// procedure's return then runs.  None of them recurses on the host stack.
#pragma once

#include "core/builtin_table.h"

namespace tolvane {

// application.cpp
Transfer builtin_apply();
Transfer builtin_call_cc();

// mapping.cpp
Transfer builtin_map();
Transfer builtin_map1();
Transfer builtin_for_each();
Transfer builtin_for_each1();

// with_file.cpp
Transfer builtin_call_with_input_file();
Transfer builtin_call_with_output_file();
Transfer builtin_with_file1();

// force.cpp
Transfer builtin_force();
Transfer builtin_force1();

}  // namespace tolvane
