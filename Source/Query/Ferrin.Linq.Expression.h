// The query and condition language of the library: the expression record
// TExpression with its operators, its operand lists and TExpressionUtil, and
// the meta expressions, the typed entry points of queries (a meta type, its
// attributes, references and collections, and aggregates over collections).
//
// An expression is a small value: a leaf (a constant, a text parsed later,
// nothing) or an operation node with an ordered operand list. Copies share
// their operand list, so a rewrite through one copy is seen by all of them
// (the builder relies on it); Clone is the only deep copy. The passes never
// write into a list they were given: a pass that changes something below a
// node answers a copy of the node over a list of its own.
// Comparison and logical operators build nodes and never compare values:
// there is deliberately no conversion to bool, so `if (a == b)` does not
// compile.
//
// The record lives in Ferrin.Linq.Expression.cpp, the meta expressions and
// their conversion into records in Ferrin.Linq.Expression.Meta.cpp. The
// fluent builder (Ferrin.Linq) and the text parser (Ferrin.Linq.Parser)
// produce these records; the visitors (Ferrin.Linq.ExpressionVisitor) walk
// them.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <type_traits>
#include <vector>

#include "Ferrin.Linq.Trees.DataType.h"
#include "Sys.Object.h"
#include "Sys.SmallBlocks.h"
#include "Sys.Strings.h"
#include "Sys.Variants.h"

namespace Sys {
struct TGUID;
class Currency;
class TDateTime;
}  // namespace Sys

namespace Ferrin {

class TMetaData;
class TMetaModel;

// The node kinds. Tables of the visitors and the hasher are indexed by the
// codes, so the order is fixed.
// clang-format off
enum class TExpressionType : uint8_t {
  etNil, etStringExpression, etBase, etConstant, etEntity, etVariable,
  etCount, etFirst, etMax, etMin, etSum, etAverage, etExists, etContains,
  etArray, etMethodCall, etMemberAccess,
  etQueryFrom, etQueryWhere, etQuerySelect, etQueryJoin, etQueryLeftJoin, etQueryRightJoin, etQueryFullJoin,
  etQueryOn, etQueryOrderBy, etQueryOrderByDesc, etQueryThenBy, etQueryThenByDesc, etQueryGroupBy,
  etQueryUnion, etQueryUnionAll, etQueryExcept, etQueryIntersect,
  etQueryTake, etQuerySkip, etQueryDistinct, etQueryAny, etQueryAll,
  etNegate, etAdd, etSubtract, etMultiply, etDivide, etTrunc, etRound, etIntDivide, etModulo,
  etEqual, etNotEqual, etGreaterThan, etGreaterThanOrEqual, etLessThan, etLessThanOrEqual,
  etIn, etOr, etAnd, etExclusiveOr, etNot, etLeftShift, etRightShift
};
// clang-format on
inline constexpr int ExpressionTypeCount = static_cast<int>(TExpressionType::etRightShift) + 1;
static_assert(ExpressionTypeCount == 61 && static_cast<int>(TExpressionType::etQueryFrom) == 17 &&
              static_cast<int>(TExpressionType::etEqual) == 48);

struct TExpression;
class IMetaExpression;
class TExpresisonOperands;
using TExpressionArray = std::vector<TExpression>;

// The operand list of an operation node, shared by every copy of the node.
class IExpresisonOperands : public virtual Sys::IInterface {
 public:
  // Index from 0 to Count - 1, else "Invalid operand index".
  virtual TExpression GetOperand(int Index) const = 0;
  virtual void SetOperand(int Index, const TExpression& Value) = 0;
  virtual int GetCount() const noexcept = 0;
  // A copy of each operand record (sharing their own lists).
  virtual void Assign(const IExpresisonOperands* Source) = 0;
  virtual void Assign(std::span<const TExpression> Operands) = 0;
  // A Clone of each operand.
  virtual void Clone(const IExpresisonOperands* Source) = 0;
  // The operands in place, for walks that only read: no record is copied.
  // Valid while the list is not written.
  virtual std::span<const TExpression> Items() const noexcept = 0;
  // The same, writable: a walk that sets a field on every operand.
  virtual std::span<TExpression> Items() noexcept = 0;
};

// A number literal of application code: any arithmetic type but the
// character types (whose literals are texts or code units, not numbers).
template <class T>
concept ExpressionNumber = std::is_arithmetic_v<T> && !std::is_same_v<T, char> && !std::is_same_v<T, char8_t> &&
                           !std::is_same_v<T, char16_t> && !std::is_same_v<T, char32_t> &&
                           !std::is_same_v<T, wchar_t>;

struct TExpression {
  // ---- implicit conversions: every literal of application code ----
  // The empty record is etNil.
  TExpression() noexcept = default;
  // The nil expression: etNil with an empty operand list (as a nil interface
  // converts). Distinct from a nil meta data pointer, which is a constant.
  TExpression(std::nullptr_t);
  TExpression(const Sys::Variant& Value);
  // Numbers and Booleans keep the Variant type of their C++ type (int is
  // Integer, int64_t Int64, double Double, bool Boolean).
  template <ExpressionNumber T>
  TExpression(T Value) : TExpression(Sys::Variant(Value)) {}
  TExpression(const Sys::Currency& Value);
  TExpression(const Sys::TDateTime& Value);
  TExpression(const Sys::String& Value);
  TExpression(const Sys::WideString& Value);
  TExpression(const char16_t* Value);
  // UTF-8 text (without it a narrow literal would turn into a Boolean).
  TExpression(const char* Value);
  TExpression(const Sys::TGUID& Value);
  // A meta object: an object constant; a meta type also becomes the data
  // type's meta type. A nil pointer is an object constant holding nil.
  TExpression(const TMetaData* Value);
  // A meta expression (or any interface an object of one answers): its
  // conversion into an entity, variable or aggregate node. A nil interface
  // is the nil expression; any other interface raises "Interface
  // IMetaExpression is not supported".
  template <class T>
    requires std::is_convertible_v<T*, Sys::IInterface*>
  TExpression(const Sys::Ref<T>& Value) : TExpression(FromInterface(static_cast<Sys::IInterface*>(Value.Get()))) {}

