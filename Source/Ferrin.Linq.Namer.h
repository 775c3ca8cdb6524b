// The passes that finish a compiled query before it is printed: the namer
// (alias names t1, t2 ... and column names unique within their row, handed
// to the formatter in a scope node) and the parameterizer (constants
// become parameters p0, p1 ... of the statement).
#pragma once

#include <memory>

#include "Ferrin.Linq.Visitor.h"

namespace Sys {
class TStringList;
}

namespace Ferrin {

class IQueryParameterTypes;
class TFRParams;

// Gives out column names: a name already given gets a number appended
// (Name, Name1, Name2 ...); an empty name or "DUMMY" becomes C1, C2 ...
// Names compare without regard to case.
class TBaseSqlNamer : public TSqlVisitor {
  SYS_CLASS(TBaseSqlNamer, TSqlVisitor)
 public:
  TBaseSqlNamer(TDictionary* NodeList, TCustomLinqCompiler* Compiler);
  ~TBaseSqlNamer() override;

  Sys::String UniqueColumnName(const Sys::String& Text);

 protected:
  Sys::TStringList* FExistingColumnNames;
};

class TSqlNamer : public TBaseSqlNamer {
  SYS_CLASS(TSqlNamer, TBaseSqlNamer)
 public:
  TSqlNamer(TDictionary* NodeList, TCustomLinqCompiler* Compiler);
  ~TSqlNamer() override;

  // Names the tree under Node and answers a new scope over it that holds
  // the alias names and carries Node's node list.
  static TSqlNode* Process(TSqlNode* Node, TCustomLinqCompiler* Compiler);

  TSqlNode* VisitAlias(TSqlAlias* Node) override;
  TSqlNode* VisitSubSelect(TSqlSubSelect* Node) override;
  TSqlNode* VisitRow(TSqlRow* Node) override;
  TSqlNode* VisitUnion(TSqlUnion* Node) override;

 private:
  int32_t FNextAliasIndexName = 1;
  TSqlAlias* FTopSelect = nullptr;
  TSqlAlias* FTopAlias = nullptr;
  TStrDictionary* FAliasNames;
  bool FInSubSelect = false;
};

class TSqlParameterizer : public TSqlVisitor {
  SYS_CLASS(TSqlParameterizer, TSqlVisitor)
 public:
  TSqlParameterizer(TDictionary* NodeList, IQueryParameterTypes* Types, TFRParams* Params) noexcept
      : TSqlVisitor(NodeList, nullptr), FTypes(Types), FCurrentParams(Params) {}

  // Every constant the dialect takes as a parameter (not null, not "*")
  // becomes parameter "p<i>", i counted from 0 in visit order, and one
  // input parameter of Parameters with its type and value. Answers the new
  // top node.
  static TSqlNode* Parameterize(TSqlNode* Node, IQueryParameterTypes* Compiler, TFRParams* Parameters);

  TSqlNode* VisitConstant(TSqlConstant* Node) override;

 private:
  IQueryParameterTypes* FTypes;
  TFRParams* FCurrentParams;
  int32_t FIndex = -1;
};

}  // namespace Ferrin
