// The base of every pass over the SQL node tree and the small visitors the
// passes share. TSqlVisitor gives one visit operation per node class and a
// default traversal that visits a node's children in a fixed order and
// stores back whatever each child visit returns, so a pass overrides only
// where it rewrites. Alongside: the gatherer (collect nodes), the replacers
// (swap nodes through a map), the deep copier TSqlDuplicator and
// TSqlNodeMarker, which marks what a tree still reaches.
//
// Every pass runs through a class operation (Gather, Replace, Copy, Mark)
// that makes the visitor, runs it and frees it, also on failure. Nodes a
// visitor makes go into its node list, so the compiled statement owns them.
#pragma once

#include <functional>
#include <unordered_map>
#include <vector>

#include "Ferrin.Linq.Trees.h"

namespace Ferrin {

class TCustomLinqCompiler;

class TSqlVisitor : public Sys::TObject {
  SYS_CLASS(TSqlVisitor, Sys::TObject)
 public:
  TSqlVisitor(TDictionary* NodeList, TCustomLinqCompiler* Compiler) noexcept
      : FNodeList(NodeList), FCompiler(Compiler) {}

  // Every operation takes a node and answers the node that takes its place
  // (the node itself when nothing changes).
  virtual TSqlNode* VisitAggregation(TSqlAggregation* Node);
  virtual TSqlNode* VisitAlias(TSqlAlias* Node);
  virtual TSqlNode* VisitAliasRef(TSqlAliasRef* Node) { return Node; }
  virtual TSqlNode* VisitAnyNode(TSqlAnyNode* Node);
  virtual TSqlNode* VisitBinary(TSqlBinary* Node);
  virtual TSqlNode* VisitColumn(TSqlColumn* Node);
  virtual TSqlNode* VisitColumnRef(TSqlColumnRef* Node) { return Node; }
  virtual TSqlNode* VisitElement(TSqlSubSelect* Node);
  virtual TSqlNode* VisitExists(TSqlSubSelect* Node);
  // Nil stays nil; otherwise Visit, whose answer must be an expression.
  virtual TSqlExpression* VisitExpression(TSqlExpression* Node);
  virtual TSqlNode* VisitExprSet(TSqlExprSet* Node);
  virtual TSqlNode* VisitFunctionCall(TSqlFunctionCall* Node);
  virtual TSqlNode* VisitGrouping(TSqlGrouping* Node);
  virtual TSqlNode* VisitIn(TSqlIn* Node);
  virtual TSqlNode* VisitScope(TSqlScope* Node);
  virtual TSqlNode* VisitJoin(TSqlJoin* Node);
  virtual TSqlNode* VisitLike(TSqlLike* Node);
  virtual TSqlNode* VisitLink(TSqlLink* Node);
  virtual TSqlNode* VisitMember(TSqlMember* Node);
  virtual TSqlNode* VisitMemberAssign(TSqlMemberAssign* Node);
  virtual TSqlNode* VisitMethodCall(TSqlMethodCall* Node);
  virtual TSqlNode* VisitMultiset(TSqlSubSelect* Node);
  virtual TSqlNode* VisitNew(TSqlNew* Node);
  virtual TSqlNode* VisitNop(TSqlNopNode* Node) { return Node; }
  virtual TSqlNode* VisitParameter(TSqlParameterNode* Node) { return Node; }
  virtual TSqlNode* VisitRow(TSqlRow* Node);
  virtual TSqlNode* VisitScalarSubSelect(TSqlSubSelect* Node);
  virtual TSqlNode* VisitSearchedCase(TSqlCase* Node);
  virtual TSqlNode* VisitSelect(TSqlSelect* Node);
  virtual TSqlNode* VisitSelectClauses(TSqlSelect* Node);
  virtual TSqlSelect* VisitSubSelectQuery(TSqlSelect* Node);
  virtual TSqlNode* VisitSimpleCase(TSqlCase* Node);
  virtual TSqlNode* VisitSource(TSqlNode* Node) { return Visit(Node); }
  virtual TSqlNode* VisitSubSelect(TSqlSubSelect* Node);
  virtual TSqlNode* VisitTable(TSqlTable* Node) { return Node; }
  virtual TSqlNode* VisitUnary(TSqlUnary* Node);
  virtual TSqlNode* VisitUnion(TSqlUnion* Node);
  virtual TSqlNode* VisitConstant(TSqlConstant* Node) { return Node; }
  // Dispatches by node kind; the answer takes the visited node's alias
  // name. A library error raised below gets this node's text in front,
  // once: only the innermost node shows.
  virtual TSqlNode* Visit(TSqlNode* Node);

