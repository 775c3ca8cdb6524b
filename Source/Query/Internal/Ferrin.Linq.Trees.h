// The SQL node tree: the nodes a query expression is converted into, that
// the passes rewrite and the formatter prints. Nodes reference each other
// freely and never free one another; every node of one compilation belongs
// to the node list (a TDictionary keyed by node) of its compiled statement,
// which frees them all. A node enters that list only once its construction
// has finished, so a constructor that fails leaves nothing behind in the
// list and nothing leaked: make nodes with NewNode. The type record
// TNodeDataType lives in Ferrin.Linq.Trees.DataType.h, the enumerations in
// Ferrin.Linq.Enums.h.
#pragma once

#include <vector>

#include "Ferrin.Linq.Enums.h"
#include "Ferrin.Linq.Trees.DataType.h"
#include "Sys.Object.h"
#include "Sys.Strings.h"
#include "Sys.Variants.h"

namespace Ferrin {

class TDictionary;
class TStrDictionary;
class TFRValue;
class TMetaData;
class TMetaDataMember;
class TMetaTable;
class TMappedMetaType;
class TMetaAttributeList;
class IMetaExpression;

class TSqlNode;
class TSqlExpression;
class TSqlColumn;
class TSqlColumns;
class TSqlRow;
class TSqlAlias;
class TSqlAliasRef;
class TSqlSelect;
class TSqlAnyNode;
class TSqlWhen;
class TSqlMemberAssign;
class TSqlOrderExpression;

// Makes a node and only then enters it into its node list. When the
// constructor fails, the node is gone and the list never saw it.
template <class T, class... A>
T* NewNode(TDictionary* NodeList, A&&... args) {
  return Sys::Make<T>(NodeList, std::forward<A>(args)...);
}

class TSqlNode : public Sys::TObject {
  SYS_CLASS(TSqlNode, Sys::TObject)
 public:
  TSqlNode(TDictionary* NodeList, TSqlNodeType NodeType, const TNodeDataType& DataType);
  TSqlNode(const TSqlNode&) = delete;
  TSqlNode& operator=(const TSqlNode&) = delete;

  // Enters the finished node into its node list.
  void AfterConstruction() override;

  virtual TNodeDataType GetNodeDataType() const { return FNodeDataType; }
  virtual void SetNodeDataType(const TNodeDataType& Value) { FNodeDataType = Value; }
  virtual void SetAliasName(const Sys::String& Value) { FAliasName = Value; }

  TNodeDataType NodeDataType() const { return GetNodeDataType(); }
  TSqlNodeType NodeType() const noexcept { return FNodeType; }
  TSqlNode* Parent() const noexcept { return FParent; }
  void SetParent(TSqlNode* Value) noexcept { FParent = Value; }
  uint8_t Flag() const noexcept { return FFlag; }
  void SetFlag(uint8_t Value) noexcept { FFlag = Value; }
  const Sys::String& AliasName() const noexcept { return FAliasName; }
  TDictionary* TreeNodeList() const noexcept { return FTreeNodeList; }
  void SetTreeNodeList(TDictionary* Value) noexcept { FTreeNodeList = Value; }

  TNodeDataType FNodeDataType;
  const TSqlNodeType FNodeType;
  TSqlNode* FParent = nullptr;
  uint8_t FFlag = 0;
  Sys::String FAliasName;
  TDictionary* FTreeNodeList;
};

class TSqlExpression : public TSqlNode {
  SYS_CLASS(TSqlExpression, TSqlNode)
 public:
  TSqlExpression(TDictionary* NodeList, TSqlNodeType NodeType, const TNodeDataType& DataType)
      : TSqlNode(NodeList, NodeType, DataType) {}
  std::vector<TMetaData*>& MetaList() noexcept { return FMetaList; }
  // A constant or parameter; through a column, column reference or
  // optional value, whatever it stands for.
  bool IsConstantColumn() const;

