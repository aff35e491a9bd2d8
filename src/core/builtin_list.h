// The list of every built-in procedure, in table order, from which the
// builtin table, the enumeration of positions, the count and the kind
// boundaries are all made (core/builtin_table.h).  A position is the
// subr_index that workspace images record, so an entry is only ever added at
// the end.  The node type follows from the kind, which is why all control
// entries come first, then the continuation ones, then the ordinary ones.
//
// X(enumerator, name, function, kind)
//   enumerator: the position's name after BUILTIN_ (BUILTIN_ADD is "+")
//   name:       the Scheme name, bound to the procedure at start-up
//   function:   the host function, only ever expanded in builtins/builtin_table.cpp
//   kind:       Control, Continuation or Ordinary
//
// Enumerators spell the name with -> as TO, ? as P, ! dropped and - as _;
// the names that are operators or % twins of a public name (the same
// operation without its type checks) are spelled out.  This header includes
// nothing: the functions are declared in src/builtins, above this layer.
#pragma once

// Expands X once per built-in, so each user of the list supplies its own X and keeps the fields it
// needs. Functions with template arguments are wrapped in parentheses because the preprocessor
// would otherwise split them at their commas. The letters given to builtin_car_cdr are those of
// the Scheme name read right to left: CADR has 'd', 'a' and CDAR has 'a', 'd'. Several names may
// share one function, as COMPLEX? and REAL? do, yet each keeps its own position. Since new entries
// go last, after the Ordinary ones, they must be Ordinary too, or the kinds would no longer be
// contiguous.
#define TOLVANE_BUILTINS(X)                                                                                                       \
    X(APPLY, "APPLY", builtin_apply, Control)                                                                                     \
    X(CALL_WITH_CURRENT_CONTINUATION, "CALL-WITH-CURRENT-CONTINUATION", builtin_call_cc, Control)                                 \
    X(CALL_CC, "CALL/CC", builtin_call_cc, Control)                                                                               \
    X(MAP, "MAP", builtin_map, Control)                                                                                           \
    X(FOR_EACH, "FOR-EACH", builtin_for_each, Control)                                                                            \
    X(CALL_WITH_INPUT_FILE, "CALL-WITH-INPUT-FILE", builtin_call_with_input_file, Control)                                        \
    X(CALL_WITH_OUTPUT_FILE, "CALL-WITH-OUTPUT-FILE", builtin_call_with_output_file, Control)                                     \
    X(LOAD, "LOAD", builtin_load, Control)                                                                                        \
    X(LOAD_NOISILY, "LOAD-NOISILY", builtin_load_noisily, Control)                                                                \
    X(SEND_SUPER, "SEND-SUPER", builtin_send_super, Control)                                                                      \
    X(CLASS_NEW, "%CLASS-NEW", builtin_class_new, Control)                                                                        \
    X(FORCE, "FORCE", builtin_force, Control)                                                                                     \
    X(MAP1, "%MAP1", builtin_map1, Continuation)                                                                                  \
    X(FOR_EACH1, "%FOR-EACH1", builtin_for_each1, Continuation)                                                                   \
    X(WITH_FILE1, "%WITH-FILE1", builtin_with_file1, Continuation)                                                                \
    X(LOAD1, "%LOAD1", builtin_load1, Continuation)                                                                               \
    X(FORCE1, "%FORCE1", builtin_force1, Continuation)                                                                            \
    X(CLASS_ISNEW, "%CLASS-ISNEW", builtin_class_isnew, Ordinary)                                                                 \
    X(CLASS_ANSWER, "%CLASS-ANSWER", builtin_class_answer, Ordinary)                                                              \
    X(OBJECT_ISNEW, "%OBJECT-ISNEW", builtin_object_isnew, Ordinary)                                                              \
    X(OBJECT_CLASS, "%OBJECT-CLASS", builtin_object_class, Ordinary)                                                              \
    X(OBJECT_SHOW, "%OBJECT-SHOW", builtin_object_show, Ordinary)                                                                 \
    X(CONS, "CONS", builtin_cons, Ordinary)                                                                                       \
    X(CAR, "CAR", builtin_car, Ordinary)                                                                                          \
    X(CDR, "CDR", builtin_cdr, Ordinary)                                                                                          \
    X(CAAR, "CAAR", (builtin_car_cdr<'a', 'a'>), Ordinary)                                                                        \
    X(CADR, "CADR", (builtin_car_cdr<'d', 'a'>), Ordinary)                                                                        \
    X(CDAR, "CDAR", (builtin_car_cdr<'a', 'd'>), Ordinary)                                                                        \
    X(CDDR, "CDDR", (builtin_car_cdr<'d', 'd'>), Ordinary)                                                                        \
    X(CAAAR, "CAAAR", (builtin_car_cdr<'a', 'a', 'a'>), Ordinary)                                                                 \
    X(CAADR, "CAADR", (builtin_car_cdr<'d', 'a', 'a'>), Ordinary)                                                                 \
    X(CADAR, "CADAR", (builtin_car_cdr<'a', 'd', 'a'>), Ordinary)                                                                 \
    X(CADDR, "CADDR", (builtin_car_cdr<'d', 'd', 'a'>), Ordinary)                                                                 \
    X(CDAAR, "CDAAR", (builtin_car_cdr<'a', 'a', 'd'>), Ordinary)                                                                 \
    X(CDADR, "CDADR", (builtin_car_cdr<'d', 'a', 'd'>), Ordinary)                                                                 \
    X(CDDAR, "CDDAR", (builtin_car_cdr<'a', 'd', 'd'>), Ordinary)                                                                 \
    X(CDDDR, "CDDDR", (builtin_car_cdr<'d', 'd', 'd'>), Ordinary)                                                                 \
    X(CAAAAR, "CAAAAR", (builtin_car_cdr<'a', 'a', 'a', 'a'>), Ordinary)                                                          \
    X(CAAADR, "CAAADR", (builtin_car_cdr<'d', 'a', 'a', 'a'>), Ordinary)                                                          \
    X(CAADAR, "CAADAR", (builtin_car_cdr<'a', 'd', 'a', 'a'>), Ordinary)                                                          \
    X(CAADDR, "CAADDR", (builtin_car_cdr<'d', 'd', 'a', 'a'>), Ordinary)                                                          \
    X(CADAAR, "CADAAR", (builtin_car_cdr<'a', 'a', 'd', 'a'>), Ordinary)                                                          \
    X(CADADR, "CADADR", (builtin_car_cdr<'d', 'a', 'd', 'a'>), Ordinary)                                                          \
    X(CADDAR, "CADDAR", (builtin_car_cdr<'a', 'd', 'd', 'a'>), Ordinary)                                                          \
    X(CADDDR, "CADDDR", (builtin_car_cdr<'d', 'd', 'd', 'a'>), Ordinary)                                                          \
    X(CDAAAR, "CDAAAR", (builtin_car_cdr<'a', 'a', 'a', 'd'>), Ordinary)                                                          \
    X(CDAADR, "CDAADR", (builtin_car_cdr<'d', 'a', 'a', 'd'>), Ordinary)                                                          \
    X(CDADAR, "CDADAR", (builtin_car_cdr<'a', 'd', 'a', 'd'>), Ordinary)                                                          \
    X(CDADDR, "CDADDR", (builtin_car_cdr<'d', 'd', 'a', 'd'>), Ordinary)                                                          \
    X(CDDAAR, "CDDAAR", (builtin_car_cdr<'a', 'a', 'd', 'd'>), Ordinary)                                                          \
    X(CDDADR, "CDDADR", (builtin_car_cdr<'d', 'a', 'd', 'd'>), Ordinary)                                                          \
    X(CDDDAR, "CDDDAR", (builtin_car_cdr<'a', 'd', 'd', 'd'>), Ordinary)                                                          \
    X(CDDDDR, "CDDDDR", (builtin_car_cdr<'d', 'd', 'd', 'd'>), Ordinary)                                                          \
    X(LIST, "LIST", builtin_list, Ordinary)                                                                                       \
    X(LIST_STAR, "LIST*", builtin_list_star, Ordinary)                                                                            \
    X(APPEND, "APPEND", builtin_append, Ordinary)                                                                                 \
    X(REVERSE, "REVERSE", builtin_reverse, Ordinary)                                                                              \
    X(LAST_PAIR, "LAST-PAIR", builtin_last_pair, Ordinary)                                                                        \
    X(LENGTH, "LENGTH", builtin_length, Ordinary)                                                                                 \
    X(MEMBER, "MEMBER", builtin_member, Ordinary)                                                                                 \
    X(MEMV, "MEMV", builtin_memv, Ordinary)                                                                                       \
    X(MEMQ, "MEMQ", builtin_memq, Ordinary)                                                                                       \
    X(ASSOC, "ASSOC", builtin_assoc, Ordinary)                                                                                    \
    X(ASSV, "ASSV", builtin_assv, Ordinary)                                                                                       \
    X(ASSQ, "ASSQ", builtin_assq, Ordinary)                                                                                       \
    X(LIST_REF, "LIST-REF", builtin_list_ref, Ordinary)                                                                           \
    X(LIST_TAIL, "LIST-TAIL", builtin_list_tail, Ordinary)                                                                        \
    X(SET_CAR, "SET-CAR!", builtin_set_car, Ordinary)                                                                             \
    X(SET_CDR, "SET-CDR!", builtin_set_cdr, Ordinary)                                                                             \
    X(BOUND_P, "BOUND?", builtin_bound, Ordinary)                                                                                 \
    X(SYMBOL_VALUE, "SYMBOL-VALUE", builtin_symbol_value, Ordinary)                                                               \
    X(SET_SYMBOL_VALUE, "SET-SYMBOL-VALUE!", builtin_set_symbol_value, Ordinary)                                                  \
    X(SYMBOL_PLIST, "SYMBOL-PLIST", builtin_symbol_plist, Ordinary)                                                               \
    X(SET_SYMBOL_PLIST, "SET-SYMBOL-PLIST!", builtin_set_symbol_plist, Ordinary)                                                  \
    X(GENSYM, "GENSYM", builtin_gensym, Ordinary)                                                                                 \
    X(GET, "GET", builtin_get, Ordinary)                                                                                          \
    X(PUT, "PUT", builtin_put, Ordinary)                                                                                          \
    X(THE_ENVIRONMENT, "THE-ENVIRONMENT", builtin_the_environment, Ordinary)                                                      \
    X(PROCEDURE_ENVIRONMENT, "PROCEDURE-ENVIRONMENT", builtin_procedure_environment, Ordinary)                                    \
    X(ENVIRONMENT_P, "ENVIRONMENT?", builtin_environment_p, Ordinary)                                                             \
    X(ENVIRONMENT_BINDINGS, "ENVIRONMENT-BINDINGS", builtin_environment_bindings, Ordinary)                                       \
    X(ENVIRONMENT_PARENT, "ENVIRONMENT-PARENT", builtin_environment_parent, Ordinary)                                             \
    X(VECTOR, "VECTOR", builtin_vector, Ordinary)                                                                                 \
    X(MAKE_VECTOR, "MAKE-VECTOR", builtin_make_vector, Ordinary)                                                                  \
    X(VECTOR_LENGTH, "VECTOR-LENGTH", builtin_vector_length, Ordinary)                                                            \
    X(VECTOR_REF, "VECTOR-REF", builtin_vector_ref, Ordinary)                                                                     \
    X(VECTOR_SET, "VECTOR-SET!", builtin_vector_set, Ordinary)                                                                    \
    X(MAKE_ARRAY, "MAKE-ARRAY", builtin_make_array, Ordinary)                                                                     \
    X(ARRAY_REF, "ARRAY-REF", builtin_array_ref, Ordinary)                                                                        \
    X(ARRAY_SET, "ARRAY-SET!", builtin_array_set, Ordinary)                                                                       \
    X(SYMBOL_TO_STRING, "SYMBOL->STRING", builtin_symbol_to_string, Ordinary)                                                     \
    X(STRING_TO_SYMBOL, "STRING->SYMBOL", builtin_string_to_symbol, Ordinary)                                                     \
    X(VECTOR_TO_LIST, "VECTOR->LIST", builtin_vector_to_list, Ordinary)                                                           \
    X(LIST_TO_VECTOR, "LIST->VECTOR", builtin_list_to_vector, Ordinary)                                                           \
    X(STRING_TO_LIST, "STRING->LIST", builtin_string_to_list, Ordinary)                                                           \
    X(LIST_TO_STRING, "LIST->STRING", builtin_list_to_string, Ordinary)                                                           \
    X(CHAR_TO_INTEGER, "CHAR->INTEGER", builtin_char_to_integer, Ordinary)                                                        \
    X(INTEGER_TO_CHAR, "INTEGER->CHAR", builtin_integer_to_char, Ordinary)                                                        \
    X(NULL_P, "NULL?", builtin_null_p, Ordinary)                                                                                  \
    X(ATOM_P, "ATOM?", builtin_atom_p, Ordinary)                                                                                  \
    X(LIST_P, "LIST?", builtin_list_p, Ordinary)                                                                                  \
    X(NUMBER_P, "NUMBER?", builtin_number_p, Ordinary)                                                                            \
    X(BOOLEAN_P, "BOOLEAN?", builtin_boolean_p, Ordinary)                                                                         \
    X(PAIR_P, "PAIR?", builtin_pair_p, Ordinary)                                                                                  \
    X(SYMBOL_P, "SYMBOL?", builtin_symbol_p, Ordinary)                                                                            \
    X(COMPLEX_P, "COMPLEX?", builtin_real_p, Ordinary)                                                                            \
    X(REAL_P, "REAL?", builtin_real_p, Ordinary)                                                                                  \
    X(RATIONAL_P, "RATIONAL?", builtin_integer_p, Ordinary)                                                                       \
    X(INTEGER_P, "INTEGER?", builtin_integer_p, Ordinary)                                                                         \
    X(CHAR_P, "CHAR?", builtin_char_p, Ordinary)                                                                                  \
    X(STRING_P, "STRING?", builtin_string_p, Ordinary)                                                                            \
    X(VECTOR_P, "VECTOR?", builtin_vector_p, Ordinary)                                                                            \
    X(PROCEDURE_P, "PROCEDURE?", builtin_procedure_p, Ordinary)                                                                   \
    X(PORT_P, "PORT?", builtin_port_p, Ordinary)                                                                                  \
    X(INPUT_PORT_P, "INPUT-PORT?", builtin_input_port_p, Ordinary)                                                                \
    X(OUTPUT_PORT_P, "OUTPUT-PORT?", builtin_output_port_p, Ordinary)                                                             \
    X(OBJECT_P, "OBJECT?", builtin_object_p, Ordinary)                                                                            \
    X(EOF_OBJECT_P, "EOF-OBJECT?", builtin_eof_object_p, Ordinary)                                                                \
    X(DEFAULT_OBJECT_P, "DEFAULT-OBJECT?", builtin_default_object_p, Ordinary)                                                    \
    X(EQ_P, "EQ?", builtin_eq, Ordinary)                                                                                          \
    X(EQV_P, "EQV?", builtin_eqv, Ordinary)                                                                                       \
    X(EQUAL_P, "EQUAL?", builtin_equal, Ordinary)                                                                                 \
    X(ZERO_P, "ZERO?", builtin_zero_p, Ordinary)                                                                                  \
    X(POSITIVE_P, "POSITIVE?", builtin_positive_p, Ordinary)                                                                      \
    X(NEGATIVE_P, "NEGATIVE?", builtin_negative_p, Ordinary)                                                                      \
    X(ODD_P, "ODD?", builtin_odd_p, Ordinary)                                                                                     \
    X(EVEN_P, "EVEN?", builtin_even_p, Ordinary)                                                                                  \
    X(EXACT_P, "EXACT?", builtin_exact_p, Ordinary)                                                                               \
    X(INEXACT_P, "INEXACT?", builtin_inexact_p, Ordinary)                                                                         \
    X(TRUNCATE, "TRUNCATE", builtin_truncate, Ordinary)                                                                           \
    X(FLOOR, "FLOOR", builtin_floor, Ordinary)                                                                                    \
    X(CEILING, "CEILING", builtin_ceiling, Ordinary)                                                                              \
    X(ROUND, "ROUND", builtin_round, Ordinary)                                                                                    \
    X(ONE_PLUS, "1+", builtin_one_plus, Ordinary)                                                                                 \
    X(MINUS_ONE_PLUS, "-1+", builtin_minus_one_plus, Ordinary)                                                                    \
    X(ABS, "ABS", builtin_abs, Ordinary)                                                                                          \
    X(GCD, "GCD", builtin_gcd, Ordinary)                                                                                          \
    X(RANDOM, "RANDOM", builtin_random, Ordinary)                                                                                 \
    X(ADD, "+", builtin_add, Ordinary)                                                                                            \
    X(SUBTRACT, "-", builtin_subtract, Ordinary)                                                                                  \
    X(MULTIPLY, "*", builtin_multiply, Ordinary)                                                                                  \
    X(DIVIDE, "/", builtin_divide, Ordinary)                                                                                      \
    X(QUOTIENT, "QUOTIENT", builtin_quotient, Ordinary)                                                                           \
    X(REMAINDER, "REMAINDER", builtin_remainder, Ordinary)                                                                        \
    X(MIN, "MIN", builtin_min, Ordinary)                                                                                          \
    X(MAX, "MAX", builtin_max, Ordinary)                                                                                          \
    X(SIN, "SIN", builtin_sin, Ordinary)                                                                                          \
    X(COS, "COS", builtin_cos, Ordinary)                                                                                          \
    X(TAN, "TAN", builtin_tan, Ordinary)                                                                                          \
    X(ASIN, "ASIN", builtin_asin, Ordinary)                                                                                       \
    X(ACOS, "ACOS", builtin_acos, Ordinary)                                                                                       \
    X(ATAN, "ATAN", builtin_atan, Ordinary)                                                                                       \
    X(EXP, "EXP", builtin_exp, Ordinary)                                                                                          \
    X(SQRT, "SQRT", builtin_sqrt, Ordinary)                                                                                       \
    X(EXPT, "EXPT", builtin_expt, Ordinary)                                                                                       \
    X(LOG, "LOG", builtin_log, Ordinary)                                                                                          \
    X(LOGAND, "LOGAND", builtin_logand, Ordinary)                                                                                 \
    X(LOGIOR, "LOGIOR", builtin_logior, Ordinary)                                                                                 \
    X(LOGXOR, "LOGXOR", builtin_logxor, Ordinary)                                                                                 \
    X(LOGNOT, "LOGNOT", builtin_lognot, Ordinary)                                                                                 \
    X(LESS, "<", builtin_less, Ordinary)                                                                                          \
    X(LESS_EQUAL, "<=", builtin_less_equal, Ordinary)                                                                             \
    X(EQUAL_NUMBERS, "=", builtin_equal_numbers, Ordinary)                                                                        \
    X(GREATER_EQUAL, ">=", builtin_greater_equal, Ordinary)                                                                       \
    X(GREATER, ">", builtin_greater, Ordinary)                                                                                    \
    X(STRING_LENGTH, "STRING-LENGTH", builtin_string_length, Ordinary)                                                            \
    X(STRING_NULL_P, "STRING-NULL?", builtin_string_null_p, Ordinary)                                                             \
    X(STRING_APPEND, "STRING-APPEND", builtin_string_append, Ordinary)                                                            \
    X(STRING_REF, "STRING-REF", builtin_string_ref, Ordinary)                                                                     \
    X(SUBSTRING, "SUBSTRING", builtin_substring, Ordinary)                                                                        \
    X(STRING_LESS_P, "STRING<?", (builtin_comparison<compare_strings, Relation::Less, false>), Ordinary)                          \
    X(STRING_LESS_EQUAL_P, "STRING<=?", (builtin_comparison<compare_strings, Relation::LessOrEqual, false>), Ordinary)            \
    X(STRING_EQUAL_P, "STRING=?", (builtin_comparison<compare_strings, Relation::Equal, false>), Ordinary)                        \
    X(STRING_GREATER_EQUAL_P, "STRING>=?", (builtin_comparison<compare_strings, Relation::GreaterOrEqual, false>), Ordinary)      \
    X(STRING_GREATER_P, "STRING>?", (builtin_comparison<compare_strings, Relation::Greater, false>), Ordinary)                    \
    X(STRING_CI_LESS_P, "STRING-CI<?", (builtin_comparison<compare_strings, Relation::Less, true>), Ordinary)                     \
    X(STRING_CI_LESS_EQUAL_P, "STRING-CI<=?", (builtin_comparison<compare_strings, Relation::LessOrEqual, true>), Ordinary)       \
    X(STRING_CI_EQUAL_P, "STRING-CI=?", (builtin_comparison<compare_strings, Relation::Equal, true>), Ordinary)                   \
    X(STRING_CI_GREATER_EQUAL_P, "STRING-CI>=?", (builtin_comparison<compare_strings, Relation::GreaterOrEqual, true>), Ordinary) \
    X(STRING_CI_GREATER_P, "STRING-CI>?", (builtin_comparison<compare_strings, Relation::Greater, true>), Ordinary)               \
    X(CHAR_LESS_P, "CHAR<?", (builtin_comparison<compare_characters, Relation::Less, false>), Ordinary)                           \
    X(CHAR_LESS_EQUAL_P, "CHAR<=?", (builtin_comparison<compare_characters, Relation::LessOrEqual, false>), Ordinary)             \
    X(CHAR_EQUAL_P, "CHAR=?", (builtin_comparison<compare_characters, Relation::Equal, false>), Ordinary)                         \
    X(CHAR_GREATER_EQUAL_P, "CHAR>=?", (builtin_comparison<compare_characters, Relation::GreaterOrEqual, false>), Ordinary)       \
    X(CHAR_GREATER_P, "CHAR>?", (builtin_comparison<compare_characters, Relation::Greater, false>), Ordinary)                     \
    X(CHAR_CI_LESS_P, "CHAR-CI<?", (builtin_comparison<compare_characters, Relation::Less, true>), Ordinary)                      \
    X(CHAR_CI_LESS_EQUAL_P, "CHAR-CI<=?", (builtin_comparison<compare_characters, Relation::LessOrEqual, true>), Ordinary)        \
    X(CHAR_CI_EQUAL_P, "CHAR-CI=?", (builtin_comparison<compare_characters, Relation::Equal, true>), Ordinary)                    \
    X(CHAR_CI_GREATER_EQUAL_P, "CHAR-CI>=?", (builtin_comparison<compare_characters, Relation::GreaterOrEqual, true>), Ordinary)  \
    X(CHAR_CI_GREATER_P, "CHAR-CI>?", (builtin_comparison<compare_characters, Relation::Greater, true>), Ordinary)                \
    X(READ, "READ", builtin_read, Ordinary)                                                                                       \
    X(READ_CHAR, "READ-CHAR", builtin_read_char, Ordinary)                                                                        \
    X(READ_BYTE, "READ-BYTE", builtin_read_byte, Ordinary)                                                                        \
    X(READ_SHORT, "READ-SHORT", builtin_read_short, Ordinary)                                                                     \
    X(READ_LONG, "READ-LONG", builtin_read_long, Ordinary)                                                                        \
    X(WRITE, "WRITE", builtin_write, Ordinary)                                                                                    \
    X(WRITE_CHAR, "WRITE-CHAR", builtin_write_char, Ordinary)                                                                     \
    X(WRITE_BYTE, "WRITE-BYTE", builtin_write_byte, Ordinary)                                                                     \
    X(WRITE_SHORT, "WRITE-SHORT", builtin_write_short, Ordinary)                                                                  \
    X(WRITE_LONG, "WRITE-LONG", builtin_write_long, Ordinary)                                                                     \
    X(DISPLAY, "DISPLAY", builtin_display, Ordinary)                                                                              \
    X(PRINT, "PRINT", builtin_print, Ordinary)                                                                                    \
    X(NEWLINE, "NEWLINE", builtin_newline, Ordinary)                                                                              \
    X(PRINT_BREADTH, "PRINT-BREADTH", builtin_print_breadth, Ordinary)                                                            \
    X(PRINT_DEPTH, "PRINT-DEPTH", builtin_print_depth, Ordinary)                                                                  \
    X(OPEN_INPUT_FILE, "OPEN-INPUT-FILE", builtin_open_input_file, Ordinary)                                                      \
    X(OPEN_OUTPUT_FILE, "OPEN-OUTPUT-FILE", builtin_open_output_file, Ordinary)                                                   \
    X(OPEN_APPEND_FILE, "OPEN-APPEND-FILE", builtin_open_append_file, Ordinary)                                                   \
    X(OPEN_UPDATE_FILE, "OPEN-UPDATE-FILE", builtin_open_update_file, Ordinary)                                                   \
    X(CLOSE_PORT, "CLOSE-PORT", builtin_close_port, Ordinary)                                                                     \
    X(CLOSE_INPUT_PORT, "CLOSE-INPUT-PORT", builtin_close_input_port, Ordinary)                                                   \
    X(CLOSE_OUTPUT_PORT, "CLOSE-OUTPUT-PORT", builtin_close_output_port, Ordinary)                                                \
    X(GET_FILE_POSITION, "GET-FILE-POSITION", builtin_get_file_position, Ordinary)                                                \
    X(SET_FILE_POSITION, "SET-FILE-POSITION!", builtin_set_file_position, Ordinary)                                               \
    X(CURRENT_INPUT_PORT, "CURRENT-INPUT-PORT", builtin_current_input_port, Ordinary)                                             \
    X(CURRENT_OUTPUT_PORT, "CURRENT-OUTPUT-PORT", builtin_current_output_port, Ordinary)                                          \
    X(TRANSCRIPT_ON, "TRANSCRIPT-ON", builtin_transcript_on, Ordinary)                                                            \
    X(TRANSCRIPT_OFF, "TRANSCRIPT-OFF", builtin_transcript_off, Ordinary)                                                         \
    X(GETARG, "GETARG", builtin_getarg, Ordinary)                                                                                 \
    X(EXIT, "EXIT", builtin_exit, Ordinary)                                                                                       \
    X(COMPILE, "COMPILE", builtin_compile, Ordinary)                                                                              \
    X(DECOMPILE, "DECOMPILE", builtin_decompile, Ordinary)                                                                        \
    X(GC, "GC", builtin_gc, Ordinary)                                                                                             \
    X(SAVE, "SAVE", builtin_save, Ordinary)                                                                                       \
    X(RESTORE, "RESTORE", builtin_restore, Ordinary)                                                                              \
    X(RESET, "RESET", builtin_reset, Ordinary)                                                                                    \
    X(ERROR, "ERROR", builtin_error, Ordinary)                                                                                    \
    X(TRACE_ON, "TRACE-ON", builtin_trace_on, Ordinary)                                                                           \
    X(TRACE_OFF, "TRACE-OFF", builtin_trace_off, Ordinary)                                                                        \
    X(UNCHECKED_CAR, "%CAR", builtin_car, Ordinary)                                                                               \
    X(UNCHECKED_CDR, "%CDR", builtin_cdr, Ordinary)                                                                               \
    X(UNCHECKED_SET_CAR, "%SET-CAR!", builtin_set_car, Ordinary)                                                                  \
    X(UNCHECKED_SET_CDR, "%SET-CDR!", builtin_set_cdr, Ordinary)                                                                  \
    X(UNCHECKED_VECTOR_LENGTH, "%VECTOR-LENGTH", builtin_vector_length, Ordinary)                                                 \
    X(UNCHECKED_VECTOR_REF, "%VECTOR-REF", builtin_vector_ref, Ordinary)                                                          \
    X(UNCHECKED_VECTOR_SET, "%VECTOR-SET!", builtin_vector_set, Ordinary)                                                         \
    X(INT86, "INT86", builtin_int86, Ordinary)                                                                                    \
    X(INBYTE, "INBYTE", builtin_inbyte, Ordinary)                                                                                 \
    X(OUTBYTE, "OUTBYTE", builtin_outbyte, Ordinary)                                                                              \
    X(SYSTEM, "SYSTEM", builtin_system, Ordinary)                                                                                 \
    X(GET_KEY, "GET-KEY", builtin_get_key, Ordinary)
