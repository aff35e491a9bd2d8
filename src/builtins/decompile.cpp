#include "builtins/decompile.h"

#include "builtins/port_io.h"
#include "compiler/disassembler.h"
#include "core/arguments.h"

namespace tolvane {

// Every argument is fetched before the procedure's type is looked at, so a
// bad port is reported before a procedure that cannot be listed.  Listing
// allocates nothing, so the procedure needs no protection.
Value builtin_decompile() {
    const Value procedure = arg_next();
    const Value port = arg_optional_port(PortOutput);
    arg_last();
    if (!has_type(procedure, NodeType::Closure) && !has_type(procedure, NodeType::Method)) incorrect_type(procedure);
    check_port_open(port);
    disassemble_procedure(port, procedure);
    return NIL;
}

}  // namespace tolvane
