#include "builtins/transcript.h"

#include "builtins/port_open.h"
#include "core/arguments.h"
#include "core/errors.h"
#include "core/standard_symbols.h"
#include "host/console.h"

namespace tolvane {

// A transcript already open is closed first, so a name that cannot be
// opened leaves none at all; when the old one did not reach its file whole,
// that is reported and no new one is opened.
Value builtin_transcript_on() {
    const Value name = arg_typed(NodeType::String);
    arg_last();
    if (!transcript_close()) report_error(TRANSCRIPT_WRITE_FAILED);
    transcript_file = host_open_text(host_file_name(name).c_str(), "w");
    return truth(transcript_file != NO_HOST_FILE);
}

Value builtin_transcript_off() {
    arg_last();
    if (transcript_file == NO_HOST_FILE) return NIL;
    if (!transcript_close()) report_error(TRANSCRIPT_WRITE_FAILED);
    return standard.true_symbol;
}

}  // namespace tolvane
