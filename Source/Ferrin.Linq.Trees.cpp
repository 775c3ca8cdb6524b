// The SQL node classes: construction and entry into the node list, the
// setters that keep parents, names and types in step, and the limit
// arithmetic of Skip and Take. Internal invariants raise the plain
// Sys::Exception: they are faults of the passes, never wrapped with node
// texts.
#include "Ferrin.Linq.Trees.h"

#include <algorithm>

#include "Ferrin.Dictionary.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.Values.h"
#include "Sys.Format.h"

namespace Ferrin {

namespace TreesMsg {
// One text for each check below, with the class and method that raises it written into the text,
// so a failed pass can be placed from the message alone.
constexpr const char16_t* SSelectionNil = u"TSqlSelect.SetSelection: Value = nil";
constexpr const char16_t* SCountBelowZero = u"TSqlSelect.AddExpressions: Count < 0";
constexpr const char16_t* SAliasRowNil = u"TSqlAlias.SetRow: Value = nil";
constexpr const char16_t* SAliasRefNil = u"TSqlAliasRef.Create: Alias = nil";
constexpr const char16_t* SUnionNodeNil = u"TSqlUnion.Validate: Node = nil";
// The kind goes in as a number through %d. The Unexpected texts for unary, binary and subselect
// nodes use %s instead, because FailKind hands them the number already turned into a string.
constexpr const char16_t* SUnionUnexpected = u"Unexpected node type: %d";
constexpr const char16_t* SUnionNoType = u"TSqlUnion.GetSqlType: Could not get the SqlType.";
constexpr const char16_t* SAnyFormatEmpty = u"TSqlAnyNode.Create: Format = ''";
constexpr const char16_t* SCaseWhensEmpty = u"TSqlCase.Create: whens is empty";
constexpr const char16_t* SCaseExpressionNil = u"TSqlCase.SetExpression: value = nil";
constexpr const char16_t* SWhenValueNil = u"TSqlWhen.SetValue: value = nil";
constexpr const char16_t* SMemberAssignNil = u"TSqlMemberAssign.Create: SqlExpression is null";
constexpr const char16_t* SMethodEmpty = u"TSqlMethodCall.Create: Method was not specified";
constexpr const char16_t* SMethodObjNil = u"TSqlMethodCall.SetObject: Value = nil";
constexpr const char16_t* SOptionalHasValueNil = u"TSqlOptionalValue.SetHasValue: Value = nil";
constexpr const char16_t* SOptionalValueNil = u"TSqlOptionalValue.SetValue: Value = nil";
constexpr const char16_t* SOptionalWrongType =
    u"TSqlOptionalValue.SetValue: The argument value has the wrong type. Expected %s. Actual %s.";
constexpr const char16_t* SMemberExpressionNil = u"TSqlMember.SetExpression: Value = nil";
constexpr const char16_t* SUnaryUnexpected = u"TSqlUnary.Create: Unexpected node type: %s";
constexpr const char16_t* SUnaryOperand = u"TSqlUnary.SetOperand: incorrect Value";
constexpr const char16_t* SFunctionArgumentNil = u"TSqlFunctionCall.SetExpression: Value = nil";
constexpr const char16_t* SBinaryUnexpected = u"TSqlBinary.Create: Unexpected node type: %s";
constexpr const char16_t* SBinaryLeftNil = u"TSqlBinary.SetLeft: Value = nil";
constexpr const char16_t* SBinaryRightNil = u"TSqlBinary.SetRight: Value = nil";
constexpr const char16_t* SSubSelectUnexpected = u"TSqlSubSelect.Create: Unexpected node type: %s";
constexpr const char16_t* SSubSelectNil = u"TSqlSubSelect.SetSelect: Value = nil";
constexpr const char16_t* SLikeExprNil = u"TSqlLike.Create: Expr = nil";
constexpr const char16_t* SLikePatternNil = u"TSqlLike.Create: Pattern = nil";
constexpr const char16_t* SGroupingKeyNil = u"TSqlGrouping.Create: Key = nil";
constexpr const char16_t* SGroupingGroupNil = u"TSqlGrouping.Create: Group = nil";
constexpr const char16_t* SGroupingAliasNil = u"TSqlGrouping.SetGroup: Alias must not be nil";
constexpr const char16_t* SGroupingWrongType =
    u"TSqlGrouping.SetGroup: The argument value has the wrong type. Expected %s. Actual %s.";
constexpr const char16_t* SJoinLeftNil = u"TSqlJoin.SetLeft: Value = nil";
constexpr const char16_t* SJoinRightNil = u"TSqlJoin.SetRight: Value = nil";
constexpr const char16_t* SOrderExpressionNil = u"TSqlOrderExpression.SetExpression: Value = nil";
constexpr const char16_t* SLinkKeysNil = u"TSqlLink.Create: KeyExpressions = nil";
constexpr const char16_t* SUnsupportedMetaData = u"TSqlNew.FindInNode: unsupported metadata class ";
constexpr const char16_t* SParameterNameEmpty = u"TSqlParameterNode.Create: the parameter name is empty";
}  // namespace TreesMsg

namespace {

int Ordinal(TSqlNodeType Kind) noexcept { return static_cast<int>(Kind); }

// Being noreturn, it lets the setters use a pointer straight after their nil check without an else
// branch.
[[noreturn]] void Fail(const char16_t* Msg) { throw Sys::Exception(Msg); }

// Fmt must hold one %s: the ordinal of Kind is passed as text, not as an integer.
[[noreturn]] void FailKind(const char16_t* Fmt, TSqlNodeType Kind) {
  throw Sys::Exception(Sys::Format(Fmt, Sys::IntToStr(Ordinal(Kind))));
}

}  // namespace

// ------------------------------------------------------------------ TSqlNode

TSqlNode::TSqlNode(TDictionary* NodeList, TSqlNodeType NodeType, const TNodeDataType& DataType)
    : FNodeDataType(DataType), FNodeType(NodeType), FTreeNodeList(NodeList) {}

// Registration is a step apart from the constructors, many of which can raise on a bad argument.
// The node itself is the key and the value stays nil. A node built without a list is skipped and
// must be freed by whoever made it.
void TSqlNode::AfterConstruction() {
  if (FTreeNodeList) FTreeNodeList->Add(this, nullptr);
}

// Follows columns, column references and optional values down to the expression they stand for,
// and answers true if that is a constant or a parameter. A reference to a column whose expression
// is the constant 5 gives true; a column without an expression gives false. The chain must not
// lead back to itself, or the recursion has no end.
bool TSqlExpression::IsConstantColumn() const {
  switch (FNodeType) {
    case TSqlNodeType::ntConstant:
    case TSqlNodeType::ntParameter: return true;
    case TSqlNodeType::ntColumn: {
      auto* e = static_cast<const TSqlColumn*>(this)->FExpression;
      return e && e->IsConstantColumn();
    }
    case TSqlNodeType::ntColumnRef: {
      auto* c = static_cast<const TSqlColumnRef*>(this)->FColumn;
      return c && c->IsConstantColumn();
    }
    case TSqlNodeType::ntOptionalValue: {
      auto* v = static_cast<const TSqlOptionalValue*>(this)->FExpressionValue;
      return v && v->IsConstantColumn();
    }
    default: return false;
  }
}

// Shared base of several setters further down. It links child to parent but does not refuse nil;
// subclasses that need an operand check for that first and then call this one.
void TSqlSimpleTypeExpression::SetExpression(TSqlExpression* Value) {
  if (Value == FExpression) return;
  FExpression = Value;
  if (Value) Value->FParent = this;
}

// --------------------------------------------------------------- TSqlColumns

TSqlColumn* TSqlColumns::Get(int Index) const {
  // The only range check for reading: Put and Delete go through Get first, so a bad index raises
  // before they touch the vector.
  if (Index < 0 || Index >= Count()) throw Sys::EListError(Sys::Format(u"List index out of bounds (%d)", Index));
  return FItems[static_cast<std::size_t>(Index)];
}

void TSqlColumns::Put(int Index, TSqlColumn* Item) {
  TSqlColumn* old = Get(Index);
  if (old) old->FList = nullptr;
  FItems[static_cast<std::size_t>(Index)] = Item;
}

void TSqlColumns::Add(TSqlColumn* Column) {
  FItems.push_back(Column);
  if (Column) Column->FList = this;
}

// Index may equal Count, which appends. With three columns, 3 is accepted and 4 raises.
void TSqlColumns::Insert(int Index, TSqlColumn* Column) {
  if (Index < 0 || Index > Count()) throw Sys::EListError(Sys::Format(u"List index out of bounds (%d)", Index));
  FItems.insert(FItems.begin() + Index, Column);
  if (Column) Column->FList = this;
}

// The column is only taken out of the row and loses its back pointer; it is not freed here.
void TSqlColumns::Delete(int Index) {
  TSqlColumn* c = Get(Index);
  if (c) c->FList = nullptr;
  FItems.erase(FItems.begin() + Index);
}

// Takes out the first occurrence. A column that is not in the list is left alone, with its FList
// unchanged, since it may belong to another row.
void TSqlColumns::Remove(TSqlColumn* Column) {
  auto it = std::find(FItems.begin(), FItems.end(), Column);
  if (it == FItems.end()) return;
  if (Column) Column->FList = nullptr;
  FItems.erase(it);
}

// Compares with the plain == of the string and answers the first match, or nil. The search in
// TSqlNew uses FindColumnIgnoringCase below instead, so the two can differ on names that vary in
// case.
TSqlColumn* TSqlColumns::Find(const Sys::String& Name) const {
  for (TSqlColumn* c : FItems)
    if (c && c->FName == Name) return c;
  return nullptr;
}

// ------------------------------------------------------------ rows, columns

TSqlRow::TSqlRow(TDictionary* NodeList)
    : TSqlNode(NodeList, TSqlNodeType::ntRow, TNodeDataType::UnknownType()), FColumns(this) {}

// Without an expression the type is unknown; with one, the type is read from it here and once more
// in TakeExpression.
TSqlColumn::TSqlColumn(TDictionary* NodeList, const Sys::String& Name, TSqlExpression* Expr)
    : TSqlColumn(NodeList, Expr ? Expr->GetNodeDataType() : TNodeDataType::UnknownType(), Name, nullptr, Expr) {}

TSqlColumn::TSqlColumn(TDictionary* NodeList, const TNodeDataType& DataType, const Sys::String& Name,
                       TMetaDataMember* Member, TSqlExpression* Expr)
    : TSqlExpression(NodeList, TSqlNodeType::ntColumn, DataType), FMember(Member), FName(Name) {
  // When an expression is given, its own type replaces the DataType passed in. DataType therefore
  // counts just for columns without an expression, such as plain table columns.
  if (Expr) TakeExpression(Expr);
}

// Value must not be nil; both callers check that. Alias name, type and parent are all set again
// from the new expression, so an alias name given to the column earlier is lost, even when the
// expression has none.
void TSqlColumn::TakeExpression(TSqlExpression* Value) {
  FExpression = Value;
  TSqlExpression* named = Value;
  // A set has several expressions but the column needs one name, so the leftmost real expression
  // lends it. The type is still asked of the set itself.
  if (Value->FNodeType == TSqlNodeType::ntExprSet) named = static_cast<TSqlExprSet*>(Value)->GetFirstExpression();
  FAliasName = named ? named->FAliasName : Sys::String();
  FNodeDataType = Value->GetNodeDataType();
  Value->FParent = this;
}

// Clearing with nil drops just the expression: alias name and type stay as they were, so the
// column can still be named and typed afterwards.
void TSqlColumn::SetExpression(TSqlExpression* Value) {
  if (Value == FExpression) return;
  if (!Value) {
    FExpression = nullptr;
    return;
  }
  TakeExpression(Value);
}

void TSqlColumn::SetAliasName(const Sys::String& Value) {
  FAliasName = Value;
  // The name is passed down only to an expression that has none, so a name it already carries
  // survives. Column alias "Total" over an expression named "Sum" leaves "Sum" in place on the
  // expression.
  if (FExpression && FExpression->FAliasName.IsEmpty()) FExpression->SetAliasName(Value);
}

TSqlColumnRef::TSqlColumnRef(TDictionary* NodeList, TSqlColumn* Col)
    : TSqlExpression(NodeList, TSqlNodeType::ntColumnRef,
                     Col ? Col->GetNodeDataType() : TNodeDataType::UnknownType()),
      FColumn(Col) {
  // The reference becomes the parent of the column. Where several references share one column,
  // FParent points at the one attached last, so it can't be used to find them all.
  if (Col) {
    FAliasName = Col->FAliasName;
    Col->FParent = this;
  }
}

// Asks the column each time, so a type the column takes on later shows through the reference. The
// stored type matters only while there is no column.
TNodeDataType TSqlColumnRef::GetNodeDataType() const {
  return FColumn ? FColumn->GetNodeDataType() : FNodeDataType;
}

// With nil the former type and alias name remain, and GetNodeDataType then falls back to that
// stored type.
void TSqlColumnRef::SetColumn(TSqlColumn* Value) {
  if (Value == FColumn) return;
  FColumn = Value;
  if (Value) {
    FNodeDataType = Value->GetNodeDataType();
    FAliasName = Value->FAliasName;
    Value->FParent = this;
  }
}

// Two references are equal when they point at the same column object. Equal names are not enough,
// as two tables may each have a column called Id.
bool TSqlColumnRef::Equals(const TSqlNode* Other) const noexcept {
  if (!Other || Other->FNodeType != TSqlNodeType::ntColumnRef) return false;
  return static_cast<const TSqlColumnRef*>(Other)->FColumn == FColumn;
}

// ------------------------------------------------------------------- aliases

TSqlAlias::TSqlAlias(TDictionary* NodeList, TSqlNodeType NodeType)
    : TSqlNode(NodeList, NodeType, TNodeDataType::UnknownType()) {
  // The row is a node of the same list; should this alias fail later in its
  // construction, the list still frees the row.
  FRow = NewNode<TSqlRow>(NodeList);
  FRow->FParent = this;
}

void TSqlAlias::SetRow(TSqlRow* Value) {
  if (!Value) Fail(TreesMsg::SAliasRowNil);
  FRow = Value;
}

// Makes a new reference node on each call, in the same node list as the alias. Callers should keep
// the result rather than ask repeatedly, and must not compare two results by pointer.
TSqlAliasRef* TSqlAlias::GetAliasRef() { return NewNode<TSqlAliasRef>(FTreeNodeList, this); }

TSqlAliasRef::TSqlAliasRef(TDictionary* NodeList, TSqlAlias* Alias)
    : TSqlExpression(NodeList, TSqlNodeType::ntAliasRef, TNodeDataType::UnknownType()), FAlias(Alias) {
  // The check must precede the next line, which reads the type through Alias.
  if (!Alias) Fail(TreesMsg::SAliasRefNil);
  FNodeDataType = Alias->GetNodeDataType();
}

TSqlTable::TSqlTable(TDictionary* NodeList, TMetaTable* Table, TMetaType* RowType)
    : TSqlAlias(NodeList, TSqlNodeType::ntTable), FTable(Table) {
  FRowType = RowType;
}

// A table name set on the node wins over the name from the metadata. With neither present the
// result is empty.
Sys::String TSqlTable::Name() const {
  if (!FTableName.IsEmpty()) return FTableName;
  return FTable ? FTable->Name() : Sys::String();
}

TSqlColumn* TSqlTable::Find(const Sys::String& ColumnName) const { return FRow ? FRow->FColumns.Find(ColumnName) : nullptr; }

TSqlSelect::TSqlSelect(TDictionary* NodeList, TSqlExpression* Selection, TSqlNode* From)
    : TSqlAlias(NodeList, TSqlNodeType::ntSelect), FFrom(From) {
  // Written straight to the field, so a select may be built before its selection is known.
  // SetSelection, in contrast, refuses nil.
  FSelection = Selection;
}

void TSqlSelect::SetSelection(TSqlExpression* Value) {
  if (!Value) Fail(TreesMsg::SSelectionNil);
  FSelection = Value;
}

// Passes the question down to the source: a select over a select over a table ends at the table. A
// join has two sides and no single row type, so it gives nil, as does a select without a source.
TMetaType* TSqlSelect::GetRowType() const {
  if (!FFrom) return nullptr;
  switch (FFrom->FNodeType) {
    case TSqlNodeType::ntSelect:
    case TSqlNodeType::ntTable:
    case TSqlNodeType::ntUnion: return static_cast<TSqlAlias*>(FFrom)->GetRowType();
    default: return nullptr;
  }
}

// The source's type is used only if it carries a meta type. Over a join the answer is the unknown
// type, because a join node is built with that type.
TNodeDataType TSqlSelect::GetNodeDataType() const {
  if (FFrom) {
    TNodeDataType t = FFrom->GetNodeDataType();
    if (t.FMetaType) return t;
  }
  return TNodeDataType::UnknownType();
}

// Stores the start as it is, without the arithmetic of SetLimitStart. FLimitIsUsed is only ever
// switched on here: writing nil clears the start but not the flag.
void TSqlSelect::WriteLimitStart(TSqlExpression* Value) noexcept {
  FLimitStart = Value;
  if (Value) FLimitIsUsed = true;
}

void TSqlSelect::WriteLimitCount(TSqlExpression* Value) noexcept {
  FLimitCount = Value;
  if (Value) FLimitIsUsed = true;
}

// Sign 0 tells AddExpressions to check and replace rather than to calculate. A nil Expression
// leaves the present count as it was.
void TSqlSelect::SetLimitCount(TSqlExpression* Expression) {
  FLimitCount = AddExpressions(FTreeNodeList, FLimitCount, Expression, 0, true);
}

// Skipping moves the start on and shortens what is left to take. With count 10 and no start,
// skipping 3 gives start 3 and count 10 - 3; skipping 2 more gives 3 + 2 and (10 - 3) - 2. These
// stay expression trees and are not folded to numbers. The same Expression node is used in both
// trees, so its FParent names only one of them.
void TSqlSelect::SetLimitStart(TSqlExpression* Expression) {
  FLimitStart = AddExpressions(FTreeNodeList, FLimitStart, Expression, +1, false);
  FLimitCount = AddExpressions(FTreeNodeList, FLimitCount, Expression, -1, true);
}

// Left is a reference and is overwritten with the new node when a sum or difference is built;
// otherwise it keeps its value and only the return value tells the result. LeftNullIsInfinity
// decides what a missing Left means: no limit for a count, zero for a start.
TSqlExpression* TSqlSelect::AddExpressions(TDictionary* NodeList, TSqlExpression*& Left, TSqlExpression*& Right,
                                           int Sign, bool LeftNullIsInfinity) {
  if (!Right) return Left;
  // Only constants can be checked for a negative value here. A parameter or a computed expression
  // passes, as its value is not known while the tree is built.
  if (Right->FNodeType == TSqlNodeType::ntConstant) {
    TFRValue* v = static_cast<TSqlConstant*>(Right)->FValue;
    if (v && !v->IsNull() && v->AsVariant().AsInt64() < 0) Fail(TreesMsg::SCountBelowZero);
  }
  if (Sign == 0) return Right;
  // Taking something off an unlimited count leaves it unlimited, hence nil. For a start, nothing
  // plus Right is simply Right, which saves an addition node.
  if (!Left) return LeftNullIsInfinity ? nullptr : Right;
  Left = NewNode<TSqlBinary>(NodeList, Sign > 0 ? TSqlNodeType::ntAdd : TSqlNodeType::ntSub, Left->GetNodeDataType(),
                             Left, Right);
  return Left;
}

// Walks through nested selects until it reaches a table. Joins and unions give nil; for joins use
// the overload that fills a vector.
TMetaType* TSqlSelect::DetectMetaType(const TSqlSelect* Select) {
  if (!Select || !Select->FFrom) return nullptr;
  const TSqlNode* from = Select->FFrom;
  if (from->FNodeType == TSqlNodeType::ntSelect) return DetectMetaType(static_cast<const TSqlSelect*>(from));
  if (from->FNodeType == TSqlNodeType::ntTable) return static_cast<const TSqlTable*>(from)->FRowType;
  return nullptr;
}

namespace {
// Works in mutual recursion with the vector overload of DetectMetaType. Joins are walked left
// before right and repeated types are kept, so (A join B) join A yields A, B, A. A union adds
// nothing. The vector is appended to, never cleared.
void DetectSourceMetaTypes(const TSqlNode* Source, std::vector<TMetaType*>& MetaTypes) {
  if (!Source) return;
  switch (Source->FNodeType) {
    case TSqlNodeType::ntSelect: TSqlSelect::DetectMetaType(static_cast<const TSqlSelect*>(Source), MetaTypes); break;
    case TSqlNodeType::ntTable: MetaTypes.push_back(static_cast<const TSqlTable*>(Source)->FRowType); break;
    case TSqlNodeType::ntJoin:
      DetectSourceMetaTypes(static_cast<const TSqlJoin*>(Source)->FLeft, MetaTypes);
      DetectSourceMetaTypes(static_cast<const TSqlJoin*>(Source)->FRight, MetaTypes);
      break;
    default: break;
  }
}
}  // namespace

void TSqlSelect::DetectMetaType(const TSqlSelect* Select, std::vector<TMetaType*>& MetaTypes) {
  if (Select) DetectSourceMetaTypes(Select->FFrom, MetaTypes);
}

TSqlUnion::TSqlUnion(TDictionary* NodeList, TSqlAlias* Left, TSqlSelect* Right, bool All)
    : TSqlAlias(NodeList, TSqlNodeType::ntUnion) {
  // Both sides are checked before Left is read for its type, and before any node is made for them.
  Validate(Left);
  Validate(Right);
  TNodeDataType type = Left->FSelection ? Left->FSelection->GetNodeDataType() : TNodeDataType::UnknownType();
  // The selection of a union is a set of two references, one to each side. Its type is that of the
  // left side.
  std::vector<TSqlExpression*> refs{NewNode<TSqlAliasRef>(NodeList, Left), NewNode<TSqlAliasRef>(NodeList, Right)};
  FSelection = NewNode<TSqlExprSet>(NodeList, type, std::move(refs));
  FLeft = Left;
  FRight = Right;
  FAll = All;
}

// Accepts expressions, selects and unions. Another alias kind, such as a table handed in as the
// left side, raises with its kind number, so a table must first be wrapped in a select.
void TSqlUnion::Validate(const TSqlNode* Node) {
  if (!Node) Fail(TreesMsg::SUnionNodeNil);
  const TSqlNodeType k = Node->FNodeType;
  if (!dynamic_cast<const TSqlExpression*>(Node) && k != TSqlNodeType::ntSelect && k != TSqlNodeType::ntUnion)
    throw Sys::Exception(Sys::Format(TreesMsg::SUnionUnexpected, Ordinal(k)));
}

void TSqlUnion::SetLeft(TSqlAlias* Value) {
  Validate(Value);
  FLeft = Value;
}

void TSqlUnion::SetRight(TSqlSelect* Value) {
  Validate(Value);
  FRight = Value;
}

// The left side alone decides the type; the right side is not compared with it. A left side
// without a selection gives the unknown type, while a missing left side raises.
TNodeDataType TSqlUnion::GetNodeDataType() const {
  if (!FLeft) Fail(TreesMsg::SUnionNoType);
  return FLeft->FSelection ? FLeft->FSelection->GetNodeDataType() : TNodeDataType::UnknownType();
}

// ------------------------------------------------------------- expressions

TSqlExprSet::TSqlExprSet(TDictionary* NodeList, const TNodeDataType& DataType, std::vector<TSqlExpression*> Exprs)
    : TSqlExpression(NodeList, TSqlNodeType::ntExprSet, DataType), FExpressions(std::move(Exprs)) {}

// The type of the first expression is answered, not the DataType given to the constructor. An
// empty set, or one that starts with nil, has the unknown type.
TNodeDataType TSqlExprSet::GetNodeDataType() const {
  if (FExpressions.empty() || !FExpressions.front()) return TNodeDataType::UnknownType();
  return FExpressions.front()->GetNodeDataType();
}

// Descends through nested sets along their first elements: for ((a, b), c) it answers a. If a
// nested set is empty, that set itself is returned, whereas an empty outer set gives nil.
TSqlExpression* TSqlExprSet::GetFirstExpression() const {
  if (FExpressions.empty()) return nullptr;
  TSqlExpression* e = FExpressions.front();
  while (e && e->FNodeType == TSqlNodeType::ntExprSet) {
    auto* set = static_cast<TSqlExprSet*>(e);
    if (set->FExpressions.empty()) break;
    e = set->FExpressions.front();
  }
  return e;
}

TSqlAnyNode::TSqlAnyNode(TDictionary* NodeList, const TNodeDataType& DataType, const Sys::String& Format,
                         std::vector<TSqlNode*> Args)
    : TSqlExpression(NodeList, TSqlNodeType::ntAny, DataType), FFormat(Format), FList(std::move(Args)) {
  if (Format.IsEmpty()) Fail(TreesMsg::SAnyFormatEmpty);
}

TSqlAggregation::TSqlAggregation(TDictionary* NodeList, const TNodeDataType& DataType, TSqlNodeType AggregationType,
                                 TSqlNode* Source, TSqlExpression* Expression, bool IsAliasRefSource)
    : TSqlExpression(NodeList, TSqlNodeType::ntAggregation, DataType),
      FSource(Source),
      FExpression(Expression),
      FAggregationType(AggregationType),
      FIsAliasRefSource(IsAliasRefSource) {}

TSqlCase::TSqlCase(TDictionary* NodeList, TSqlNodeType NodeType, TSqlExpression* Expression,
                   const std::vector<TSqlWhen*>& Whens)
    : TSqlExpression(NodeList, NodeType, TNodeDataType::UnknownType()), FExpression(Expression) {
  if (Expression) FAliasName = Expression->FAliasName;
  if (Whens.empty()) Fail(TreesMsg::SCaseWhensEmpty);
  FWhens = Whens;
  // Must follow the assignment of FWhens, which GetCaseDataType reads.
  FNodeDataType = GetCaseDataType();
}

// A client case can't do without the expression it compares; other case kinds may drop it.
// Dropping it keeps the alias name taken from the former expression.
void TSqlCase::SetExpression(TSqlExpression* Value) {
  if (Value == FExpression) return;
  if (!Value && FNodeType == TSqlNodeType::ntClientCase) Fail(TreesMsg::SCaseExpressionNil);
  FExpression = Value;
  if (Value) FAliasName = Value->FAliasName;
}

// The first value that is not a constant decides the type, if it is known. For the values 0 and
// then an integer column, the column's type is the answer. If that type is unknown, or there are
// only constants, the type of FExpression is used, or without one that of the last value looked
// at.
TNodeDataType TSqlCase::GetCaseDataType() const {
  TSqlExpression* last = nullptr;
  for (TSqlWhen* w : FWhens) {
    last = w ? w->FValueExpression : nullptr;
    if (last && last->FNodeType != TSqlNodeType::ntConstant) {
      TNodeDataType t = last->GetNodeDataType();
      if (t != DataTypes::Unknown) return t;
      break;
    }
  }
  if (FExpression) return FExpression->GetNodeDataType();
  return last ? last->GetNodeDataType() : TNodeDataType::UnknownType();
}

TSqlWhen::TSqlWhen(TDictionary* NodeList, TSqlExpression* Match, TSqlExpression* Value)
    : TSqlNode(NodeList, TSqlNodeType::ntClientWhen, TNodeDataType::UnknownType()), FMatchExpression(Match) {
  // Only the value is checked. A nil match is stored as it is.
  SetValue(Value);
}

void TSqlWhen::SetValue(TSqlExpression* Value) {
  if (!Value) Fail(TreesMsg::SWhenValueNil);
  FValueExpression = Value;
}

TSqlMemberAssign::TSqlMemberAssign(TDictionary* NodeList, TMetaDataMember* MetaMember,
                                   TSqlExpression* SqlExpression, IMetaExpression* MetaInstance)
    : TSqlNode(NodeList, TSqlNodeType::ntMemberAssign, TNodeDataType::UnknownType()),
      FMetaDataMember(MetaMember),
      FExpression(SqlExpression),
      FMetaInstance(MetaInstance) {
  if (!SqlExpression) Fail(TreesMsg::SMemberAssignNil);
  FNodeDataType = SqlExpression->GetNodeDataType();
  SqlExpression->FParent = this;
}

void TSqlMemberAssign::SetExpression(TSqlExpression* Value) {
  if (Value == FExpression) return;
  FExpression = Value;
  if (Value) Value->FParent = this;
}

// The condition is taken unchecked, so a join may have none; both sides are required and go
// through the setters, which raise on nil.
TSqlJoin::TSqlJoin(TDictionary* NodeList, TSqlJoinType JoinType, TSqlNode* Left, TSqlNode* Right,
                   TSqlExpression* Condition)
    : TSqlNode(NodeList, TSqlNodeType::ntJoin, TNodeDataType::UnknownType()),
      FCondition(Condition),
      FJoinType(JoinType) {
  SetLeft(Left);
  SetRight(Right);
}

// The listed join types need an ON condition; for the remaining ones the answer is false.
bool TSqlJoin::RequiresOnCondition() const noexcept {
  switch (FJoinType) {
    case jtLeft:
    case jtRight:
    case jtInner:
    case jtLeftOuter:
    case jtFull: return true;
    default: return false;
  }
}

void TSqlJoin::SetLeft(TSqlNode* Value) {
  if (!Value) Fail(TreesMsg::SJoinLeftNil);
  FLeft = Value;
}

void TSqlJoin::SetRight(TSqlNode* Value) {
  if (!Value) Fail(TreesMsg::SJoinRightNil);
  FRight = Value;
}

TSqlScope::TSqlScope(TDictionary* NodeList, TSqlNode* Child, TStrDictionary* AliasNames)
    : TSqlNode(NodeList, TSqlNodeType::ntIncludeScope, TNodeDataType::UnknownType()),
      FChild(Child),
      FAliasNames(AliasNames) {}

// The scope owns the dictionary of alias names that was handed to it, so the giver must not free
// it. The child is not freed here.
TSqlScope::~TSqlScope() { Sys::Free(FAliasNames); }

// ------------------------------------------------- simple-type expressions

TSqlMethodCall::TSqlMethodCall(TDictionary* NodeList, const Sys::String& Method, TSqlExpression* Obj,
                               std::vector<TSqlExpression*> Args)
    : TSqlSimpleTypeExpression(NodeList, TSqlNodeType::ntMethodCall, TNodeDataType::BooleanType()),
      FArguments(std::move(Args)),
      FMethod(Method) {
  if (Method.IsEmpty()) Fail(TreesMsg::SMethodEmpty);
  SetObj(Obj);
}

void TSqlMethodCall::SetObj(TSqlExpression* Value) {
  if (!Value) Fail(TreesMsg::SMethodObjNil);
  FObj = Value;
}

TSqlOptionalValue::TSqlOptionalValue(TDictionary* NodeList, TSqlExpression* HasValue, TSqlExpression* Value)
    : TSqlSimpleTypeExpression(NodeList, TSqlNodeType::ntOptionalValue,
                               Value ? Value->GetNodeDataType() : TNodeDataType::UnknownType()) {
  SetHasValue(HasValue);
  SetValue(Value);
}

void TSqlOptionalValue::SetHasValue(TSqlExpression* Value) {
  if (!Value) Fail(TreesMsg::SOptionalHasValueNil);
  FHasValue = Value;
}

// The type is fixed by the value given at construction, and later values must have the same one.
// In the constructor the test holds by itself, as FNodeDataType was just read from that value.
void TSqlOptionalValue::SetValue(TSqlExpression* Value) {
  if (!Value) Fail(TreesMsg::SOptionalValueNil);
  if (Value == FExpressionValue) return;
  const TNodeDataType actual = Value->GetNodeDataType();
  if (actual != FNodeDataType)
    throw Sys::Exception(Sys::Format(TreesMsg::SOptionalWrongType, FNodeDataType.Name(), actual.Name()));
  FExpressionValue = Value;
}

TSqlConstant::TSqlConstant(TDictionary* NodeList, const TNodeDataType& DataType, const Sys::Variant& Value,
                           bool IsClient)
    : TSqlSimpleTypeExpression(NodeList, TSqlNodeType::ntConstant, DataType), FIsClient(IsClient) {
  FValue = TFRValue::CreateValue(DataType.FDataType, true);
  try {
    // An untyped object constant with an empty variant keeps the value as CreateValue made it;
    // nothing is assigned.
    if (!(DataType.FDataType == DataTypes::Object && Value.IsEmpty())) FValue->SetAsVariant(Value);
  } catch (...) {
    // C++ does not run the destructor of an object whose constructor throws, so the value has to
    // be freed here before the exception goes on.
    Sys::FreeAndNil(FValue);
    throw;
  }
}

TSqlConstant::~TSqlConstant() { Sys::FreeAndNil(FValue); }

// The constant takes over Value and frees the former one. The test for the same pointer is needed,
// since otherwise the value would be freed and then kept.
void TSqlConstant::SetValue(TFRValue* Value) {
  if (Value == FValue) return;
  Sys::Free(FValue);
  FValue = Value;
}

TSqlMember::TSqlMember(TDictionary* NodeList, const TNodeDataType& DataType, TSqlExpression* Expr,
                       TMetaData* MetaDataMember, IMetaExpression* MetaInstance)
    : TSqlSimpleTypeExpression(NodeList, TSqlNodeType::ntMember, DataType),
      FMetaDataMember(MetaDataMember),
      FMetaInstance(MetaInstance) {
  // Set directly and not through SetExpression, which would refuse nil and would make this node
  // the parent of Expr.
  FExpression = Expr;
  // In a chain of members the parent link points inwards: for a.b.c the node of c has the node of
  // b as its parent.
  if (Expr && Expr->FNodeType == TSqlNodeType::ntMember) FParent = Expr;
}

void TSqlMember::SetExpression(TSqlExpression* Value) {
  if (!Value) Fail(TreesMsg::SMemberExpressionNil);
  TSqlSimpleTypeExpression::SetExpression(Value);
}

bool TSqlUnary::IsUnaryKind(TSqlNodeType Kind) noexcept {
  using enum TSqlNodeType;
  switch (Kind) {
    case ntAvg: case ntBitNot: case ntCast: case ntLength: case ntConvert: case ntCount: case ntCovar:
    case ntIsNotNull: case ntIsNull: case ntLift: case ntLongCount: case ntMax: case ntMin: case ntNegate:
    case ntNot: case ntNot2V: case ntOuterJoinedValue: case ntStddev: case ntSum: case ntTreat: case ntValueOf:
      return true;
    default: return false;
  }
}

TSqlUnary::TSqlUnary(TDictionary* NodeList, TSqlNodeType NodeType, const TNodeDataType& DataType,
                     TSqlExpression* Expr)
    : TSqlSimpleTypeExpression(NodeList, NodeType, DataType) {
  if (!IsUnaryKind(NodeType)) FailKind(TreesMsg::SUnaryUnexpected, NodeType);
  SetOperand(Expr);
}

void TSqlUnary::SetOperand(TSqlExpression* Value) {
  // Only the two counts can stand without an operand, to count rows rather than values. Any other
  // unary kind raises.
  if (!Value) {
    if (FNodeType != TSqlNodeType::ntCount && FNodeType != TSqlNodeType::ntLongCount) Fail(TreesMsg::SUnaryOperand);
    FExpression = nullptr;
    return;
  }
  if (Value == FExpression) return;
  TSqlSimpleTypeExpression::SetExpression(Value);
  FNodeDataType = Value->GetNodeDataType();
}

TSqlFunctionCall::TSqlFunctionCall(TDictionary* NodeList, TSqlFunction Function, const TNodeDataType& DataType,
                                   TSqlExpression* Argument)
    : TSqlSimpleTypeExpression(NodeList, TSqlNodeType::ntFunctionCall, DataType), FFunction(Function) {
  // During construction this reaches the check of this very class, so a nil argument raises before
  // the node is finished.
  SetExpression(Argument);
}

void TSqlFunctionCall::SetExpression(TSqlExpression* Value) {
  if (!Value) Fail(TreesMsg::SFunctionArgumentNil);
  TSqlSimpleTypeExpression::SetExpression(Value);
}

bool TSqlBinary::IsBinaryKind(TSqlNodeType Kind) noexcept {
  using enum TSqlNodeType;
  switch (Kind) {
    case ntAdd: case ntAnd: case ntBitAnd: case ntBitOr: case ntBitXor: case ntCoalesce: case ntConcat: case ntDiv:
    case ntEQ: case ntEQ2V: case ntLE: case ntLT: case ntGE: case ntGT: case ntMod: case ntMul: case ntNE:
    case ntNE2V: case ntOr: case ntSub:
      return true;
    default: return false;
  }
}

TSqlBinary::TSqlBinary(TDictionary* NodeList, TSqlNodeType NodeType, const TNodeDataType& DataType,
                       TSqlExpression* Left, TSqlExpression* Right)
    : TSqlSimpleTypeExpression(NodeList, NodeType, DataType) {
  // The kind is checked before the operands, so a wrong kind leaves their parent links untouched.
  if (!IsBinaryKind(NodeType)) FailKind(TreesMsg::SBinaryUnexpected, NodeType);
  SetLeft(Left);
  SetRight(Right);
}

// The left operand lives in the inherited FExpression, and only the right one has a field of its
// own. Code that follows FExpression, such as the search in TSqlNew, therefore sees just the left
// side of a binary node.
void TSqlBinary::SetLeft(TSqlExpression* Value) {
  if (!Value) Fail(TreesMsg::SBinaryLeftNil);
  TSqlSimpleTypeExpression::SetExpression(Value);
}

void TSqlBinary::SetRight(TSqlExpression* Value) {
  if (!Value) Fail(TreesMsg::SBinaryRightNil);
  if (Value == FRight) return;
  FRight = Value;
  Value->FParent = this;
}

// The tested expression is kept in FExpr, not in the inherited FExpression, so a walk along
// FExpression does not find it.
TSqlIn::TSqlIn(TDictionary* NodeList, const TNodeDataType& DataType, TSqlExpression* Expr,
               std::vector<TSqlExpression*> ValuesArray)
    : TSqlSimpleTypeExpression(NodeList, TSqlNodeType::ntIn, DataType), FExpr(Expr), FValues(std::move(ValuesArray)) {}

TSqlLike::TSqlLike(TDictionary* NodeList, const TNodeDataType& DataType, TSqlExpression* Expr, TSqlExpression* Pattern,
                   TSqlExpression* Escape)
    : TSqlSimpleTypeExpression(NodeList, TSqlNodeType::ntLike, DataType),
      FEscape(Escape),
      FLikeExpression(Expr),
      FPattern(Pattern) {
  if (!Expr) Fail(TreesMsg::SLikeExprNil);
  if (!Pattern) Fail(TreesMsg::SLikePatternNil);
}

// The order node itself has no type of its own; ask its expression for one.
TSqlOrderExpression::TSqlOrderExpression(TDictionary* NodeList, TSqlOrderType OrdType, TSqlExpression* Expr)
    : TSqlSimpleTypeExpression(NodeList, TSqlNodeType::ntOrderBy, TNodeDataType::UnknownType()), FOrderType(OrdType) {
  SetExpression(Expr);
}

void TSqlOrderExpression::SetExpression(TSqlExpression* Value) {
  if (!Value) Fail(TreesMsg::SOrderExpressionNil);
  TSqlSimpleTypeExpression::SetExpression(Value);
}

TSqlSubSelect::TSqlSubSelect(TDictionary* NodeList, TSqlNodeType NodeType, const TNodeDataType& DataType,
                             TSqlSelect* Select)
    : TSqlSimpleTypeExpression(NodeList, NodeType, DataType) {
  using enum TSqlNodeType;
  if (NodeType != ntElement && NodeType != ntExists && NodeType != ntMultiset && NodeType != ntScalarSubSelect)
    FailKind(TreesMsg::SSubSelectUnexpected, NodeType);
  // Has to come before Select is read below, as it raises on nil. The subselect then takes the
  // name of its first column as alias name, if the row has columns.
  SetSelect(Select);
  if (Select->FRow && Select->FRow->FColumns.Count() > 0 && Select->FRow->FColumns.FItems.front())
    FAliasName = Select->FRow->FColumns.FItems.front()->FName;
}

void TSqlSubSelect::SetSelect(TSqlSelect* Value) {
  if (!Value) Fail(TreesMsg::SSubSelectNil);
  FSelect = Value;
}

TSqlGrouping::TSqlGrouping(TDictionary* NodeList, const TNodeDataType& DataType, TSqlExpression* Key,
                           TSqlExpression* Group)
    : TSqlSimpleTypeExpression(NodeList, TSqlNodeType::ntGrouping, DataType), FGroup(Group), FKey(Key) {
  if (!Key) Fail(TreesMsg::SGroupingKeyNil);
  if (!Group) Fail(TreesMsg::SGroupingGroupNil);
}

void TSqlGrouping::SetAlias(TSqlAlias* Value) {
  if (Value == FAlias) return;
  if (!Value) Fail(TreesMsg::SGroupingAliasNil);
  FAlias = Value;
}

// The group may be exchanged only for one of the same type. Nil counts as the unknown type, so a
// typed group can't be cleared this way.
void TSqlGrouping::SetGroup(TSqlExpression* Value) {
  if (Value == FGroup) return;
  const TNodeDataType current = FGroup ? FGroup->GetNodeDataType() : TNodeDataType::UnknownType();
  const TNodeDataType next = Value ? Value->GetNodeDataType() : TNodeDataType::UnknownType();
  if (current != next) throw Sys::Exception(Sys::Format(TreesMsg::SGroupingWrongType, current.Name(), next.Name()));
  FGroup = Value;
}

TSqlLink::TSqlLink(TDictionary* NodeList, TMappedMetaType* RowType, TMetaAttributeList* OtherKey,
                   const TNodeDataType& DataType, TSqlExpression* Expression, TMetaDataMember* Member,
                   const std::vector<TSqlExpression*>* KeyExpressions, TSqlExpression* Expansion,
                   IMetaExpression* MetaInstance)
    : TSqlSimpleTypeExpression(NodeList, TSqlNodeType::ntLink, DataType),
      FExpansion(Expansion),
      FOtherKey(OtherKey),
      FMember(Member),
      FRowType(RowType),
      FMetaInstance(MetaInstance) {
  // The pointer must be set but the vector behind it may be empty. Its contents are copied, so the
  // caller keeps its own vector.
  SYS_ASSERT_MSG(KeyExpressions != nullptr, TreesMsg::SLinkKeysNil);
  FKeyExpressions = *KeyExpressions;
  FExpression = Expression;
}

TSqlNew::TSqlNew(TDictionary* NodeList, TMetaType* MetaType, const TNodeDataType& DataType,
                 std::vector<TSqlExpression*> Args, std::vector<TSqlMemberAssign*> Members)
    : TSqlSimpleTypeExpression(NodeList, TSqlNodeType::ntNew, DataType),
      FArgs(std::move(Args)),
      FMembers(std::move(Members)),
      FMetaType(MetaType) {}

// Constructor arguments are searched before member assignments, each in order, and the first hit
// wins. Each starts with the root check on; FindInNode turns it off when it goes deeper.
TSqlExpression* TSqlNew::FindExpression(TMetaData* Member, IMetaExpression* MetaInstance, bool AllowInherited) {
  for (TSqlExpression* e : FArgs)
    if (TSqlExpression* r = FindInNode(e, Member, MetaInstance, true, AllowInherited)) return r;
  for (TSqlMemberAssign* m : FMembers)
    if (TSqlExpression* r = FindInNode(m, Member, MetaInstance, true, AllowInherited)) return r;
  return nullptr;
}

namespace {

// The meta type a sought member belongs to.
TMetaType* SoughtMetaType(TMetaData* Member) {
  // A mapped type stands for itself, and a member for the type that declares it through MetaType.
  // Other metadata raises with its class name instead of giving an empty search result.
  if (auto* t = dynamic_cast<TMappedMetaType*>(Member)) return t;
  if (auto* m = dynamic_cast<TMetaDataMember*>(Member)) return m->MetaType();
  throw Sys::Exception(TreesMsg::SUnsupportedMetaData + Member->ClassName());
}

// The meta type a node stands for in the root check.
TMetaType* NodeRootType(const TSqlNode* Node) {
  // An alias reference counts as the row type behind it, and an assignment as the type of the
  // member it sets. Other nodes are judged by the meta type of their data type, which may be nil.
  if (Node->FNodeType == TSqlNodeType::ntAliasRef) {
    TSqlAlias* alias = static_cast<const TSqlAliasRef*>(Node)->FAlias;
    return alias ? alias->GetRowType() : nullptr;
  }
  if (Node->FNodeType == TSqlNodeType::ntMemberAssign) {
    TMetaDataMember* m = static_cast<const TSqlMemberAssign*>(Node)->FMetaDataMember;
    return m ? m->MetaType() : nullptr;
  }
  return Node->GetNodeDataType().FMetaType;
}

TSqlColumn* FindColumnIgnoringCase(const TSqlAlias* Alias, const Sys::String& Name) {
  if (!Alias || !Alias->FRow) return nullptr;
  for (TSqlColumn* c : Alias->FRow->FColumns.FItems)
    if (c && Sys::SameText(c->FName, Name)) return c;
  return nullptr;
}

}  // namespace

// Finds what Node supplies for Member in steps: nested new, instance filter, root type check, then
// a search for a whole entity or for a single member. Nil means not found, and the caller goes on
// to the next node.
TSqlExpression* TSqlNew::FindInNode(TSqlNode* Node, TMetaData* Member, IMetaExpression* MetaInstance, bool CheckRoot,
                                    bool AllowInherited) {
  using enum TSqlNodeType;
  if (!Node || !Member) return nullptr;
  // A nested new is searched by itself with inherited matches turned off, whatever the caller
  // allowed.
  if (Node->FNodeType == ntNew) return static_cast<TSqlNew*>(Node)->FindExpression(Member, MetaInstance, false);
  auto* binding = Node->FNodeType == ntMemberAssign ? static_cast<TSqlMemberAssign*>(Node) : nullptr;
  // Only assignments and member nodes carry an instance to compare. Nodes of other kinds pass this
  // filter unchecked.
  if (MetaInstance) {
    if (binding && binding->FMetaInstance != MetaInstance) return nullptr;
    if (Node->FNodeType == ntMember && static_cast<TSqlMember*>(Node)->FMetaInstance != MetaInstance) return nullptr;
  }
  if (CheckRoot) {
    TMetaType* sought = SoughtMetaType(Member);
    TMetaType* root = NodeRootType(Node);
    if (sought != root) {
      auto* soughtMapped = dynamic_cast<TMappedMetaType*>(sought);
      auto* rootMapped = dynamic_cast<TMappedMetaType*>(root);
      // Different types match only if inheritance is allowed and the sought type derives from the
      // node's type. If Employee derives from Person, an Employee member is accepted on a Person
      // node, but a Person member on an Employee node is not.
      if (!(AllowInherited && soughtMapped && rootMapped && soughtMapped->DerivedFrom(rootMapped))) return nullptr;
    }
  }
  // The whole entity is sought, not one of its values, so the answer is a new reference to the
  // alias that holds its row. The root check is off for the inner calls, since an inner expression
  // may have another type than the node around it.
  if (dynamic_cast<TMappedMetaType*>(Member)) {
    switch (Node->FNodeType) {
      case ntColumnRef: {
        TSqlColumn* c = static_cast<TSqlColumnRef*>(Node)->FColumn;
        return c && c->FAlias ? c->FAlias->GetAliasRef() : nullptr;
      }
      case ntColumn: {
        TSqlAlias* a = static_cast<TSqlColumn*>(Node)->FAlias;
        return a ? a->GetAliasRef() : nullptr;
      }
      case ntSelect:
      case ntTable:
      case ntUnion: return static_cast<TSqlAlias*>(Node)->GetAliasRef();
      case ntMemberAssign: return FindInNode(binding->FExpression, Member, MetaInstance, false, AllowInherited);
      default: {
        auto* s = dynamic_cast<TSqlSimpleTypeExpression*>(Node);
        // Stops at an expression that leads back to this very node, which would otherwise be
        // searched again.
        if (!s || s->FExpression == this) return nullptr;
        return FindInNode(s->FExpression, Member, MetaInstance, false, AllowInherited);
      }
    }
  }
  switch (Node->FNodeType) {
    case ntMemberAssign: {
      TMetaDataMember* bound = binding->FMetaDataMember;
      if (dynamic_cast<TMetaAttribute*>(Member)) {
        if (bound && Sys::SameText(bound->Name(), Member->Name())) return binding->FExpression;
        // A bound reference also serves for the attributes of the type it points to. If Customer
        // is bound and its type has an attribute Id, a search for Id gives the expression of
        // Customer, not one for Id alone.
        if (auto* ref = dynamic_cast<TMetaReference*>(bound))
          if (ref->MetaType() && ref->MetaType()->MetaAttributes() &&
              ref->MetaType()->MetaAttributes()->Find(Member->Name()))
            return binding->FExpression;
        return nullptr;
      }
      if (dynamic_cast<TMetaReference*>(Member))
        return dynamic_cast<TMetaReference*>(bound) ? binding->FExpression : nullptr;
      if (dynamic_cast<TMetaCollection*>(Member))
        return dynamic_cast<TMetaCollection*>(bound) ? binding->FExpression : nullptr;
      return nullptr;
    }
    case ntColumnRef: {
      TSqlColumn* c = static_cast<TSqlColumnRef*>(Node)->FColumn;
      // Gives the column itself, not the reference to it; a caller that places the result in a
      // tree is sharing that column.
      return c && Sys::SameText(c->FName, Member->Name()) ? c : nullptr;
    }
    case ntAliasRef: return FindColumnIgnoringCase(static_cast<TSqlAliasRef*>(Node)->FAlias, Member->Name());
    default: return nullptr;
  }
}

TSqlParameterNode::TSqlParameterNode(TDictionary* NodeList, const Sys::String& AName, const TNodeDataType& ADataType,
                                     int32_t ALength, int32_t AScale)
    : TSqlSimpleTypeExpression(NodeList, TSqlNodeType::ntParameter, ADataType),
      FName(AName),
      FLength(ALength),
      FScale(AScale) {
  // The name is what identifies the parameter in the statement, so an empty one is refused. Length
  // and scale are taken over unchecked.
  if (AName.IsEmpty()) Fail(TreesMsg::SParameterNameEmpty);
}

}  // namespace Ferrin
