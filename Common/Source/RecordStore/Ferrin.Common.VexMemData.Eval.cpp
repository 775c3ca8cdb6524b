// Evaluating filter and constraint trees for one record (TData::Eval), the
// pattern matcher of LIKE and partial equality, the constraint checks, and
// the store's filter text.
//
// Chains of one operator (AND, OR, and the arithmetic operators, whose trees
// are left-deep) are walked in loops, so the recursion follows only the
// nesting the parser bounds. Comparisons and logical nodes give Booleans;
// field, value and arithmetic nodes may give Null.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Ferrin.Common.VexMemData.Private.h"
#include "Ferrin.Common.VexMemData.h"
#include "Sys.CodePages.h"
#include "Sys.DateUtils.h"
#include "Sys.Exceptions.h"
#include "Sys.Variants.h"

namespace Ferrin {

namespace Detail::VexMemEval {

using T = MemFilter::TExpressionType;
using VexMemData::Check;

// Relies on ntPlus through ntDiv standing together in TExpressionType, so a node type placed
// inside that range would be taken as arithmetic.
bool IsArithmetic(T t) noexcept { return t >= T::ntPlus && t <= T::ntDiv; }

// Comparison types lie in two separate ranges of the enum, the ordering and equality operators
// first, then the LIKE and IN family.
bool IsComparison(T t) noexcept {
  return (t >= T::ntEqual && t <= T::ntNoEqual) || (t >= T::ntLike && t <= T::ntNotIn);
}

bool IsFunction(T t) noexcept { return t == T::ntLower || t == T::ntUpper || (t >= T::ntYear && t <= T::ntSubstring); }

// A first argument carrying its function.
bool HasFunction(const TExpressionNode* node) noexcept {
  // A field or value node has no operands of its own, so its LeftOperand is free to carry the
  // function applied to it. The function node therefore hangs below its argument, not above it.
  return (node->NodeType == T::ntField || node->NodeType == T::ntValue) && node->LeftOperand &&
         IsFunction(node->LeftOperand->NodeType);
}

bool IsDate(const Sys::Variant& v) noexcept { return v.VType() == Sys::varDate; }

// A float that is no number (0 / 0) stands in no order with anything.
bool IsNaN(const Sys::Variant& v) {
  // The type is tested first, so AsDouble is called only on the two float types and no string or
  // Null is converted here.
  const Sys::TVarType vt = v.VType();
  return (vt == Sys::varDouble || vt == Sys::varSingle) && std::isnan(v.AsDouble());
}

// Null and Empty are not true.
bool Truth(const Sys::Variant& v) { return !v.IsNull() && !v.IsEmpty() && v.AsBoolean(); }

// Two Nulls are equal, a Null and a value are not; otherwise the platform's
// equality.
bool VariantEquals(const Sys::Variant& a, const Sys::Variant& b) {
  // Nulls are settled here, so the == below sees only values that are not Null.
  if (a.IsNull() || b.IsNull()) return a.IsNull() && b.IsNull();
  return a == b;
}

// The platform's same-date-time test: within a millisecond.
bool SameDateTime(double a, double b) noexcept { return std::fabs(a - b) < 1.0 / Sys::MSecsPerDay; }

// Text that does not parse as a date and time falls through to the variant's own conversion.
Sys::Variant ToDateTime(const Sys::Variant& v) {
  Sys::TDateTime dt;
  if (Sys::TryStrToDateTime(v.AsString(), dt)) return Sys::Variant(dt);
  return Sys::Variant(v.AsDateTime());
}

Sys::Variant UpperText(const Sys::Variant& v) {
  return Sys::VarIsStr(v) ? Sys::Variant(Sys::AnsiUpperCase(v.AsString())) : v;
}

// Pattern matching: "%" and "*" match any run (none included), "_" any one
// character, "\" makes a following "%", "*", "\" or "_" literal. Runs of
// wildcards count as one, and the match keeps one way back (the last run),
// so neither time nor stack grows with the number of wildcards.
bool MatchPattern(std::u16string_view text, std::u16string_view pattern) {
  // The pattern is first turned into items so that escapes are resolved once. The match loop can
  // then tell an escaped "%" (a Literal) from a wildcard (a Run).
  enum class K : uint8_t { Literal, One, Run };
  struct TItem {
    K Kind;
    char16_t Char;
  };
  std::vector<TItem> items;
  // Each pattern character yields at most one item, so the vector does not grow again.
  items.reserve(pattern.size());
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char16_t c = pattern[i];
    if (c == u'%' || c == u'*') {
      // Adjacent wildcards collapse: "a%*%b" becomes three items, a, Run, b.
      if (items.empty() || items.back().Kind != K::Run) items.push_back({K::Run, 0});
    } else if (c == u'_') {
      items.push_back({K::One, 0});
    } else if (c == u'\\' && i + 1 < pattern.size() &&
               (pattern[i + 1] == u'%' || pattern[i + 1] == u'*' || pattern[i + 1] == u'\\' ||
                pattern[i + 1] == u'_')) {
      // The increment consumes the escaped character, so the loop does not look at it again as a
      // wildcard.
      items.push_back({K::Literal, pattern[++i]});
    } else {
      // A backslash at the end of the pattern, or before a character that needs no escape, lands
      // here and stands for itself.
      items.push_back({K::Literal, c});
    }
  }
  constexpr std::size_t none = static_cast<std::size_t>(-1);
  std::size_t t = 0, p = 0, runAt = none, runText = 0;
  while (t < text.size()) {
    // Runs must be tested before characters, because a Run item has a Char of 0 that must not be
    // compared with the text.
    if (p < items.size() && items[p].Kind == K::Run) {
      // The run starts out empty: its place in the items and in the text is noted, and matching
      // goes on with the item after it.
      runAt = p++;
      runText = t;
    } else if (p < items.size() && (items[p].Kind == K::One || items[p].Char == text[t])) {
      ++p;
      ++t;
    } else if (runAt != none) {
      // The run takes one more character.
      p = runAt + 1;
      // Example: text "aab", pattern "%ab". The run starts empty, "a" matches at 0, then "b" fails
      // at 1. The run grows to one character, matching resumes at text position 1, and "ab" fits
      // to the end.
      t = ++runText;
    } else {
      // With no run seen yet there is nothing to widen, so the first mismatch is final.
      return false;
    }
  }
  while (p < items.size() && items[p].Kind == K::Run) ++p;
  // The text is used up here, so an item left over means a required character is missing. An empty
  // pattern thus matches only an empty text.
  return p == items.size();
}

// The nodes of a left-deep chain of one operator family, top first; small
// chains stay on the stack.
class TSpine {
 public:
  void Push(TExpressionNode* node) {
    if (FCount < Room)
      FInline[FCount] = node;
    else
      FSpill.push_back(node);
    ++FCount;
  }
  std::size_t Count() const noexcept { return FCount; }
  // Index 15 is the last inline slot and index 16 is FSpill[0]. The index is not checked and must
  // be below Count().
  TExpressionNode* At(std::size_t i) const noexcept { return i < Room ? FInline[i] : FSpill[i - Room]; }

