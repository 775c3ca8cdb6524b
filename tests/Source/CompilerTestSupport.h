// A query compiler for tests of the passes and the formatter: every hook
// answers from a dialect chosen by name, with no context or connection.
#pragma once

#include "Ferrin.Linq.Compiler.h"
#include "Ferrin.SQLDialect.h"

namespace CompilerTestSupport {

class TDialectCompiler : public Ferrin::TQueryCompiler {
 public:
  explicit TDialectCompiler(const Sys::String& DialectName, Ferrin::TMetaModel* Model = nullptr,
                            Ferrin::TQueryVisitors Visitors = Ferrin::AllQueryVisitors)
      : TQueryCompiler(nullptr, Visitors) {
    SetDialect(DialectName);
    SetModel(Model);
  }

  // Another dialect from now on (the query cache is emptied on the next
  // Prepare).
  void SetDialect(const Sys::String& DialectName) {
    FDialect = Ferrin::SQLDialectManager()->GetSQLDialectByName(DialectName);
  }

 protected:
  Ferrin::TSQLDialect* Dialect() override { return FDialect; }
  // No connection to ask: the dialect stands for it.
  void CheckConnection() override {}

 private:
  Ferrin::TSQLDialect* FDialect = nullptr;
};

}  // namespace CompilerTestSupport
