// The passes that finish a compiled query before it is printed: the namer
// (alias names t1, t2 ... and column names unique within their row, handed
// to the formatter in a scope node), the metadata detector (a description
// of each result column) and the parameterizer (constants become
// parameters p0, p1 ... of the statement).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Ferrin.Linq.Visitor.h"
#include "Ferrin.MetaData.h"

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

// What the metadata detector asks of the compiler: the dialect's default
// length and scale of a data type.
class ILinqMeasureHooks {
 public:
  virtual void GetProviderTypeDefaultMeasures(DataTypeCode DataType, int32_t& Length, int32_t& Scale) = 0;

 protected:
  ~ILinqMeasureHooks() = default;
};

// The result columns of a named tree, described in result order.
class TSqlMetaDataDetector : public TBaseSqlNamer {
  SYS_CLASS(TSqlMetaDataDetector, TBaseSqlNamer)
 public:
  TSqlMetaDataDetector(TDictionary* NodeList, ILinqMeasureHooks* Hooks);

  static void Process(TSqlNode* Node, ILinqMeasureHooks* Compiler, TMetaAttributeDescs& Descs);

  TSqlNode* VisitSelect(TSqlSelect* Node) override;
  TSqlNode* VisitColumn(TSqlColumn* Node) override;
  TSqlNode* VisitColumnRef(TSqlColumnRef* Node) override;
  TSqlNode* VisitRow(TSqlRow* Node) override;
  TSqlNode* VisitTable(TSqlTable* Node) override;
  TSqlNode* VisitUnion(TSqlUnion* Node) override;
  TSqlNode* VisitJoin(TSqlJoin* Node) override;
  TSqlNode* VisitLink(TSqlLink* Node) override { return Node; }
  TSqlNode* VisitNew(TSqlNew* Node) override;

 private:
  void TakeColumn(TSqlColumn* Column);
  void Describe(TMetaAttributeDescs& Descs);

  ILinqMeasureHooks* FHooks;
  std::vector<TSqlColumn*> FColumns;
  bool FNeedProcessSelectCore = false;
};

// The base of visitors that compute over expressions.
class TSqlBaseExpressionVisitor : public TSqlVisitor {
  SYS_CLASS(TSqlBaseExpressionVisitor, TSqlVisitor)
 public:
  using TSqlVisitor::TSqlVisitor;
  bool FStrictReferences = false;
};

// The data type, length and scale an expression yields, where its leaves
// tell them.
class TSqlNodeMeasuresDetector : public TSqlBaseExpressionVisitor {
  SYS_CLASS(TSqlNodeMeasuresDetector, TSqlBaseExpressionVisitor)
 public:
  TSqlNodeMeasuresDetector() noexcept : TSqlBaseExpressionVisitor(nullptr, nullptr) {}
  // Whether anything was detected; if so Desc receives the data type,
  // length and scale.
  static bool Detect(TSqlNode* Node, TMetaAttributeDesc& Desc);

  TSqlNode* VisitMember(TSqlMember* Node) override;
  TSqlNode* VisitConstant(TSqlConstant* Node) override;
  TSqlNode* VisitUnary(TSqlUnary* Node) override;
  TSqlNode* VisitBinary(TSqlBinary* Node) override;
  // LIKE and IN are conditions: Boolean, whatever their operands.
  TSqlNode* VisitLike(TSqlLike* Node) override;
  TSqlNode* VisitIn(TSqlIn* Node) override;

 private:
  void Set(DataTypeCode DataType, int32_t Length, int32_t Scale);
  bool FDetected = false;
  TMetaAttributeDesc FMetaAttributeDesc;
};

class TSqlParameterizer : public TSqlVisitor {
  SYS_CLASS(TSqlParameterizer, TSqlVisitor)
 public:
  TSqlParameterizer(TDictionary* NodeList, IQueryParameterTypes* Types, TFRParams* Params) noexcept
      : TSqlVisitor(NodeList, nullptr), FTypes(Types), FCurrentParams(Params) {}

  // Every constant the dialect takes as a parameter (not null, not the
  // select-all marker) becomes parameter "p<i>", i counted from 0 in visit
  // order, and one input parameter of Parameters with its type and value.
  // Answers the new top node. KeyIndexes, when given, receives per
  // parameter the cache key number of its constant
  // (TSqlConstant::FKeyIndex).
  static TSqlNode* Parameterize(TSqlNode* Node, IQueryParameterTypes* Compiler, TFRParams* Parameters,
                                std::vector<int32_t>* KeyIndexes = nullptr);

  TSqlNode* VisitConstant(TSqlConstant* Node) override;

 private:
  IQueryParameterTypes* FTypes;
  TFRParams* FCurrentParams;
  std::vector<int32_t>* FKeyIndexes = nullptr;
  int32_t FIndex = -1;
};

}  // namespace Ferrin