 private:
  static constexpr std::size_t Room = 16;
  // Left uninitialised; only the first FCount slots hold nodes.
  TExpressionNode* FInline[Room];
  std::vector<TExpressionNode*> FSpill;
  std::size_t FCount = 0;
};

// One evaluation: the store, the value under test and what was read.
class TEvaluator {
 public:
  // Keeps the pointers and the flag reference as given, so all of them must outlive the evaluator.
  // The flag is only ever set to true, so the caller must clear it beforehand.
  TEvaluator(TData* Store, const TFieldDesc* ConstraintField, const void* ValuePtr, uint16_t ValueLen,
             bool& CalcFieldUsed)
      : FStore(Store),
        FConstraintField(ConstraintField),
        FValuePtr(ValuePtr),
        FValueLen(ValueLen),
        FCalcFieldUsed(CalcFieldUsed) {}

  Sys::Variant Eval(TExpressionNode* node);

 private:
  // An operand's value and what its field says about it.
  struct TSide {
    Sys::Variant V;
    // These three flags come from the declared type of a field operand. Literals and computed
    // operands leave them false.
    bool Date = false;
    bool Float = false;
    bool Bool = false;
  };

  Sys::Variant ReadField(const TExpressionNode* node, bool& isCalculated);
  Sys::Variant ConstraintValue(const TFieldDesc* field);
  Sys::Variant ValueOf(const TExpressionNode* node);
  void ReadOperand(TExpressionNode* node, TSide& side);
  void Prepare(const TExpressionNode* leftNode, TSide& left, const TExpressionNode* rightNode, TSide& right);
  Sys::Variant ApplyFunction(const TExpressionNode* argument, const Sys::Variant& v);
  Sys::Variant EvalField(const TExpressionNode* node);
  Sys::Variant EvalValue(const TExpressionNode* node);
  Sys::Variant EvalLogical(TExpressionNode* node);
  Sys::Variant EvalArithmetic(TExpressionNode* node);
  Sys::Variant EvalComparison(TExpressionNode* node);
  bool CompareOne(T type, const Sys::Variant& l, const Sys::Variant& e, bool invertMatch, bool leftBool,
                  bool floatInvolved, bool& nullPattern);
  static Sys::Variant Arithmetic(T type, const Sys::Variant& l, const Sys::Variant& r);