  std::vector<TMetaData*> FMetaList;
};

class TSqlSimpleTypeExpression : public TSqlExpression {
  SYS_CLASS(TSqlSimpleTypeExpression, TSqlExpression)
 public:
  using TSqlExpression::TSqlExpression;
  TSqlExpression* Expression() const noexcept { return FExpression; }
  // Stores the inner expression and becomes its parent.
  virtual void SetExpression(TSqlExpression* Value);

  TSqlExpression* FExpression = nullptr;
};

// A plain list of columns; the row that holds it is its parent. It owns
// neither the columns nor anything else.
class TSqlColumns {
 public:
  explicit TSqlColumns(TSqlNode* Parent) noexcept : FParent(Parent) {}
  TSqlNode* Parent() const noexcept { return FParent; }
  int Count() const noexcept { return static_cast<int>(FItems.size()); }
  TSqlColumn* Items(int Index) const { return Get(Index); }
  TSqlColumn* Get(int Index) const;
  void Put(int Index, TSqlColumn* Item);
  void Add(TSqlColumn* Column);
  void Insert(int Index, TSqlColumn* Column);
  void Delete(int Index);
  void Remove(TSqlColumn* Column);
  // The first column named exactly Name (case-sensitive), else nil.
  TSqlColumn* Find(const Sys::String& Name) const;
  const std::vector<TSqlColumn*>& List() const noexcept { return FItems; }

  TSqlNode* FParent;
  std::vector<TSqlColumn*> FItems;
};

class TSqlRow : public TSqlNode {
  SYS_CLASS(TSqlRow, TSqlNode)
 public:
  explicit TSqlRow(TDictionary* NodeList);
  TSqlColumns& Columns() noexcept { return FColumns; }

  TSqlColumns FColumns;
};

class TSqlColumn : public TSqlExpression {
  SYS_CLASS(TSqlColumn, TSqlExpression)
 public:
  TSqlColumn(TDictionary* NodeList, const Sys::String& Name, TSqlExpression* Expr);
  TSqlColumn(TDictionary* NodeList, const TNodeDataType& DataType, const Sys::String& Name, TMetaDataMember* Member,
             TSqlExpression* Expr);

  void SetAliasName(const Sys::String& Value) override;
  TSqlAlias* Alias() const noexcept { return FAlias; }
  void SetAlias(TSqlAlias* Value) noexcept { FAlias = Value; }
  TSqlExpression* Expression() const noexcept { return FExpression; }
  // Takes the expression's alias name and data type and becomes its parent.
  void SetExpression(TSqlExpression* Value);
  TMetaDataMember* MetaMember() const noexcept { return FMember; }
  void SetMetaMember(TMetaDataMember* Value) noexcept { FMember = Value; }
  const Sys::String& Name() const noexcept { return FName; }
  void SetName(const Sys::String& Value) { FName = Value; }
  int32_t Ordinal() const noexcept { return FOrdinal; }
  void SetOrdinal(int32_t Value) noexcept { FOrdinal = Value; }
  TSqlColumns* List() const noexcept { return FList; }
  void SetList(TSqlColumns* Value) noexcept { FList = Value; }

  TSqlAlias* FAlias = nullptr;
  TSqlExpression* FExpression = nullptr;
  TMetaDataMember* FMember = nullptr;
  Sys::String FName;
  int32_t FOrdinal = -1;
  TSqlColumns* FList = nullptr;

 private:
  void TakeExpression(TSqlExpression* Value);
};

class TSqlColumnRef : public TSqlExpression {
  SYS_CLASS(TSqlColumnRef, TSqlExpression)
 public:
  TSqlColumnRef(TDictionary* NodeList, TSqlColumn* Col);
  // Always the referenced column's current type.
  TNodeDataType GetNodeDataType() const override;
  TSqlColumn* Column() const noexcept { return FColumn; }
  void SetColumn(TSqlColumn* Value);
  // Whether Other references the same column; false for nil.
  bool Equals(const TSqlNode* Other) const noexcept;