  // Every column of the select's row reads a column reference.
  static bool IsSimpleColumnExpressions(const TSqlSelect* Select);
  // The readable text of a node for error messages.
  static Sys::String NodeToString(const TSqlNode* Node);

  TDictionary* FNodeList;
  TCustomLinqCompiler* FCompiler;

 protected:
  // The dispatch of Visit without the alias name and error handling.
  TSqlNode* Dispatch(TSqlNode* Node);
  // Runs Body; a library error gets Node's text in front (see Visit).
  template <class F>
  static auto WithNodeText(const TSqlNode* Node, F&& Body) -> decltype(Body());
};

// Collects nodes into a list the caller owns; a node is added once.
class TBaseGather : public TSqlVisitor {
  SYS_CLASS(TBaseGather, TSqlVisitor)
 public:
  TBaseGather(TDictionary* NodeList, TCustomLinqCompiler* Compiler, std::vector<TSqlNode*>* List) noexcept
      : TSqlVisitor(NodeList, Compiler), FList(List) {}

 protected:
  void AddNode(TSqlNode* Node);
  std::vector<TSqlNode*>* FList;
};

using TSqlGatherCompareFunction = std::function<bool(TSqlNode*)>;

// Every node the default traversal meets that Compare accepts.
class TSqlGather : public TBaseGather {
  SYS_CLASS(TSqlGather, TBaseGather)
 public:
  TSqlGather(TDictionary* NodeList, TCustomLinqCompiler* Compiler, std::vector<TSqlNode*>* List,
             TSqlGatherCompareFunction Compare)
      : TBaseGather(NodeList, Compiler, List), FCompare(std::move(Compare)) {}
  TSqlNode* Visit(TSqlNode* Node) override;
  static void Gather(TDictionary* NodeList, TCustomLinqCompiler* Compiler, std::vector<TSqlNode*>& List,
                     const TSqlGatherCompareFunction& Compare, TSqlNode* Node);

 private:
  TSqlGatherCompareFunction FCompare;
};

// The columns a tree can still read: every column met, the columns that
// column references point to, every column of a table. The selection of a
// select that is neither the outer one nor distinct is replaced by a nop
// node of its type (so is a union's, below an outer alias).
class TSqlAccessibleColumnGather : public TBaseGather {
  SYS_CLASS(TSqlAccessibleColumnGather, TBaseGather)
 public:
  using TBaseGather::TBaseGather;
  TSqlNode* VisitColumn(TSqlColumn* Node) override;
  TSqlNode* VisitColumnRef(TSqlColumnRef* Node) override;
  TSqlNode* VisitRow(TSqlRow* Node) override;
  TSqlNode* VisitTable(TSqlTable* Node) override;
  TSqlNode* VisitSubSelect(TSqlSubSelect* Node) override;
  TSqlNode* VisitSelect(TSqlSelect* Node) override;
  TSqlNode* VisitUnion(TSqlUnion* Node) override;
  static void Gather(TDictionary* NodeList, TCustomLinqCompiler* Compiler, std::vector<TSqlNode*>& List,
                     TSqlNode* Node);

 private:
  TSqlAlias* FOuterAlias = nullptr;
};

// The aliases that column references inside the tree point to but that are
// defined outside it.
class TGatherExternalColumnRefAliases : public TBaseGather {
  SYS_CLASS(TGatherExternalColumnRefAliases, TBaseGather)
 public:
  using TBaseGather::TBaseGather;
  TSqlNode* VisitColumnRef(TSqlColumnRef* Node) override;
  TSqlNode* VisitAlias(TSqlAlias* Node) override;
  static void Gather(TDictionary* NodeList, TCustomLinqCompiler* Compiler, std::vector<TSqlNode*>& List,
                     TSqlNode* Node);

