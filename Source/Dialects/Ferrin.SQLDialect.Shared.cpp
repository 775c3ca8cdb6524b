// The helpers that the concrete dialect units share (see the header).
#include "Ferrin.SQLDialect.Shared.h"

#include "Ferrin.Errors.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.Params.h"
#include "Ferrin.Values.h"
#include "Sys.Classes.h"
#include "Sys.Exceptions.h"
#include "Sys.Format.h"

namespace Ferrin::Detail::SQLDialects {

namespace {
// Builds the SQL fragments that dialects have in common and the select that reads a row back after
// an update. Type names come from a dialect's own table or from the base dialect, and the cast and
// sized forms are put together around them. For a read-back, UpdateReadBack feeds columns and key
// conditions into a TReadBackSelect, which gathers them as text while its statement collects the
// matching parameters. Statement() joins the parts last, so columns and conditions must be added
// before it is called.
constexpr const char16_t* SDataTypeNotSupported = u"%s data type is not supported";
constexpr const char16_t* SSequencesNotSupported = u"Sequences are not supported";

// Relies on the string codes being contiguous from String to WideString, both ends included.
bool IsStringCode(DataTypeCode Code) { return Code >= DataTypes::String && Code <= DataTypes::WideString; }
}  // namespace

void AddAlwaysQuotedNames(Sys::TStringList* QuotedNames) {
  QuotedNames->Add(u"VALUE");
  QuotedNames->Add(u"TABLE");
}

// Operators other than concatenation give an empty string.
Sys::String ConcatOperator(TSqlNodeType BinaryType, const char16_t* Concat) {
  return BinaryType == TSqlNodeType::ntConcat ? Sys::String(Concat) : Sys::String();
}

// Finds a state only in square brackets at the very start of a line of the message. With State
// "23505", a line "[23505] duplicate key" matches, while "error [23505]" does not.
bool HasSqlState(const Sys::Exception& Error, std::u16string_view State) {
  const std::u16string_view message = Error.Message().View();
  for (std::size_t line = 0; line < message.size();) {
    const std::u16string_view rest = message.substr(line);
    // The size test comes first because it guarantees that the closing bracket's index exists: a
    // five-character state needs at least seven characters.
    if (rest.size() > State.size() + 1 && rest[0] == u'[' && rest.substr(1, State.size()) == State &&
        rest[State.size() + 1] == u']')
      return true;
    const std::size_t end = message.find(u'\n', line);
    if (end == std::u16string_view::npos) break;
    line = end + 1;
  }
  return false;
}

void RaiseSequencesNotSupported(const TSQLDialect& Dialect) {
  throw EProviderException(Dialect.ClassType(), SSequencesNotSupported);
}

// A table entry has three outcomes: the Unsupported marker throws, another non-null entry is the
// name, and null or a code past the table's end falls back to the base dialect.
Sys::String TypeName(const TSQLDialect& Dialect, const TTypeNames& Names, DataTypeCode DataType) {
  const char16_t* own = DataType < Names.size() ? Names[DataType] : nullptr;
  // Compares addresses, not text, so a table must hold the Unsupported pointer itself to refuse a
  // type.
  if (own == Unsupported)
    throw CreateFmt<ESQLDialectException>(Dialect.ClassType(), SDataTypeNotSupported,
                                          Sys::String(DataTypeNames[DataType]));
  // The qualified call bypasses virtual dispatch, so a GetSQLTypeName override that delegates here
  // is not entered again.
  return own ? Sys::String(own) : Dialect.TSQLDialect::GetSQLTypeName(DataType);
}

Sys::String CastParamName(const TSQLDialect& Dialect, const Sys::String& Name, DataTypeCode DataType, int32_t Length,
                          bool ZeroLengthAsOne) {
  Sys::String text = u"cast (" + Dialect.GetSQLParameterMarker() + Name + u" as " + Dialect.GetSQLTypeName(DataType);
  // Only string types carry a length. A Length of 0 is written as (1) when ZeroLengthAsOne is set
  // and as (0) otherwise.
  if (IsStringCode(DataType) && Length != NotGiven)
    text += u"(" + Sys::IntToStr(static_cast<int64_t>(ZeroLengthAsOne && Length == 0 ? 1 : Length)) + u")";
  return text + u")";
}

// Adds a size to VARCHAR, VARBINARY and NUMERIC only. A NUMERIC of length 10 and scale 2 becomes
// "NUMERIC(10, 2)"; a VARCHAR with no length and a default of 255 becomes "VARCHAR(255)".
Sys::String SizedType(const TSQLDialect& Dialect, TMetaAttribute* Attribute, int32_t DefaultLength) {
  const Sys::String name = Dialect.GetSQLTypeName(Attribute->DataType());
  const bool variable = name == u"VARCHAR" || name == u"VARBINARY";
  if (!variable && name != u"NUMERIC") return name;
  int32_t length = Attribute->Lenght();
  if (length == NotGiven && variable) length = DefaultLength;
  // Reached without a length by NUMERIC, which takes no default, or when the default is itself
  // NotGiven. A scale alone is dropped.
  if (length == NotGiven) return name;
  Sys::String text = name + u"(" + Sys::IntToStr(static_cast<int64_t>(length));
  if (Attribute->Scale() != NotGiven && !variable) text += u", " + Sys::IntToStr(static_cast<int64_t>(Attribute->Scale()));
  return text + u")";
}

Sys::String IdentityType(const TSQLDialect& Dialect, TMetaAttribute* Attribute, const char16_t* Words) {
  return Dialect.GetSQLType(Attribute) + u" " + Words;
}

// Matches on the column name, not the pointer, so two attribute objects mapped to one column count
// as the same. The first match wins; a null list gives -1.
int IndexOfMappedName(const TMetaAttributeList* Attributes, TMetaAttribute* Attribute) {
  if (!Attributes) return -1;
  for (int i = 0; i < Attributes->Count(); ++i)
    if (Sys::SameText(Attributes->Items(i)->MappedName(), Attribute->MappedName())) return i;
  return -1;
}

// ------------------------------------------------------------ TReadBackSelect

TReadBackSelect::TReadBackSelect(const TSQLDialect& Dialect, TMappedMetaType* MetaType)
    : FDialect(Dialect), FMetaType(MetaType), FStatement(Sys::Make<TSQLStatement>()) {}

void TReadBackSelect::AddColumns(const TMetaAttributeList* Attributes) {
  if (!Attributes) return;
  for (int i = 0; i < Attributes->Count(); ++i) {
    if (FColumns.Length() > 0) FColumns += u", ";
    FColumns += FDialect.GetSQLQuotedName(Attributes->Items(i)->MappedName());
  }
}

void TReadBackSelect::AddEquals(TMetaAttribute* Attribute, const TFRValue* Value, TParamKind Kind) {
  const Sys::String column = FDialect.GetSQLQuotedName(Attribute->MappedName());
  // In SQL "= null" is never true, so a missing value becomes an "is null" test and adds no
  // parameter.
  if (!Value->HasValue()) {
    AddCondition(column + u" is null");
    return;
  }
  FStatement->Params()->AddFrom(Attribute, Value, Kind, Data::TParamType::ptInput);
  AddCondition(column + u" = " + FDialect.GetSQLParamName(Attribute, Kind));
}

void TReadBackSelect::AddCondition(const Sys::String& Condition) {
  if (FConditions.Length() > 0) FConditions += u" and ";
  FConditions += Condition;
}

// Null means there is nothing to run. Without a condition the select would read the whole table,
// so that case is refused as well.
Sys::Ref<ISQLStatement> TReadBackSelect::Statement() {
  if (!HasColumns() || !HasConditions()) return nullptr;
  FStatement->SetSQL(u"select " + FColumns + u" from " + FDialect.GetSQLQuotedName(FMetaType->MetaTable()->Name()) +
                     u" where " + FConditions);
  return FStatement;
}

Sys::Ref<ISQLStatement> UpdateReadBack(const TSQLDialect& Dialect, TMappedMetaType* MetaType,
                                       const TMetaAttributeList* Attributes, const TFRValues* Values,
                                       const TMetaAttributeList* KeyAttributes, const TFRValues* KeyValues,
                                       const TMetaAttributeList* ReturnAttributes) {
  if (!ReturnAttributes || ReturnAttributes->Count() == 0 || !KeyAttributes) return nullptr;
  TReadBackSelect select(Dialect, MetaType);
  select.AddColumns(ReturnAttributes);
  // An updated key column holds its new value by now.
  for (int i = 0; i < KeyAttributes->Count(); ++i) {
    TMetaAttribute* key = KeyAttributes->Items(i);
    // The index serves both Attributes and Values, which must run in parallel. If an update
    // changes a key from 5 to 7, the row is now found under 7, taken from Values; a key that was
    // not written is looked up by its old value in KeyValues.
    const int written = IndexOfMappedName(Attributes, key);
    if (written >= 0)
      select.AddEquals(Attributes->Items(written), Values->GetValue(written), TParamKind::pkParam);
    else
      select.AddEquals(key, KeyValues->GetValue(i), TParamKind::pkKey);
  }
  return select.Statement();
}

}  // namespace Ferrin::Detail::SQLDialects
