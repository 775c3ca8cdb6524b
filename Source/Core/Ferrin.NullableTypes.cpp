// The out-of-line parts of the nullable records: their two error messages,
// the accepted Variant types, the floating-point checks that stand in for
// the processor's exceptions, and the texts and comparisons that need other
// units.
#include "Ferrin.NullableTypes.h"

#include <cmath>

#include "Ferrin.Common.TimeStamp.h"
#include "Ferrin.Common.VexMemUtils.h"
#include "Ferrin.Dictionary.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Utils.h"
#include "Sys.CodePages.h"
#include "Sys.Exceptions.h"
#include "Sys.Format.h"
#include "Sys.Rtti.h"
#include "Sys.TypeInfo.h"

namespace Ferrin::Detail::Nullable {

// Raised as plain messages: no class-name header.
constexpr const char16_t* SVariantValue = u"Value cannot be converted to %s from Variant\r\nValue: %s";

void RaiseNullValue(const char16_t* typeName) {
  throw ENullableTypeException(nullptr, Sys::Format(SCannotConvertNull, typeName));
}

void RaiseVariantConversion(const char16_t* variantName, const Sys::Variant& v) {
  // The text of a Variant that has none (an array, an interface) must not
  // replace the error being reported.
  Sys::String text;
  try {
    text = Sys::VarToStr(v);
  } catch (const Sys::Exception&) {
    text = Sys::String();
  }
  throw ENullableTypeException(nullptr, Sys::Format(SVariantValue, variantName, text));
}

bool IsIntegerVarType(Sys::TVarType t) noexcept {
  using namespace Sys;
  return t == varSmallint || t == varInteger || t == varShortInt || t == varByte || t == varWord ||
         t == varLongWord || t == varInt64 || t == varUInt64;
}

bool IsIntegerOrFloatVarType(Sys::TVarType t) noexcept {
  using namespace Sys;
  return IsIntegerVarType(t) || t == varSingle || t == varDouble || t == varCurrency;
}

bool IsStringVarType(Sys::TVarType t) noexcept {
  using namespace Sys;
  return t == varOleStr || t == varString || t == varUString;
}

Sys::Extended CheckedFloatResult(Sys::Extended r, Sys::Extended a, Sys::Extended b) {
  if (std::isnan(r) && !std::isnan(a) && !std::isnan(b)) Sys::RaiseInvalidOp();
  if (std::isinf(r) && std::isfinite(a) && std::isfinite(b)) Sys::RaiseOverflow();
  return r;
}

Sys::Extended FloatDivide(Sys::Extended a, Sys::Extended b) {
  if (b == 0 && !std::isnan(a)) {
    if (a == 0) Sys::RaiseInvalidOp();
    if (std::isfinite(a)) Sys::RaiseZeroDivide();
  }
  return CheckedFloatResult(a / b, a, b);
}

Sys::String BytesToHex(const Sys::TBytes& b) {
  Sys::String s;
  if (b.IsEmpty()) return s;
  s.SetLength(b.Length() * 2);
  BinToHexText(b.Data(), s.UniqueData(), b.Length());
  return s;
}

// ANSI text is read in the code page it carries and written in the process
// ANSI code page.
Sys::String AnsiText(const Sys::AnsiString& s) { return Sys::AnsiToString(s); }
Sys::AnsiString ToAnsi(const Sys::String& s) { return Sys::StringToAnsi(s.View()); }

bool TSQLTimeStampFamily::Equal(const TS& a, const TS& b) { return CompareSQLTimeStamps(a, b) == 0; }
bool TSQLTimeStampFamily::Less(const TS& a, const TS& b) { return CompareSQLTimeStamps(a, b) < 0; }

bool TBytesFamily::Equal(const Sys::TBytes& a, const Sys::TBytes& b) { return CompareByteArrays(a, b) == 0; }

// Built at start-up, read-only until shut-down.
TIntDictionary* GNullableDataTypeMap = nullptr;

template <class... R>
void AddNullableDataTypes(TIntDictionary& map) {
  (map.Add(Sys::TypeInfo<R>(), R::DataType), ...);
}

struct TRecordRtti {
  template <class... R>
  static void Register() {
    (Sys::Rtti::Register<R>().Field(u"FValue", &R::FValue).Field(u"FHasValue", &R::FHasValue), ...);
  }
};

}  // namespace Ferrin::Detail::Nullable

namespace Ferrin {

TIntDictionary* NullableDataTypes() noexcept { return Detail::Nullable::GNullableDataTypeMap; }

void InitNullableDataTypeMap() {
  if (Detail::Nullable::GNullableDataTypeMap) return;
  auto* map = Sys::Make<TIntDictionary>();
  try {
    // The order in which the map lists them.
    Detail::Nullable::AddNullableDataTypes<
        BooleanNullable, ByteNullable, TBytesNullable, WordNullable, LongWordNullable, UInt64Nullable,
        ShortIntNullable, SmallIntNullable, IntegerNullable, Int64Nullable, SingleNullable, DoubleNullable,
        ExtendedNullable, CurrencyNullable, TBcdNullable, TDateNullable, TTimeNullable, TDateTimeNullable,
        TSQLTimeStampNullable, StringNullable, AnsiStringNullable, WideStringNullable, TGUIDNullable>(*map);
  } catch (...) {
    map->Free();
    throw;
  }
  Detail::Nullable::GNullableDataTypeMap = map;
}

void FinalNullableDataTypeMap() noexcept { Sys::FreeAndNil(Detail::Nullable::GNullableDataTypeMap); }

void InitNullableTypesUnit() {
  // The registry outlives this unit (it is shut down after it), so a second
  // start-up of the unit finds the records registered.
  if (!Sys::TRttiContext::Create().GetType<BooleanNullable>()->IsRegistered()) {
    Detail::Nullable::TRecordRtti::Register<
        BooleanNullable, ByteNullable, ShortIntNullable, WordNullable, SmallIntNullable, LongWordNullable,
        IntegerNullable, UInt64Nullable, Int64Nullable, SingleNullable, DoubleNullable, ExtendedNullable,
        CurrencyNullable, TBcdNullable, TDateNullable, TTimeNullable, TDateTimeNullable, TSQLTimeStampNullable,
        StringNullable, AnsiStringNullable, WideStringNullable, TBytesNullable, TGUIDNullable>();
  }
  InitNullableDataTypeMap();
}

}  // namespace Ferrin