  TSqlColumn* FColumn;
};

class TSqlAlias : public TSqlNode {
  SYS_CLASS(TSqlAlias, TSqlNode)
 public:
  TSqlAlias(TDictionary* NodeList, TSqlNodeType NodeType);

  virtual void SetSelection(TSqlExpression* Value) { FSelection = Value; }
  virtual TMetaType* GetRowType() const { return FRowType; }
  TSqlExpression* Selection() const noexcept { return FSelection; }
  TMetaType* RowType() const { return GetRowType(); }
  void SetRowType(TMetaType* Value) noexcept { FRowType = Value; }
  TSqlRow* Row() const noexcept { return FRow; }
  void SetRow(TSqlRow* Value);
  bool InheritanceRoot() const noexcept { return FInheritanceRoot; }
  void SetInheritanceRoot(bool Value) noexcept { FInheritanceRoot = Value; }
  // A new reference to this alias on every call.
  TSqlAliasRef* GetAliasRef();

  TSqlRow* FRow = nullptr;
  TSqlExpression* FSelection = nullptr;
  TMetaType* FRowType = nullptr;
  bool FInheritanceRoot = false;
};

class TSqlTable : public TSqlAlias {
  SYS_CLASS(TSqlTable, TSqlAlias)
 public:
  TSqlTable(TDictionary* NodeList, TMetaTable* Table, TMetaType* RowType);
  TMetaTable* MetaTable() const noexcept { return FTable; }
  // The own name, else the meta table's, else empty.
  Sys::String Name() const;
  void SetName(const Sys::String& Value) { FTableName = Value; }
  TSqlColumn* Find(const Sys::String& ColumnName) const;

  TMetaTable* FTable;
  Sys::String FTableName;
};

class TSqlSelect : public TSqlAlias {
  SYS_CLASS(TSqlSelect, TSqlAlias)
 public:
  TSqlSelect(TDictionary* NodeList, TSqlExpression* Selection, TSqlNode* From);

  void SetSelection(TSqlExpression* Value) override;
  TMetaType* GetRowType() const override;
  TNodeDataType GetNodeDataType() const override;

  TSqlNode* From() const noexcept { return FFrom; }
  void SetFrom(TSqlNode* Value) noexcept { FFrom = Value; }
  TSqlExpression* Where() const noexcept { return FWhere; }
  void SetWhere(TSqlExpression* Value) noexcept { FWhere = Value; }
  // The stored limits; writing one marks the limit as used when not nil.
  TSqlExpression* LimitStart() const noexcept { return FLimitStart; }
  TSqlExpression* LimitCount() const noexcept { return FLimitCount; }
  void WriteLimitStart(TSqlExpression* Value) noexcept;
  void WriteLimitCount(TSqlExpression* Value) noexcept;
  // Take: the count becomes Expression (kept when nil).
  void SetLimitCount(TSqlExpression* Expression);
  // Skip: the start grows by Expression, a limited count shrinks by it.
  void SetLimitStart(TSqlExpression* Expression);
  static TSqlExpression* AddExpressions(TDictionary* NodeList, TSqlExpression*& Left, TSqlExpression*& Right,
                                        int Sign, bool LeftNullIsInfinity);
  static TMetaType* DetectMetaType(const TSqlSelect* Select);
  static void DetectMetaType(const TSqlSelect* Select, std::vector<TMetaType*>& MetaTypes);

  bool FIsDistinct = false;
  TSqlExpression* FLimitStart = nullptr;
  TSqlExpression* FLimitCount = nullptr;
  bool FLimitIsUsed = false;
  TSqlAnyNode* FPrefix = nullptr;
  TSqlAnyNode* FPostfix = nullptr;
  std::vector<TSqlExpression*> FGroupBy;
  std::vector<TSqlOrderExpression*> FOrderBy;
  TSqlOrderingMode FOrderingMode = TSqlOrderingMode::omDefault;
  TSqlExpression* FWhere = nullptr;
  TSqlNode* FFrom;
};

class TSqlUnion : public TSqlAlias {
  SYS_CLASS(TSqlUnion, TSqlAlias)
 public:
  TSqlUnion(TDictionary* NodeList, TSqlAlias* Left, TSqlSelect* Right, bool All);
  // Always the left side's selection's type.
  TNodeDataType GetNodeDataType() const override;
  TSqlAlias* Left() const noexcept { return FLeft; }
  TSqlSelect* Right() const noexcept { return FRight; }
  void SetLeft(TSqlAlias* Value);
  void SetRight(TSqlSelect* Value);
  bool All() const noexcept { return FAll; }