  // ---- construction ----
  // A record of the kind: no operand list, no meta type.
  static TExpression Create(TExpressionType ExpressionType);
  static TExpression CreateOperation(TExpressionType ExpressionType, std::span<const TExpression> Operands);
  static TExpression CreateOperation(TExpressionType ExpressionType, std::initializer_list<TExpression> Operands);
  static TExpression Constant(const Sys::Variant& Value);
  static TExpression Constant(const Sys::Variant& Value, const TNodeDataType& DataType);
  static TExpression Constant(const Sys::TGUID& Value);
  // An object constant: the bare by-reference Variant, data type Object.
  static TExpression Constant(const Sys::TObject* Value);
  // An interface constant: varDispatch, data type Object; a meta expression
  // passes on its unique flag.
  static TExpression Constant(Sys::IInterface* Value);
  // The "*" constant that the library itself makes for "everything" (the
  // argument of a Select without arguments, of Count). It is told apart
  // from a user's text "*" by its flag, never by its text.
  static TExpression AllMarker();
  static TExpression Variable(const TExpression& Value);
  static TExpression StringExpression(const Sys::String& Value);
  static TExpression ArrayAccess(std::span<const TExpression> Items);
  static TExpression ArrayAccess(std::initializer_list<TExpression> Items);
  // The conversion of a meta expression (nil: the nil expression).
  static TExpression FromMetaExpression(IMetaExpression* Value);

  TExpression Contains(const TExpression& Value) const;
  TExpression Contains(std::span<const TExpression> Values) const;
  TExpression Contains(std::initializer_list<TExpression> Values) const;
  // A copy carrying the alias name.
  TExpression As(const Sys::String& AliasName) const;
  // Deep copy: new operand lists all the way down; every other field (kind,
  // value, data type, alias, flags, key number) as it is.
  TExpression Clone() const;