  TData* FStore;
  // Null when a whole record is evaluated, and otherwise the one field whose value comes from
  // FValuePtr instead of the record buffer.
  const TFieldDesc* FConstraintField;
  const void* FValuePtr;
  uint16_t FValueLen;
  bool& FCalcFieldUsed;
};

// Entry point of the recursion. A field or value node evaluated here stands as a condition of its
// own; as an operand of a comparison or of arithmetic it goes through ReadOperand instead, which
// keeps Nulls.
Sys::Variant TEvaluator::Eval(TExpressionNode* node) {
  Check(node != nullptr);
  switch (node->NodeType) {
    case T::ntAnd:
    case T::ntOr: return EvalLogical(node);
    case T::ntNot: {
      Check(node->LeftOperand != nullptr);
      const Sys::Variant v = Eval(node->LeftOperand);
      // Not Null is unknown, which a filter does not keep.
      return v.IsNull() || v.IsEmpty() ? false : !v.AsBoolean();
    }
    case T::ntField: return EvalField(node);
    case T::ntValue: return EvalValue(node);
    case T::ntTrue: return true;
    case T::ntFalse: return false;
    default:
      if (IsArithmetic(node->NodeType)) return EvalArithmetic(node);
      if (IsComparison(node->NodeType)) return EvalComparison(node);
      // A function node ends here if it is evaluated on its own, since functions are applied only
      // through the argument that carries them.
      Check(false);
      return false;
  }
}

Sys::Variant TEvaluator::ConstraintValue(const TFieldDesc* field) {
  // No value pointer means that the value under test is Null.
  if (!FValuePtr) return Sys::Variant::Null();
  const bool rollback = FStore->FilterUseRollBack();
  auto* value = static_cast<uint8_t*>(const_cast<void*>(FValuePtr));
  Sys::Variant v;
  // The native form PutField takes differs from the buffer form for dates,
  // counted bytes and variants.
  switch (field->DataType()) {
    case sdtDate:
    case sdtTime:
    case sdtDateTime: {
      const TDateFormat format = field->DataType() == sdtDate   ? TDateFormat::dfDate
                                 : field->DataType() == sdtTime ? TDateFormat::dfTime
                                                                : TDateFormat::dfMSecs;
      double dt;
      // The incoming date is first brought into the buffer form in a local double, which is then
      // read like stored data.
      FStore->Class()->PutDateToBuf(&dt, value, format);
      FStore->GetMappedDataAsVariant(field, reinterpret_cast<uint8_t*>(&dt), 0, v, rollback, true);
      return v;
    }
    case sdtVarBytes:
    case sdtHeapVarBytes:
      // The value begins with a two-byte count: with a count of 5, the five bytes from offset 2
      // are read. FValueLen plays no part in this case.
      FStore->GetMappedDataAsVariant(field, value + 2, VexMemData::Load<uint16_t>(value), v, rollback, true);
      return v;
    // Here the pointer refers to a whole Variant object, not to raw bytes, and the result is a
    // copy of it.
    case sdtVariant: return *static_cast<const Sys::Variant*>(FValuePtr);
    default: FStore->GetMappedDataAsVariant(field, value, FValueLen, v, rollback, true); return v;
  }
}

Sys::Variant TEvaluator::ReadField(const TExpressionNode* node, bool& isCalculated) {
  const TFieldDesc* field = node->FieldDesc;
  Check(field != nullptr);
  const TFieldDescKind kind = field->FieldDescKind();
  isCalculated = kind == TFieldDescKind::fdkCalculated || kind == TFieldDescKind::fdkInternalCalc;
  // Set before any of the early returns, so the caller learns of a calculated field even when it
  // reads as Null.
  if (isCalculated) FCalcFieldUsed = true;
  // Comes before the test for calculated fields, so a field under test yields the supplied value
  // whatever its kind.
  if (FConstraintField && field == FConstraintField) return ConstraintValue(field);
  Sys::Variant v;
  if (kind == TFieldDescKind::fdkCalculated) {
    // A field check carries one value, no calculated fields: they read as
    // Null there.
    if (FConstraintField) return Sys::Variant::Null();
    // Without a constraint field, ValuePtr is used as a record buffer, and only fdkCalculated
    // fields are read from it. Internally calculated fields still come from ExpressionRecBuf.
    if (FValuePtr) {
      FStore->GetMappedFieldAsVariant(field, const_cast<void*>(FValuePtr), v, FStore->FilterUseRollBack());
      return v;
    }
  }
  // The evaluator never sets this buffer itself. The caller must do so before evaluating, as
  // CheckConstraint and CheckConstraints do.
  Check(FStore->ExpressionRecBuf() != nullptr);
  FStore->GetMappedFieldAsVariant(field, FStore->ExpressionRecBuf(), v, FStore->FilterUseRollBack());
  return v;
}

Sys::Variant TEvaluator::ValueOf(const TExpressionNode* node) {
  // A value node may hold an expression in NextOperand, which is then evaluated on each read and
  // takes the place of Value.
  return node->NextOperand ? Eval(node->NextOperand) : node->Value;
}

// Fetches an operand with its Null intact. EvalField and EvalValue turn some Nulls into false,
// which would make a Null operand compare like a Boolean.
void TEvaluator::ReadOperand(TExpressionNode* node, TSide& side) {
  switch (node->NodeType) {
    case T::ntField: {
      bool calculated;
      side.V = ReadField(node, calculated);
      const StoreDataType dt = node->FieldDesc->DataType();
      // Depends on the date, time and date-time types being neighbours in StoreDataType.
      side.Date = dt >= sdtDate && dt <= sdtDateTime;
      side.Float = dt == sdtSingle || dt == sdtFloat || dt == sdtCurrency;
      side.Bool = dt == sdtBoolean;
      return;
    }
    case T::ntValue: side.V = ValueOf(node); return;
    case T::ntNot: side.V = Eval(node); return;
    default:
      if (IsArithmetic(node->NodeType)) side.V = Eval(node);
      return;
  }
}

// Brings both operands into comparable form, changing them in place. Arithmetic uses it too, so
// text joined with plus is also folded when the filter ignores case.
void TEvaluator::Prepare(const TExpressionNode* leftNode, TSide& left, const TExpressionNode* rightNode, TSide& right) {
  // Text facing a date field becomes a date, so that the two compare as moments and not as
  // strings.
  if (left.Date && Sys::VarIsStr(right.V)) right.V = ToDateTime(right.V);
  if (right.Date && Sys::VarIsStr(left.V)) left.V = ToDateTime(left.V);
  // Functions before case folding, so that LOWER(...) still compares equal
  // to folded text.
  if (HasFunction(leftNode) && !left.V.IsNull()) left.V = ApplyFunction(leftNode, left.V);
  if (HasFunction(rightNode) && !right.V.IsNull()) right.V = ApplyFunction(rightNode, right.V);
  if (FStore->FilterCaseInsensitive()) {
    left.V = UpperText(left.V);
    if (Sys::VarIsArray(right.V)) {
      const int32_t low = Sys::VarArrayLowBound(right.V, 1), high = Sys::VarArrayHighBound(right.V, 1);
      for (int32_t i = low; i <= high; ++i) {
        const Sys::Variant e = Sys::VarArrayGet(right.V, {i});
        // Only string elements are written back, so numbers and dates in an IN list keep their
        // type.
        if (Sys::VarIsStr(e)) Sys::VarArrayPut(right.V, UpperText(e), {i});
      }
    } else {
      right.V = UpperText(right.V);
    }
  }
}

// Callers handle Null themselves and do not pass it in. The function type is read from the
// argument's LeftOperand.
Sys::Variant TEvaluator::ApplyFunction(const TExpressionNode* argument, const Sys::Variant& v) {
  switch (argument->LeftOperand->NodeType) {
    case T::ntLower: return Sys::AnsiLowerCase(Sys::VarToStr(v));
    case T::ntUpper: return Sys::AnsiUpperCase(Sys::VarToStr(v));
    case T::ntYear:
    case T::ntMonth:
    case T::ntDay: {
      int year, month, day;
      Sys::DecodeDate(Sys::VarIsStr(v) ? Sys::StrToDate(v.AsString()) : v.AsDateTime(), year, month, day);
      const T f = argument->LeftOperand->NodeType;
      return static_cast<uint16_t>(f == T::ntYear ? year : f == T::ntMonth ? month : day);
    }
    case T::ntHour:
    case T::ntMinute:
    case T::ntSecond: {
      int hour, minute, second, msec;
      Sys::DecodeTime(Sys::VarIsStr(v) ? Sys::StrToTime(v.AsString()) : v.AsDateTime(), hour, minute, second, msec);
      const T f = argument->LeftOperand->NodeType;
      return static_cast<uint16_t>(f == T::ntHour ? hour : f == T::ntMinute ? minute : second);
    }
    case T::ntDate:
      if (Sys::VarIsStr(v)) return Sys::StrToDate(v.AsString());
      // The whole part of a date-time is the day and the fraction the time: 45000.75 gives 45000
      // here and 0.75 under ntTime.
      return Sys::TDateTime(std::trunc(v.AsDateTime().Value()));
    case T::ntTime: {
      if (Sys::VarIsStr(v)) return Sys::StrToTime(v.AsString());
      const double x = v.AsDateTime();
      return Sys::TDateTime(x - std::trunc(x));
    }
    case T::ntTrim: return Sys::Trim(Sys::VarToStr(v));
    case T::ntTrimLeft: return Sys::TrimLeft(Sys::VarToStr(v));
    case T::ntTrimRight: return Sys::TrimRight(Sys::VarToStr(v));
    case T::ntSubstring: {
      // The start position hangs on the argument's RightOperand, and the optional count on the
      // RightOperand of that start node.
      const TExpressionNode* from = argument->RightOperand;
      Check(from != nullptr);
      const Sys::String text = Sys::VarToStr(v);
      // Without a count the full text length is used, which is enough to reach the end from any
      // start within the text.
      const int32_t count = from->RightOperand ? from->RightOperand->Value.AsInteger() : text.Length();
      return Sys::Copy(text, from->Value.AsInteger(), count);
    }
    default: Check(false); return v;
  }
}

Sys::Variant TEvaluator::EvalField(const TExpressionNode* node) {
  bool calculated;
  const Sys::Variant v = ReadField(node, calculated);
  // A function over Null stays Null, even for a plain field, whose bare Null would become false
  // below.
  if (HasFunction(node)) return v.IsNull() ? v : ApplyFunction(node, v);
  // A Null of a plain field is no match; a calculated one stays Null.
  if (v.IsNull() && !calculated) return false;
  return v;
}

Sys::Variant TEvaluator::EvalValue(const TExpressionNode* node) {
  const Sys::Variant v = ValueOf(node);
  if (HasFunction(node)) return v.IsNull() ? v : ApplyFunction(node, v);
  if (v.IsNull()) return false;
  return v;
}

Sys::Variant TEvaluator::EvalLogical(TExpressionNode* node) {
  // And(And(a, b), c): the operands in order are the bottom's left, then
  // every right operand upwards. AND stops at the first operand that is not
  // true, OR at the first that is.
  const T type = node->NodeType;
  TSpine spine;
  TExpressionNode* bottom = node;
  // For And(And(a, b), c) the spine holds the outer node, then the inner one, and bottom ends at
  // a. Walking the spine backwards then evaluates b and c, in the order they were written.
  for (; bottom->NodeType == type; bottom = bottom->LeftOperand) {
    Check(bottom->LeftOperand != nullptr && bottom->RightOperand != nullptr);
    spine.Push(bottom);
  }
  // The truth value that settles the chain: true for OR, false for AND. Truth counts a Null
  // operand as not true, so it ends an AND but not an OR.
  const bool stopAt = type == T::ntOr;
  if (Truth(Eval(bottom)) == stopAt) return stopAt;
  for (std::size_t i = spine.Count(); i-- > 0;)
    if (Truth(Eval(spine.At(i)->RightOperand)) == stopAt) return stopAt;
  // No operand settled the chain, so an AND holds and an OR does not.
  return !stopAt;
}

Sys::Variant TEvaluator::Arithmetic(T type, const Sys::Variant& l, const Sys::Variant& r) {
  // A Null operand makes the result Null, which the comparison above then
  // treats as Null.
  if (l.IsNull() || r.IsNull()) return Sys::Variant::Null();
  switch (type) {
    case T::ntPlus: return l + r;
    case T::ntMinus: return l - r;
    case T::ntMul: return l * r;
    default: {
      // A numeric zero divisor is handled here instead of by the variant division: 5 / 0 gives
      // infinity, -5 / 0 minus infinity and 0 / 0 a NaN, which EvalComparison then keeps out of
      // every ordering.
      if (Sys::VarIsNumeric(r) && r.AsDouble() == 0) {
        const double x = l.AsDouble();
        if (x > 0) return std::numeric_limits<double>::infinity();
        if (x < 0) return -std::numeric_limits<double>::infinity();
        return std::numeric_limits<double>::quiet_NaN();
      }
      return l / r;
    }
  }
}

// Works from the innermost operator outwards. For 10 - 3 + 2 the spine is plus, minus and bottom
// is 10, so the accumulator goes 10, 7, 9.
Sys::Variant TEvaluator::EvalArithmetic(TExpressionNode* node) {
  TSpine spine;
  TExpressionNode* bottom = node;
  for (; IsArithmetic(bottom->NodeType); bottom = bottom->LeftOperand) {
    Check(bottom->LeftOperand != nullptr && bottom->RightOperand != nullptr);
    spine.Push(bottom);
  }
  TSide acc;
  ReadOperand(bottom, acc);
  const TExpressionNode* accNode = bottom;
  for (std::size_t i = spine.Count(); i-- > 0;) {
    TExpressionNode* op = spine.At(i);
    TSide right;
    ReadOperand(op->RightOperand, right);
    Prepare(accNode, acc, op->RightOperand, right);
    acc.V = Arithmetic(op->NodeType, acc.V, right.V);
    // The accumulator is now a computed value and no longer a field, so a later text operand must
    // not be turned into a date on its account.
    acc.Date = acc.Float = acc.Bool = false;
    // Prepare applies the function carried by the node it is given. Moving on to the operator node
    // keeps the function of the first operand from being applied again in the next round.
    accNode = op;
  }
  return acc.V;
}

// Answers the positive question, equal or matching, even for the negated operators; EvalComparison
// turns the answer round afterwards. Only a NOT written before the left side of LIKE is handled
// here, through invertMatch.
bool TEvaluator::CompareOne(T type, const Sys::Variant& l, const Sys::Variant& e, bool invertMatch, bool leftBool,
                            bool floatInvolved, bool& nullPattern) {
  const bool like = type == T::ntLike || type == T::ntNotLike;
  // Unless partial comparison is switched off, equality and IN on text also go through the pattern
  // matcher, so wildcards work there too.
  if (!FStore->FilterNoPartialCompare() || like) {
    // Text on the left is matched unless the other side is a date. Text on the right alone is
    // enough for every type but ntEqual: the number 123 LIKE "12%" is compared as "123" and
    // matches.
    if ((Sys::VarIsStr(l) && !IsDate(e)) || (Sys::VarIsStr(e) && type != T::ntEqual)) {
      // A Null matches no pattern, and its negation does not hold either.
      if (l.IsNull()) {
        // Reported separately from a plain false, which the caller would turn into true for NOT
        // LIKE.
        nullPattern = true;
        return false;
      }
      const bool match = MatchPattern(Sys::VarToStr(l).View(), Sys::VarToStr(e).View());
      return like && invertMatch ? !match : match;
    }
  }
  // Needs a float field on either side; the other operand may be any number. A tolerance of zero
  // leaves floats to exact equality.
  if (floatInvolved && DoubleCompareTolerance > 0 && Sys::VarIsNumeric(l) && Sys::VarIsNumeric(e))
    return std::fabs(l.AsDouble() - e.AsDouble()) <= DoubleCompareTolerance;
  // A Boolean field compares by truth value, so the other operand is converted too. Nulls are
  // taken out first because they have no truth value.
  if (leftBool) {
    if (l.IsNull() || e.IsNull()) return VariantEquals(l, e);
    return l.AsBoolean() == e.AsBoolean();
  }
  if (IsDate(l) && IsDate(e)) return SameDateTime(l.AsDateTime(), e.AsDateTime());
  return VariantEquals(l, e);
}

Sys::Variant TEvaluator::EvalComparison(TExpressionNode* node) {
  Check(node->LeftOperand != nullptr && node->RightOperand != nullptr);
  const T type = node->NodeType;
  TExpressionNode* leftNode = node->LeftOperand;
  TSide left, right;
  bool invertMatch = false;
  // NOT x LIKE p arrives with the NOT below the LIKE, on its left side. The NOT is taken off so
  // that x itself is matched, and the match is inverted instead. With NOT LIKE the two negations
  // cancel.
  if (leftNode->NodeType == T::ntNot && (type == T::ntLike || type == T::ntNotLike)) {
    Check(leftNode->LeftOperand != nullptr);
    left.V = Eval(leftNode->LeftOperand);
    invertMatch = true;
  } else {
    ReadOperand(leftNode, left);
  }
  ReadOperand(node->RightOperand, right);
  Prepare(leftNode, left, node->RightOperand, right);
  const Sys::Variant& l = left.V;
  const Sys::Variant& r = right.V;
  switch (type) {
    case T::ntMore:
    case T::ntLess:
    case T::ntMoreEqual:
    case T::ntLessEqual:
      // Null and NaN have no order, so x < y and x >= y can both be false for the same operands.
      if (l.IsNull() || r.IsNull() || IsNaN(l) || IsNaN(r)) return false;
      if (type == T::ntMore) return l > r;
      if (type == T::ntLess) return l < r;
      if (type == T::ntMoreEqual) return l >= r;
      return l <= r;
    default: break;
  }
  const bool floatInvolved = left.Float || right.Float;
  bool nullPattern = false;
  bool result = false;
  if ((type == T::ntIn || type == T::ntNotIn) && Sys::VarIsArray(r)) {
    const int32_t low = Sys::VarArrayLowBound(r, 1), high = Sys::VarArrayHighBound(r, 1);
    // Stops at the first match. An empty list leaves result false, so IN fails and NOT IN holds.
    for (int32_t i = low; i <= high && !result && !nullPattern; ++i)
      result = CompareOne(type, l, Sys::VarArrayGet(r, {i}), invertMatch, left.Bool, floatInvolved, nullPattern);
  } else {
    result = CompareOne(type, l, r, invertMatch, left.Bool, floatInvolved, nullPattern);
  }
  // Must come before the negation below, or a Null would satisfy NOT LIKE.
  if (nullPattern) return false;
  if (type == T::ntNoEqual || type == T::ntNotLike || type == T::ntNotIn) result = !result;
  return result;
}

}  // namespace Detail::VexMemEval

