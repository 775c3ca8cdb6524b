// The statement splitter of the demonstration's SQL scripts and the run of
// a script in one transaction.
#include "Demo.Scripts.h"

#include "Ferrin.EntityConnection.h"
#include "Sys.Classes.h"

namespace Demo {

std::vector<Sys::String> ScriptStatements(const Sys::TStrings& Lines) {
  std::vector<Sys::String> statements;
  std::u16string statement;
  const auto flush = [&] {
    if (statement.empty()) return;
    statements.emplace_back(std::u16string_view(statement));
    statement.clear();
  };
  for (int i = 0; i < Lines.Count(); ++i) {
    const Sys::String line = Lines.Strings(i);
    const std::u16string_view text = line.View();
    if (text.empty() || text.starts_with(u"--"))
      flush();
    else
      statement += text;
  }
  flush();
  return statements;
}

void RunScript(Ferrin::TEntityConnection* Connection, const Sys::TStrings& Lines) {
  try {
    Connection->StartTransaction();
    for (const Sys::String& statement : ScriptStatements(Lines)) Connection->ExecuteSQL(statement, nullptr);
    Connection->CommitTransaction();
  } catch (...) {
    try {
      if (Connection->Connected() && Connection->InTransaction()) Connection->RollbackTransaction();
    } catch (const std::exception&) {
      // The statement's error is the one to report.
    }
    throw;
  }
}

}  // namespace Demo
