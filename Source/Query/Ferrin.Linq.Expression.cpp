// The expression record: construction, operation nodes with their data
// types and alias rule, deep copies, the operand list and TExpressionUtil.
// The meta expressions and their conversion are in
// Ferrin.Linq.Expression.Meta.cpp.
#include "Ferrin.Linq.Expression.h"

#include <memory>
#include <vector>

#include "Ferrin.Errors.h"
#include "Ferrin.MetaData.h"
#include "Sys.DateUtils.h"
#include "Sys.Exceptions.h"
#include "Sys.Format.h"
#include "Sys.Guid.h"
#include "Sys.Numbers.h"

namespace Ferrin {

namespace ExpressionText {
// Filled by RaiseOperandIndex with the index first and the count second, both as %d, so the order
// of the placeholders must match the arguments there.
inline constexpr const char16_t* InvalidOperandIndex =
    u"Expression conversion error\r\nInvalid operand index: %d\r\nOperands count: %d";
inline constexpr const char16_t* EntityOperands = u"Expression conversion error\r\nAn Entity expression must have 2 operands";
inline constexpr const char16_t* NotEntity = u"Expression conversion error\r\nThe expression is not of the Entity type";
inline constexpr const char16_t* NotObject = u"TExpression.ToObject: the expression is not of object type";
}  // namespace ExpressionText

namespace {

using ET = TExpressionType;

// Shared by the record, which passes a count of 0 when it has no list at all, and by the list's
// CheckIndex, so both failures read the same.
[[noreturn]] void RaiseOperandIndex(int Index, int Count) {
  throw CreateFmt<EExpressionException>(nullptr, ExpressionText::InvalidOperandIndex, Index, Count);
}

}  // namespace

// ------------------------------------------------------------- conversions

TExpression::TExpression(std::nullptr_t) : TExpression(CreateOperation(ET::etNil, {})) {}
// The data type is derived from the Variant's own type by Constant; the overloads below only wrap
// their value in a Variant first and so follow the same rule.
TExpression::TExpression(const Sys::Variant& Value) : TExpression(Constant(Value)) {}
TExpression::TExpression(const Sys::Currency& Value) : TExpression(Constant(Sys::Variant(Value))) {}
TExpression::TExpression(const Sys::TDateTime& Value) : TExpression(Constant(Sys::Variant(Value))) {}
TExpression::TExpression(const Sys::String& Value) : TExpression(Constant(Sys::Variant(Value))) {}
TExpression::TExpression(const Sys::WideString& Value) : TExpression(Constant(Sys::Variant(Value))) {}
TExpression::TExpression(const char16_t* Value) : TExpression(Constant(Sys::Variant(Sys::String(Value)))) {}
// A null pointer is taken as the empty text, so the result is still a text constant and not the
// nil expression.
TExpression::TExpression(const char* Value)
    : TExpression(Constant(Sys::Variant(Sys::String::FromUtf8(Value ? Value : "")))) {}
// Goes to the GUID overload of Constant, which stores the text form but marks the data type as
// GUID; a plain text constant of the same characters has another data type.
TExpression::TExpression(const Sys::TGUID& Value) : TExpression(Constant(Value)) {}

// The cast picks the object overload of Constant. A null pointer passes through the dynamic_cast
// as null, so the meta type is then left as the object data type has it.
TExpression::TExpression(const TMetaData* Value) : TExpression(Constant(static_cast<const Sys::TObject*>(Value))) {
  if (auto* type = dynamic_cast<const TMetaType*>(Value)) FDataType.FMetaType = const_cast<TMetaType*>(type);
}

// ------------------------------------------------------------- construction

TExpression TExpression::Create(TExpressionType ExpressionType) {
  TExpression r;
  r.FType = ExpressionType;
  return r;
}

// Every operation node is made here. The operands are copied as records into a new list, so the
// node shares the lists below its operands but not the caller's array. Data type and alias are
// settled once, at this point; a later SetLeft or SetRight does not work them out again.
TExpression TExpression::CreateOperation(TExpressionType Kind, std::span<const TExpression> Operands) {
  TExpression r = Create(Kind);
  auto* list = Sys::Make<TExpresisonOperands>();
  // The node holds the list before Assign fills it, so the list is released with the node if
  // copying a record throws.
  r.FOperands = list;
  list->Assign(Operands);
  // An aliased argument names the whole step (a Select of an aliased
  // expression, for instance).
  if (Operands.size() == 2) r.FAliasName = Operands[1].FAliasName;
  // Kinds not named here, such as etAdd, etRound or etArray, keep the data type of an empty
  // record.
  switch (Kind) {
    case ET::etEntity:
      r.FDataType = TNodeDataType::ObjectType();
      // The entity is an object whose meta type comes from its member, operand 1. With fewer than
      // two operands the read through GetOperandAt is there to raise: one operand gives "Invalid
      // operand index: 1" with a count of 1.
      r.FDataType.FMetaType = Operands.size() > 1 ? Operands[1].FDataType.FMetaType : r.GetOperandAt(1).FDataType.FMetaType;
      break;
    case ET::etVariable: r.FDataType = TNodeDataType::ObjectType(); break;
    case ET::etCount:
    case ET::etTrunc: r.FDataType = TNodeDataType::IntegerType(); break;
    case ET::etContains:
    case ET::etEqual:
    case ET::etNotEqual:
    case ET::etGreaterThan:
    case ET::etGreaterThanOrEqual:
    case ET::etLessThan:
    case ET::etLessThanOrEqual:
    case ET::etOr:
    case ET::etAnd:
    case ET::etExclusiveOr:
    case ET::etNot: r.FDataType = TNodeDataType::BooleanType(); break;
    // Only the meta type is taken from operand 1; the rest of the data type stays at its default,
    // unlike the entity above. A missing operand 1 raises in the same way.
    case ET::etQueryFrom:
    case ET::etQuerySelect:
      r.FDataType.FMetaType =
          Operands.size() > 1 ? Operands[1].FDataType.FMetaType : r.GetOperandAt(1).FDataType.FMetaType;
      break;
    default: break;
  }
  return r;
}

TExpression TExpression::CreateOperation(TExpressionType Kind, std::initializer_list<TExpression> Operands) {
  // The span points into the caller's braces, which live until the call ends; that is enough, as
  // the list copies the records.
  return CreateOperation(Kind, std::span<const TExpression>(Operands.begin(), Operands.size()));
}

TExpression TExpression::Constant(const Sys::Variant& Value) {
  return Constant(Value, TNodeDataType::GetVariantDataType(Value));
}

// Lets the data type differ from what the Variant's type would give, which GUID, object and
// interface constants depend on.
TExpression TExpression::Constant(const Sys::Variant& Value, const TNodeDataType& DataType) {
  TExpression r = Create(ET::etConstant);
  r.FValue = Value;
  r.FDataType = DataType;
  return r;
}

TExpression TExpression::Constant(const Sys::TGUID& Value) {
  return Constant(Sys::Variant(Sys::GUIDToString(Value)), TNodeDataType::GUIDType());
}

TExpression TExpression::Constant(const Sys::TObject* Value) {
  return Constant(Sys::Variant::FromPointer(Value), TNodeDataType::ObjectType());
}

TExpression TExpression::Constant(Sys::IInterface* Value) {
  Sys::Variant v;
  // varDispatch whatever the interface is: the platform's form of an
  // interface constant, which IsInterface recognises.
  v.RawData().VType = Sys::varDispatch;
  v.RawData().VDispatch = Value;
  // Writing the raw fields bypasses the Variant's own counting, so the reference it will later
  // release is added by hand. Without it the interface could be freed while the constant still
  // points to it.
  if (Value) Value->_AddRef();
  TExpression r = Constant(v, TNodeDataType::ObjectType());
  if (auto* meta = dynamic_cast<IMetaExpression*>(Value)) r.FUnique = meta->IsUnique();
  return r;
}

TExpression TExpression::AllMarker() {
  TExpression r = Constant(Sys::Variant(u"*"));
  r.FAllMarker = true;
  return r;
}

// The same value serves as both operands, so Left and Right answer alike, and the two-operand rule
// gives the variable the alias of the value.
TExpression TExpression::Variable(const TExpression& Value) { return CreateOperation(ET::etVariable, {Value, Value}); }

TExpression TExpression::StringExpression(const Sys::String& Value) {
  TExpression r = Create(ET::etStringExpression);
  r.FValue = Value;
  r.FDataType = TNodeDataType::StringType();
  return r;
}

TExpression TExpression::ArrayAccess(std::span<const TExpression> Items) { return CreateOperation(ET::etArray, Items); }

TExpression TExpression::ArrayAccess(std::initializer_list<TExpression> Items) {
  return CreateOperation(ET::etArray, Items);
}

TExpression TExpression::Contains(const TExpression& Value) const {
  return CreateOperation(ET::etContains, {*this, Value});
}

// The values are wrapped into one array node, so a Contains node has two operands however many
// values there are: x.Contains({1, 2, 3}) has x on the left and an etArray of three on the right.
TExpression TExpression::Contains(std::span<const TExpression> Values) const {
  return CreateOperation(ET::etContains, {*this, ArrayAccess(Values)});
}

TExpression TExpression::Contains(std::initializer_list<TExpression> Values) const {
  return CreateOperation(ET::etContains, {*this, ArrayAccess(Values)});
}

// Only the name differs: the copy still shares the operand list, so an operand written through
// either record shows in both.
TExpression TExpression::As(const Sys::String& AliasName) const {
  TExpression r = *this;
  r.FAliasName = AliasName;
  return r;
}

// Recursion runs through the list: its Clone calls this method on each operand, down to the
// leaves. A leaf without a list comes back with an empty one, and the object behind an object
// constant is not copied, only its pointer.
TExpression TExpression::Clone() const {
  TExpression r = *this;
  auto* list = Sys::Make<TExpresisonOperands>();
  r.FOperands = list;
  list->Clone(FOperands.Get());
  return r;
}

// ------------------------------------------------------------- class functions

// clang-format off
TExpression TExpression::Negate(const TExpression& E) { return CreateOperation(ET::etNegate, {E}); }
// This and the functions below build a node and compute nothing: Add(1, 2) is an etAdd with 1 as
// operand 0 and 2 as operand 1. Order matters for kinds such as etSubtract, and a two-operand node
// takes its alias from R.
TExpression TExpression::Add(const TExpression& L, const TExpression& R) { return CreateOperation(ET::etAdd, {L, R}); }
TExpression TExpression::Subtract(const TExpression& L, const TExpression& R) { return CreateOperation(ET::etSubtract, {L, R}); }
TExpression TExpression::Multiply(const TExpression& L, const TExpression& R) { return CreateOperation(ET::etMultiply, {L, R}); }
TExpression TExpression::Divide(const TExpression& L, const TExpression& R) { return CreateOperation(ET::etDivide, {L, R}); }
TExpression TExpression::Modulo(const TExpression& L, const TExpression& R) { return CreateOperation(ET::etModulo, {L, R}); }
// The result is a node of Boolean data type, whatever the types of L and R; the same holds for the
// other comparisons and the logical kinds below.
TExpression TExpression::Equal(const TExpression& L, const TExpression& R) { return CreateOperation(ET::etEqual, {L, R}); }
TExpression TExpression::NotEqual(const TExpression& L, const TExpression& R) { return CreateOperation(ET::etNotEqual, {L, R}); }
TExpression TExpression::GreaterThan(const TExpression& L, const TExpression& R) { return CreateOperation(ET::etGreaterThan, {L, R}); }
TExpression TExpression::GreaterThanOrEqual(const TExpression& L, const TExpression& R) { return CreateOperation(ET::etGreaterThanOrEqual, {L, R}); }
TExpression TExpression::LessThan(const TExpression& L, const TExpression& R) { return CreateOperation(ET::etLessThan, {L, R}); }
TExpression TExpression::LessThanOrEqual(const TExpression& L, const TExpression& R) { return CreateOperation(ET::etLessThanOrEqual, {L, R}); }
TExpression TExpression::LogicalOr(const TExpression& L, const TExpression& R) { return CreateOperation(ET::etOr, {L, R}); }
TExpression TExpression::LogicalAnd(const TExpression& L, const TExpression& R) { return CreateOperation(ET::etAnd, {L, R}); }
TExpression TExpression::LogicalXor(const TExpression& L, const TExpression& R) { return CreateOperation(ET::etExclusiveOr, {L, R}); }
// With a single operand the alias rule does not apply, so an alias on E stays on the operand and
// the new node has none.
TExpression TExpression::LogicalNot(const TExpression& E) { return CreateOperation(ET::etNot, {E}); }
TExpression TExpression::LeftShift(const TExpression& L, const TExpression& R) { return CreateOperation(ET::etLeftShift, {L, R}); }
TExpression TExpression::RightShift(const TExpression& L, const TExpression& R) { return CreateOperation(ET::etRightShift, {L, R}); }
TExpression TExpression::Trunc(const TExpression& E) { return CreateOperation(ET::etTrunc, {E}); }
TExpression TExpression::Round(const TExpression& E) { return CreateOperation(ET::etRound, {E}); }
TExpression TExpression::IntDivide(const TExpression& L, const TExpression& R) { return CreateOperation(ET::etIntDivide, {L, R}); }
// clang-format on

// ------------------------------------------------------------- reading

IExpresisonOperands* TExpression::Operands() const {
  // The field is mutable so that a const record can gain its list here. Copies taken before this
  // moment have no list to share and each make their own; copies taken after it share this one.
  if (!FOperands) FOperands = Sys::Make<TExpresisonOperands>();
  return FOperands.Get();
}

// Answers a copy of the operand record. Changing a field of that copy leaves the tree as it was,
// while writing an operand through it reaches the tree, as the copy shares the operand's list.
// Unlike Operands, a read makes no list.
TExpression TExpression::GetOperandAt(int Index) const {
  if (!FOperands) RaiseOperandIndex(Index, 0);
  return FOperands->GetOperand(Index);
}

// Replaces an existing operand and cannot append: on a record without a list an empty one is made
// and the index error follows.
void TExpression::SetOperandAt(int Index, const TExpression& Value) { Operands()->SetOperand(Index, Value); }

TExpression TExpression::Left() const { return GetOperandAt(0); }
void TExpression::SetLeft(const TExpression& Value) { SetOperandAt(0, Value); }
TExpression TExpression::Right() const { return GetOperandAt(1); }
void TExpression::SetRight(const TExpression& Value) { SetOperandAt(1, Value); }

TExpression TExpression::Expression() const {
  // Checked for entities so that a malformed one is reported as such; other kinds only need an
  // operand 0.
  if (FType == ET::etEntity && OperandCount() < 2) throw EExpressionException(nullptr, ExpressionText::EntityOperands);
  return GetOperandAt(0);
}

TMetaData* TExpression::Member() const {
  if (FType != ET::etEntity) throw EExpressionException(nullptr, ExpressionText::NotEntity);
  if (OperandCount() < 2) throw EExpressionException(nullptr, ExpressionText::EntityOperands);
  // The member constant holds a meta object; anything else gives nil rather
  // than a wrong cast.
  const TExpression member = GetOperandAt(1);
  return member.IsObject() ? dynamic_cast<TMetaData*>(member.ToObject()) : nullptr;
}

bool TExpression::IsObject() const noexcept {
  // Both tests are needed: interface constants, entities and variables have the Object data type
  // too, and only the by-reference Variant marks a plain object pointer.
  return FDataType.FDataType == DataTypes::Object && FValue.VType() == Sys::varByRef;
}

Sys::TObject* TExpression::ToObject() const {
  // The cast below is unchecked, so the assertion guards against reading some other payload as a
  // pointer; Member asks IsObject first for this reason.
  SYS_ASSERT_UNIT("Ferrin.Linq.Expression", IsObject(), ExpressionText::NotObject);
  return static_cast<Sys::TObject*>(FValue.AsPointer());
}

bool TExpression::IsInterface() const noexcept {
  return FDataType.FDataType == DataTypes::Object && FValue.VType() == Sys::varDispatch;
}

Sys::Ref<Sys::IInterface> TExpression::ToInterface() const {
  if (!IsInterface()) return nullptr;
  return Sys::Ref<Sys::IInterface>(FValue.Data().VDispatch);
}

TExpression TExpression::ArrayLength() const {
  // The result keeps the kind etNil and the default data type, so it is to be read through Value
  // and not by its node type.
  TExpression r;
  if (FType == ET::etArray)
    r.FValue = Sys::Variant(static_cast<int32_t>(OperandCount()));
  else
    r.FValue = Sys::Variant(static_cast<uint8_t>(0));
  return r;
}

// ------------------------------------------------------------- operand list

static_assert(sizeof(TExpression) == 64, "a record fills one cache line");

TExpresisonOperands::~TExpresisonOperands() {
  ClearItems();
  // The deallocation must name the size that was allocated, so FCapacity has to change together
  // with FItems wherever an array is installed.
  if (FItems != InlineItems()) std::allocator<TExpression>().deallocate(FItems, FCapacity);
}

void TExpresisonOperands::CheckIndex(int Index) const {
  if (Index < 0 || Index >= Count()) RaiseOperandIndex(Index, Count());
}

void TExpresisonOperands::ClearItems() noexcept {
  std::destroy_n(FItems, FCount);
  FCount = 0;
}

// Moves no records, so any still held would be lost with the old storage. Up to two fit inline;
// three operands lead to an array of exactly three. Allocation comes before the release, so a
// failure leaves the list usable.
void TExpresisonOperands::Reserve(std::size_t N) {
  if (N <= FCapacity) return;
  TExpression* items = std::allocator<TExpression>().allocate(N);
  if (FItems != InlineItems()) std::allocator<TExpression>().deallocate(FItems, FCapacity);
  FItems = items;
  FCapacity = static_cast<uint32_t>(N);
}

void TExpresisonOperands::Adopt(std::vector<TExpression>& Source) {
  // The records were made apart from this list, before the old ones go:
  // they may have been read from them, or from lists that only the old
  // ones keep alive. Room is made first, so a failure changes nothing.
  TExpression* items = FItems;
  // Storage only grows: a list that once took five records keeps its room for five when three are
  // adopted later.
  if (Source.size() > FCapacity) items = std::allocator<TExpression>().allocate(Source.size());
  ClearItems();
  if (items != FItems) {
    if (FItems != InlineItems()) std::allocator<TExpression>().deallocate(FItems, FCapacity);
    FItems = items;
    FCapacity = static_cast<uint32_t>(Source.size());
  }
  for (TExpression& e : Source) {
    std::construct_at(FItems + FCount, std::move(e));
    // Counted one at a time, so that FCount always equals the number of live records the
    // destructor has to destroy.
    ++FCount;
  }
}

TExpression TExpresisonOperands::GetOperand(int Index) const {
  CheckIndex(Index);
  return FItems[Index];
}

void TExpresisonOperands::SetOperand(int Index, const TExpression& Value) {
  CheckIndex(Index);
  FItems[Index] = Value;
}

void TExpresisonOperands::Assign(const IExpresisonOperands* Source) {
  // A null source is treated as an empty one, so the list ends up with no operands.
  Assign(Source ? Source->Items() : std::span<const TExpression>());
}

void TExpresisonOperands::Assign(std::span<const TExpression> Operands) {
  if (FCount == 0) {
    // A new list (every node the builder makes): the records are copied in
    // place, as nothing of this list can be freed meanwhile.
    Reserve(Operands.size());
    for (const TExpression& e : Operands) {
      std::construct_at(FItems + FCount, e);
      ++FCount;
    }
    return;
  }
  // The operands may be a view into this very list, so they are copied out before Adopt destroys
  // the records held now.
  std::vector<TExpression> items(Operands.begin(), Operands.end());
  Adopt(items);
}

// The clones are complete before Adopt touches this list, so an exception midway leaves the old
// operands in place. A null source empties the list.
void TExpresisonOperands::Clone(const IExpresisonOperands* Source) {
  std::vector<TExpression> items;
  if (Source) {
    items.reserve(Source->Items().size());
    for (const TExpression& e : Source->Items()) items.push_back(e.Clone());
  }
  Adopt(items);
}

// ------------------------------------------------------------- TExpressionUtil

void TExpressionUtil::SetMember(TExpression& Expression, TMetaData* Value) {
  TMetaType* type = nullptr;
  if (Value) {
    type = dynamic_cast<TMetaType*>(Value);
    // Raised before the field is written, so the expression is unchanged after a failed call; a
    // null Value clears the meta type.
    if (!type) Sys::RaiseInvalidCast();
  }
  Expression.FDataType.FMetaType = type;
}

// Fields are compared directly because == on two expressions would build a node. Operand lists
// count as equal only by identity, so a record and its Clone are always different, even when their
// trees read alike.
bool TExpressionUtil::SameRecord(const TExpression& A, const TExpression& B) noexcept {
  // The value by its raw data: the same kind and payload (a text or an
  // interface by its address). A copied text may differ by address only;
  // then the records count as different, which costs a copy, never a loss.
  const Sys::TVarData& a = A.FValue.Data();
  const Sys::TVarData& b = B.FValue.Data();
  return A.FType == B.FType && A.FOperands.Get() == B.FOperands.Get() && a.VType == b.VType && a.VInt64 == b.VInt64 &&
         A.FKeyIndex == B.FKeyIndex && A.FUnique == B.FUnique && A.FDontUseMetaInstance == B.FDontUseMetaInstance &&
         A.FAllMarker == B.FAllMarker && A.FDataType == B.FDataType && A.FAliasName == B.FAliasName;
}

// One level only: the records are copied, but the lists below them stay shared. The new list is
// filled before it replaces the old one, which is still the source. A record without a list gets
// an empty one.
void TExpressionUtil::OwnOperands(TExpression& Expression) {
  auto* list = Sys::Make<TExpresisonOperands>();
  list->Assign(Expression.FOperands.Get());
  Expression.FOperands = list;
}

// To replace a in (a + b) * c, call it for the sum with index 0, then for the product with index 0
// and the new sum; each level up needs its own call, and c stays shared.
TExpression TExpressionUtil::WithOperand(const TExpression& Expression, int Index, const TExpression& Value) {
  TExpression r = Expression;
  // Operands makes an empty list when there is none, so a leaf raises the index error as well.
  // That list goes to the copy r, not to Expression.
  r.Operands()->GetOperand(Index);  // the index error before any copy
  OwnOperands(r);
  r.FOperands->SetOperand(Index, Value);
  return r;
}

// The flag is stored inverted, so a new record uses the meta instance by default. The root's flag
// is set on this record alone, but the operands are written in their shared lists and so change
// for every tree that shares them; Clone first where that is not wanted.
void TExpressionUtil::SetUseMetaInstance(TExpression& Expression, bool Value) {
  Expression.FDontUseMetaInstance = !Value;
  if (!Expression.FOperands) return;
  // Each operand is set where it lies: a copy set and written back would
  // differ from it in this flag only, after copying every record twice.
  for (TExpression& operand : Expression.FOperands->Items()) SetUseMetaInstance(operand, Value);
}

}  // namespace Ferrin