namespace VME = Detail::VexMemEval;

// ------------------------------------------------------------- evaluation

Sys::Variant TData::Eval(TExpressionNode* Node) {
  bool calcFieldUsed = false;
  return Eval(Node, nullptr, nullptr, 0, calcFieldUsed);
}

Sys::Variant TData::Eval(TExpressionNode* Node, bool& CalcFieldUsed) {
  // Without a constraint field, all fields are read from the expression record buffer, which must
  // already point at the record to test.
  return Eval(Node, nullptr, nullptr, 0, CalcFieldUsed);
}

Sys::Variant TData::Eval(TExpressionNode* Node, const TFieldDesc* ConstraintField, const void* ValuePtr,
                         uint16_t ValueLen) {
  bool calcFieldUsed = false;
  return Eval(Node, ConstraintField, ValuePtr, ValueLen, calcFieldUsed);
}

Sys::Variant TData::Eval(TExpressionNode* Node, const TFieldDesc* ConstraintField, const void* ValuePtr,
                         uint16_t ValueLen, bool& CalcFieldUsed) {
  // An evaluator lives for one call, so nothing carries over between evaluations except through
  // CalcFieldUsed, which belongs to the caller.
  VME::TEvaluator evaluator(this, ConstraintField, ValuePtr, ValueLen, CalcFieldUsed);
  return evaluator.Eval(Node);
}

