// The statement splitter of the create and drop scripts, as the main
// form's ExecScript runs them and as the build makes the default SQLite
// database from its script: the lines in order; a line that is empty or
// begins with "--" ends the statement, any other line is appended to it
// unchanged with nothing between (so a statement spread over several lines
// carries its own blanks); the text left after the last line is the last
// statement. A line with blanks before "--", or holding only blanks, is
// statement text like any other.
//
// RunScript runs such a script in one transaction on a connection.
#pragma once

#include <vector>

#include "Sys.Strings.h"

namespace Ferrin {
class TEntityConnection;
}
namespace Sys {
class TStrings;
}

namespace Demo {

std::vector<Sys::String> ScriptStatements(const Sys::TStrings& Lines);

// Starts a transaction (connecting when needed), runs each statement of
// Lines without parameters and commits. On any error the transaction is
// rolled back when the connection is still connected and in it (a failed
// rollback is passed over), and the original error is raised again: a
// connection that dropped must not hide the statement's own error behind
// "Connection is not connected".
void RunScript(Ferrin::TEntityConnection* Connection, const Sys::TStrings& Lines);

}  // namespace Demo
