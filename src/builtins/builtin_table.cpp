#include "builtins/builtin_table.h"

#include "builtins/binary_io.h"
#include "builtins/control.h"
#include "builtins/equivalence.h"
#include "builtins/evaluation.h"
#include "builtins/load.h"
#include "builtins/port_io.h"
#include "builtins/port_open.h"
#include "builtins/port_predicates.h"
#include "builtins/print_settings.h"
#include "builtins/tracing.h"
#include "builtins/transcript.h"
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
    {"CONS", not_yet_available, nullptr},  // 22
    {"CAR", not_yet_available, nullptr},  // 23
    {"CDR", not_yet_available, nullptr},  // 24
    {"CAAR", not_yet_available, nullptr},  // 25
    {"CADR", not_yet_available, nullptr},  // 26
    {"CDAR", not_yet_available, nullptr},  // 27
    {"CDDR", not_yet_available, nullptr},  // 28
    {"CAAAR", not_yet_available, nullptr},  // 29
    {"CAADR", not_yet_available, nullptr},  // 30
    {"CADAR", not_yet_available, nullptr},  // 31
    {"CADDR", not_yet_available, nullptr},  // 32
    {"CDAAR", not_yet_available, nullptr},  // 33
    {"CDADR", not_yet_available, nullptr},  // 34
    {"CDDAR", not_yet_available, nullptr},  // 35
    {"CDDDR", not_yet_available, nullptr},  // 36
    {"CAAAAR", not_yet_available, nullptr},  // 37
    {"CAAADR", not_yet_available, nullptr},  // 38
    {"CAADAR", not_yet_available, nullptr},  // 39
    {"CAADDR", not_yet_available, nullptr},  // 40
    {"CADAAR", not_yet_available, nullptr},  // 41
    {"CADADR", not_yet_available, nullptr},  // 42
    {"CADDAR", not_yet_available, nullptr},  // 43
    {"CADDDR", not_yet_available, nullptr},  // 44
    {"CDAAAR", not_yet_available, nullptr},  // 45
    {"CDAADR", not_yet_available, nullptr},  // 46
    {"CDADAR", not_yet_available, nullptr},  // 47
    {"CDADDR", not_yet_available, nullptr},  // 48
    {"CDDAAR", not_yet_available, nullptr},  // 49
    {"CDDADR", not_yet_available, nullptr},  // 50
    {"CDDDAR", not_yet_available, nullptr},  // 51
    {"CDDDDR", not_yet_available, nullptr},  // 52
    {"LIST", not_yet_available, nullptr},  // 53
    {"LIST*", not_yet_available, nullptr},  // 54
    {"APPEND", not_yet_available, nullptr},  // 55
    {"REVERSE", not_yet_available, nullptr},  // 56
    {"LAST-PAIR", not_yet_available, nullptr},  // 57
    {"LENGTH", not_yet_available, nullptr},  // 58
    {"MEMBER", not_yet_available, nullptr},  // 59
    {"MEMV", not_yet_available, nullptr},  // 60
    {"MEMQ", not_yet_available, nullptr},  // 61
    {"ASSOC", not_yet_available, nullptr},  // 62
    {"ASSV", not_yet_available, nullptr},  // 63
    {"ASSQ", not_yet_available, nullptr},  // 64
    {"LIST-REF", not_yet_available, nullptr},  // 65
    {"LIST-TAIL", not_yet_available, nullptr},  // 66
    {"SET-CAR!", not_yet_available, nullptr},  // 67
    {"SET-CDR!", not_yet_available, nullptr},  // 68
    {"BOUND?", not_yet_available, nullptr},  // 69
    {"SYMBOL-VALUE", not_yet_available, nullptr},  // 70
    {"SET-SYMBOL-VALUE!", not_yet_available, nullptr},  // 71
    {"SYMBOL-PLIST", not_yet_available, nullptr},  // 72
    {"SET-SYMBOL-PLIST!", not_yet_available, nullptr},  // 73
    {"GENSYM", not_yet_available, nullptr},  // 74
    {"GET", not_yet_available, nullptr},  // 75
    {"PUT", not_yet_available, nullptr},  // 76
    {"THE-ENVIRONMENT", not_yet_available, nullptr},  // 77
    {"PROCEDURE-ENVIRONMENT", not_yet_available, nullptr},  // 78
    {"ENVIRONMENT?", not_yet_available, nullptr},  // 79
    {"ENVIRONMENT-BINDINGS", not_yet_available, nullptr},  // 80
    {"ENVIRONMENT-PARENT", not_yet_available, nullptr},  // 81
    {"VECTOR", not_yet_available, nullptr},  // 82
    {"MAKE-VECTOR", not_yet_available, nullptr},  // 83
    {"VECTOR-LENGTH", not_yet_available, nullptr},  // 84
    {"VECTOR-REF", not_yet_available, nullptr},  // 85
    {"VECTOR-SET!", not_yet_available, nullptr},  // 86
    {"MAKE-ARRAY", not_yet_available, nullptr},  // 87
    {"ARRAY-REF", not_yet_available, nullptr},  // 88
    {"ARRAY-SET!", not_yet_available, nullptr},  // 89
    {"SYMBOL->STRING", not_yet_available, nullptr},  // 90
    {"STRING->SYMBOL", not_yet_available, nullptr},  // 91
    {"VECTOR->LIST", not_yet_available, nullptr},  // 92
    {"LIST->VECTOR", not_yet_available, nullptr},  // 93
    {"STRING->LIST", not_yet_available, nullptr},  // 94
    {"LIST->STRING", not_yet_available, nullptr},  // 95
    {"CHAR->INTEGER", not_yet_available, nullptr},  // 96
    {"INTEGER->CHAR", not_yet_available, nullptr},  // 97
    {"NULL?", not_yet_available, nullptr},  // 98
    {"ATOM?", not_yet_available, nullptr},  // 99
    {"LIST?", not_yet_available, nullptr},  // 100
    {"NUMBER?", not_yet_available, nullptr},  // 101
    {"BOOLEAN?", not_yet_available, nullptr},  // 102
    {"PAIR?", not_yet_available, nullptr},  // 103
    {"SYMBOL?", not_yet_available, nullptr},  // 104
    {"COMPLEX?", not_yet_available, nullptr},  // 105
    {"REAL?", not_yet_available, nullptr},  // 106
    {"RATIONAL?", not_yet_available, nullptr},  // 107
    {"INTEGER?", not_yet_available, nullptr},  // 108
    {"CHAR?", not_yet_available, nullptr},  // 109
    {"STRING?", not_yet_available, nullptr},  // 110
    {"VECTOR?", not_yet_available, nullptr},  // 111
    {"PROCEDURE?", not_yet_available, nullptr},  // 112
    {"PORT?", builtin_port_p, nullptr},  // 113
    {"INPUT-PORT?", builtin_input_port_p, nullptr},  // 114
    {"OUTPUT-PORT?", builtin_output_port_p, nullptr},  // 115
    {"OBJECT?", not_yet_available, nullptr},  // 116
    {"EOF-OBJECT?", builtin_eof_object_p, nullptr},  // 117
    {"DEFAULT-OBJECT?", not_yet_available, nullptr},  // 118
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
    {"STRING-LENGTH", not_yet_available, nullptr},  // 165
    {"STRING-NULL?", not_yet_available, nullptr},  // 166
    {"STRING-APPEND", not_yet_available, nullptr},  // 167
    {"STRING-REF", not_yet_available, nullptr},  // 168
    {"SUBSTRING", not_yet_available, nullptr},  // 169
    {"STRING<?", not_yet_available, nullptr},  // 170
    {"STRING<=?", not_yet_available, nullptr},  // 171
    {"STRING=?", not_yet_available, nullptr},  // 172
    {"STRING>=?", not_yet_available, nullptr},  // 173
    {"STRING>?", not_yet_available, nullptr},  // 174
    {"STRING-CI<?", not_yet_available, nullptr},  // 175
    {"STRING-CI<=?", not_yet_available, nullptr},  // 176
    {"STRING-CI=?", not_yet_available, nullptr},  // 177
    {"STRING-CI>=?", not_yet_available, nullptr},  // 178
    {"STRING-CI>?", not_yet_available, nullptr},  // 179
    {"CHAR<?", not_yet_available, nullptr},  // 180
    {"CHAR<=?", not_yet_available, nullptr},  // 181
    {"CHAR=?", not_yet_available, nullptr},  // 182
    {"CHAR>=?", not_yet_available, nullptr},  // 183
    {"CHAR>?", not_yet_available, nullptr},  // 184
    {"CHAR-CI<?", not_yet_available, nullptr},  // 185
    {"CHAR-CI<=?", not_yet_available, nullptr},  // 186
    {"CHAR-CI=?", not_yet_available, nullptr},  // 187
    {"CHAR-CI>=?", not_yet_available, nullptr},  // 188
    {"CHAR-CI>?", not_yet_available, nullptr},  // 189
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
    {"%CAR", not_yet_available, nullptr},  // 229
    {"%CDR", not_yet_available, nullptr},  // 230
    {"%SET-CAR!", not_yet_available, nullptr},  // 231
    {"%SET-CDR!", not_yet_available, nullptr},  // 232
    {"%VECTOR-LENGTH", not_yet_available, nullptr},  // 233
    {"%VECTOR-REF", not_yet_available, nullptr},  // 234
    {"%VECTOR-SET!", not_yet_available, nullptr},  // 235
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