  // ---- class functions (the operators below build the same nodes) ----
  static TExpression Negate(const TExpression& Expression);
  static TExpression Add(const TExpression& Left, const TExpression& Right);
  static TExpression Subtract(const TExpression& Left, const TExpression& Right);
  static TExpression Multiply(const TExpression& Left, const TExpression& Right);
  static TExpression Divide(const TExpression& Left, const TExpression& Right);
  static TExpression Modulo(const TExpression& Left, const TExpression& Right);
  static TExpression Equal(const TExpression& Left, const TExpression& Right);
  static TExpression NotEqual(const TExpression& Left, const TExpression& Right);
  static TExpression GreaterThan(const TExpression& Left, const TExpression& Right);
  static TExpression GreaterThanOrEqual(const TExpression& Left, const TExpression& Right);
  static TExpression LessThan(const TExpression& Left, const TExpression& Right);
  static TExpression LessThanOrEqual(const TExpression& Left, const TExpression& Right);
  static TExpression LogicalOr(const TExpression& Left, const TExpression& Right);
  static TExpression LogicalAnd(const TExpression& Left, const TExpression& Right);
  static TExpression LogicalXor(const TExpression& Left, const TExpression& Right);
  static TExpression LogicalNot(const TExpression& Expression);
  static TExpression LeftShift(const TExpression& Left, const TExpression& Right);
  static TExpression RightShift(const TExpression& Left, const TExpression& Right);
  // C++ has no operator for these three.
  static TExpression Trunc(const TExpression& Expression);
  static TExpression Round(const TExpression& Expression);
  static TExpression IntDivide(const TExpression& Left, const TExpression& Right);

  // ---- operators: hidden friends, so they apply only where one side is
  // already an expression (or a meta expression) ----
  friend TExpression operator-(const TExpression& a) { return Negate(a); }
  friend TExpression operator+(const TExpression& a, const TExpression& b) { return Add(a, b); }
  friend TExpression operator-(const TExpression& a, const TExpression& b) { return Subtract(a, b); }
  friend TExpression operator*(const TExpression& a, const TExpression& b) { return Multiply(a, b); }
  friend TExpression operator/(const TExpression& a, const TExpression& b) { return Divide(a, b); }
  friend TExpression operator%(const TExpression& a, const TExpression& b) { return Modulo(a, b); }
  friend TExpression operator==(const TExpression& a, const TExpression& b) { return Equal(a, b); }
  // Declared so that C++20 does not rewrite a != b from ==.
  friend TExpression operator!=(const TExpression& a, const TExpression& b) { return NotEqual(a, b); }
  friend TExpression operator>(const TExpression& a, const TExpression& b) { return GreaterThan(a, b); }
  friend TExpression operator>=(const TExpression& a, const TExpression& b) { return GreaterThanOrEqual(a, b); }
  friend TExpression operator<(const TExpression& a, const TExpression& b) { return LessThan(a, b); }
  friend TExpression operator<=(const TExpression& a, const TExpression& b) { return LessThanOrEqual(a, b); }
  friend TExpression operator||(const TExpression& a, const TExpression& b) { return LogicalOr(a, b); }
  friend TExpression operator&&(const TExpression& a, const TExpression& b) { return LogicalAnd(a, b); }
  friend TExpression operator^(const TExpression& a, const TExpression& b) { return LogicalXor(a, b); }
  friend TExpression operator!(const TExpression& a) { return LogicalNot(a); }
  friend TExpression operator<<(const TExpression& a, const TExpression& b) { return LeftShift(a, b); }
  friend TExpression operator>>(const TExpression& a, const TExpression& b) { return RightShift(a, b); }