void TData::CheckConstraint(const TFieldDesc* Field, void* RecBuf, const void* ValuePtr, uint16_t ValueLen,
                            TFieldConstraint* FieldConstraint) {
  // Set before Eval because the expression may name other fields of the record, which are read
  // from this buffer. The pointer stays set after the call.
  FExpressionRecBuf = RecBuf;
  if (TExpressionNode* expression = FieldConstraint->Expression())
    if (!Eval(expression, Field, ValuePtr, ValueLen).AsBoolean()) FieldConstraint->ConstraintError();
}

void TData::CheckConstraints(void* RecBuf, TKSObjectList* Constraints) {
  for (int i = 0; i < Constraints->Count(); ++i) {
    // The cast is unchecked, so every entry of the list must be a TConstraint.
    auto* constraint = static_cast<TConstraint*>(static_cast<Sys::TObject*>(Constraints->Get(i)));
    FExpressionRecBuf = RecBuf;
    if (TExpressionNode* expression = constraint->Expression()) {
      bool calcFieldUsed = false;
      // If ConstraintError returns, the loop goes on to the next constraint.
      if (!Eval(expression, calcFieldUsed).AsBoolean()) constraint->ConstraintError();
    }
  }
}

// ------------------------------------------------------------ filter text

TFilter* TData::FilterCondition() const noexcept {
  // A clone shows its source's records, filtered by its source's condition:
  // it has none of its own, and its text is the condition's text.
  const TData* owner = this;
  while (owner->FSourceData) owner = owner->FSourceData;
  // Null when the store at the end of the chain has no condition, which the callers here test for.
  return owner->FFilterCondition;
}

Sys::String TData::FilterText() const {
  const TFilter* condition = FilterCondition();
  return condition ? condition->Text() : Sys::String();
}

void TData::SetFilterText(const Sys::String& Value) {
  // A clone takes its condition from its source, so setting a text on it is silently ignored.
  if (Cloned()) return;
  // The condition object is made on the first call and reused afterwards. An empty text does not
  // remove it.
  if (!FFilterCondition)
    FFilterCondition = Sys::Make<TFilter>(this, Value);
  else
    FFilterCondition->SetText(Value);
  // The expression is built here only while the store is active; on an inactive store just the
  // text is kept at this point.
  if (FActive) FFilterCondition->CreateExpression();
}

TExpressionNode* TData::FilterExpression() const noexcept {
  const TFilter* condition = FilterCondition();
  return condition ? condition->Expression() : nullptr;
}

bool TData::NeedRecordFiltering() const noexcept {
  // Cached updates call for filtering even when no filter is set. The functions tested are this
  // store's own, while the expression may come from the source of a clone.
  return FCachedUpdates || static_cast<bool>(FilterFunc) || static_cast<bool>(FilterMDFunc) ||
         FilterExpression() != nullptr;
}

}  // namespace Ferrin
