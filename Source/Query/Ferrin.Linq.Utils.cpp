// The node factory, the translator of meta types into default queries and
// link conditions, and the node-kind predicates.
#include "Ferrin.Linq.Utils.h"

#include <algorithm>

#include "Ferrin.Errors.h"
#include "Ferrin.Linq.Trees.h"
#include "Ferrin.MetaData.h"
#include "Sys.Format.h"
#include "Sys.Variants.h"

namespace Ferrin {

namespace UtilsMsg {
constexpr const char16_t* SMemberNil = u"Member is nill";
constexpr const char16_t* SUnknownValueType = u"Cannot retrieve value from a node of the Unknown type";
// The two names are filled in as left operand, then right operand; SMemberNotFound below takes the
// meta type's name, then the attribute's.
constexpr const char16_t* SIncompatibleOperands = u"Incompatible argument types for the operation\r\n[%s] and [%s]";
constexpr const char16_t* SInvalidNodeType = u"Invalid node type\r\n%s";
constexpr const char16_t* SInvalidInheritance = u"Invalid inheritance";
constexpr const char16_t* SSameAttributeName =
    u"Base and derived classes can not use the same attribute name: \"%s\" for the TablePerType inheritance";
constexpr const char16_t* SMemberNotFound = u"Cannot find metadata member\r\n%s.%s";
}  // namespace UtilsMsg

namespace {

using enum TSqlNodeType;

// "{ " number " }", the argument of the invalid-kind message.
Sys::String KindText(TSqlNodeType Kind) {
  return Sys::Format(u"{ %d }", static_cast<int>(Kind));
}

// The range test relies on the text codes lying next to each other between String and WideString.
bool IsTextCode(DataTypeCode Code) noexcept { return Code >= DataTypes::String && Code <= DataTypes::WideString; }

// The type code a binary operation sees: a member node stands for its
// member's type (32 for a link).
DataTypeCode OperandCode(const TSqlExpression* Node) {
  // The type is worked out afresh from the member, so whatever type the node itself carries has no
  // say in the operand check.
  if (Node->FNodeType == ntMember)
    return TNodeDataType::GetMetaTypeDataType(static_cast<const TSqlMember*>(Node)->FMetaDataMember).FDataType;
  return Node->GetNodeDataType().FDataType;
}

// The kinds whose operands and result type the provider decides. ntConcat is left out because
// Binary types it itself; a kind that is in neither group makes Binary throw.
bool IsCheckedBinaryKind(TSqlNodeType Kind) noexcept {
  switch (Kind) {
    case ntAdd: case ntAnd: case ntBitAnd: case ntBitOr: case ntBitXor: case ntDiv: case ntEQ: case ntEQ2V:
    case ntLE: case ntLT: case ntGE: case ntGT: case ntMod: case ntMul: case ntNE: case ntNE2V: case ntOr:
    case ntSub: return true;
    default: return false;
  }
}

// Nil for a type that is not mapped or has no inheritance. TPTOf and TPHOf cast that nil to nil,
// so callers can test their result directly.
TMetaTypeInheritance* InheritanceOf(TMetaType* Type) {
  auto* mapped = dynamic_cast<TMappedMetaType*>(Type);
  return mapped ? mapped->Inheritance() : nullptr;
}

TMetaTypeInheritanceTPT* TPTOf(TMetaType* Type) { return dynamic_cast<TMetaTypeInheritanceTPT*>(InheritanceOf(Type)); }
TMetaTypeInheritanceTPH* TPHOf(TMetaType* Type) { return dynamic_cast<TMetaTypeInheritanceTPH*>(InheritanceOf(Type)); }

// The discriminator value of a table-per-hierarchy type, typed as its
// column: an integer discriminator must compare integer with integer.
TSqlConstant* DiscriminatorValue(TSqlFactory* Factory, TMetaAttribute* Discriminator) {
  // The value is the discriminator attribute's default value. Passing the column's type also
  // avoids deriving one from the Variant, which could differ from the column.
  return Factory->ValueFromObject(Discriminator->DefaultValue(), TNodeDataType::Create(Discriminator->DataType()),
                                  false);
}

}  // namespace

// ------------------------------------------------------------- TSqlFactory

TSqlBinary* TSqlFactory::Binary(TSqlNodeType NodeType, TSqlExpression* Left, TSqlExpression* Right,
                                const TNodeDataType& DataType) {
  (void)DataType;  // always replaced by the operation's own result type
  // The codes are read once, before the kind may change, and serve the concatenation test, the
  // provider check and the error text alike.
  const DataTypeCode left = OperandCode(Left), right = OperandCode(Right);
  // Adding two texts becomes ntConcat before the checks below, so the provider is not asked and
  // the result is WideString. A text plus an Integer stays ntAdd, and the provider decides whether
  // that is allowed.
  if (NodeType == ntAdd && IsTextCode(left) && IsTextCode(right)) NodeType = ntConcat;
  TNodeDataType result;
  // A member compared for equality or inequality with an operand of Unknown type is accepted as
  // Boolean without asking the provider, which would have no type to judge by. This branch has to
  // come before the checked kinds, which include ntEQ and ntNE.
  if (Left->FNodeType == ntMember && right == DataTypes::Unknown && (NodeType == ntEQ || NodeType == ntNE)) {
    result = TNodeDataType::BooleanType();
  } else if (Left->FNodeType == ntAliasRef && Right->FNodeType == ntAliasRef && NodeType == ntEQ2V) {
    // Two alias references stand for whole rows, not for values with a type code, so this
    // comparison skips the provider and its node stays Unknown.
    result = TNodeDataType::UnknownType();
  } else if (IsCheckedBinaryKind(NodeType)) {
    DataTypeCode code = DataTypes::Unknown;
    // The provider answers the result type through code; a false answer means that the two operand
    // types do not go together under this operation.
    if (!FCompiler->ProviderCheckBinaryOperands(NodeType, left, right, code))
      throw CreateFmt<ELINQException>(ClassType(), UtilsMsg::SIncompatibleOperands,
                                      TNodeDataType::Create(left).Name(), TNodeDataType::Create(right).Name());
    result = TNodeDataType::Create(code);
  } else if (NodeType == ntConcat) {
    result = TNodeDataType::StringType();
  } else {
    throw CreateFmt<ELINQException>(ClassType(), UtilsMsg::SInvalidNodeType, KindText(NodeType));
  }
  return NewNode<TSqlBinary>(FNodeList, NodeType, result, Left, Right);
}

TSqlBinary* TSqlFactory::Binary(TSqlNodeType NodeType, TSqlExpression* Left, TSqlExpression* Right) {
  return Binary(NodeType, Left, Right, TNodeDataType::UnknownType());
}

// Nil stands for "no condition", so a loop can start with nil and add its parts one by one: a, b
// and c give (a and b) and c. Two nils give nil, and a single part comes back as it is, without a
// new node.
TSqlExpression* TSqlFactory::AndAccumulate(TSqlExpression* Left, TSqlExpression* Right) {
  if (!Left) return Right;
  if (!Right) return Left;
  return Binary(ntAnd, Left, Right);
}

TSqlUnary* TSqlFactory::Unary(TSqlNodeType NodeType, TSqlExpression* Expression) {
  TNodeDataType type;
  // The counting kinds are tested first because IsPredicateBinaryOperator answers false for them,
  // and they would then take the operand's type: the length of a WideString would be typed
  // WideString instead of Integer. A kind that function does not know raises its exception from
  // here.
  if (NodeType == ntLength || NodeType == ntCount)
    type = TNodeDataType::IntegerType();
  else if (NodeType == ntLongCount)
    type = TNodeDataType::Int64Type();
  else if (TSqlNodeTypeOperators::IsPredicateBinaryOperator(NodeType))
    type = TNodeDataType::BooleanType();
  else
    type = Expression->GetNodeDataType();
  return NewNode<TSqlUnary>(FNodeList, NodeType, type, Expression);
}

TNodeDataType TSqlFactory::Default(TMetaData* Member) {
  if (!Member) throw ELINQException(ClassType(), UtilsMsg::SMemberNil);
  // Members and mapped types get a type; other meta objects stay Unknown. The server type name is
  // asked of the provider for attributes alone, and just when none is set yet.
  if (dynamic_cast<TMetaDataMember*>(Member) || dynamic_cast<TMappedMetaType*>(Member)) {
    TNodeDataType result = TNodeDataType::GetMetaTypeDataType(Member);
    if (auto* attribute = dynamic_cast<TMetaAttribute*>(Member); attribute && result.FProviderType.IsEmpty())
      result.FProviderType = FCompiler->ProviderGetSQLType(attribute);
    return result;
  }
  return TNodeDataType::UnknownType();
}

TSqlMember* TSqlFactory::Member(TSqlExpression* Expression, TMetaData* Member, IMetaExpression* MetaInstance) {
  // Default runs before the node is made, so a nil Member raises the exception and leaves no
  // half-built node in the list.
  return NewNode<TSqlMember>(FNodeList, Default(Member), Expression, Member, MetaInstance);
}

TSqlNew* TSqlFactory::New(TMetaType* MetaType, std::vector<TSqlExpression*> Args,
                          std::vector<TSqlMemberAssign*> Bindings) {
  return NewNode<TSqlNew>(FNodeList, MetaType, TNodeDataType::GetMetaTypeDataType(MetaType), std::move(Args),
                          std::move(Bindings));
}

TSqlSelect* TSqlFactory::Select(TSqlExpression* Selection, TSqlNode* From) {
  // Selection may be nil here: BuildProjection needs the select before its selection can be
  // attached.
  return NewNode<TSqlSelect>(FNodeList, Selection, From);
}

TSqlSubSelect* TSqlFactory::SubSelect(TSqlNodeType NodeType, TSqlSelect* Select) {
  return SubSelect(NodeType, Select, TNodeDataType::UnknownType());
}

TSqlSubSelect* TSqlFactory::SubSelect(TSqlNodeType NodeType, TSqlSelect* Select, const TNodeDataType& DataType) {
  TNodeDataType type = DataType;
  // For an element or scalar sub-select, the type of the selected expression wins over DataType,
  // which remains when there is no select or selection. ntExists is Boolean whatever was passed,
  // and other kinds keep DataType, Unknown in the case of the shorter overload.
  if ((NodeType == ntElement || NodeType == ntScalarSubSelect) && Select && Select->FSelection)
    type = Select->FSelection->GetNodeDataType();
  else if (NodeType == ntExists)
    type = TNodeDataType::BooleanType();
  return NewNode<TSqlSubSelect>(FNodeList, NodeType, type, Select);
}

TSqlTable* TSqlFactory::Table(TMetaTable* Table, TMetaType* RowType) {
  return NewNode<TSqlTable>(FNodeList, Table, RowType);
}

TSqlLike* TSqlFactory::Like(TSqlExpression* Expr, TSqlExpression* Pattern, TSqlExpression* Escape) {
  return NewNode<TSqlLike>(FNodeList, TNodeDataType::BooleanType(), Expr, Pattern, Escape);
}

TSqlIn* TSqlFactory::In(TSqlExpression* Expression, std::vector<TSqlExpression*> Values) {
  return NewNode<TSqlIn>(FNodeList, TNodeDataType::BooleanType(), Expression, std::move(Values));
}

TSqlConstant* TSqlFactory::Value(const TNodeDataType& DataType, const Sys::Variant& Value, bool IsClient) {
  // The type is taken as given, Unknown included; ValueFromObject is the entry that refuses an
  // Unknown type.
  return NewNode<TSqlConstant>(FNodeList, DataType, Value, IsClient);
}

TSqlConstant* TSqlFactory::ValueFromObject(const Sys::Variant& Value, const TNodeDataType& DataType, bool IsClient) {
  if (DataType == DataTypes::Unknown) throw ELINQException(ClassType(), UtilsMsg::SUnknownValueType);
  return this->Value(DataType, Value, IsClient);
}

TSqlConstant* TSqlFactory::ValueFromObject(const Sys::Variant& Value, bool IsClient) {
  // The type comes from the Variant, so a Null value ends in the exception for Unknown types.
  // TypedLiteralNull is the way to a null constant.
  return ValueFromObject(Value, TNodeDataType::GetVariantDataType(Value), IsClient);
}

TSqlConstant* TSqlFactory::ValueFromObject(const Sys::Variant& Value) { return ValueFromObject(Value, false); }

TSqlConstant* TSqlFactory::TypedLiteralNull(const TNodeDataType& DataType) {
  return ValueFromObject(Sys::Variant::Null(), DataType, false);
}

// ---------------------------------------------------------- TSqlTranslator

// What building a selection answers: the selection (a new-object node, or a
// column reference for an explicit member list) and the columns made for
// the table and for the select, in creation order.
struct TSqlTranslator::TSelection {
  TSqlExpression* Selection = nullptr;
  std::vector<TSqlColumn*> TableColumns;
  std::vector<TSqlColumn*> SelectColumns;

