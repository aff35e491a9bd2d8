#include "core/builtin_table.h"

#include "builtins/binary_io.h"
#include "builtins/characters.h"
#include "builtins/control.h"
#include "builtins/environments.h"
#include "builtins/equivalence.h"
#include "builtins/evaluation.h"
#include "builtins/lists.h"
#include "builtins/load.h"
#include "builtins/port_io.h"
#include "builtins/port_open.h"
#include "builtins/port_predicates.h"
#include "builtins/predicates.h"
#include "builtins/print_settings.h"
#include "builtins/strings.h"
#include "builtins/symbol_procedures.h"
#include "builtins/tracing.h"
#include "builtins/transcript.h"
#include "builtins/vectors.h"
#include "numbers/numbers.h"

namespace tolvane {

uint16_t current_builtin = 0;

const BuiltinEntry builtin_table[BUILTIN_COUNT] = {
    {"APPLY", nullptr, builtin_apply},  // 0
    {"CALL-WITH-CURRENT-CONTINUATION", nullptr, builtin_call_cc},  // 1
    {"CALL/CC", nullptr, builtin_call_cc},  // 2
    {"MAP", nullptr, builtin_map},  // 3
    {"FOR-EACH", nullptr, builtin_for_each},  // 4
    {"CALL-WITH-INPUT-FILE", nullptr, builtin_call_with_input_file},  // 5
    {"CALL-WITH-OUTPUT-FILE", nullptr, builtin_call_with_output_file},  // 6
    {"LOAD", nullptr, builtin_load},  // 7
    {"LOAD-NOISILY", nullptr, builtin_load_noisily},  // 8
    {"SEND-SUPER", nullptr, control_not_yet_available},  // 9
    {"%CLASS-NEW", nullptr, control_not_yet_available},  // 10
    {"FORCE", nullptr, builtin_force},  // 11
    {"%MAP1", nullptr, builtin_map1},  // 12
    {"%FOR-EACH1", nullptr, builtin_for_each1},  // 13
    {"%WITH-FILE1", nullptr, builtin_with_file1},  // 14
    {"%LOAD1", nullptr, builtin_load1},  // 15
    {"%FORCE1", nullptr, builtin_force1},  // 16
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
    {"PORT?", builtin_port_p, nullptr},  // 113
    {"INPUT-PORT?", builtin_input_port_p, nullptr},  // 114
    {"OUTPUT-PORT?", builtin_output_port_p, nullptr},  // 115
    {"OBJECT?", builtin_object_p, nullptr},  // 116
    {"EOF-OBJECT?", builtin_eof_object_p, nullptr},  // 117
    {"DEFAULT-OBJECT?", builtin_default_object_p, nullptr},  // 118
    {"EQ?", builtin_eq, nullptr},  // 119
    {"EQV?", builtin_eqv, nullptr},  // 120
    {"EQUAL?", builtin_equal, nullptr},  // 121
    {"ZERO?", builtin_zero_p, nullptr},  // 122
    {"POSITIVE?", builtin_positive_p, nullptr},  // 123
    {"NEGATIVE?", builtin_negative_p, nullptr},  // 124
    {"ODD?", builtin_odd_p, nullptr},  // 125
    {"EVEN?", builtin_even_p, nullptr},  // 126
    {"EXACT?", builtin_exact_p, nullptr},  // 127
    {"INEXACT?", builtin_inexact_p, nullptr},  // 128
    {"TRUNCATE", builtin_truncate, nullptr},  // 129
    {"FLOOR", builtin_floor, nullptr},  // 130
    {"CEILING", builtin_ceiling, nullptr},  // 131
    {"ROUND", builtin_round, nullptr},  // 132
    {"1+", builtin_one_plus, nullptr},  // 133
    {"-1+", builtin_minus_one_plus, nullptr},  // 134
    {"ABS", builtin_abs, nullptr},  // 135
    {"GCD", builtin_gcd, nullptr},  // 136
    {"RANDOM", builtin_random, nullptr},  // 137
    {"+", builtin_add, nullptr},  // 138
    {"-", builtin_subtract, nullptr},  // 139
    {"*", builtin_multiply, nullptr},  // 140
    {"/", builtin_divide, nullptr},  // 141
    {"QUOTIENT", builtin_quotient, nullptr},  // 142
    {"REMAINDER", builtin_remainder, nullptr},  // 143
    {"MIN", builtin_min, nullptr},  // 144
    {"MAX", builtin_max, nullptr},  // 145
    {"SIN", builtin_sin, nullptr},  // 146
    {"COS", builtin_cos, nullptr},  // 147
    {"TAN", builtin_tan, nullptr},  // 148
    {"ASIN", builtin_asin, nullptr},  // 149
    {"ACOS", builtin_acos, nullptr},  // 150
    {"ATAN", builtin_atan, nullptr},  // 151
    {"EXP", builtin_exp, nullptr},  // 152
    {"SQRT", builtin_sqrt, nullptr},  // 153
    {"EXPT", builtin_expt, nullptr},  // 154
    {"LOG", builtin_log, nullptr},  // 155
    {"LOGAND", builtin_logand, nullptr},  // 156
    {"LOGIOR", builtin_logior, nullptr},  // 157
    {"LOGXOR", builtin_logxor, nullptr},  // 158
    {"LOGNOT", builtin_lognot, nullptr},  // 159
    {"<", builtin_less, nullptr},  // 160
    {"<=", builtin_less_equal, nullptr},  // 161
    {"=", builtin_equal_numbers, nullptr},  // 162
    {">=", builtin_greater_equal, nullptr},  // 163
    {">", builtin_greater, nullptr},  // 164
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
    {"READ-CHAR", builtin_read_char, nullptr},  // 191
    {"READ-BYTE", builtin_read_byte, nullptr},  // 192
    {"READ-SHORT", builtin_read_short, nullptr},  // 193
    {"READ-LONG", builtin_read_long, nullptr},  // 194
    {"WRITE", builtin_write, nullptr},  // 195
    {"WRITE-CHAR", builtin_write_char, nullptr},  // 196
    {"WRITE-BYTE", builtin_write_byte, nullptr},  // 197
    {"WRITE-SHORT", builtin_write_short, nullptr},  // 198
    {"WRITE-LONG", builtin_write_long, nullptr},  // 199
    {"DISPLAY", builtin_display, nullptr},  // 200
    {"PRINT", builtin_print, nullptr},  // 201
    {"NEWLINE", builtin_newline, nullptr},  // 202
    {"PRINT-BREADTH", builtin_print_breadth, nullptr},  // 203
    {"PRINT-DEPTH", builtin_print_depth, nullptr},  // 204
    {"OPEN-INPUT-FILE", builtin_open_input_file, nullptr},  // 205
    {"OPEN-OUTPUT-FILE", builtin_open_output_file, nullptr},  // 206
    {"OPEN-APPEND-FILE", builtin_open_append_file, nullptr},  // 207
    {"OPEN-UPDATE-FILE", builtin_open_update_file, nullptr},  // 208
    {"CLOSE-PORT", builtin_close_port, nullptr},  // 209
    {"CLOSE-INPUT-PORT", builtin_close_input_port, nullptr},  // 210
    {"CLOSE-OUTPUT-PORT", builtin_close_output_port, nullptr},  // 211
    {"GET-FILE-POSITION", builtin_get_file_position, nullptr},  // 212
    {"SET-FILE-POSITION!", builtin_set_file_position, nullptr},  // 213
    {"CURRENT-INPUT-PORT", builtin_current_input_port, nullptr},  // 214
    {"CURRENT-OUTPUT-PORT", builtin_current_output_port, nullptr},  // 215
    {"TRANSCRIPT-ON", builtin_transcript_on, nullptr},  // 216
    {"TRANSCRIPT-OFF", builtin_transcript_off, nullptr},  // 217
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
