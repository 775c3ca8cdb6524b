// Working objects of the query compiler that build SQL nodes: the node
// factory, which types every node it makes and asks the dialect whether a
// binary operation fits its operands, and the translator, which builds the
// default query of a meta type (its columns, member bindings, links, the
// joins of table-per-type inheritance and the discriminator condition of
// table-per-hierarchy inheritance) and the conditions of links.
#pragma once

#include <vector>

#include "Ferrin.Linq.Enums.h"
#include "Ferrin.Linq.Trees.DataType.h"
#include "Sys.Object.h"
#include "Sys.Strings.h"

namespace Sys {
class Variant;
}

namespace Ferrin {

class TDictionary;
class TMetaData;
class TMetaType;
class TMetaTable;
class TMetaAttribute;
class TMetaLink;
class IMetaExpression;
class TSqlNode;
class TSqlExpression;
class TSqlAlias;
class TSqlTable;
class TSqlSelect;
class TSqlColumn;
class TSqlNew;
class TSqlUnary;
class TSqlBinary;
class TSqlMember;
class TSqlSubSelect;
class TSqlLike;
class TSqlIn;
class TSqlConstant;
class TSqlMemberAssign;
class TSqlFactory;

// What the factory and the translator ask of the compiler that owns them:
// the dialect hooks they need and the compiler's node factory.
class ILinqCompilerHooks {
 public:
  virtual TSqlFactory* SqlFactory() = 0;
  // The server type name of an attribute.
  virtual Sys::String ProviderGetSQLType(TMetaAttribute* MetaAttribute) = 0;
  // Whether the dialect accepts the operand types, and the result type.
  virtual bool ProviderCheckBinaryOperands(TSqlNodeType BinaryType, DataTypeCode LeftType, DataTypeCode RightType,
                                           DataTypeCode& ResultType) = 0;

 protected:
  ~ILinqCompilerHooks() = default;
};

class TSqlFactory : public Sys::TObject {
  SYS_CLASS(TSqlFactory, Sys::TObject)
 public:
  explicit TSqlFactory(ILinqCompilerHooks* Compiler) noexcept : FCompiler(Compiler) {}

  // The node list of the statement being compiled; every node made here
  // goes into it.
  TDictionary* NodeList() const noexcept { return FNodeList; }
  void SetNodeList(TDictionary* Value) noexcept { FNodeList = Value; }
  ILinqCompilerHooks* Compiler() const noexcept { return FCompiler; }

  // The given data type is replaced by the one the operation yields.
  TSqlBinary* Binary(TSqlNodeType NodeType, TSqlExpression* Left, TSqlExpression* Right,
                     const TNodeDataType& DataType);
  TSqlBinary* Binary(TSqlNodeType NodeType, TSqlExpression* Left, TSqlExpression* Right);
  // Right when Left is nil, Left when Right is nil, else their AND.
  TSqlExpression* AndAccumulate(TSqlExpression* Left, TSqlExpression* Right);
  TSqlUnary* Unary(TSqlNodeType NodeType, TSqlExpression* Expression);
  // The node data type of a member (an attribute carries its server type).
  TNodeDataType Default(TMetaData* Member);
  TSqlMember* Member(TSqlExpression* Expression, TMetaData* Member, IMetaExpression* MetaInstance);
  TSqlNew* New(TMetaType* MetaType, std::vector<TSqlExpression*> Args, std::vector<TSqlMemberAssign*> Bindings);
  TSqlSelect* Select(TSqlExpression* Selection, TSqlNode* From);
  TSqlSubSelect* SubSelect(TSqlNodeType NodeType, TSqlSelect* Select);
  TSqlSubSelect* SubSelect(TSqlNodeType NodeType, TSqlSelect* Select, const TNodeDataType& DataType);
  TSqlTable* Table(TMetaTable* Table, TMetaType* RowType);
  TSqlLike* Like(TSqlExpression* Expr, TSqlExpression* Pattern, TSqlExpression* Escape);
  TSqlIn* In(TSqlExpression* Expression, std::vector<TSqlExpression*> Values);
  TSqlConstant* Value(const TNodeDataType& DataType, const Sys::Variant& Value, bool IsClient);
  TSqlConstant* ValueFromObject(const Sys::Variant& Value, const TNodeDataType& DataType, bool IsClient);
  TSqlConstant* ValueFromObject(const Sys::Variant& Value, bool IsClient);
  TSqlConstant* ValueFromObject(const Sys::Variant& Value);
  TSqlConstant* TypedLiteralNull(const TNodeDataType& DataType);

 private:
  TDictionary* FNodeList = nullptr;
  ILinqCompilerHooks* FCompiler;
};

class TSqlTranslator : public Sys::TObject {
  SYS_CLASS(TSqlTranslator, Sys::TObject)
 public:
  explicit TSqlTranslator(ILinqCompilerHooks* Compiler) noexcept : FCompiler(Compiler) {}

  // The select of every row of RowType: its columns and bindings, with the
  // base types joined (BuildParent) and the derived types left-joined
  // (BuildChild) under table-per-type inheritance, and restricted to the
  // type and its descendants under table-per-hierarchy inheritance.
  TSqlSelect* BuildDefaultQuery(TMetaType* RowType, IMetaExpression* MetaInstance, bool BuildParent = true,
                                bool BuildChild = true);
  // A select over Table with the columns of its row type, or of the given
  // attributes only.
  TSqlSelect* BuildProjection(TSqlTable* Table, const std::vector<TMetaAttribute*>& SelectionMembers,
                              IMetaExpression* MetaInstance);
  // The pairwise equalities of the key values joined by AND; nil when empty.
  TSqlExpression* BuildLinkCondition(const std::vector<TSqlExpression*>& LeftKeyValues,
                                     const std::vector<TSqlExpression*>& RightKeyValues);
  // The link whose attributes are this side's key, and the other side's.
  static void GetMetaLinkKeys(TMetaLink* MetaLink, TMetaLink*& ThisKey, TMetaLink*& OtherKey);

 private:
  struct TSelection;
  TSqlFactory* Factory() const;
  TDictionary* Nodes() const;
  TSqlSelect* JoinInheritance(TSqlSelect* Left, TSqlSelect* Right, TMetaType* MetaType, TSqlJoinType JoinType,
                              IMetaExpression* MetaInstance);
  void BuildSelection(TSqlExpression* TableRef, TMetaType* RowType, IMetaExpression* MetaInstance,
                      const std::vector<TMetaAttribute*>& SelectionMembers, TSelection& Result);
  void BuildTypeSelection(TSqlExpression* TableRef, TMetaType* MetaType, IMetaExpression* MetaInstance,
                          const std::vector<TMetaAttribute*>& SelectionMembers, TSelection& Result);
  TSqlExpression* BuildLink(TSqlNew* Selection, TMetaLink* Link, IMetaExpression* MetaInstance);
  TSqlExpression* RetypeKey(TSqlExpression* Key);

  ILinqCompilerHooks* FCompiler;
};

// Predicates over node kinds.
class TSqlNodeTypeOperators : public Sys::TObject {
  SYS_CLASS(TSqlNodeTypeOperators, Sys::TObject)
 public:
  // Nodes whose value the client builds from what the server returns.
  static bool IsClientAidedExpression(const TSqlNode* Expr) noexcept;
  // Whether a unary kind yields a Boolean; an unknown kind raises.
  static bool IsPredicateBinaryOperator(TSqlNodeType NodeType);
};

}  // namespace Ferrin
