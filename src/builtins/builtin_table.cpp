#include "builtins/builtin_table.h"

#include "builtins/characters.h"
#include "builtins/environments.h"
#include "builtins/equivalence.h"
#include "builtins/evaluation.h"
#include "builtins/lists.h"
#include "builtins/load.h"
#include "builtins/port_io.h"
#include "builtins/predicates.h"
#include "builtins/strings.h"
#include "builtins/symbol_procedures.h"
#include "builtins/tracing.h"
#include "builtins/vectors.h"

namespace tolvane {

uint16_t current_builtin = 0;

const BuiltinEntry builtin_table[BUILTIN_COUNT] = {
    {"APPLY", nullptr, control_not_yet_available},  // 0
    {"CALL-WITH-CURRENT-CONTINUATION", nullptr, control_not_yet_available},  // 1
    {"CALL/CC", nullptr, control_not_yet_available},  // 2
    {"MAP", nullptr, control_not_yet_available},  // 3
    {"FOR-EACH", nullptr, control_not_yet_available},  // 4
    {"CALL-WITH-INPUT-FILE", nullptr, control_not_yet_available},  // 5
    {"CALL-WITH-OUTPUT-FILE", nullptr, control_not_yet_available},  // 6
    {"LOAD", nullptr, builtin_load},  // 7
    {"LOAD-NOISILY", nullptr, builtin_load_noisily},  // 8
    {"SEND-SUPER", nullptr, control_not_yet_available},  // 9
    {"%CLASS-NEW", nullptr, control_not_yet_available},  // 10
    {"FORCE", nullptr, control_not_yet_available},  // 11
    {"%MAP1", nullptr, control_not_yet_available},  // 12
    {"%FOR-EACH1", nullptr, control_not_yet_available},  // 13
    {"%WITH-FILE1", nullptr, control_not_yet_available},  // 14
    {"%LOAD1", nullptr, builtin_load1},  // 15
    {"%FORCE1", nullptr, control_not_yet_available},  // 16
    {"%CLASS-ISNEW", not_yet_available, nullptr},  // 17
    {"%CLASS-ANSWER", not_yet_available, nullptr},  // 18
    {"%OBJECT-ISNEW", not_yet_available, nullptr},  // 19
    {"%OBJECT-CLASS", not_yet_available, nullptr},  // 20
    {"%OBJECT-SHOW", not_yet_available, nullptr},  // 21
    {"CONS", builtin_cons, nullptr},  // 22
    {"CAR", builtin_car, nullptr},  // 23
    {"CDR", builtin_cdr, nullptr},  // 24
    {"CAAR", builtin_car_cdr<'a', 'a'>, nullptr},  // 25
    {"CADR", builtin_car_cdr<'d', 'a'>, nullptr},  // 26
    {"CDAR", builtin_car_cdr<'a', 'd'>, nullptr},  // 27
    {"CDDR", builtin_car_cdr<'d', 'd'>, nullptr},  // 28
    {"CAAAR", builtin_car_cdr<'a', 'a', 'a'>, nullptr},  // 29
    {"CAADR", builtin_car_cdr<'d', 'a', 'a'>, nullptr},  // 30
    {"CADAR", builtin_car_cdr<'a', 'd', 'a'>, nullptr},  // 31
    {"CADDR", builtin_car_cdr<'d', 'd', 'a'>, nullptr},  // 32
    {"CDAAR", builtin_car_cdr<'a', 'a', 'd'>, nullptr},  // 33
    {"CDADR", builtin_car_cdr<'d', 'a', 'd'>, nullptr},  // 34
    {"CDDAR", builtin_car_cdr<'a', 'd', 'd'>, nullptr},  // 35
    {"CDDDR", builtin_car_cdr<'d', 'd', 'd'>, nullptr},  // 36
    {"CAAAAR", builtin_car_cdr<'a', 'a', 'a', 'a'>, nullptr},  // 37
    {"CAAADR", builtin_car_cdr<'d', 'a', 'a', 'a'>, nullptr},  // 38
    {"CAADAR", builtin_car_cdr<'a', 'd', 'a', 'a'>, nullptr},  // 39
    {"CAADDR", builtin_car_cdr<'d', 'd', 'a', 'a'>, nullptr},  // 40
    {"CADAAR", builtin_car_cdr<'a', 'a', 'd', 'a'>, nullptr},  // 41
    {"CADADR", builtin_car_cdr<'d', 'a', 'd', 'a'>, nullptr},  // 42
    {"CADDAR", builtin_car_cdr<'a', 'd', 'd', 'a'>, nullptr},  // 43
    {"CADDDR", builtin_car_cdr<'d', 'd', 'd', 'a'>, nullptr},  // 44
    {"CDAAAR", builtin_car_cdr<'a', 'a', 'a', 'd'>, nullptr},  // 45
    {"CDAADR", builtin_car_cdr<'d', 'a', 'a', 'd'>, nullptr},  // 46
    {"CDADAR", builtin_car_cdr<'a', 'd', 'a', 'd'>, nullptr},  // 47
    {"CDADDR", builtin_car_cdr<'d', 'd', 'a', 'd'>, nullptr},  // 48
    {"CDDAAR", builtin_car_cdr<'a', 'a', 'd', 'd'>, nullptr},  // 49
    {"CDDADR", builtin_car_cdr<'d', 'a', 'd', 'd'>, nullptr},  // 50
    {"CDDDAR", builtin_car_cdr<'a', 'd', 'd', 'd'>, nullptr},  // 51
    {"CDDDDR", builtin_car_cdr<'d', 'd', 'd', 'd'>, nullptr},  // 52
    {"LIST", builtin_list, nullptr},  // 53
    {"LIST*", builtin_list_star, nullptr},  // 54
    {"APPEND", builtin_append, nullptr},  // 55
    {"REVERSE", builtin_reverse, nullptr},  // 56
    {"LAST-PAIR", builtin_last_pair, nullptr},  // 57
    {"LENGTH", builtin_length, nullptr},  // 58
    {"MEMBER", builtin_member, nullptr},  // 59
    {"MEMV", builtin_memv, nullptr},  // 60
    {"MEMQ", builtin_memq, nullptr},  // 61
    {"ASSOC", builtin_assoc, nullptr},  // 62
    {"ASSV", builtin_assv, nullptr},  // 63
    {"ASSQ", builtin_assq, nullptr},  // 64
    {"LIST-REF", builtin_list_ref, nullptr},  // 65
    {"LIST-TAIL", builtin_list_tail, nullptr},  // 66
    {"SET-CAR!", builtin_set_car, nullptr},  // 67
    {"SET-CDR!", builtin_set_cdr, nullptr},  // 68
    {"BOUND?", builtin_bound, nullptr},  // 69
    {"SYMBOL-VALUE", builtin_symbol_value, nullptr},  // 70
    {"SET-SYMBOL-VALUE!", builtin_set_symbol_value, nullptr},  // 71
    {"SYMBOL-PLIST", builtin_symbol_plist, nullptr},  // 72
    {"SET-SYMBOL-PLIST!", builtin_set_symbol_plist, nullptr},  // 73
    {"GENSYM", builtin_gensym, nullptr},  // 74
    {"GET", builtin_get, nullptr},  // 75
    {"PUT", builtin_put, nullptr},  // 76
    {"THE-ENVIRONMENT", builtin_the_environment, nullptr},  // 77
    {"PROCEDURE-ENVIRONMENT", builtin_procedure_environment, nullptr},  // 78
    {"ENVIRONMENT?", builtin_environment_p, nullptr},  // 79
    {"ENVIRONMENT-BINDINGS", builtin_environment_bindings, nullptr},  // 80
    {"ENVIRONMENT-PARENT", builtin_environment_parent, nullptr},  // 81
    {"VECTOR", builtin_vector, nullptr},  // 82
    {"MAKE-VECTOR", builtin_make_vector, nullptr},  // 83
    {"VECTOR-LENGTH", builtin_vector_length, nullptr},  // 84
    {"VECTOR-REF", builtin_vector_ref, nullptr},  // 85
    {"VECTOR-SET!", builtin_vector_set, nullptr},  // 86
    {"MAKE-ARRAY", builtin_make_array, nullptr},  // 87
    {"ARRAY-REF", builtin_array_ref, nullptr},  // 88
    {"ARRAY-SET!", builtin_array_set, nullptr},  // 89
    {"SYMBOL->STRING", builtin_symbol_to_string, nullptr},  // 90
    {"STRING->SYMBOL", builtin_string_to_symbol, nullptr},  // 91
    {"VECTOR->LIST", builtin_vector_to_list, nullptr},  // 92
    {"LIST->VECTOR", builtin_list_to_vector, nullptr},  // 93
    {"STRING->LIST", builtin_string_to_list, nullptr},  // 94
    {"LIST->STRING", builtin_list_to_string, nullptr},  // 95
    {"CHAR->INTEGER", builtin_char_to_integer, nullptr},  // 96
    {"INTEGER->CHAR", builtin_integer_to_char, nullptr},  // 97
    {"NULL?", builtin_null_p, nullptr},  // 98
    {"ATOM?", builtin_atom_p, nullptr},  // 99
    {"LIST?", builtin_list_p, nullptr},  // 100
    {"NUMBER?", builtin_number_p, nullptr},  // 101
    {"BOOLEAN?", builtin_boolean_p, nullptr},  // 102
    {"PAIR?", builtin_pair_p, nullptr},  // 103
    {"SYMBOL?", builtin_symbol_p, nullptr},  // 104
    {"COMPLEX?", builtin_real_p, nullptr},  // 105
    {"REAL?", builtin_real_p, nullptr},  // 106
    {"RATIONAL?", builtin_integer_p, nullptr},  // 107
    {"INTEGER?", builtin_integer_p, nullptr},  // 108
    {"CHAR?", builtin_char_p, nullptr},  // 109
    {"STRING?", builtin_string_p, nullptr},  // 110
    {"VECTOR?", builtin_vector_p, nullptr},  // 111
    {"PROCEDURE?", builtin_procedure_p, nullptr},  // 112
    {"PORT?", not_yet_available, nullptr},  // 113
    {"INPUT-PORT?", not_yet_available, nullptr},  // 114
    {"OUTPUT-PORT?", not_yet_available, nullptr},  // 115
    {"OBJECT?", builtin_object_p, nullptr},  // 116
    {"EOF-OBJECT?", not_yet_available, nullptr},  // 117
    {"DEFAULT-OBJECT?", builtin_default_object_p, nullptr},  // 118
    {"EQ?", builtin_eq, nullptr},  // 119
    {"EQV?", builtin_eqv, nullptr},  // 120
    {"EQUAL?", builtin_equal, nullptr},  // 121
    {"ZERO?", not_yet_available, nullptr},  // 122
    {"POSITIVE?", not_yet_available, nullptr},  // 123
    {"NEGATIVE?", not_yet_available, nullptr},  // 124
    {"ODD?", not_yet_available, nullptr},  // 125
    {"EVEN?", not_yet_available, nullptr},  // 126
    {"EXACT?", not_yet_available, nullptr},  // 127
    {"INEXACT?", not_yet_available, nullptr},  // 128
    {"TRUNCATE", not_yet_available, nullptr},  // 129
    {"FLOOR", not_yet_available, nullptr},  // 130
    {"CEILING", not_yet_available, nullptr},  // 131
    {"ROUND", not_yet_available, nullptr},  // 132
    {"1+", not_yet_available, nullptr},  // 133
    {"-1+", not_yet_available, nullptr},  // 134
    {"ABS", not_yet_available, nullptr},  // 135
    {"GCD", not_yet_available, nullptr},  // 136
    {"RANDOM", not_yet_available, nullptr},  // 137
    {"+", not_yet_available, nullptr},  // 138
    {"-", not_yet_available, nullptr},  // 139
    {"*", not_yet_available, nullptr},  // 140
    {"/", not_yet_available, nullptr},  // 141
    {"QUOTIENT", not_yet_available, nullptr},  // 142
    {"REMAINDER", not_yet_available, nullptr},  // 143
    {"MIN", not_yet_available, nullptr},  // 144
    {"MAX", not_yet_available, nullptr},  // 145
    {"SIN", not_yet_available, nullptr},  // 146
    {"COS", not_yet_available, nullptr},  // 147
    {"TAN", not_yet_available, nullptr},  // 148
    {"ASIN", not_yet_available, nullptr},  // 149
    {"ACOS", not_yet_available, nullptr},  // 150
    {"ATAN", not_yet_available, nullptr},  // 151
    {"EXP", not_yet_available, nullptr},  // 152
    {"SQRT", not_yet_available, nullptr},  // 153
    {"EXPT", not_yet_available, nullptr},  // 154
    {"LOG", not_yet_available, nullptr},  // 155
    {"LOGAND", not_yet_available, nullptr},  // 156
    {"LOGIOR", not_yet_available, nullptr},  // 157
    {"LOGXOR", not_yet_available, nullptr},  // 158
    {"LOGNOT", not_yet_available, nullptr},  // 159
    {"<", not_yet_available, nullptr},  // 160
    {"<=", not_yet_available, nullptr},  // 161
    {"=", not_yet_available, nullptr},  // 162
    {">=", not_yet_available, nullptr},  // 163
    {">", not_yet_available, nullptr},  // 164
    {"STRING-LENGTH", builtin_string_length, nullptr},  // 165
    {"STRING-NULL?", builtin_string_null_p, nullptr},  // 166
    {"STRING-APPEND", builtin_string_append, nullptr},  // 167
    {"STRING-REF", builtin_string_ref, nullptr},  // 168
    {"SUBSTRING", builtin_substring, nullptr},  // 169
    {"STRING<?", builtin_comparison<compare_strings, Relation::Less, false>, nullptr},  // 170
    {"STRING<=?", builtin_comparison<compare_strings, Relation::LessOrEqual, false>, nullptr},  // 171
    {"STRING=?", builtin_comparison<compare_strings, Relation::Equal, false>, nullptr},  // 172
    {"STRING>=?", builtin_comparison<compare_strings, Relation::GreaterOrEqual, false>, nullptr},  // 173
    {"STRING>?", builtin_comparison<compare_strings, Relation::Greater, false>, nullptr},  // 174
    {"STRING-CI<?", builtin_comparison<compare_strings, Relation::Less, true>, nullptr},  // 175
    {"STRING-CI<=?", builtin_comparison<compare_strings, Relation::LessOrEqual, true>, nullptr},  // 176
    {"STRING-CI=?", builtin_comparison<compare_strings, Relation::Equal, true>, nullptr},  // 177
    {"STRING-CI>=?", builtin_comparison<compare_strings, Relation::GreaterOrEqual, true>, nullptr},  // 178
    {"STRING-CI>?", builtin_comparison<compare_strings, Relation::Greater, true>, nullptr},  // 179
    {"CHAR<?", builtin_comparison<compare_characters, Relation::Less, false>, nullptr},  // 180
    {"CHAR<=?", builtin_comparison<compare_characters, Relation::LessOrEqual, false>, nullptr},  // 181
    {"CHAR=?", builtin_comparison<compare_characters, Relation::Equal, false>, nullptr},  // 182
    {"CHAR>=?", builtin_comparison<compare_characters, Relation::GreaterOrEqual, false>, nullptr},  // 183
    {"CHAR>?", builtin_comparison<compare_characters, Relation::Greater, false>, nullptr},  // 184
    {"CHAR-CI<?", builtin_comparison<compare_characters, Relation::Less, true>, nullptr},  // 185
    {"CHAR-CI<=?", builtin_comparison<compare_characters, Relation::LessOrEqual, true>, nullptr},  // 186
    {"CHAR-CI=?", builtin_comparison<compare_characters, Relation::Equal, true>, nullptr},  // 187
    {"CHAR-CI>=?", builtin_comparison<compare_characters, Relation::GreaterOrEqual, true>, nullptr},  // 188
    {"CHAR-CI>?", builtin_comparison<compare_characters, Relation::Greater, true>, nullptr},  // 189
    {"READ", builtin_read, nullptr},  // 190
    {"READ-CHAR", not_yet_available, nullptr},  // 191
    {"READ-BYTE", not_yet_available, nullptr},  // 192
    {"READ-SHORT", not_yet_available, nullptr},  // 193
    {"READ-LONG", not_yet_available, nullptr},  // 194
    {"WRITE", builtin_write, nullptr},  // 195
    {"WRITE-CHAR", not_yet_available, nullptr},  // 196
    {"WRITE-BYTE", not_yet_available, nullptr},  // 197
    {"WRITE-SHORT", not_yet_available, nullptr},  // 198
    {"WRITE-LONG", not_yet_available, nullptr},  // 199
    {"DISPLAY", builtin_display, nullptr},  // 200
    {"PRINT", builtin_print, nullptr},  // 201
    {"NEWLINE", builtin_newline, nullptr},  // 202
    {"PRINT-BREADTH", not_yet_available, nullptr},  // 203
    {"PRINT-DEPTH", not_yet_available, nullptr},  // 204
    {"OPEN-INPUT-FILE", not_yet_available, nullptr},  // 205
    {"OPEN-OUTPUT-FILE", not_yet_available, nullptr},  // 206
    {"OPEN-APPEND-FILE", not_yet_available, nullptr},  // 207
    {"OPEN-UPDATE-FILE", not_yet_available, nullptr},  // 208
    {"CLOSE-PORT", not_yet_available, nullptr},  // 209
    {"CLOSE-INPUT-PORT", not_yet_available, nullptr},  // 210
    {"CLOSE-OUTPUT-PORT", not_yet_available, nullptr},  // 211
    {"GET-FILE-POSITION", not_yet_available, nullptr},  // 212
    {"SET-FILE-POSITION!", not_yet_available, nullptr},  // 213
    {"CURRENT-INPUT-PORT", not_yet_available, nullptr},  // 214
    {"CURRENT-OUTPUT-PORT", not_yet_available, nullptr},  // 215
    {"TRANSCRIPT-ON", not_yet_available, nullptr},  // 216
    {"TRANSCRIPT-OFF", not_yet_available, nullptr},  // 217
    {"GETARG", builtin_getarg, nullptr},  // 218
    {"EXIT", builtin_exit, nullptr},  // 219
    {"COMPILE", builtin_compile, nullptr},  // 220
    {"DECOMPILE", not_yet_available, nullptr},  // 221
    {"GC", not_yet_available, nullptr},  // 222
    {"SAVE", not_yet_available, nullptr},  // 223
    {"RESTORE", not_yet_available, nullptr},  // 224
    {"RESET", builtin_reset, nullptr},  // 225
    {"ERROR", builtin_error, nullptr},  // 226
    {"TRACE-ON", builtin_trace_on, nullptr},  // 227
    {"TRACE-OFF", builtin_trace_off, nullptr},  // 228
    {"%CAR", builtin_car, nullptr},  // 229
    {"%CDR", builtin_cdr, nullptr},  // 230
    {"%SET-CAR!", builtin_set_car, nullptr},  // 231
    {"%SET-CDR!", builtin_set_cdr, nullptr},  // 232
    {"%VECTOR-LENGTH", builtin_vector_length, nullptr},  // 233
    {"%VECTOR-REF", builtin_vector_ref, nullptr},  // 234
    {"%VECTOR-SET!", builtin_vector_set, nullptr},  // 235
    {"INT86", not_yet_available, nullptr},  // 236
    {"INBYTE", not_yet_available, nullptr},  // 237
    {"OUTBYTE", not_yet_available, nullptr},  // 238
    {"SYSTEM", not_yet_available, nullptr},  // 239
    {"GET-KEY", not_yet_available, nullptr},  // 240
};

const char* builtin_name(uint16_t index) { return index < BUILTIN_COUNT ? builtin_table[index].name : nullptr; }

#if TOLVANE_TESTING
std::vector<BuiltinEntry> testing_builtins;
#endif

const BuiltinEntry* builtin_entry_for(uint32_t function) {
    if (function < BUILTIN_COUNT) return &builtin_table[function];
#if TOLVANE_TESTING
    if (function - BUILTIN_COUNT < testing_builtins.size()) return &testing_builtins[function - BUILTIN_COUNT];
#endif
    return nullptr;
}

NodeType builtin_kind(uint16_t index) {
    if (index < builtin_kind_counts[0]) return NodeType::ControlSubr;
    if (index < builtin_kind_counts[1]) return NodeType::CSubr;
    return NodeType::Subr;
}

}  // namespace tolvane
