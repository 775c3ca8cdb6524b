// The dialect base of Ferrin.SQLDialect (its neutral answers, quoting, type
// names and the operand-type tables of the query compiler) and the dialect
// manager with its unit start-up. The statement builders are in
// Ferrin.SQLDialect.Builders.cpp, the statement classes in
// Ferrin.SQLDialect.Statements.cpp.
#include "Ferrin.SQLDialect.h"

#include "Ferrin.SQLDialect.Schema.h"

#include <array>
#include <string>

#include "Ferrin.Common.Types.h"
#include "Ferrin.Errors.h"
#include "Sys.Classes.h"
#include "Sys.Exceptions.h"
#include "Sys.Format.h"

namespace Ferrin {

// Supplies the answers a dialect falls back on where it overrides nothing, and keeps one shared
// instance per registered dialect class. Composite answers such as quoting, escaping, column types
// and parameter names call the virtual single answers, so overriding one quote or marker carries
// through to them. The list of always-quoted names is set up during construction and only read by
// the lookups here. The manager guards its list with a lock and raises a static version number
// when the list changes, so a remembered dialect can be recognised as stale. InitSQLDialectUnit
// must run before the global manager is used, and FinalizeSQLDialectUnit destroys it together with
// its dialects.
Sys::String TSQLDialect::DBName() {
  SYS_ASSERT_MSG(false, SQLDialectMsg::SDBNameNotOverriden);
  return {};
}

// ------------------------------------------------------------------ TSQLDialect

TSQLDialect::TSQLDialect() : FQuotedNames(new Sys::TStringList()) {
  // These settings are in place before a subclass constructor body runs, so the names it adds are
  // already matched without regard to case, and NameNeedsQuote can look them up with Find.
  FQuotedNames->SetCaseSensitive(false);
  FQuotedNames->SetDuplicates(Sys::TDuplicates::dupIgnore);
  FQuotedNames->SetSorted(true);
}

TSQLDialect::~TSQLDialect() { Sys::FreeAndNil(FQuotedNames); }

TSQLBuilderClass TSQLDialect::GetSQLBuilderClass() const { return TSQLBuilder::StaticMeta(); }
TSQLSchemaBuilderClass TSQLDialect::GetSQLSchemaBuilderClass() const { return TSQLSchemaBuilder::StaticMeta(); }
Sys::String TSQLDialect::GetSQLTrueConstant() const { return u"'TRUE'"; }
Sys::String TSQLDialect::GetSQLFalseConstant() const { return u"'FALSE'"; }
Sys::String TSQLDialect::GetSQLParameterMarker() const { return u":"; }
Sys::String TSQLDialect::GetSQLStringQuote() const { return u"'"; }
Sys::String TSQLDialect::GetSQLNameQuote() const { return u"\""; }

Sys::String TSQLDialect::GetSQLEscapeString(const Sys::String& Value) const {
  const Sys::String quote = GetSQLStringQuote();
  // An empty quote leaves nothing to double, so Value goes back as it came. With the neutral
  // quote, it's becomes it''s; the enclosing quotes are left to the caller.
  return quote.IsEmpty() ? Value : Sys::StringReplace(Value, quote, quote + quote);
}

bool TSQLDialect::NameNeedsQuote(const Sys::String& Name) const {
  int index = 0;
  // The index from Find is not needed, only whether the name was found. The length test comes
  // before front(), which must not be called on an empty view.
  return FQuotedNames->Find(Name, index) || (Name.Length() > 0 && Name.View().front() == u'&');
}

Sys::String TSQLDialect::GetSQLQuotedName(const Sys::String& Name) const {
  if (!NameNeedsQuote(Name)) return Name;
  const Sys::String open = GetSQLNameQuote();
  const Sys::String close = GetSQLNameQuote();
  // A quote inside the name is doubled, so the name cannot end the quoted
  // identifier early.
  std::u16string body;
  body.reserve(Name.size() + 2);
  const std::u16string_view quote = close.View();
  std::u16string_view rest = Name.View();
  // The test for an empty quote keeps the loop finite: searching for an empty string succeeds at
  // position 0 and would remove nothing from rest. Each round copies the text up to and including
  // a quote, then adds the second quote. For &a"b the first round appends &a"" and leaves b, which
  // gives "&a""b" at the end.
  for (std::size_t pos; !quote.empty() && (pos = rest.find(quote)) != std::u16string_view::npos;) {
    body.append(rest.substr(0, pos + quote.size())).append(quote);
    rest.remove_prefix(pos + quote.size());
  }
  body.append(rest);
  return open + Sys::String(body) + close;
}

Sys::String TSQLDialect::GetSQLUnquotedName(const Sys::String& Name) const {
  const Sys::String quote = GetSQLNameQuote();
  const std::u16string_view name = Name.View();
  // The opening character alone decides whether the name counts as quoted. Returning early for an
  // empty quote also keeps the doubled quote below from being empty, which the loop relies on to
  // advance.
  if (name.empty() || quote.Length() == 0 || name.front() != quote.View().front()) return Name;
  // The size is unsigned, so size - 2 would wrap for a name of one character; a lone quote yields
  // an empty name instead.
  std::u16string_view inner = name.substr(1, name.size() >= 2 ? name.size() - 2 : 0);
  // Undo the doubling of GetSQLQuotedName.
  const std::u16string doubled = std::u16string(quote.View()) + std::u16string(quote.View());
  std::u16string result;
  result.reserve(inner.size());
  // Pairs are consumed from left to right and each leaves one quote, so a quote just written is
  // not looked at again. "a""b" has the inner text a""b and comes back as a"b.
  for (std::size_t pos; (pos = inner.find(doubled)) != std::u16string_view::npos;) {
    result.append(inner.substr(0, pos)).append(quote.View());
    inner.remove_prefix(pos + doubled.size());
  }
  result.append(inner);
  return Sys::String(result);
}

Sys::String TSQLDialect::GetSQLParamName(const Sys::String& Name, DataTypeCode, int32_t, int32_t,
                                         TSqlParameterPlacement) const {
  return GetSQLParameterMarker() + Name;
}

Sys::String TSQLDialect::GetSQLParamName(TMetaAttribute* Attribute, TParamKind ParamKind) const {
  // The name depends only on the kind and the attribute's index, not on the column's name, so
  // statement text and parameter list can derive it separately and still agree. Index 3 with the
  // prefix "param" gives :param3 under the neutral marker.
  return GetSQLParameterMarker() + ParamKindPrefix(ParamKind) + Sys::IntToStr(static_cast<int64_t>(Attribute->Index()));
}

// Nil tells the caller that there is no sequence statement, so the result has to be tested before
// use.
Sys::Ref<ISQLStatement> TSQLDialect::GetSQLSequenceValue(const Sys::String&) const { return nullptr; }

// Value is inserted as SQL text, neither quoted nor bound as a parameter, so it must already be a
// valid expression.
Sys::String TSQLDialect::GetSQLDefaultValue(const Sys::String& Value) const { return u"SELECT " + Value; }

bool TSQLDialect::GetSQLBinaryIsFunction(TSqlNodeType) const { return false; }
Sys::String TSQLDialect::GetSQLBinaryFunction(TSqlNodeType) const { return {}; }
Sys::String TSQLDialect::GetSQLFunction(TSqlFunction Function) const { return NeutralSQLFunction(Function); }
Sys::String TSQLDialect::NeutralSQLFunction(TSqlFunction Function) {
  // Every function other than sfTrunc gets the ROUND form, so a value added to TSqlFunction would
  // silently come out as ROUND until it is given a case here.
  return Function == TSqlFunction::sfTrunc ? u"TRUNC({0})" : u"ROUND({0})";
}
Sys::String TSQLDialect::GetSQLBinaryOperator(TSqlNodeType) const { return {}; }

namespace Detail::SQLDialectBase {

// The position in this table is the data type code, so a name has to stay at the index of its
// code. Several codes share a name, such as VARCHAR, which means a name cannot be mapped back to
// one code.
constexpr std::array<const char16_t*, DataTypes::Count> BaseTypeNames = {
    u"UNKNOWN",  u"BOOLEAN",       u"BYTE",          u"WORD",          u"LONGWORD",  u"UINT64",   u"SHORTINT",
    u"SMALLINT", u"INTEGER",       u"INT64",         u"SINGLE",        u"DOUBLE",    u"EXTENDED", u"CURRENCY",
    u"BCD",      u"DATE",          u"TIME",          u"DATETIME",      u"TIMESTAMP", u"VARCHAR",  u"VARCHAR",
    u"VARCHAR",  u"TEXT",          u"TEXT",          u"TEXT",          u"BYTES",     u"BLOB",     u"GUID",
    u"XML",      u"NOT SUPPORTED", u"NOT SUPPORTED", u"NOT SUPPORTED", u"OBJECT",    u"INTERFACE"};

// The result types of + - * / mod over the number codes Byte (2) to BCD
// (14), indexed by (left - 2, right - 2) in code order. Two integers of one
// signedness give the wider of the two; a signed and an unsigned integer
// give the signed type wide enough for both (Int64 at most); a float or
// decimal operand decides the result by the left operand's row.
constexpr DataTypeCode NumFirst = DataTypes::Byte, NumLast = DataTypes::BCD;
// 14 - 2 + 1 = 13 codes, the number of rows and columns of the table below.
constexpr int NumCount = NumLast - NumFirst + 1;
// clang-format off
constexpr DataTypeCode ArithmeticResult[NumCount][NumCount] = {
    //          Byte Word LWord U64 SInt SmInt Int I64 Sgl Dbl Ext Cur BCD
    /* Byte   */ {2,  3,  4,  5,  7,  7,  8,  9, 10, 11, 12, 13, 14},
    /* Word   */ {3,  3,  4,  5,  8,  8,  8,  9, 10, 11, 12, 13, 14},
    /* LWord  */ {4,  4,  4,  5,  9,  9,  9,  9, 10, 11, 12, 13, 14},
    /* UInt64 */ {5,  5,  5,  5,  9,  9,  9,  9, 10, 11, 12, 13, 14},
    /* SInt   */ {7,  8,  9,  9,  6,  7,  8,  9, 10, 11, 12, 13, 14},
    /* SmInt  */ {7,  8,  9,  9,  7,  7,  8,  9, 10, 11, 12, 13, 14},
    /* Int    */ {8,  8,  9,  9,  8,  8,  8,  9, 10, 11, 12, 13, 14},
    /* Int64  */ {9,  9,  9,  9,  9,  9,  9,  9, 10, 11, 12, 13, 14},
    /* Single */ {10, 10, 10, 10, 10, 10, 10, 10, 10, 11, 12, 13, 14},
    /* Double */ {11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 12, 13, 14},
    /* Ext    */ {12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 13, 14},
    /* Curr   */ {13, 13, 13, 13, 13, 13, 13, 13, 10, 11, 12, 13, 14},
    /* BCD    */ {14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14},
};
// clang-format on

constexpr bool InRange(DataTypeCode c, DataTypeCode lo, DataTypeCode hi) noexcept { return c >= lo && c <= hi; }

// Which comparisons are accepted, left operand first (not symmetric).
constexpr bool Comparable(DataTypeCode l, DataTypeCode r) noexcept {
  using namespace DataTypes;
  if (l == Boolean) return r == Boolean;
  // Numbers compare with each other whatever their width, sign or kind; no common type is worked
  // out here.
  if (InRange(l, Byte, BCD)) return InRange(r, Byte, BCD);
  // The right-hand range runs on from the date types into the text types, so a date on the left
  // may be compared with a string. The reverse is refused, because the range for text on the left
  // starts at String.
  if (InRange(l, Date, TimeStamp)) return InRange(r, Date, Memo);
  if (InRange(l, String, WideMemo)) return InRange(r, String, Memo);
  if (l == Bytes) return InRange(r, String, AnsiMemo);
  if (l == Guid) return r == String || r == WideString || r == Bytes || r == Guid;
  if (l == Xml) return r == Blob;
  return false;
}

}  // namespace Detail::SQLDialectBase

Sys::String TSQLDialect::GetSQLTypeName(DataTypeCode DataType) const {
  namespace Base = Detail::SQLDialectBase;
  // The bound check keeps a code beyond the table from reading past its end.
  return DataType < DataTypes::Count ? Sys::String(Base::BaseTypeNames[DataType]) : Sys::String(u"NOT SUPPORTED");
}

Sys::String TSQLDialect::GetSQLType(TMetaAttribute* MetaAttribute) const {
  Sys::String result = GetSQLTypeName(MetaAttribute->DataType());
  // Scale is considered only when a length is given; a scale on its own is dropped. BCD with
  // length 18 and scale 4 gives BCD(18, 4), and a string of length 50 without scale gives
  // VARCHAR(50).
  if (MetaAttribute->Lenght() != NotGiven) {
    result += u"(";
    result += Sys::IntToStr(static_cast<int64_t>(MetaAttribute->Lenght()));
    if (MetaAttribute->Scale() != NotGiven) {
      result += u", ";
      result += Sys::IntToStr(static_cast<int64_t>(MetaAttribute->Scale()));
    }
    result += u")";
  }
  return result;
}

Sys::String TSQLDialect::GetSQLIdentityType(TMetaAttribute*) const { return {}; }

bool TSQLDialect::CheckBinaryOperands(TSqlNodeType BinaryType, DataTypeCode LeftType, DataTypeCode RightType,
                                      DataTypeCode& ResultType) const {
  namespace Base = Detail::SQLDialectBase;
  // Cleared first, so that each refusal below returns with 0 and no earlier value of the caller's
  // variable survives.
  ResultType = 0;
  switch (BinaryType) {
    case TSqlNodeType::ntAdd:
    case TSqlNodeType::ntSub:
    case TSqlNodeType::ntMul:
    case TSqlNodeType::ntDiv:
    case TSqlNodeType::ntMod:
      // Both operands must lie within the table before their codes are turned into indexes. This
      // also refuses dates, text and Booleans in arithmetic.
      if (!Base::InRange(LeftType, Base::NumFirst, Base::NumLast) ||
          !Base::InRange(RightType, Base::NumFirst, Base::NumLast))
        return false;
      // Word (3) with SmallInt (7) reads row 1, column 5 and gives 8, Integer. Operand order
      // matters: Currency with Single gives Single (10), while Single with Currency gives Currency
      // (13).
      ResultType = Base::ArithmeticResult[LeftType - Base::NumFirst][RightType - Base::NumFirst];
      return true;
    case TSqlNodeType::ntAnd:
    case TSqlNodeType::ntOr:
      if (LeftType != DataTypes::Boolean || RightType != DataTypes::Boolean) return false;
      ResultType = DataTypes::Boolean;
      return true;
    case TSqlNodeType::ntBitXor:
      // "a xor b" of the expressions arrives here: Boolean operands give a
      // Boolean, integer operands the integer their arithmetic would give.
      if (LeftType == DataTypes::Boolean && RightType == DataTypes::Boolean) {
        ResultType = DataTypes::Boolean;
        return true;
      }
      // The range ends at Int64, so floats, Currency and BCD are refused although the table has
      // entries for them. Byte xor Word reads row 0, column 1 and gives Word.
      if (!Base::InRange(LeftType, DataTypes::Byte, DataTypes::Int64) ||
          !Base::InRange(RightType, DataTypes::Byte, DataTypes::Int64))
        return false;
      ResultType = Base::ArithmeticResult[LeftType - Base::NumFirst][RightType - Base::NumFirst];
      return true;
    case TSqlNodeType::ntConcat:
      // Concatenation accepts operands of any type; the operand types only decide between the wide
      // and the plain string result.
      ResultType = LeftType == DataTypes::WideString || RightType == DataTypes::WideString ? DataTypes::WideString
                                                                                           : DataTypes::String;
      return true;
    case TSqlNodeType::ntEQ:
    case TSqlNodeType::ntEQ2V:
    case TSqlNodeType::ntNE:
    case TSqlNodeType::ntNE2V:
    case TSqlNodeType::ntLT:
    case TSqlNodeType::ntLE:
    case TSqlNodeType::ntGT:
    case TSqlNodeType::ntGE:
      // Operands are passed in their written order. Swapping them can change the answer, as
      // Comparable is not symmetric.
      if (!Base::Comparable(LeftType, RightType)) return false;
      ResultType = DataTypes::Boolean;
      return true;
    default:
      return false;
  }
}

// ----------------------------------------------------------- TSQLDialectManager

TSQLDialectManager::TSQLDialectManager() : FSQLDialects(new TKSObjectList()) {}

TSQLDialectManager::~TSQLDialectManager() {
  // The list frees its dialects last registered first.
  delete FSQLDialects;
  // The version is static and outlives the manager, so answers remembered from this manager still
  // turn stale.
  Changed();
}

int TSQLDialectManager::Count() const {
  Sys::TLockGuard lock(FLock);
  return FSQLDialects->Count();
}

// The lock covers only the list access. An index taken from Count may refer to another dialect, or
// to none, once another thread has registered or unregistered a class.
TSQLDialect* TSQLDialectManager::GeTSQLDialect(int Index) const {
  Sys::TLockGuard lock(FLock);
  return static_cast<TSQLDialect*>(static_cast<Sys::TObject*>(FSQLDialects->Get(Index)));
}

TSQLDialectClass TSQLDialectManager::GeTSQLDialectClass(int Index) const {
  return GeTSQLDialect(Index)->DialectClass();
}

// Compares class references by identity, so a registered subclass does not stand in for its base.
// Gives -1 when the class is absent.
int TSQLDialectManager::IndexOfClass(TSQLDialectClass DialectClass) const {
  // The caller holds the lock.
  for (int i = 0; i < FSQLDialects->Count(); ++i)
    if (static_cast<TSQLDialect*>(static_cast<Sys::TObject*>(FSQLDialects->Get(i)))->DialectClass() == DialectClass)
      return i;
  return -1;
}

void TSQLDialectManager::RegisterSQLDialect(TSQLDialectClass DialectClass) {
  {
    Sys::TLockGuard lock(FLock);
    // This first look avoids constructing an instance for a class that is already registered; the
    // second look below is the one that decides.
    if (IndexOfClass(DialectClass) >= 0) return;
  }
  // Made outside the lock; a thread that registered the class meanwhile
  // wins and this instance goes again.
  TSQLDialect* dialect = DialectClass->Create();
  try {
    Sys::TLockGuard lock(FLock);
    if (IndexOfClass(DialectClass) < 0) {
      FSQLDialects->Add(static_cast<Sys::TObject*>(dialect));
      // Nil marks that the list now owns the instance. A pointer still set after the block means
      // another thread registered the class first.
      dialect = nullptr;
    }
  } catch (...) {
    // Reached with the instance still owned here, because the pointer is cleared only after Add
    // has succeeded.
    dialect->Free();
    throw;
  }
  if (dialect) {
    // The losing instance never entered the list, so no remembered answer can name it and the
    // version stays as it is.
    dialect->Free();
    return;
  }
  Changed();
}

void TSQLDialectManager::UnRegisterSQLDialect(TSQLDialectClass DialectClass) {
  TSQLDialect* dialect = nullptr;
  {
    Sys::TLockGuard lock(FLock);
    const int index = IndexOfClass(DialectClass);
    if (index < 0) return;
    // Extract hands the instance over without freeing it, so its destructor can run after the lock
    // is released.
    dialect = static_cast<TSQLDialect*>(static_cast<Sys::TObject*>(FSQLDialects->Extract(FSQLDialects->Get(index))));
  }
  // Raised after the list has lost the instance and before it is freed, so an answer remembered
  // under the old version is already stale when the object goes.
  Changed();
  dialect->Free();
}

TSQLDialect* TSQLDialectManager::FindSQLDialectByName(const Sys::String& DBName) const {
  Sys::TLockGuard lock(FLock);
  for (int i = 0; i < FSQLDialects->Count(); ++i) {
    auto* dialect = static_cast<TSQLDialect*>(static_cast<Sys::TObject*>(FSQLDialects->Get(i)));
    // Name() calls the class's own DBName. A registered class that only inherits the base DBName
    // would hit its assertion here, even when a different dialect is being searched for.
    if (Sys::SameText(dialect->DialectClass()->Name(), DBName)) return dialect;
  }
  return nullptr;
}

TSQLDialect* TSQLDialectManager::GetSQLDialectByName(const Sys::String& DBName) const {
  TSQLDialect* dialect = FindSQLDialectByName(DBName);
  // The find has released the lock by now, so the exception is built and raised outside it.
  if (!dialect) throw CreateFmt<EEntityComponentException>(ClassType(), SQLDialectMsg::SInvalidSQLDialect, DBName);
  return dialect;
}

TSQLDialect* TSQLDialectManager::FindSQLDialectByClass(TSQLDialectClass DialectClass) const {
  Sys::TLockGuard lock(FLock);
  const int index = IndexOfClass(DialectClass);
  return index >= 0 ? static_cast<TSQLDialect*>(static_cast<Sys::TObject*>(FSQLDialects->Get(index))) : nullptr;
}

TSQLDialect* TSQLDialectManager::GetSQLDialectByClass(TSQLDialectClass DialectClass) const {
  // Tested before the search so that a missing class gets its own message, and because the error
  // below calls ClassName on DialectClass.
  if (!DialectClass) throw EEntityComponentException(ClassType(), SQLDialectMsg::SSQLDialectNotSpecified);
  TSQLDialect* dialect = FindSQLDialectByClass(DialectClass);
  if (!dialect)
    throw CreateFmt<EEntityComponentException>(ClassType(), SQLDialectMsg::SInvalidDialectClass,
                                               DialectClass->ClassName());
  return dialect;
}

// ------------------------------------------------------------------------- unit

namespace Detail::SQLDialectBase {
// Nil before start-up and again after shut-down, so SQLDialectManager() answers nil outside that
// span.
TSQLDialectManager* GSQLDialectManager = nullptr;
}

TSQLDialectManager* SQLDialectManager() noexcept { return Detail::SQLDialectBase::GSQLDialectManager; }

void InitSQLDialectUnit() {
  TSQLDialectManager*& manager = Detail::SQLDialectBase::GSQLDialectManager;
  // A repeated call keeps the existing manager and its registered dialects. The test and the
  // assignment take no lock, so start-up must not run on two threads at once.
  if (!manager) manager = new TSQLDialectManager();
}

void FinalizeSQLDialectUnit() {
  TSQLDialectManager*& manager = Detail::SQLDialectBase::GSQLDialectManager;
  // Deleting nil does nothing, so this may run without a start-up or twice. Dialect pointers
  // obtained from the manager are invalid afterwards.
  delete manager;
  // Cleared so that a later InitSQLDialectUnit makes a new, empty manager; the dialects then have
  // to be registered again.
  manager = nullptr;
}

}  // namespace Ferrin