  bool FAll = false;
  TSqlAlias* FLeft = nullptr;
  TSqlSelect* FRight = nullptr;

 private:
  static void Validate(const TSqlNode* Node);
};

class TSqlAliasRef : public TSqlExpression {
  SYS_CLASS(TSqlAliasRef, TSqlExpression)
 public:
  TSqlAliasRef(TDictionary* NodeList, TSqlAlias* Alias);
  TSqlAlias* Alias() const noexcept { return FAlias; }
  void SetAlias(TSqlAlias* Value) noexcept { FAlias = Value; }

  TSqlAlias* FAlias;
};

class TSqlExprSet : public TSqlExpression {
  SYS_CLASS(TSqlExprSet, TSqlExpression)
 public:
  TSqlExprSet(TDictionary* NodeList, const TNodeDataType& DataType, std::vector<TSqlExpression*> Exprs);
  TNodeDataType GetNodeDataType() const override;
  // The first element, descending through nested sets; nil when empty.
  TSqlExpression* GetFirstExpression() const;

  std::vector<TSqlExpression*> FExpressions;
};

class TSqlAnyNode : public TSqlExpression {
  SYS_CLASS(TSqlAnyNode, TSqlExpression)
 public:
  TSqlAnyNode(TDictionary* NodeList, const TNodeDataType& DataType, const Sys::String& Format,
              std::vector<TSqlNode*> Args = {});
  const Sys::String& Format() const noexcept { return FFormat; }

  Sys::String FFormat;
  std::vector<TSqlNode*> FList;
};

class TSqlAggregation : public TSqlExpression {
  SYS_CLASS(TSqlAggregation, TSqlExpression)
 public:
  TSqlAggregation(TDictionary* NodeList, const TNodeDataType& DataType, TSqlNodeType AggregationType,
                  TSqlNode* Source, TSqlExpression* Expression, bool IsAliasRefSource);

  TSqlNode* FSource;
  TSqlExpression* FExpression;
  TSqlNodeType FAggregationType;
  bool FIsAliasRefSource;
};

class TSqlCase : public TSqlExpression {
  SYS_CLASS(TSqlCase, TSqlExpression)
 public:
  TSqlCase(TDictionary* NodeList, TSqlNodeType NodeType, TSqlExpression* Expression,
           const std::vector<TSqlWhen*>& Whens);
  TSqlExpression* Expression() const noexcept { return FExpression; }
  void SetExpression(TSqlExpression* Value);
  const std::vector<TSqlWhen*>& Whens() const noexcept { return FWhens; }
  TNodeDataType GetCaseDataType() const;

  TSqlExpression* FExpression;
  std::vector<TSqlWhen*> FWhens;
};

class TSqlWhen : public TSqlNode {
  SYS_CLASS(TSqlWhen, TSqlNode)
 public:
  TSqlWhen(TDictionary* NodeList, TSqlExpression* Match, TSqlExpression* Value);
  TSqlExpression* Match() const noexcept { return FMatchExpression; }
  void SetMatch(TSqlExpression* Value) noexcept { FMatchExpression = Value; }
  TSqlExpression* Value() const noexcept { return FValueExpression; }
  void SetValue(TSqlExpression* Value);

  TSqlExpression* FMatchExpression;
  TSqlExpression* FValueExpression = nullptr;
};

class TSqlMemberAssign : public TSqlNode {
  SYS_CLASS(TSqlMemberAssign, TSqlNode)
 public:
  TSqlMemberAssign(TDictionary* NodeList, TMetaDataMember* MetaMember, TSqlExpression* SqlExpression,
                   IMetaExpression* MetaInstance);
  TSqlExpression* Expression() const noexcept { return FExpression; }
  void SetExpression(TSqlExpression* Value);