 private:
  std::vector<TSqlAlias*> FInnerAliases;
};

// The column references whose column belongs to one alias.
class TGatherColumnRefByAlias : public TBaseGather {
  SYS_CLASS(TGatherColumnRefByAlias, TBaseGather)
 public:
  TGatherColumnRefByAlias(TDictionary* NodeList, TCustomLinqCompiler* Compiler, std::vector<TSqlNode*>* List,
                          TSqlAlias* Alias) noexcept
      : TBaseGather(NodeList, Compiler, List), FAlias(Alias) {}
  TSqlNode* VisitColumnRef(TSqlColumnRef* Node) override;
  static void Gather(TDictionary* NodeList, TCustomLinqCompiler* Compiler, std::vector<TSqlNode*>& List,
                     TSqlAlias* Alias, TSqlNode* Node);

 private:
  TSqlAlias* FAlias;
};

// Every node from the top node down to SourceAlias inclusive, top first.
class TGetPathToTopAlias : public TBaseGather {
  SYS_CLASS(TGetPathToTopAlias, TBaseGather)
 public:
  TGetPathToTopAlias(TDictionary* NodeList, TCustomLinqCompiler* Compiler, std::vector<TSqlNode*>* List,
                     TSqlAlias* SourceAlias) noexcept
      : TBaseGather(NodeList, Compiler, List), FSourceAlias(SourceAlias) {}
  TSqlNode* Visit(TSqlNode* Node) override;
  static void Gather(TDictionary* NodeList, TCustomLinqCompiler* Compiler, std::vector<TSqlNode*>& List,
                     std::vector<TSqlAlias*>& Aliases, TSqlAlias* SourceAlias, TSqlNode* TopNode);

 private:
  TSqlAlias* FSourceAlias;
  bool FFound = false;
};

// The aliases passed on the way from the top node down to SourceAlias,
// without the part shared with the way down to TargetAlias. While a
// select's selection is visited a nil entry stands for it in a path.
class TGetPathToAlias : public TBaseGather {
  SYS_CLASS(TGetPathToAlias, TBaseGather)
 public:
  TGetPathToAlias(TDictionary* NodeList, TCustomLinqCompiler* Compiler, std::vector<TSqlNode*>* List,
                  TSqlAlias* SoughtAlias) noexcept
      : TBaseGather(NodeList, Compiler, List), FSoughtAlias(SoughtAlias) {}
  TSqlNode* Visit(TSqlNode* Node) override;
  TSqlNode* VisitAlias(TSqlAlias* Node) override;
  TSqlNode* VisitSelect(TSqlSelect* Node) override;
  static void Gather(TDictionary* NodeList, TCustomLinqCompiler* Compiler, std::vector<TSqlNode*>& List,
                     TSqlAlias* TargetAlias, TSqlAlias* SourceAlias, TSqlNode* TopNode);

 private:
  TSqlAlias* FSoughtAlias;
  std::vector<TSqlNode*> FPath;
  bool FFound = false;
};

// The map from node to replacement belongs to the caller.
using TSqlNodeMap = std::unordered_map<TSqlNode*, TSqlNode*>;

class TBaseSqlReplacer : public TSqlVisitor {
  SYS_CLASS(TBaseSqlReplacer, TSqlVisitor)
 public:
  TBaseSqlReplacer(TDictionary* NodeList, const TSqlNodeMap* ReplaceColumsSet, TCustomLinqCompiler* Compiler) noexcept
      : TSqlVisitor(NodeList, Compiler), FReplaceColumsSet(ReplaceColumsSet) {}

 protected:
  // The replacement of Node, nil when the map has none.
  TSqlNode* Replacement(TSqlNode* Node) const;
  const TSqlNodeMap* FReplaceColumsSet;
};

// Swaps nodes of one kind (any kind for ntAny) that are keys of the map,
// without visiting the replacement.
class TSqlReplacer : public TBaseSqlReplacer {
  SYS_CLASS(TSqlReplacer, TBaseSqlReplacer)
 public:
  TSqlReplacer(TDictionary* NodeList, const TSqlNodeMap* Map, TSqlNodeType NodeType, TCustomLinqCompiler* Compiler)
      : TBaseSqlReplacer(NodeList, Map, Compiler), FNodeType(NodeType) {}
  TSqlNode* Visit(TSqlNode* Node) override;
  static TSqlNode* Replace(TDictionary* NodeList, TCustomLinqCompiler* Compiler, const TSqlNodeMap& Map,
                           TSqlNodeType NodeType, TSqlNode* Node);

