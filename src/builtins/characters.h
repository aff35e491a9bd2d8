// The built-ins on characters: conversion to and from integers and the ten
// comparisons.
#pragma once

#include "builtins/ordering.h"
#include "memory/value.h"

namespace tolvane {

Value builtin_char_to_integer();
Value builtin_integer_to_char();

// The one worker of the ten comparisons CHAR<? to CHAR-CI>?.
Value compare_characters(Relation relation, bool fold);

}  // namespace tolvane
