// The statement splitter of the create and drop scripts, as the main
// form's ExecScript runs them and as the build makes the default SQLite
// database from its script: the lines in order; a line that is empty or
// begins with "--" ends the statement, any other line is appended to it
// unchanged with nothing between (so a statement spread over several lines
// carries its own blanks); the text left after the last line is the last
// statement. A line with blanks before "--", or holding only blanks, is
// statement text like any other.
#pragma once

#include <vector>

#include "Sys.Strings.h"

namespace Sys {
class TStrings;
}

namespace Demo {

std::vector<Sys::String> ScriptStatements(const Sys::TStrings& Lines);

}  // namespace Demo