  TMetaDataMember* FMetaDataMember;
  TSqlExpression* FExpression;
  IMetaExpression* FMetaInstance;
};

class TSqlJoin : public TSqlNode {
  SYS_CLASS(TSqlJoin, TSqlNode)
 public:
  TSqlJoin(TDictionary* NodeList, TSqlJoinType JoinType, TSqlNode* Left, TSqlNode* Right, TSqlExpression* Condition);
  bool RequiresOnCondition() const noexcept;
  TSqlNode* Left() const noexcept { return FLeft; }
  TSqlNode* Right() const noexcept { return FRight; }
  void SetLeft(TSqlNode* Value);
  void SetRight(TSqlNode* Value);
  TSqlExpression* Condition() const noexcept { return FCondition; }
  void SetCondition(TSqlExpression* Value) noexcept { FCondition = Value; }
  TSqlJoinType JoinType() const noexcept { return FJoinType; }

  TSqlExpression* FCondition;
  TSqlJoinType FJoinType;
  TSqlNode* FLeft = nullptr;
  TSqlNode* FRight = nullptr;
};

class TSqlScope : public TSqlNode {
  SYS_CLASS(TSqlScope, TSqlNode)
 public:
  // Takes AliasNames over.
  TSqlScope(TDictionary* NodeList, TSqlNode* Child, TStrDictionary* AliasNames);
  ~TSqlScope() override;

  TSqlNode* FChild;
  TStrDictionary* FAliasNames;
};

class TSqlMethodCall : public TSqlSimpleTypeExpression {
  SYS_CLASS(TSqlMethodCall, TSqlSimpleTypeExpression)
 public:
  TSqlMethodCall(TDictionary* NodeList, const Sys::String& Method, TSqlExpression* Obj,
                 std::vector<TSqlExpression*> Args);
  TSqlExpression* Obj() const noexcept { return FObj; }
  void SetObj(TSqlExpression* Value);

  std::vector<TSqlExpression*> FArguments;
  Sys::String FMethod;
  TSqlExpression* FObj = nullptr;
};

class TSqlOptionalValue : public TSqlSimpleTypeExpression {
  SYS_CLASS(TSqlOptionalValue, TSqlSimpleTypeExpression)
 public:
  TSqlOptionalValue(TDictionary* NodeList, TSqlExpression* HasValue, TSqlExpression* Value);
  TSqlExpression* HasValue() const noexcept { return FHasValue; }
  void SetHasValue(TSqlExpression* Value);
  TSqlExpression* Value() const noexcept { return FExpressionValue; }
  void SetValue(TSqlExpression* Value);

  TSqlExpression* FExpressionValue = nullptr;
  TSqlExpression* FHasValue = nullptr;
};

class TSqlConstant : public TSqlSimpleTypeExpression {
  SYS_CLASS(TSqlConstant, TSqlSimpleTypeExpression)
 public:
  TSqlConstant(TDictionary* NodeList, const TNodeDataType& DataType, const Sys::Variant& Value, bool IsClient);
  ~TSqlConstant() override;
  TFRValue* Value() const noexcept { return FValue; }
  // Frees the box held and takes Value over.
  void SetValue(TFRValue* Value);
  bool IsClient() const noexcept { return FIsClient; }

  bool FIsClient;
  TFRValue* FValue = nullptr;
  // The cache key's parameter number of the query constant this node was
  // made from (TExpression::KeyIndex); -1 for a constant of the compiler's
  // own. A parameter made from the node is bound to that key value.
  int32_t FKeyIndex = -1;
  // The mark of a constant computed from query constants (a folded limit):
  // right only for their values, so its statement is not cached.
  static constexpr int32_t DerivedKeyIndex = -2;
  // Made from the library's select-all marker (TExpression::IsAllMarker):
  // written as a bare "*", never a parameter. A user's text "*" is a value
  // like any other.
  bool FAllMarker = false;
};

class TSqlMember : public TSqlSimpleTypeExpression {
  SYS_CLASS(TSqlMember, TSqlSimpleTypeExpression)
 public:
  TSqlMember(TDictionary* NodeList, const TNodeDataType& DataType, TSqlExpression* Expr, TMetaData* MetaDataMember,
             IMetaExpression* MetaInstance);
  void SetExpression(TSqlExpression* Value) override;

