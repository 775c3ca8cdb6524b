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
      : TQueryCompiler(nullptr, Visitors),
        FDialect(Ferrin::SQLDialectManager()->GetSQLDialectByName(DialectName)) {
    SetModel(Model);
  }

 protected:
  Ferrin::TSQLDialect* Dialect() override { return FDialect; }

 private:
  Ferrin::TSQLDialect* FDialect;
};

}  // namespace CompilerTestSupport