  // A select column whose table column has this name (exact comparison).
  bool HasMappedName(const Sys::String& Name) const {
    // Looks through the select column to the table column behind it; columns over other
    // expressions do not count. BuildTypeSelection asks this so that types sharing one table
    // select a common column once. "Id" and "ID" count as different columns.
    return std::any_of(SelectColumns.begin(), SelectColumns.end(), [&](const TSqlColumn* c) {
      auto* ref = dynamic_cast<TSqlColumnRef*>(c->FExpression);
      return ref && ref->FColumn && ref->FColumn->FName == Name;
    });
  }
};

TSqlFactory* TSqlTranslator::Factory() const { return FCompiler->SqlFactory(); }
TDictionary* TSqlTranslator::Nodes() const { return Factory()->NodeList(); }

void TSqlTranslator::GetMetaLinkKeys(TMetaLink* MetaLink, TMetaLink*& ThisKey, TMetaLink*& OtherKey) {
  TMetaAssociation* association = MetaLink->MetaAssociation();
  // A link lists the key attributes of the side it leads to, so the keys held by the link's own
  // row are those of the opposite link. ThisKey therefore is the other end of the association and
  // OtherKey is MetaLink's own end. For a child's reference to its parent, ThisKey is the child
  // link, with the attributes in the child row, and OtherKey the parent link.
  if (MetaLink->MemberKind() == TMemberKind::mkCollection &&
      association->AssociationKind() == TAssociationKind::akManyToMany) {
    ThisKey = MetaLink->OppositeLink();
    OtherKey = MetaLink;
  } else if (MetaLink == association->ParentLink()) {
    ThisKey = association->ChildLink();
    OtherKey = association->ParentLink();
  } else {
    ThisKey = association->ParentLink();
    OtherKey = association->ChildLink();
  }
}

TSqlSelect* TSqlTranslator::BuildDefaultQuery(TMetaType* RowType, IMetaExpression* MetaInstance, bool BuildParent,
                                              bool BuildChild) {
  TSqlFactory* factory = Factory();
  // The plain query of the type's own table comes first; the table-per-type joins then wrap it,
  // while a table-per-hierarchy type just gets a filter. The empty member list asks
  // BuildProjection for all of the type's members.
  TSqlTable* table = factory->Table(RowType->MetaTable(), RowType);
  TSqlSelect* select = BuildProjection(table, {}, MetaInstance);

  if (TMetaTypeInheritanceTPT* tpt = TPTOf(RowType)) {
    select->SetInheritanceRoot(tpt->BaseMetaType() == nullptr);
    // Going up passes BuildParent alone and going down BuildChild alone, so a base does not come
    // back down to its other derived types and a derived type does not join its base again. With A
    // as base of B and B as base of C, querying B with both flags gives (A inner join B) left
    // outer join C.
    if (BuildParent && tpt->BaseMetaType()) {
      TSqlSelect* base = BuildDefaultQuery(tpt->BaseMetaType(), MetaInstance, true, false);
      select = JoinInheritance(base, select, RowType, jtInner, MetaInstance);
    }
    if (BuildChild) {
      TMappedMetaTypeList* derived = tpt->DerivedMetaTypes();
      for (int i = 0; derived && i < derived->Count(); ++i) {
        TMappedMetaType* type = derived->Items(i);
        TSqlSelect* child = BuildDefaultQuery(type, MetaInstance, false, true);
        // The outer join keeps rows that have no row in the derived table; an inner join would
        // drop objects that are of the queried type itself. The type passed is the derived one in
        // both calls, because that is where the association is looked up.
        select = JoinInheritance(select, child, type, jtLeftOuter, MetaInstance);
      }
    }
  }

  if (TMetaTypeInheritanceTPH* tph = TPHOf(RowType)) {
    auto* selection = dynamic_cast<TSqlNew*>(select->FSelection);
    // The filter is built on the column the selection already has for the discriminator. When the
    // lookup gives no column reference, the select is left without a filter.
    TSqlExpression* found = selection ? selection->FindExpression(tph->Discriminator(), MetaInstance, true) : nullptr;
    if (auto* ref = dynamic_cast<TSqlColumnRef*>(found); ref && ref->FColumn) {
      // A query for a type also returns its derived types, so their discriminator values join its
      // own: own value 2 with derived 5 and 7 gives IN (2, 5, 7). A derived type that is not
      // table-per-hierarchy raises the exception, as it has no discriminator value to add.
      std::vector<TSqlExpression*> values{DiscriminatorValue(factory, tph->Discriminator())};
      TMappedMetaTypeList* all = tph->AllDerivedMetaTypes();
      for (int i = 0; all && i < all->Count(); ++i) {
        TMetaTypeInheritanceTPH* derived = TPHOf(all->Items(i));
        if (!derived) throw ELINQException(ClassType(), UtilsMsg::SInvalidInheritance);
        values.push_back(DiscriminatorValue(factory, derived->Discriminator()));
      }
      // The reference found points at the select's own column; its expression is the reference to
      // the table column. The condition uses the latter because a WHERE is evaluated before the
      // select's columns exist.
      select->SetWhere(factory->In(ref->FColumn->FExpression, std::move(values)));
    }
  }

  // Set last because the joins may have replaced the select with one whose selection carries the
  // meta type of the last derived type joined.
  select->SetNodeDataType(TNodeDataType::GetMetaTypeDataType(RowType));
  return select;
}

TSqlSelect* TSqlTranslator::JoinInheritance(TSqlSelect* Left, TSqlSelect* Right, TMetaType* MetaType,
                                            TSqlJoinType JoinType, IMetaExpression* MetaInstance) {
  TSqlFactory* factory = Factory();
  TMetaTypeInheritanceTPT* tpt = TPTOf(MetaType);
  // MetaType has to be the derived type, the one on the right side. A root type without an
  // association, or a type of another inheritance kind, ends here.
  if (!tpt || !tpt->MetaAssociation()) throw ELINQException(ClassType(), UtilsMsg::SInvalidInheritance);
  TMetaAssociationOneToOne* association = tpt->MetaAssociation();
  TMetaAttributeList* parentKey = association->ParentLink()->MetaAttributes();
  TMetaAttributeList* childKey = association->ChildLink()->MetaAttributes();
  // The unchecked casts require selects whose selection is a new-object node, as BuildDefaultQuery
  // produces; one built from an explicit member list would not do.
  auto* leftSelection = static_cast<TSqlNew*>(Left->FSelection);
  auto* rightSelection = static_cast<TSqlNew*>(Right->FSelection);

  // A key the side does not select cannot be joined on.
  auto key = [&](TSqlNew* Selection, TSqlSelect* Side, TMetaAttribute* Attribute) {
    TSqlExpression* e = Selection->FindExpression(Attribute, MetaInstance, false);
    if (!e)
      throw CreateFmt<ELINQException>(ClassType(), UtilsMsg::SMemberNotFound, Attribute->MetaType()->Name(),
                                      Attribute->Name());
    // The key column gets its own side as alias, so that the condition addresses the left or the
    // right input of the join.
    if (auto* ref = dynamic_cast<TSqlColumnRef*>(e); ref && ref->FColumn) ref->FColumn->SetAlias(Side);
    return e;
  };
  TSqlExpression* condition = nullptr;
  // Keys are paired by position, so both lists need the same order and length. A two-part key
  // gives (l1 = r1) and (l2 = r2); the provider checks the types of each pair through Binary.
  for (int i = 0; i < parentKey->Count(); ++i) {
    TSqlExpression* leftKey = key(leftSelection, Left, parentKey->Items(i));
    TSqlExpression* rightKey = key(rightSelection, Right, childKey->Items(i));
    condition = factory->AndAccumulate(condition, factory->Binary(ntEQ, leftKey, rightKey));
  }
  auto* from = NewNode<TSqlJoin>(Nodes(), JoinType, Left, Right, condition);

  // The bindings are gathered in a copy, left side first, which leaves the lists of both inputs
  // unchanged. The joined object thus has the members of both sides.
  std::vector<TSqlMemberAssign*> bindings = leftSelection->FMembers;
  bindings.insert(bindings.end(), rightSelection->FMembers.begin(), rightSelection->FMembers.end());
  auto* selection = NewNode<TSqlNew>(Nodes(), rightSelection->FMetaType, rightSelection->GetNodeDataType(),
                                     rightSelection->FArgs, std::move(bindings));
  TSqlSelect* result = factory->Select(selection, from);
  // The mark has to survive the wrapping: the root may be buried several joins deep on either
  // side.
  result->SetInheritanceRoot(Left->InheritanceRoot() || Right->InheritanceRoot());
  return result;
}

TSqlSelect* TSqlTranslator::BuildProjection(TSqlTable* Table, const std::vector<TMetaAttribute*>& SelectionMembers,
                                            IMetaExpression* MetaInstance) {
  TSelection built;
  // The columns are made before their owners are known, so the alias is set afterwards: table
  // columns go to the table's row, select columns to the select's.
  BuildSelection(Table->GetAliasRef(), Table->GetRowType(), MetaInstance, SelectionMembers, built);
  for (TSqlColumn* c : built.TableColumns) {
    c->SetAlias(Table);
    Table->FRow->FColumns.Add(c);
  }
  // The select is created without a selection because its columns need it as alias first;
  // SetSelection completes it once the row is filled.
  TSqlSelect* select = Factory()->Select(nullptr, Table);
  for (TSqlColumn* c : built.SelectColumns) {
    c->SetAlias(select);
    select->FRow->FColumns.Add(c);
  }
  select->SetSelection(built.Selection);
  return select;
}

void TSqlTranslator::BuildSelection(TSqlExpression* TableRef, TMetaType* RowType, IMetaExpression* MetaInstance,
                                    const std::vector<TMetaAttribute*>& SelectionMembers, TSelection& Result) {
  BuildTypeSelection(TableRef, RowType, MetaInstance, SelectionMembers, Result);
  TMetaTypeInheritanceTPH* tph = TPHOf(RowType);
  // With an explicit member list the selection is a column reference, so this return must come
  // before the cast to a new-object node below.
  if (!tph || !SelectionMembers.empty()) return;
  auto* selection = static_cast<TSqlNew*>(Result.Selection);
  // Each type contributes its own new-object node; its arguments and
  // bindings join the selection's, base types in front, derived behind.
  auto merge = [&](TMetaType* Type, bool InFront) {
    TSelection part;
    // The columns gathered so far are lent to the part and taken back afterwards, so HasMappedName
    // sees those of the earlier types. A column that both a base and a derived type map is
    // therefore created once.
    part.TableColumns = std::move(Result.TableColumns);
    part.SelectColumns = std::move(Result.SelectColumns);
    BuildTypeSelection(TableRef, Type, MetaInstance, {}, part);
    Result.TableColumns = std::move(part.TableColumns);
    Result.SelectColumns = std::move(part.SelectColumns);
    auto* other = static_cast<TSqlNew*>(part.Selection);
    auto& args = selection->FArgs;
    auto& members = selection->FMembers;
    // Bases are visited nearest first and inserted in front, so for C below B below A the bindings
    // end in the order A, B, C. The column lists are not reordered and keep creation order: C, B,
    // A.
    args.insert(InFront ? args.begin() : args.end(), other->FArgs.begin(), other->FArgs.end());
    members.insert(InFront ? members.begin() : members.end(), other->FMembers.begin(), other->FMembers.end());
  };
  // The walk ends at the first base outside the hierarchy. That test also guarantees that
  // base->Inheritance() in the loop step is not nil.
  for (TMappedMetaType* base = tph->BaseMetaType(); base; base = base->Inheritance()->BaseMetaType()) {
    if (!TPHOf(base)) break;
    merge(base, true);
  }
  TMappedMetaTypeList* all = tph->AllDerivedMetaTypes();
  for (int i = 0; all && i < all->Count(); ++i)
    if (TPHOf(all->Items(i))) merge(all->Items(i), false);
}

void TSqlTranslator::BuildTypeSelection(TSqlExpression* TableRef, TMetaType* MetaType, IMetaExpression* MetaInstance,
                                        const std::vector<TMetaAttribute*>& SelectionMembers, TSelection& Result) {
  TSqlFactory* factory = Factory();
  TDictionary* nodes = Nodes();
  if (!SelectionMembers.empty()) {
    // The list is not empty here, so last is set by the time the selection refers to it. All the
    // listed columns go into the rows, but the selection itself stands for the last one alone.
    TSqlColumn* last = nullptr;
    for (TMetaAttribute* member : SelectionMembers) {
      const Sys::String name = member->MappedName();
      // Two layers are made for a member: the table column holds the member, and the select column
      // holds a reference to the table column.
      auto* tableColumn = NewNode<TSqlColumn>(nodes, name, factory->Member(TableRef, member, MetaInstance));
      last = NewNode<TSqlColumn>(nodes, name, NewNode<TSqlColumnRef>(nodes, tableColumn));
      Result.TableColumns.push_back(tableColumn);
      Result.SelectColumns.push_back(last);
    }
    Result.Selection = NewNode<TSqlColumnRef>(nodes, last);
    return;
  }

  std::vector<TSqlMemberAssign*> bindings;
  TMetaAttributeList* attributes = MetaType->MetaAttributes();
  for (int i = 0; attributes && i < attributes->Count(); ++i) {
    TMetaAttribute* attribute = attributes->Items(i);
    const Sys::String name = attribute->MappedName();
    // An attribute skipped here gets neither a column nor a binding of its own.
    if (attribute->InheritsColumn() || Result.HasMappedName(name)) continue;
    TSqlMember* member = factory->Member(TableRef, attribute, MetaInstance);
    auto* tableColumn = NewNode<TSqlColumn>(nodes, member->GetNodeDataType(), name, attribute, member);
    // A column of a hierarchy's table whose attributes share a name with
    // those of another column goes under its family's name, the one the
    // cursor reads it by, whichever type of the family is queried.
    Sys::String alias;
    if (auto* mapped = Sys::ClassAs<TMappedAttribute>(attribute)) alias = mapped->FamilyFieldName();
    tableColumn->SetAliasName(alias.IsEmpty() ? attribute->Name() : alias);
    auto* selectColumn = NewNode<TSqlColumn>(nodes, name, NewNode<TSqlColumnRef>(nodes, tableColumn));
    Result.TableColumns.push_back(tableColumn);
    Result.SelectColumns.push_back(selectColumn);
    // The binding refers to the select column, not to the table column. Later lookups through
    // FindExpression rely on this, among them the discriminator filter, which steps back from
    // there to the table column.
    bindings.push_back(
        NewNode<TSqlMemberAssign>(nodes, attribute, NewNode<TSqlColumnRef>(nodes, selectColumn), MetaInstance));
  }
  // The attribute bindings must be in the selection before any link is built, because BuildLink
  // looks up its key expressions there.
  TSqlNew* selection = factory->New(MetaType, {}, std::move(bindings));
  Result.Selection = selection;

  TMetaTypeInheritanceTPT* tpt = TPTOf(MetaType);
  // A derived table-per-type object also gets a binding for its reference to the base, taken from
  // the inheritance association rather than from the type's own references.
  if (tpt && tpt->MetaAssociation() && tpt->BaseMetaType()) {
    TMetaLink* parentReference = tpt->MetaAssociation()->ParentLink();
    TMetaLink *thisKey = nullptr, *otherKey = nullptr;
    GetMetaLinkKeys(parentReference, thisKey, otherKey);
    TMetaAttributeList* own = thisKey->MetaAttributes();
    TMetaAttributeList* base = otherKey->MetaAttributes();
    // Key attributes at the same position must differ in name, ignoring case: "Id" in the base and
    // "ID" in the derived type are refused. Both become members of one joined selection, where the
    // name could not tell them apart.
    for (int i = 0; i < own->Count() && i < base->Count(); ++i)
      if (Sys::SameText(own->Items(i)->Name(), base->Items(i)->Name()))
        throw CreateFmt<EMetaDataException>(ClassType(), UtilsMsg::SSameAttributeName, own->Items(i)->Name());
    selection->FMembers.push_back(NewNode<TSqlMemberAssign>(
        nodes, parentReference, BuildLink(selection, parentReference, MetaInstance), MetaInstance));
  }
  // Adds a binding for each link of a list; a nil list adds nothing. The cast is unchecked, so the
  // lists passed must hold links.
  auto bindLinks = [&](TMetaList* Links) {
    for (int i = 0; Links && i < Links->Count(); ++i) {
      auto* link = static_cast<TMetaLink*>(Links->GetItem(i));
      selection->FMembers.push_back(
          NewNode<TSqlMemberAssign>(nodes, link, BuildLink(selection, link, MetaInstance), MetaInstance));
    }
  };
  bindLinks(MetaType->MetaReferences());
  bindLinks(MetaType->MetaCollections());
}

TSqlExpression* TSqlTranslator::BuildLink(TSqlNew* Selection, TMetaLink* Link, IMetaExpression* MetaInstance) {
  TMetaLink *thisKey = nullptr, *otherKey = nullptr;
  GetMetaLinkKeys(Link, thisKey, otherKey);
  std::vector<TSqlExpression*> keys;
  TMetaAttributeList* attributes = thisKey->MetaAttributes();
  for (int i = 0; i < attributes->Count(); ++i) {
    TMetaAttribute* attribute = attributes->Items(i);
    // The keys come from the row being selected, so an attribute that was skipped or belongs
    // elsewhere must still be found through the selection; otherwise the exception names it.
    TSqlExpression* e = Selection->FindExpression(attribute, MetaInstance, attribute->BaseAttribute() != nullptr);
    if (!e)
      throw CreateFmt<ELINQException>(ClassType(), UtilsMsg::SMemberNotFound, attribute->MetaType()->Name(),
                                      attribute->Name());
    keys.push_back(e);
  }
  auto* target = dynamic_cast<TMappedMetaType*>(Link->MetaType());
  // No join is made here. The node pairs the key expressions of this row with the key attributes
  // of the target, and target is nil when the linked type is not mapped.
  return NewNode<TSqlLink>(Nodes(), target, otherKey->MetaAttributes(), TNodeDataType::GetMetaTypeDataType(Link),
                           Selection, Link, &keys, nullptr, MetaInstance);
}

TSqlExpression* TSqlTranslator::RetypeKey(TSqlExpression* Key) {
  // A column reference is copied first, because the same node may be bound in a selection, which
  // would otherwise change its type along with the condition. Other expressions are retyped in
  // place. ProviderTypeGetClosestRuntimeType answers the type itself, so the type stays as it was.
  if (auto* ref = dynamic_cast<TSqlColumnRef*>(Key)) Key = NewNode<TSqlColumnRef>(Nodes(), ref->FColumn);
  Key->SetNodeDataType(Key->GetNodeDataType().ProviderTypeGetClosestRuntimeType());
  return Key;
}

TSqlExpression* TSqlTranslator::BuildLinkCondition(const std::vector<TSqlExpression*>& LeftKeyValues,
                                                   const std::vector<TSqlExpression*>& RightKeyValues) {
  TSqlExpression* result = nullptr;
  for (size_t i = 0; i < LeftKeyValues.size(); ++i) {
    TSqlExpression* left = LeftKeyValues[i];
    // The left list sets the number of pairs. A shorter right list raises std::out_of_range, and
    // surplus right keys are ignored.
    TSqlExpression* right = RightKeyValues.at(i);
    // The comparison looks at the type codes alone, so two keys that differ just in server type
    // name are used as they are.
    if (left->GetNodeDataType() != right->GetNodeDataType()) {
      left = RetypeKey(left);
      right = RetypeKey(right);
    }
    // The nodes are made directly, not through TSqlFactory::Binary, so the provider does not check
    // the operands and the result is plainly Boolean. Two pairs give (l1 = r1) and (l2 = r2);
    // empty lists give nil.
    TSqlExpression* part = NewNode<TSqlBinary>(Nodes(), ntEQ, TNodeDataType::BooleanType(), left, right);
    result = result ? NewNode<TSqlBinary>(Nodes(), ntAnd, TNodeDataType::BooleanType(), result, part) : part;
  }
  return result;
}

// -------------------------------------------------- TSqlNodeTypeOperators

bool TSqlNodeTypeOperators::IsClientAidedExpression(const TSqlNode* Expr) noexcept {
  // The answer depends on the node's own kind; its children are not examined. Expr must not be
  // nil.
  switch (Expr->FNodeType) {
    case ntClientQuery: case ntElement: case ntLink: case ntMultiset: case ntNew: case ntTypeCase: return true;
    default: return false;
  }
}

bool TSqlNodeTypeOperators::IsPredicateBinaryOperator(TSqlNodeType NodeType) {
  // Despite the name, the kinds known here are unary ones: false means the result is a value, true
  // a condition. A comparison such as ntEQ is not listed and raises the exception, so callers must
  // pass unary kinds.
  switch (NodeType) {
    case ntAvg: case ntBitNot: case ntCast: case ntLength: case ntConvert: case ntCount: case ntCovar:
    case ntLongCount: case ntMax: case ntMin: case ntNegate: case ntOuterJoinedValue: case ntStddev: case ntSum:
    case ntValueOf: return false;
    case ntIsNotNull: case ntIsNull: case ntNot: case ntNot2V: return true;
    default:
      throw CreateFmt<ELINQException>(StaticClass(), UtilsMsg::SInvalidNodeType, KindText(NodeType));
  }
}

}  // namespace Ferrin