 private:
  TSqlNodeType FNodeType;
};

// Swaps expressions that are keys of the map, except the expression that
// defines the column being visited.
class TSqlColumnRefReplacer : public TBaseSqlReplacer {
  SYS_CLASS(TSqlColumnRefReplacer, TBaseSqlReplacer)
 public:
  using TBaseSqlReplacer::TBaseSqlReplacer;
  TSqlExpression* VisitExpression(TSqlExpression* Node) override;
  TSqlNode* VisitColumn(TSqlColumn* Node) override;
  TSqlNode* VisitRow(TSqlRow* Node) override;
  static TSqlNode* Replace(TDictionary* NodeList, TCustomLinqCompiler* Compiler, const TSqlNodeMap& Map,
                           TSqlNode* Node);

 private:
  TSqlColumn* FLastColumn = nullptr;
};

// Swaps aliases that are keys of the map; replacements are never visited
// and alias references stay as they are.
class TSqlReplaceAlias : public TBaseSqlReplacer {
  SYS_CLASS(TSqlReplaceAlias, TBaseSqlReplacer)
 public:
  using TBaseSqlReplacer::TBaseSqlReplacer;
  TSqlNode* VisitAlias(TSqlAlias* Node) override;
  TSqlNode* VisitAggregation(TSqlAggregation* Node) override;
  static TSqlNode* Replace(TDictionary* NodeList, TCustomLinqCompiler* Compiler, const TSqlNodeMap& Map,
                           TSqlNode* Node);

 private:
  std::vector<TSqlNode*> FNewAddedNodes;
};

// A deep copy. Every inner node is made anew from the copies of its
// children and the original tree is left as it was; leaves that hold no
// node (constants, parameters, nops) are shared, and references to what
// lies outside the copied tree keep pointing there.
class TSqlDuplicator : public TSqlVisitor {
  SYS_CLASS(TSqlDuplicator, TSqlVisitor)
 public:
  TSqlDuplicator(TDictionary* NodeList, TCustomLinqCompiler* Compiler, bool IgnoreExternalRefs);
  TSqlNode* Visit(TSqlNode* Node) override;
  TSqlNode* Duplicate(TSqlNode* Node) { return Visit(Node); }
  static TSqlNode* Copy(TDictionary* NodeList, TCustomLinqCompiler* Compiler, TSqlNode* Node);

 protected:
  TSqlNode* CopyNode(TSqlNode* Node);
  TSqlExpression* CopyExpr(TSqlExpression* Node);
  std::vector<TSqlExpression*> CopyExprs(const std::vector<TSqlExpression*>& List);
  // Copies the columns of From into To, whose alias is Alias.
  void CopyRowInto(TSqlRow* From, TSqlRow* To, TSqlAlias* Alias);
  TSqlNode* Mapped(TSqlNode* Node) const;
  template <class T>
  T* MappedOr(T* Node) const {
    TSqlNode* m = Mapped(Node);
    return m ? static_cast<T*>(m) : Node;
  }

  bool FIgnoreExternalRefs;
  bool FMap = true;
  // Original to copy. Column references that reference the same column
  // with equal types count as one key: see Mapped.
  std::unordered_map<TSqlNode*, TSqlNode*> FNodeMap;
  // Per column, the original references to it already copied.
  std::unordered_map<TSqlColumn*, std::vector<TSqlColumnRef*>> FColumnRefs;
};

// Marks every node a tree still reaches: every node pointer a node holds is
// followed (rows, their columns, the aliases of columns and groupings, the
// referenced columns and aliases), not only those the default traversal
// visits, so nothing in use counts as unreachable. A mark is the node list
// entry's value: the node itself when marked, nil when not.
class TSqlNodeMarker {
 public:
  static void Mark(TSqlNode* Node, TCustomLinqCompiler* Compiler);
  // Calls Fn for each node that Node holds a pointer to (nil included).
  static void ForEachHeldNode(TSqlNode* Node, const std::function<void(TSqlNode*)>& Fn);
};

}  // namespace Ferrin