  // ---- reading ----
  TExpressionType NodeType() const noexcept { return FType; }
  const TNodeDataType& DataType() const noexcept { return FDataType; }
  // The constant's value or the text of a string expression.
  const Sys::Variant& Value() const noexcept { return FValue; }
  const Sys::String& AliasName() const noexcept { return FAliasName; }
  bool IsUnique() const noexcept { return FUnique; }
  // The "*" made by AllMarker (or a clone of it).
  bool IsAllMarker() const noexcept { return FAllMarker; }
  // The number of the cache key's parameter that the hasher lifted this
  // constant into; -1 when it was not lifted. A compiled query binds each
  // of its parameters to the key's value of that number.
  int32_t KeyIndex() const noexcept { return FKeyIndex; }
  // The operand list; an empty one is made and kept on first use.
  IExpresisonOperands* Operands() const;
  inline int OperandCount() const noexcept;
  // The operands in place (none without a list), for walks that only read:
  // plain reads of the list, which holds them.
  inline std::span<const TExpression> OperandItems() const noexcept;
  // Operand 0 (Operand is the name for unary nodes) and operand 1; reading
  // or writing a missing operand raises "Invalid operand index".
  TExpression Left() const;
  void SetLeft(const TExpression& Value);
  TExpression Operand() const { return Left(); }
  void SetOperand(const TExpression& Value) { SetLeft(Value); }
  TExpression Right() const;
  void SetRight(const TExpression& Value);
  // Operand 0 of an entity node (which must have two operands).
  TExpression Expression() const;
  // The meta data of an entity node's member.
  TMetaData* Member() const;
  bool IsObject() const noexcept;
  // The object of an object constant (asserts IsObject).
  Sys::TObject* ToObject() const;
  bool IsInterface() const noexcept;
  // The interface of an interface constant; nil for anything else.
  Sys::Ref<Sys::IInterface> ToInterface() const;
  // A record whose only set field is the value: the item count (Integer) of
  // an array node, the byte 0 for any other kind.
  TExpression ArrayLength() const;
  // The readable text of error messages (Emp.Sal > 1000); defined with the
  // printing pass in Ferrin.Linq.ExpressionVisitor.
  Sys::String ToString() const;

 private:
  friend class TExpressionUtil;
  static TExpression FromInterface(Sys::IInterface* Value);
  TExpression GetOperandAt(int Index) const;
  void SetOperandAt(int Index, const TExpression& Value);

  // The small fields first, in the padding after the kind: a record is 64
  // bytes, one cache line where a walk finds it aligned.
  TExpressionType FType = TExpressionType::etNil;
  bool FUnique = false;
  bool FDontUseMetaInstance = false;
  bool FAllMarker = false;
  int32_t FKeyIndex = -1;
  TNodeDataType FDataType;
  Sys::Variant FValue;
  // Always this list class (the record makes every list it holds), so a
  // walk reads the operands without a virtual call.
  mutable Sys::Ref<TExpresisonOperands> FOperands;
  Sys::String FAliasName;
};

// The reference-counted operand list. Its records lie in the list object
// itself when there are at most two (nearly every node: binary operations,
// entities, variables, query steps), else in an array of their own: a walk
// down a tree reads a list and its records from one block instead of
// following a pointer from the list to its array. Lists come from the
// small-block pool, so the lists of a tree built at once lie together.
class TExpresisonOperands final : public Sys::TInterfacedObject, public virtual IExpresisonOperands {
  SYS_CLASS(TExpresisonOperands, Sys::TInterfacedObject)
 public:
  TExpresisonOperands() noexcept : FItems(InlineItems()) {}
  ~TExpresisonOperands() override;
  TExpresisonOperands(const TExpresisonOperands&) = delete;
  TExpresisonOperands& operator=(const TExpresisonOperands&) = delete;
  static void* operator new(std::size_t Size) { return Sys::PoolAllocate(Size); }
  static void operator delete(void* P) noexcept { Sys::PoolRelease(P); }

  TExpression GetOperand(int Index) const override;
  void SetOperand(int Index, const TExpression& Value) override;
  int GetCount() const noexcept override { return static_cast<int>(FCount); }
  void Assign(const IExpresisonOperands* Source) override;
  void Assign(std::span<const TExpression> Operands) override;
  void Clone(const IExpresisonOperands* Source) override;
  std::span<const TExpression> Items() const noexcept override { return View(); }
  std::span<TExpression> Items() noexcept override { return {FItems, FCount}; }
  int Count() const noexcept { return GetCount(); }
  // Items without the virtual call (the class is final).
  std::span<const TExpression> View() const noexcept { return {FItems, FCount}; }
  // Asks for the cache lines of the list and its records in place, ahead
  // of a walk that will read them: a walk that reads a node's records asks
  // for its operands' lists, so their misses overlap instead of coming one
  // after the other down the tree.
  void Prefetch() const noexcept {
#if defined(__GNUC__)
    const char* end = reinterpret_cast<const char*>(FInline) + sizeof FInline;
    for (const char* p = reinterpret_cast<const char*>(this); p < end; p += 64) __builtin_prefetch(p);
    __builtin_prefetch(end - 1);
#endif
  }

