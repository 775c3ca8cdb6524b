// What the concrete dialect units share, kept out of the public dialect
// header: type-name tables that fall back to the base names or refuse a
// type, the cast that typed-parameter dialects wrap around a parameter, the
// column type with a length only where the server's type takes one, and the
// select that reads generated values back after a statement that cannot
// return them itself.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "Ferrin.SQLDialect.h"
#include "Ferrin.Types.h"
#include "Sys.Strings.h"

namespace Ferrin {

class TFRValue;

namespace Detail::SQLDialects {

// Adds the names every dialect quotes always, "VALUE" and "TABLE".
void AddAlwaysQuotedNames(Sys::TStringList* QuotedNames);

// Concat for concatenation (ntConcat), empty text for every other node type.
Sys::String ConcatOperator(TSqlNodeType BinaryType, const char16_t* Concat);

// Whether a diagnostic record of Error's message (the ODBC providers write
// each as "[" SQLSTATE "] " text, one to a line) has the five-character
// State.
bool HasSqlState(const Sys::Exception& Error, std::u16string_view State);

// EProviderException "Sequences are not supported", the dialect's class
// raising.
[[noreturn]] void RaiseSequencesNotSupported(const TSQLDialect& Dialect);

// A dialect's own type names by data type code: nil takes the base name,
// Unsupported refuses the type.
using TTypeNames = std::array<const char16_t*, DataTypes::Count>;
inline constexpr char16_t Unsupported[] = u"(not supported)";

// Names[DataType], or the base name when the table has none; a refused type
// raises ESQLDialectException "%s data type is not supported" with the data
// type's display name, the dialect's class raising.
Sys::String TypeName(const TSQLDialect& Dialect, const TTypeNames& Names, DataTypeCode DataType);

// "cast (", the marker and Name, " as ", the type name, the length for the
// string codes when given, and ")". ZeroLengthAsOne writes a length of 0 as
// 1 (a zero-length VARCHAR does not exist).
Sys::String CastParamName(const TSQLDialect& Dialect, const Sys::String& Name, DataTypeCode DataType, int32_t Length,
                          bool ZeroLengthAsOne);

// The attribute's type name followed by its length and scale only where the
// type takes them (VARCHAR, VARBINARY, NUMERIC); a VARCHAR or VARBINARY
// without a length gets DefaultLength when that is given.
Sys::String SizedType(const TSQLDialect& Dialect, TMetaAttribute* Attribute, int32_t DefaultLength);

// The dialect's column type of the attribute, a blank and Words: the
// identity column form of the dialects that mark a typed column as one.
Sys::String IdentityType(const TSQLDialect& Dialect, TMetaAttribute* Attribute, const char16_t* Words);

// "select " the named columns " from " the table " where " the conditions
// joined by " and ", with the parameters the conditions use.
class TReadBackSelect {
 public:
  TReadBackSelect(const TSQLDialect& Dialect, TMappedMetaType* MetaType);
  TReadBackSelect(const TReadBackSelect&) = delete;
  TReadBackSelect& operator=(const TReadBackSelect&) = delete;

  void AddColumns(const TMetaAttributeList* Attributes);
  // Attribute's column " = " a parameter of Value named by Kind, or " is
  // null" when Value has none.
  void AddEquals(TMetaAttribute* Attribute, const TFRValue* Value, TParamKind Kind);
  // A condition written as it is.
  void AddCondition(const Sys::String& Condition);
  bool HasColumns() const noexcept { return FColumns.Length() > 0; }
  bool HasConditions() const noexcept { return FConditions.Length() > 0; }
  // The statement; nil when there is nothing to read or nothing to find the
  // row by.
  Sys::Ref<ISQLStatement> Statement();

 private:
  const TSQLDialect& FDialect;
  TMappedMetaType* FMetaType;
  Sys::String FColumns;
  Sys::String FConditions;
  Sys::Ref<ISQLStatement> FStatement;
};

// The position in Attributes of the attribute with Attribute's mapped name
// (without regard to case); -1 when none.
int IndexOfMappedName(const TMetaAttributeList* Attributes, TMetaAttribute* Attribute);

// The read-back after an UPDATE: ReturnAttributes of the row found by its
// key, each key column compared with its new value when the statement
// writes it, else with its key value. Nil without return attributes.
Sys::Ref<ISQLStatement> UpdateReadBack(const TSQLDialect& Dialect, TMappedMetaType* MetaType,
                                       const TMetaAttributeList* Attributes, const TFRValues* Values,
                                       const TMetaAttributeList* KeyAttributes, const TFRValues* KeyValues,
                                       const TMetaAttributeList* ReturnAttributes);

}  // namespace Detail::SQLDialects
}  // namespace Ferrin