  TMetaData* FMetaDataMember;
  IMetaExpression* FMetaInstance;
};

class TSqlUnary : public TSqlSimpleTypeExpression {
  SYS_CLASS(TSqlUnary, TSqlSimpleTypeExpression)
 public:
  TSqlUnary(TDictionary* NodeList, TSqlNodeType NodeType, const TNodeDataType& DataType, TSqlExpression* Expr);
  TSqlExpression* Operand() const noexcept { return FExpression; }
  void SetOperand(TSqlExpression* Value);
  void SetExpression(TSqlExpression* Value) override { SetOperand(Value); }
  static bool IsUnaryKind(TSqlNodeType Kind) noexcept;
};

// A call of an SQL function over one argument (the inner expression), kind
// ntFunctionCall; the formatter asks the dialect for the function's form.
class TSqlFunctionCall : public TSqlSimpleTypeExpression {
  SYS_CLASS(TSqlFunctionCall, TSqlSimpleTypeExpression)
 public:
  TSqlFunctionCall(TDictionary* NodeList, TSqlFunction Function, const TNodeDataType& DataType,
                   TSqlExpression* Argument);
  TSqlExpression* Argument() const noexcept { return FExpression; }
  // A nil argument fails the node invariant.
  void SetExpression(TSqlExpression* Value) override;

  TSqlFunction FFunction;
};

class TSqlBinary : public TSqlSimpleTypeExpression {
  SYS_CLASS(TSqlBinary, TSqlSimpleTypeExpression)
 public:
  TSqlBinary(TDictionary* NodeList, TSqlNodeType NodeType, const TNodeDataType& DataType, TSqlExpression* Left,
             TSqlExpression* Right);
  TSqlExpression* Left() const noexcept { return FExpression; }
  TSqlExpression* Right() const noexcept { return FRight; }
  void SetLeft(TSqlExpression* Value);
  void SetRight(TSqlExpression* Value);
  void SetExpression(TSqlExpression* Value) override { SetLeft(Value); }
  static bool IsBinaryKind(TSqlNodeType Kind) noexcept;

  TSqlExpression* FRight = nullptr;
};

class TSqlIn : public TSqlSimpleTypeExpression {
  SYS_CLASS(TSqlIn, TSqlSimpleTypeExpression)
 public:
  TSqlIn(TDictionary* NodeList, const TNodeDataType& DataType, TSqlExpression* Expr,
         std::vector<TSqlExpression*> ValuesArray);

  TSqlExpression* FExpr;
  std::vector<TSqlExpression*> FValues;
};

class TSqlLike : public TSqlSimpleTypeExpression {
  SYS_CLASS(TSqlLike, TSqlSimpleTypeExpression)
 public:
  TSqlLike(TDictionary* NodeList, const TNodeDataType& DataType, TSqlExpression* Expr, TSqlExpression* Pattern,
           TSqlExpression* Escape);

  TSqlExpression* FEscape;
  // The like node's own tested value, apart from the inherited FExpression.
  TSqlExpression* FLikeExpression;
  TSqlExpression* FPattern;
};

class TSqlOrderExpression : public TSqlSimpleTypeExpression {
  SYS_CLASS(TSqlOrderExpression, TSqlSimpleTypeExpression)
 public:
  TSqlOrderExpression(TDictionary* NodeList, TSqlOrderType OrdType, TSqlExpression* Expr);
  void SetExpression(TSqlExpression* Value) override;