 private:
  static constexpr uint32_t InlineCount = 2;
  TExpression* InlineItems() noexcept { return reinterpret_cast<TExpression*>(FInline); }
  void CheckIndex(int Index) const;
  // Destroys the records (the storage stays).
  void ClearItems() noexcept;
  // Room for N records; called with none held.
  void Reserve(std::size_t N);
  // Holds the records of Source, which were made apart from this list.
  void Adopt(std::vector<TExpression>& Source);

  TExpression* FItems;  // FInline, or an array of FCapacity records
  uint32_t FCount = 0;
  uint32_t FCapacity = InlineCount;
  alignas(TExpression) unsigned char FInline[InlineCount * sizeof(TExpression)];
};

inline int TExpression::OperandCount() const noexcept { return FOperands ? FOperands->GetCount() : 0; }

inline std::span<const TExpression> TExpression::OperandItems() const noexcept {
  return FOperands ? FOperands->View() : std::span<const TExpression>();
}

// Fields of an expression that have no public setter.
class TExpressionUtil {
 public:
  static const Sys::String& GetAliasName(const TExpression& Expression) noexcept { return Expression.FAliasName; }
  static void SetAliasName(TExpression& Expression, const Sys::String& AliasName) {
    Expression.FAliasName = AliasName;
  }
  static TMetaType* GetMember(const TExpression& Expression) noexcept { return Expression.FDataType.FMetaType; }
  // Value must be nil or a meta type, else the platform's invalid-cast error.
  static void SetMember(TExpression& Expression, TMetaData* Value);
  static void SetDataType(TExpression& Expression, const TNodeDataType& Value) { Expression.FDataType = Value; }
  static void SetKeyIndex(TExpression& Expression, int32_t Value) noexcept { Expression.FKeyIndex = Value; }
  // The same record: every field alike and the very same operand list, so
  // a pass can tell a visit that changed nothing from one that answered
  // another record.
  static bool SameRecord(const TExpression& A, const TExpression& B) noexcept;
  // Gives the record an operand list of its own holding the records of the
  // one it shared, so writing into it leaves the other copies alone.
  static void OwnOperands(TExpression& Expression);
  // A copy of the record whose operand Index is Value, over a list of its
  // own ("Invalid operand index" when there is no such operand).
  static TExpression WithOperand(const TExpression& Expression, int Index, const TExpression& Value);
  static bool GetUseMetaInstance(const TExpression& Expression) noexcept { return !Expression.FDontUseMetaInstance; }
  // Asks for the cache lines of the record's operand list (nothing without
  // one); see TExpresisonOperands::Prefetch.
  static void PrefetchOperands(const TExpression& Expression) noexcept {
    if (Expression.FOperands) Expression.FOperands->Prefetch();
  }
  // On the expression and on every operand of its tree, written back into
  // the lists.
  static void SetUseMetaInstance(TExpression& Expression, bool Value);
};

// ============================================================ meta expressions

class IMetaCollection;

// One step of a path over the meta model: a meta type, an attribute, a
// reference or a collection, under its parent step (nil for a root).
class IMetaExpression : public virtual Sys::IInterface {
 public:
  virtual Sys::Ref<IMetaExpression> Parent() const = 0;
  virtual bool IsUnique() const = 0;
  // Marks the step unique (a separate instance of its meta type when
  // variables are merged) and answers this same object.
  virtual Sys::Ref<IMetaExpression> Unique() = 0;
  virtual TMetaModel* Model() const = 0;
  virtual TMetaData* MetaData() const = 0;
};

class IMetaType : public virtual IMetaExpression {
 public:
  virtual TExpression AttributeByName(const Sys::String& Name) = 0;
  virtual Sys::Ref<IMetaCollection> CollectionByName(const Sys::String& Name) = 0;
  virtual Sys::Ref<IMetaType> ReferenceByName(const Sys::String& Name) = 0;
};

// A collection step; its object is an IMetaExpression as well.
class IMetaCollection : public virtual Sys::IInterface {
 public:
  virtual Sys::Ref<IMetaType> RowType() = 0;
  virtual TExpression Count() = 0;
  virtual TExpression Max(const TExpression& Expression) = 0;
  virtual TExpression Min(const TExpression& Expression) = 0;
  virtual TExpression Sum(const TExpression& Expression) = 0;
  virtual TExpression Average(const TExpression& Expression) = 0;
  virtual TExpression Any() = 0;
  virtual TExpression Any(const TExpression& Condition) = 0;
  virtual TExpression All(const TExpression& Condition) = 0;
};

// An aggregate or quantifier over a collection, by method name.
class IMetaMethod : public virtual IMetaExpression {
 public:
  virtual Sys::String GetMethodName() const = 0;
  virtual const TExpressionArray& Arguments() const = 0;
  virtual TExpression Argument() const = 0;
};

class TMetaExpression : public Sys::TInterfacedObject, public virtual IMetaExpression {
  SYS_CLASS(TMetaExpression, Sys::TInterfacedObject)
 public:
  // A step under AParent (which must not be nil); the model is the parent's.
  TMetaExpression(const Sys::Ref<IMetaExpression>& AParent, TMetaData* AMetaData);
  // A root over AModel (which must not be nil).
  TMetaExpression(TMetaModel* AModel, TMetaData* AMetaData);

