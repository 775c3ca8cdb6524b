// The expression passes: the walker's dispatch and default visits, variable
// binding, detection and merging, entity stripping, the readable text of an
// expression (and TExpression::ToString through it), and the hasher that
// builds the query-cache key.
#include "Ferrin.Linq.ExpressionVisitor.h"

#include <charconv>
#include <cstdlib>
#include <memory>

#include "Ferrin.Common.Functions.h"
#include "Ferrin.Dictionary.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Linq.Parser.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.Params.h"
#include "Ferrin.Values.h"
#include "Sys.DateUtils.h"
#include "Sys.Format.h"
#include "Sys.Variants.h"

namespace Ferrin {

namespace ExpressionVisitorText {
inline constexpr const char16_t* NotMetaExpression = u"Variable is not an IMetaExpression";
inline constexpr const char16_t* IllegalNil = u"Illegal constant value: NIL";
}  // namespace ExpressionVisitorText

namespace {

using ET = TExpressionType;

constexpr int KindIndex(ET Kind) noexcept { return static_cast<int>(Kind); }

bool KindIn(ET Kind, ET First, ET Last) noexcept {
  return KindIndex(Kind) >= KindIndex(First) && KindIndex(Kind) <= KindIndex(Last);
}

// A pass object that is freed when the entry point leaves, also on failure.
template <class T>
struct TPassDeleter {
  void operator()(T* P) const { Sys::Free(P); }
};
template <class T, class... A>
std::unique_ptr<T, TPassDeleter<T>> MakePass(A&&... Args) {
  return std::unique_ptr<T, TPassDeleter<T>>(Sys::Make<T>(std::forward<A>(Args)...));
}

// Puts Now in place of R's operand Index, which was Old; R gets a list of
// its own first unless it has one (Own) or nothing changed.
void PutOperand(TExpression& R, int Index, const TExpression& Old, const TExpression& Now, bool& Own) {
  if (!Own) {
    if (TExpressionUtil::SameRecord(Now, Old)) return;
    TExpressionUtil::OwnOperands(R);
    Own = true;
  }
  R.Operands()->SetOperand(Index, Now);
}

// Words of the readable text, by node kind (empty where a kind has none).
// clang-format off
constexpr const char16_t* FirstNames[ExpressionTypeCount] = {
  u"", u"StrExpr", u"", u"", u"", u"",
  u"Count", u"First", u"Max", u"Min", u"Sum", u"Average", u"Exists", u"Contains",
  u"", u"", u"",
  u"From", u"Where", u"Select", u"Join", u"LeftJoin", u"RightJoin", u"FullJoin",
  u"On", u"OrderBy", u"OrderByDescending", u"ThenBy", u"ThenByDescending", u"GroupBy",
  u"Union", u"UnionAll", u"Except", u"Intersect",
  u"Take", u"Skip", u"Distinct", u"Any", u"All",
  u"-", u" + ", u" - ", u"*", u"/", u"", u"", u" div ", u" mod ",
  u" = ", u" <> ", u" > ", u" >= ", u" < ", u" <= ",
  u" in ", u" or ", u" and ", u" xor ", u"", u" shl ", u" shr "};

// Tags of the cache key's tree text, by node kind.
constexpr std::u16string_view KeyTags[ExpressionTypeCount] = {
  u"NIL", u"STREXPR", u"BASE", u"CON", u"ENT", u"VAR",
  u"CNT", u"FST", u"MAX", u"MIN", u"SUM", u"AVG", u"EX", u"CNS",
  u"ARR", u"MTH", u"MMB",
  u"FRM", u"WHR", u"SEL", u"JN", u"LJN", u"RJN", u"FJN",
  u"ON", u"ORD", u"ORDD", u"THN", u"THD", u"GRP",
  u"UN", u"UA", u"EXC", u"INT",
  u"TK", u"SK", u"DT", u"ANY", u"ALL",
  u"NEG", u"+", u"-", u"*", u"/", u"TRNC", u"RND", u"DIV", u"MOD",
  u"=", u"<>", u">", u">=", u"<", u"<=",
  u"IN", u"OR", u"&", u"XOR", u"!", u"SHL", u"SHR"};
// clang-format on

const char16_t* FirstName(ET Kind) noexcept { return FirstNames[KindIndex(Kind)]; }

// The meta expression a variable node stands for (its operand 0), if any.
Sys::Ref<IMetaExpression> VariableMeta(const TExpression& Variable) {
  return Variable.Left().ToInterface().Query<IMetaExpression>();
}

}  // namespace

// ============================================================ TExpressionVisitor

TExpression TExpressionVisitor::Visit(const TExpression& Expression) {
  const ET kind = Expression.NodeType();
  switch (kind) {
    case ET::etNil: return VisitNil(Expression);
    case ET::etStringExpression: return VisitStringExpression(Expression);
    case ET::etConstant: return VisitConstant(Expression);
    case ET::etEntity: return VisitEntity(Expression);
    case ET::etVariable: return VisitVariable(Expression);
    case ET::etArray: return VisitArray(Expression);
    case ET::etQueryAny:
    case ET::etQueryAll: return VisitQuery(Expression);
    case ET::etQueryDistinct:
    case ET::etNegate:
    case ET::etTrunc:
    case ET::etRound:
    case ET::etNot: return VisitUnary(Expression);
    case ET::etBase:
    case ET::etMethodCall:
    case ET::etMemberAccess:
    case ET::etIn: return Expression;
    default: break;
  }
  if (KindIn(kind, ET::etCount, ET::etContains)) return VisitMethod(Expression);
  if (KindIn(kind, ET::etQueryFrom, ET::etQuerySkip)) return VisitQuery(Expression);
  return VisitBinary(Expression);
}

// The caller's expression (and every copy of it) shares the operand lists
// of the record a visit is given, so a visit never writes into them: R
// stays the given record while its operands come back unchanged, and gets a
// list of its own on the first one that does not. So compiling the same
// expression again, or from another compiler, meets it as it was built.
void TExpressionVisitor::VisitOperandOf(TExpression& R, int Index, bool& Own) {
  const TExpression old = R.Operands()->GetOperand(Index);
  PutOperand(R, Index, old, Visit(old), Own);
}

TExpression TExpressionVisitor::VisitArray(const TExpression& Expression) {
  TExpression r = Expression;
  bool own = false;
  for (int i = 0, n = r.OperandCount(); i < n; ++i) VisitOperandOf(r, i, own);
  return r;
}

TExpression TExpressionVisitor::VisitBinary(const TExpression& Expression) {
  TExpression r = Expression;
  bool own = false;
  VisitOperandOf(r, 0, own);
  VisitOperandOf(r, 1, own);
  return r;
}

TExpression TExpressionVisitor::VisitConstant(const TExpression& Expression) { return Expression; }
TExpression TExpressionVisitor::VisitEntity(const TExpression& Expression) { return VisitBinary(Expression); }
TExpression TExpressionVisitor::VisitMethod(const TExpression& Expression) { return VisitArray(Expression); }
TExpression TExpressionVisitor::VisitNil(const TExpression& Expression) { return Expression; }
TExpression TExpressionVisitor::VisitQuery(const TExpression& Expression) { return VisitBinary(Expression); }
TExpression TExpressionVisitor::VisitStringExpression(const TExpression& Expression) { return Expression; }

TExpression TExpressionVisitor::VisitUnary(const TExpression& Expression) {
  TExpression r = Expression;
  bool own = false;
  VisitOperandOf(r, 0, own);
  // A Distinct step holds its source twice, as its source and as its
  // argument (the one the converter reads): both are the visited source.
  if (own && r.NodeType() == ET::etQueryDistinct && r.OperandCount() == 2) r.SetRight(r.Left());
  return r;
}

TExpression TExpressionVisitor::VisitVariable(const TExpression& Expression) { return VisitUnary(Expression); }

// ============================================================ variables

TExpression TExpressionVariableReplacer::Replace(const TExpression& Expression, Sys::IInterface* Variable,
                                                 Sys::TObject* ReplaceWith) {
  auto pass = MakePass<TExpressionVariableReplacer>();
  pass->FVariable = Variable;
  pass->FReplaceWith = ReplaceWith;
  return pass->Visit(Expression);
}

TExpression TExpressionVariableReplacer::Replace(const TExpression& Expression, TIKeyDictionary* VariableMap) {
  auto pass = MakePass<TExpressionVariableReplacer>();
  pass->FVariableMap = VariableMap;
  return pass->Visit(Expression);
}

TExpression TExpressionVariableReplacer::VisitVariable(const TExpression& Expression) {
  TExpression r = TExpressionVisitor::VisitVariable(Expression);
  const Sys::Ref<Sys::IInterface> v = r.Left().ToInterface();
  if (FVariableMap) {
    Sys::TObject* object = nullptr;
    if (v && FVariableMap->TryGetValue(v.Get(), object)) r = TExpressionUtil::WithOperand(r, 0, TExpression::Constant(object));
  } else if (!FVariable || v.Get() == FVariable.Get()) {
    r = TExpressionUtil::WithOperand(r, 0, TExpression::Constant(FReplaceWith));
  }
  return r;
}

TExpression TExpressionVariableDetector::Detect(const TExpression& Expression, Sys::Ref<Sys::IInterface>& Value) {
  auto pass = MakePass<TExpressionVariableDetector>();
  TExpression r = pass->Visit(Expression);
  Value = pass->FVariable;
  return r;
}

TExpression TExpressionVariableDetector::VisitVariable(const TExpression& Expression) {
  TExpression r = TExpressionVisitor::VisitVariable(Expression);
  FVariable = r.Left().ToInterface();
  return r;
}

TExpression TExpressionVariableReducer::Reduce(const TExpression& Expression, TIDictionary* Variables) {
  auto pass = MakePass<TExpressionVariableReducer>();
  pass->FVariables = Variables;
  return pass->Visit(Expression);
}

TExpression TExpressionVariableReducer::VisitVariable(const TExpression& Expression) {
  TExpression r = TExpressionVisitor::VisitVariable(Expression);
  const Sys::Ref<IMetaExpression> v = VariableMeta(r);
  if (!v) return r;
  Sys::TObject* key = v->MetaData();
  Sys::Ref<Sys::IInterface> stored;
  if (!FVariables->TryGetValue(key, stored)) {
    FVariables->Add(key, static_cast<Sys::IInterface*>(v.Get()));
    return r;
  }
  const Sys::Ref<IMetaExpression> w = stored.Query<IMetaExpression>();
  if (!w) throw EExpressionException(ClassType(), ExpressionVisitorText::NotMetaExpression);
  return ReplaceMetaConstants(r, static_cast<Sys::IInterface*>(w.Get()));
}

TExpression TExpressionVariableReducer::ReplaceMetaConstants(const TExpression& Expression, Sys::IInterface* With) {
  TExpression r = Expression;
  bool own = false;
  for (int i = 0, n = r.OperandCount(); i < n; ++i) {
    const TExpression old = r.Operands()->GetOperand(i);
    PutOperand(r, i, old, ReplaceMetaConstants(old, With), own);
  }
  if (r.NodeType() == ET::etConstant && !r.IsUnique() && r.ToInterface().Query<IMetaExpression>())
    return TExpression::Constant(With);
  return r;
}

TExpression TExpressionMetaDataStripper::Strip(const TExpression& Expression) {
  auto pass = MakePass<TExpressionMetaDataStripper>();
  return pass->Visit(Expression);
}

TExpression TExpressionMetaDataStripper::VisitEntity(const TExpression& Expression) {
  return TExpression::CreateOperation(
      ET::etEntity, {TExpression::Variable(TExpression(static_cast<const TMetaData*>(nullptr))), Expression.Right()});
}

// ============================================================ readable text

Sys::String TExpressionToString::GetValue(const TExpression& Expression) {
  auto pass = MakePass<TExpressionToString>();
  pass->Visit(Expression);
  return pass->FString;
}

Sys::String TExpression::ToString() const { return TExpressionToString::GetValue(*this); }

namespace {
// Kinds above etArray are operations whose text needs parentheses inside
// another operation.
bool IsComplex(const TExpression& E) noexcept { return KindIndex(E.NodeType()) > KindIndex(ET::etArray); }
}  // namespace

void TExpressionToString::VisitWrapped(const TExpression& Expression) {
  if (!IsComplex(Expression)) {
    Visit(Expression);
    return;
  }
  FString += u"(";
  Visit(Expression);
  FString += u")";
}

TExpression TExpressionToString::VisitArray(const TExpression& Expression) {
  FString += u"[";
  for (int i = 0; i < Expression.OperandCount(); ++i) {
    if (i > 0) FString += u", ";
    Visit(Expression.Operands()->GetOperand(i));
  }
  FString += u"]";
  return Expression;
}

TExpression TExpressionToString::VisitBinary(const TExpression& Expression) {
  const TExpression left = Expression.Left();
  if (IsComplex(left)) {
    FString += u"(";
    Visit(left);
    FString += u")";
    FString += FirstName(Expression.NodeType());
    FString += u"(";
    Visit(Expression.Right());
    FString += u")";
  } else {
    Visit(left);
    FString += FirstName(Expression.NodeType());
    Visit(Expression.Right());
  }
  return Expression;
}

TExpression TExpressionToString::VisitConstant(const TExpression& Expression) {
  const Sys::Variant& value = Expression.Value();
  if (value.IsEmpty() || value.IsNull()) {
    FString += u"null";
    return Expression;
  }
  const DataTypeCode code = Expression.DataType().DataType();
  if (code >= DataTypes::Boolean && code <= DataTypes::Currency) {
    FString += Sys::VarToStr(value);
  } else if (code == DataTypes::Date) {
    FString += Sys::QuotedStr(Sys::DateToStr(value.AsDateTime()));
  } else if (code == DataTypes::Time) {
    FString += Sys::QuotedStr(Sys::TimeToStr(value.AsDateTime()));
  } else if (code == DataTypes::DateTime) {
    FString += Sys::QuotedStr(Sys::DateTimeToStr(value.AsDateTime()));
  } else if (code >= DataTypes::String && code <= DataTypes::WideString) {
    FString += Sys::QuotedStr(Sys::VarToStr(value));
  } else if (code == DataTypes::Object && Expression.IsObject()) {
    Sys::TObject* object = Expression.ToObject();
    // A meta expression object names its meta data; links go by their
    // simple name so a path reads Emp.Dept.Dname.
    if (auto* meta = dynamic_cast<TMetaExpression*>(object)) {
      if (TMetaData* data = meta->MetaData()) FString += data->Name();
    } else if (dynamic_cast<TMetaReference*>(object) || dynamic_cast<TMetaCollection*>(object)) {
      FString += static_cast<TMetaData*>(object)->SimpleName();
    } else if (dynamic_cast<TMetaType*>(object) || dynamic_cast<TMetaAttribute*>(object)) {
      FString += static_cast<TMetaData*>(object)->Name();
    }
  }
  return Expression;
}

TExpression TExpressionToString::VisitEntity(const TExpression& Expression) {
  const TExpression left = Expression.Left();
  if (left.NodeType() != ET::etVariable) {
    Visit(left);
    FString += u".";
  }
  Visit(Expression.Right());
  return Expression;
}

TExpression TExpressionToString::VisitMethod(const TExpression& Expression) {
  Visit(Expression.Left());
  FString += u".";
  FString += FirstName(Expression.NodeType());
  if (Expression.OperandCount() > 1 && Expression.NodeType() != ET::etCount) {
    FString += u"(";
    Visit(Expression.Right());
    FString += u")";
  }
  return Expression;
}

TExpression TExpressionToString::VisitQuery(const TExpression& Expression) {
  Visit(Expression.Left());
  if (!FString.IsEmpty() && !FString.View().ends_with(u'(')) FString += u".";
  FString += FirstName(Expression.NodeType());
  FString += u"(";
  Visit(Expression.Right());
  FString += u")";
  return Expression;
}

TExpression TExpressionToString::VisitStringExpression(const TExpression& Expression) {
  FString += FirstName(ET::etStringExpression);
  FString += u"=";
  FString += Sys::QuotedStr(Sys::VarToStr(Expression.Value()));
  return Expression;
}

TExpression TExpressionToString::VisitUnary(const TExpression& Expression) {
  switch (Expression.NodeType()) {
    case ET::etNegate:
      FString += FirstName(ET::etNegate);
      VisitWrapped(Expression.Operand());
      break;
    case ET::etTrunc:
    case ET::etRound:
      FString += Expression.NodeType() == ET::etTrunc ? u"TRUNC(" : u"ROUND(";
      VisitWrapped(Expression.Operand());
      FString += u")";
      break;
    case ET::etNot:
      FString += u"NOT ";
      VisitWrapped(Expression.Operand());
      break;
    default: break;  // a Distinct step has no text
  }
  return Expression;
}

// ============================================================ cache key

TQueryCacheItem::TQueryCacheItem() : TQueryCacheItem(0, Sys::String()) {}

TQueryCacheItem::TQueryCacheItem(int32_t HashCode, const Sys::String& TreeHash)
    : FHashCode(HashCode), FTreeHash(TreeHash), FParams(Sys::Make<TFRParams>()) {}

TQueryCacheItem::~TQueryCacheItem() { Sys::Free(FParams); }

namespace {

// The number of characters of VarToStr (Value) for the kinds whose text
// needs no making: integers and Unicode texts. False for any other kind.
bool KnownTextLength(const Sys::Variant& Value, int& Length) {
  const Sys::TVarData& d = Value.Data();
  uint64_t magnitude = 0;
  Length = 0;
  switch (d.VType) {
    case Sys::varUString: {
      Length = Sys::String::FromHandle(d.VUString).Length();
      return true;
    }
    case Sys::varShortInt: magnitude = static_cast<uint64_t>(std::abs(int64_t{d.VShortInt})), Length = d.VShortInt < 0; break;
    case Sys::varSmallint: magnitude = static_cast<uint64_t>(std::abs(int64_t{d.VSmallInt})), Length = d.VSmallInt < 0; break;
    case Sys::varInteger: magnitude = static_cast<uint64_t>(std::abs(int64_t{d.VInteger})), Length = d.VInteger < 0; break;
    case Sys::varInt64:
      // The magnitude of the lowest value does not fit its own type.
      magnitude = d.VInt64 < 0 ? uint64_t{0} - static_cast<uint64_t>(d.VInt64) : static_cast<uint64_t>(d.VInt64);
      Length = d.VInt64 < 0;
      break;
    case Sys::varByte: magnitude = d.VByte; break;
    case Sys::varWord: magnitude = d.VWord; break;
    case Sys::varLongWord: magnitude = d.VLongWord; break;
    case Sys::varUInt64: magnitude = d.VUInt64; break;
    default: return false;
  }
  do {
    ++Length;
    magnitude /= 10;
  } while (magnitude != 0);
  return true;
}

template <class TText>
void PutNumber(TText& Text, int64_t Value) {
  char digits[24];
  const char* end = std::to_chars(digits, digits + sizeof digits, Value).ptr;
  for (const char* p = digits; p != end; ++p) Text.Put(static_cast<char16_t>(*p));
}

}  // namespace

TExpressionHasher::~TExpressionHasher() { Sys::Free(FProbe); }

TQueryCacheItem* TExpressionHasher::ComputeKey(const TExpression& Expression) { return Hash(Expression, nullptr); }

TQueryCacheItem* TExpressionHasher::ComputeKey(const TExpression& Expression, TExpression& Numbered) {
  return Hash(Expression, &Numbered);
}

void TExpressionHasher::Start(TQueryCacheItem* Item) {
  FItem = Item;
  FText.Clear();
  FLifted = 0;
  FProbeLifted = 0;
}

void TExpressionHasher::Finish() {
  const std::u16string_view text = FText.View();
  // A probe's text mostly has the length of the last one: it is written
  // over in place when no one else holds it.
  Sys::String& tree = FItem->FTreeHash;
  if (!text.empty() && static_cast<std::size_t>(tree.Length()) == text.size())
    std::copy(text.begin(), text.end(), tree.UniqueData());
  else
    tree = Sys::String(text);
  FItem->FHashCode = HashBuffer(text.data(), static_cast<int32_t>(text.size() * 2), 0);
  FItem = nullptr;
}

TQueryCacheItem* TExpressionHasher::Hash(const TExpression& Expression, TExpression* Numbered) {
  std::unique_ptr<TQueryCacheItem, TPassDeleter<TQueryCacheItem>> item(Sys::Make<TQueryCacheItem>());
  Start(item.get());
  FNumbering = Numbered != nullptr;
  try {
    const TExpression r = Visit(Expression);
    if (Numbered) *Numbered = r;
  } catch (...) {
    FItem = nullptr;
    throw;
  }
  Finish();
  return item.release();
}

TQueryCacheItem* TExpressionHasher::ProbeShape(const TExpression& Expression) {
  if (!FProbe) FProbe = Sys::Make<TQueryCacheItem>();
  Start(FProbe);
  FProbing = true;
  bool keyed = false;
  try {
    keyed = ProbeNode(Expression);
  } catch (...) {
    // ComputeKey raises the error again, in its own order.
  }
  FProbing = false;
  if (!keyed) {
    FItem = nullptr;
    FProbeLifted = 0;
    return nullptr;
  }
  FProbeLifted = FLifted;
  Finish();
  return FProbe;
}

void TExpressionHasher::FillParams() {
  TFRParams* params = FProbe->FParams;
  // Fewer parameters than the last key: a list of only these.
  if (params->Count() > FProbeLifted) params->Clear();
  for (int i = 0; i < FProbeLifted; ++i) {
    const TLiftedValue& lifted = FLiftedValues[static_cast<std::size_t>(i)];
    SetParam(i < params->Count() ? params->Items(i) : params->Add(), i, lifted.DataType, *lifted.Value);
  }
}

// The walk of Visit's dispatch over the operands in place: the same pieces
// in the same order, the operands each kind's visit reaches and no others.
bool TExpressionHasher::ProbeNode(const TExpression& Expression) {
  const ET kind = Expression.NodeType();
  const std::span<const TExpression> operands = Expression.OperandItems();
  // A tree built long before lies in cold memory: the operands' lists are
  // asked for now, so the walk of the first one overlaps the misses of
  // the others.
  for (const TExpression& e : operands) TExpressionUtil::PrefetchOperands(e);
  switch (kind) {
    case ET::etNil: break;
    case ET::etStringExpression: return false;
    case ET::etConstant: KeyConstant(Expression); break;
    case ET::etVariable:
      // The text pass reaches a variable's first operand: it must be a leaf.
      if (operands.empty() || !operands[0].OperandItems().empty()) return false;
      KeyVariable(Expression);
      break;
    case ET::etArray:
      for (const TExpression& e : operands)
        if (!ProbeNode(e)) return false;
      break;
    case ET::etQueryDistinct:
    case ET::etNegate:
    case ET::etTrunc:
    case ET::etRound:
    case ET::etNot:
      if (operands.empty() || !ProbeNode(operands[0])) return false;
      break;
    case ET::etBase:
    case ET::etMethodCall:
    case ET::etMemberAccess:
    case ET::etIn: break;
    default:
      if (KindIn(kind, ET::etCount, ET::etContains)) {
        for (const TExpression& e : operands)
          if (!ProbeNode(e)) return false;
        break;
      }
      // Entities, query steps and binary operations: operands 0 and 1.
      if (operands.size() < 2 || !ProbeNode(operands[0]) || !ProbeNode(operands[1])) return false;
      break;
  }
  AppendKey(KeyTags[KindIndex(kind)]);
  return true;
}

void TExpressionHasher::TKeyText::Grow(std::size_t N) {
  const std::size_t capacity = 2 * (FLength + N) + 256;
  std::unique_ptr<char16_t[]> data(new char16_t[capacity]);
  std::copy(FData.get(), FData.get() + FLength, data.get());
  FData = std::move(data);
  FCapacity = capacity;
}

const TExpressionHasher::TClassPiece& TExpressionHasher::ClassPiece(Sys::TClass Class) {
  for (const TClassPiece& piece : FClassPieces)
    if (piece.Class == Class) return piece;
  TClassPiece& piece = FClassPieces[FNextClassPiece++ % FClassPieces.size()];
  piece.Class = Class;
  piece.Name = Class->RawName();
  piece.MetaData = Class->InheritsFrom(TMetaData::StaticClass());
  return piece;
}

TExpression TExpressionHasher::Visit(const TExpression& Expression) {
  TExpression r = TExpressionVisitor::Visit(Expression);
  AppendKey(KeyTags[KindIndex(Expression.NodeType())]);
  return r;
}

TExpression TExpressionHasher::VisitConstant(const TExpression& Expression) {
  return WithKeyIndex(Expression, KeyConstant(Expression));
}

const Sys::String& TExpressionHasher::ParamName(int Index) {
  while (static_cast<int>(FParamNames.size()) <= Index)
    FParamNames.push_back(u"p" + Sys::IntToStr(static_cast<int>(FParamNames.size())));
  return FParamNames[static_cast<std::size_t>(Index)];
}

int32_t TExpressionHasher::KeyConstant(const TExpression& Expression) {
  const Sys::Variant& value = Expression.Value();
  const DataTypeCode code = Expression.DataType().DataType();
  if (code == DataTypes::Object) {
    // An interface constant counts as the object behind the interface.
    Sys::TObject* object = Expression.IsObject() ? Expression.ToObject()
                                                 : dynamic_cast<Sys::TObject*>(Expression.ToInterface().Get());
    if (!object) throw ELINQException(ClassType(), ExpressionVisitorText::IllegalNil);
    // The class information answers what a dynamic cast would, for less.
    const TClassPiece& piece = ClassPiece(object->ClassType());
    AppendKey(piece.Name);
    if (piece.MetaData) FText.Put(static_cast<TMetaData*>(object)->Name().View());
    return -1;
  }
  if (value.IsEmpty() || value.IsNull()) {
    AppendKey({});
    return -1;
  }
  // The library's select-all marker stays in the key by value; a user's
  // text "*" is lifted like any other text.
  if (Expression.IsAllMarker()) {
    AppendKey(Sys::VarToStr(value).View());
    return -1;
  }
  const bool lifted = !FCompiler || FCompiler->ProviderTypeCanBeParameter(code);
  int length = 0;
  if (!lifted || !KnownTextLength(value, length)) {
    const Sys::String text = Sys::VarToStr(value);
    if (!lifted) {
      AppendKey(text.View());
      return -1;
    }
    length = text.Length();
  }
  // The constant becomes parameter number FLifted, named by that number,
  // and carries the number into the numbered tree, so that the compiled
  // parameters made from it are bound to the key's value of that number.
  // A probe only notes where the value lies: a hit binds it from there,
  // and FillParams boxes it when the key's parameters are asked for.
  const int index = FLifted++;
  if (FProbing) {
    const TLiftedValue lifted{&value, code};
    if (static_cast<std::size_t>(index) < FLiftedValues.size())
      FLiftedValues[static_cast<std::size_t>(index)] = lifted;
    else
      FLiftedValues.push_back(lifted);
  } else {
    SetParam(FItem->FParams->Add(), index, code, value);
  }
  AppendKey(ParamName(index).View());
  FText.Put(u'(');
  PutNumber(FText, code);
  FText.Put(u',');
  PutNumber(FText, length);
  FText.Put(u')');
  return index;
}

void TExpressionHasher::SetParam(TFRParam* Param, int Index, DataTypeCode DataType, const Sys::Variant& Value) {
  Param->SetParamType(Data::TParamType::ptInput);
  // A reused parameter mostly has its name already (the same text).
  const Sys::String& name = ParamName(Index);
  if (Param->Name().Data() != name.Data()) Param->SetName(name);
  Param->SetDataType(DataType);
  Param->Value()->SetAsVariant(Value);
}

TExpression TExpressionHasher::WithKeyIndex(const TExpression& Expression, int32_t Index) const {
  if (!FNumbering || Expression.KeyIndex() == Index) return Expression;
  TExpression r = Expression;
  TExpressionUtil::SetKeyIndex(r, Index);
  return r;
}

void TExpressionHasher::KeyVariable(const TExpression& Expression) {
  // A unique variable stays apart from others over the same meta data when
  // variables are merged, so it compiles differently and is told apart.
  const std::span<const TExpression> operands = Expression.OperandItems();
  if (operands.empty()) (void)Expression.Left();  // the operand index error
  const TExpression& left = operands[0];
  if (!left.IsInterface()) return;
  // The variables of a query, and often of the next ones, share one meta
  // expression: its cast is remembered, and the reference held keeps the
  // address from being reused by another object.
  Sys::IInterface* intf = left.Value().Data().VDispatch;
  if (intf != FLastVariable.Get()) {
    FLastMeta = dynamic_cast<IMetaExpression*>(intf);
    FLastVariable = intf;
  }
  IMetaExpression* meta = FLastMeta;
  if (!meta) return;
  TMetaData* data = meta->MetaData();
  AppendKey(data ? data->Name().View() : std::u16string_view());
  if (left.IsUnique()) FText.Put(u"(unique)");
}

TExpression TExpressionHasher::VisitVariable(const TExpression& Expression) {
  // The variable's operands are not visited: its meta data names it.
  KeyVariable(Expression);
  return Expression;
}

// ====================================================== text arguments

TStringExpressionVisitor::TStringExpressionVisitor() : FVariables(new TLexemDictionary()) {}

TStringExpressionVisitor::~TStringExpressionVisitor() { delete FVariables; }

TExpression TStringExpressionVisitor::Process(const TExpression& Expression, IStringExpressionContext* Context) {
  auto pass = MakePass<TStringExpressionVisitor>();
  pass->FContext = Context;
  return pass->Visit(Expression);
}

TExpression TStringExpressionVisitor::VisitQuery(const TExpression& Expression) {
  TExpression r = Expression;
  // The steps below first, so that their From steps have registered their
  // range variables before this step's text uses them.
  bool own = false;
  VisitOperandOf(r, 0, own);
  const TExpression right = r.Right();
  if (right.NodeType() != ET::etStringExpression) {
    VisitOperandOf(r, 1, own);
    return r;
  }
  if (!own) TExpressionUtil::OwnOperands(r);
  SYS_ASSERT_UNIT("Ferrin.Linq.ExpressionVisitor", FContext, u"Assertion failure");
  const Sys::String text = right.Value().AsString();
  switch (r.NodeType()) {
    case ET::etQueryFrom:
    case ET::etQueryJoin:
    case ET::etQueryLeftJoin:
    case ET::etQueryRightJoin:
    case ET::etQueryFullJoin: {
      // A second From or Join of one name is the dictionary's duplicate.
      FVariables->Add(text, static_cast<Sys::IInterface*>(FContext->GetIMetaType(text).Get()));
      const Sys::Ref<IMetaType> type = FContext->GetIMetaType(text);
      r.SetRight(Visit(TExpression::FromMetaExpression(type.Get())));
      return r;
    }
    case ET::etQueryWhere:
    case ET::etQuerySelect:
    case ET::etQueryOn:
    case ET::etQueryOrderBy:
    case ET::etQueryOrderByDesc:
    case ET::etQueryThenBy:
    case ET::etQueryThenByDesc:
    case ET::etQueryGroupBy:
    case ET::etQueryAny:
    case ET::etQueryAll:
      r.SetRight(Visit(TExpressionParser::ParseExpression(text, FContext->GetModel(), FVariables, nullptr)));
      return r;
    default: return r;
  }
}

}  // namespace Ferrin