  TSqlOrderType FOrderType;
};

class TSqlSubSelect : public TSqlSimpleTypeExpression {
  SYS_CLASS(TSqlSubSelect, TSqlSimpleTypeExpression)
 public:
  TSqlSubSelect(TDictionary* NodeList, TSqlNodeType NodeType, const TNodeDataType& DataType, TSqlSelect* Select);
  TSqlSelect* Select() const noexcept { return FSelect; }
  void SetSelect(TSqlSelect* Value);

  TSqlSelect* FSelect = nullptr;
};

class TSqlGrouping : public TSqlSimpleTypeExpression {
  SYS_CLASS(TSqlGrouping, TSqlSimpleTypeExpression)
 public:
  TSqlGrouping(TDictionary* NodeList, const TNodeDataType& DataType, TSqlExpression* Key, TSqlExpression* Group);
  TSqlAlias* Alias() const noexcept { return FAlias; }
  void SetAlias(TSqlAlias* Value);
  TSqlExpression* Group() const noexcept { return FGroup; }
  void SetGroup(TSqlExpression* Value);

  TSqlExpression* FGroup;
  TSqlExpression* FKey;
  TSqlAlias* FAlias = nullptr;
};

class TSqlLink : public TSqlSimpleTypeExpression {
  SYS_CLASS(TSqlLink, TSqlSimpleTypeExpression)
 public:
  TSqlLink(TDictionary* NodeList, TMappedMetaType* RowType, TMetaAttributeList* OtherKey,
           const TNodeDataType& DataType, TSqlExpression* Expression, TMetaDataMember* Member,
           const std::vector<TSqlExpression*>* KeyExpressions, TSqlExpression* Expansion,
           IMetaExpression* MetaInstance);

  TSqlExpression* FExpansion;
  std::vector<TSqlExpression*> FKeyExpressions;
  TMetaAttributeList* FOtherKey;
  TMetaDataMember* FMember;
  TMappedMetaType* FRowType;
  TSqlAliasRef* FTranslatedJoinedSelect = nullptr;
  IMetaExpression* FMetaInstance;
};

class TSqlNopNode : public TSqlSimpleTypeExpression {
  SYS_CLASS(TSqlNopNode, TSqlSimpleTypeExpression)
 public:
  TSqlNopNode(TDictionary* NodeList, const TNodeDataType& DataType)
      : TSqlSimpleTypeExpression(NodeList, TSqlNodeType::ntNop, DataType) {}
};

class TSqlNew : public TSqlSimpleTypeExpression {
  SYS_CLASS(TSqlNew, TSqlSimpleTypeExpression)
 public:
  TSqlNew(TDictionary* NodeList, TMetaType* MetaType, const TNodeDataType& DataType,
          std::vector<TSqlExpression*> Args, std::vector<TSqlMemberAssign*> Members);

  // The expression that stands for Member (a whole entity for a mapped
  // meta type; else an attribute, reference or collection) in this node's
  // arguments, then its member bindings; nil when none. With MetaInstance,
  // only members of that instance count.
  TSqlExpression* FindExpression(TMetaData* Member, IMetaExpression* MetaInstance, bool AllowInherited);
  TSqlExpression* FindInNode(TSqlNode* Node, TMetaData* Member, IMetaExpression* MetaInstance, bool CheckRoot,
                             bool AllowInherited);

  std::vector<TSqlExpression*> FArgs;
  std::vector<TSqlMemberAssign*> FMembers;
  TMetaType* FMetaType;
};

class TSqlParameterNode : public TSqlSimpleTypeExpression {
  SYS_CLASS(TSqlParameterNode, TSqlSimpleTypeExpression)
 public:
  TSqlParameterNode(TDictionary* NodeList, const Sys::String& AName, const TNodeDataType& ADataType,
                    int32_t ALength, int32_t AScale);
  const Sys::String& Name() const noexcept { return FName; }

  TSqlParameterDirection FDirection = TSqlParameterDirection::pdInput;
  Sys::String FName;
  int32_t FLength;
  int32_t FScale;
};

}  // namespace Ferrin