  Sys::Ref<IMetaExpression> Parent() const override { return FParent; }
  bool IsUnique() const override { return FUnique; }
  Sys::Ref<IMetaExpression> Unique() override;
  TMetaModel* Model() const override { return FModel; }
  TMetaData* MetaData() const override { return FMetaData; }

 protected:
  Sys::Ref<IMetaExpression> FParent;
  TMetaModel* FModel;
  TMetaData* FMetaData;
  bool FUnique = false;
};

// A meta type (a root or a row type, over a mapped meta type) or a
// reference step (over a meta reference).
class TMetaTypeExpression : public TMetaExpression, public virtual IMetaType {
  SYS_CLASS(TMetaTypeExpression, TMetaExpression)
 public:
  using TMetaExpression::TMetaExpression;
  TExpression AttributeByName(const Sys::String& Name) override;
  Sys::Ref<IMetaCollection> CollectionByName(const Sys::String& Name) override;
  Sys::Ref<IMetaType> ReferenceByName(const Sys::String& Name) override;
};

class TMetaCollectionExpression : public TMetaExpression, public virtual IMetaCollection {
  SYS_CLASS(TMetaCollectionExpression, TMetaExpression)
 public:
  using TMetaExpression::TMetaExpression;
  Sys::Ref<IMetaType> RowType() override;
  TExpression Count() override;
  TExpression Max(const TExpression& Expression) override;
  TExpression Min(const TExpression& Expression) override;
  TExpression Sum(const TExpression& Expression) override;
  TExpression Average(const TExpression& Expression) override;
  TExpression Any() override;
  TExpression Any(const TExpression& Condition) override;
  TExpression All(const TExpression& Condition) override;

 private:
  TExpression Method(const char16_t* Name, const TExpression& Argument);
};

class TMetaMethodExpression : public TMetaExpression, public virtual IMetaMethod {
  SYS_CLASS(TMetaMethodExpression, TMetaExpression)
 public:
  TMetaMethodExpression(const Sys::Ref<IMetaExpression>& AParent, const Sys::String& AMethodName,
                        std::span<const TExpression> AArguments);
  TMetaMethodExpression(const Sys::Ref<IMetaExpression>& AParent, const Sys::String& AMethodName,
                        const Sys::Ref<IMetaExpression>& AArgument);
  // Raises "The MetaData property is not supported".
  TMetaData* MetaData() const override;
  Sys::String GetMethodName() const override { return FMethodName; }
  const TExpressionArray& Arguments() const override { return FArguments; }
  TExpression Argument() const override;

 private:
  Sys::String FMethodName;
  TExpressionArray FArguments;
};

}  // namespace Ferrin
