// The updater frame: the size table, the base behaviour of every slot, the
// public operations built on the slots, the texts of offered values, and
// the table behind GetUpdater that the families fill at start-up.
#include "Ferrin.ValueUpdater.h"

#include <cmath>
#include <limits>

#include "Ferrin.Common.DataTypeMap.String.h"
#include "Ferrin.ComplexData.h"
#include "Ferrin.Errors.h"
#include "Ferrin.NullableTypes.h"
#include "Ferrin.ValueUpdater.Family.h"
#include "Sys.CodePages.h"
#include "Sys.Exceptions.h"
#include "Sys.Format.h"

namespace Ferrin {

// ------------------------------------------------------------ sizes, texts

namespace Detail::ValueUpdater::Frame {

// T is the type stored in the plain layout and R the one stored in the nullable layout. For
// Integer the row holds 4, the size of int32_t, and then the size of IntegerNullable.
template <class T, class R>
constexpr TDataTypeInfo SizedRow(DataTypeCode code) {
  return {DataTypeNames[code], static_cast<int32_t>(sizeof(T)), static_cast<int32_t>(sizeof(R))};
}
// The large-object kinds keep their value record in both layouts (it knows
// whether it holds a value).
template <class T>
constexpr TDataTypeInfo RecordRow(DataTypeCode code) {
  return SizedRow<T, T>(code);
}
// For rows whose sizes cannot both come from sizeof: Unknown occupies no bytes, and the plain
// Extended size is a constant of its own.
constexpr TDataTypeInfo FixedRow(DataTypeCode code, int32_t size, int32_t nullableSize) {
  return {DataTypeNames[code], size, nullableSize};
}

}  // namespace Detail::ValueUpdater::Frame

// A row takes its name from the code passed to it and not from its position, so a row in the wrong
// place still compiles. Surplus rows are a compile error, but absent ones would leave
// value-initialized entries at the end. Add a row together with its data type code, in the same
// order.
const std::array<TDataTypeInfo, DataTypes::Count> DataTypeInfos = {
    Detail::ValueUpdater::Frame::FixedRow(DataTypes::Unknown, 0, 0),
    Detail::ValueUpdater::Frame::SizedRow<bool, BooleanNullable>(DataTypes::Boolean),
    Detail::ValueUpdater::Frame::SizedRow<uint8_t, ByteNullable>(DataTypes::Byte),
    Detail::ValueUpdater::Frame::SizedRow<uint16_t, WordNullable>(DataTypes::Word),
    Detail::ValueUpdater::Frame::SizedRow<uint32_t, LongWordNullable>(DataTypes::LongWord),
    Detail::ValueUpdater::Frame::SizedRow<uint64_t, UInt64Nullable>(DataTypes::UInt64),
    Detail::ValueUpdater::Frame::SizedRow<int8_t, ShortIntNullable>(DataTypes::ShortInt),
    Detail::ValueUpdater::Frame::SizedRow<int16_t, SmallIntNullable>(DataTypes::SmallInt),
    Detail::ValueUpdater::Frame::SizedRow<int32_t, IntegerNullable>(DataTypes::Integer),
    Detail::ValueUpdater::Frame::SizedRow<int64_t, Int64Nullable>(DataTypes::Int64),
    Detail::ValueUpdater::Frame::SizedRow<float, SingleNullable>(DataTypes::Single),
    Detail::ValueUpdater::Frame::SizedRow<double, DoubleNullable>(DataTypes::Double),
    // Extended keeps its 10 significant bytes.
    Detail::ValueUpdater::Frame::FixedRow(DataTypes::Extended, Sys::ExtendedSize, sizeof(ExtendedNullable)),
    Detail::ValueUpdater::Frame::SizedRow<Sys::Currency, CurrencyNullable>(DataTypes::Currency),
    Detail::ValueUpdater::Frame::SizedRow<Sys::TBcd, TBcdNullable>(DataTypes::BCD),
    Detail::ValueUpdater::Frame::SizedRow<Sys::TDate, TDateNullable>(DataTypes::Date),
    Detail::ValueUpdater::Frame::SizedRow<Sys::TTime, TTimeNullable>(DataTypes::Time),
    Detail::ValueUpdater::Frame::SizedRow<Sys::TDateTime, TDateTimeNullable>(DataTypes::DateTime),
    Detail::ValueUpdater::Frame::SizedRow<Sys::TSQLTimeStamp, TSQLTimeStampNullable>(DataTypes::TimeStamp),
    Detail::ValueUpdater::Frame::SizedRow<Sys::String, StringNullable>(DataTypes::String),
    Detail::ValueUpdater::Frame::SizedRow<Sys::AnsiString, AnsiStringNullable>(DataTypes::AnsiString),
    Detail::ValueUpdater::Frame::SizedRow<Sys::WideString, WideStringNullable>(DataTypes::WideString),
    Detail::ValueUpdater::Frame::RecordRow<TMemoData>(DataTypes::Memo),
    Detail::ValueUpdater::Frame::RecordRow<TAnsiMemoData>(DataTypes::AnsiMemo),
    Detail::ValueUpdater::Frame::RecordRow<TWideMemoData>(DataTypes::WideMemo),
    Detail::ValueUpdater::Frame::SizedRow<Sys::TBytes, TBytesNullable>(DataTypes::Bytes),
    Detail::ValueUpdater::Frame::RecordRow<TBlobData>(DataTypes::Blob),
    Detail::ValueUpdater::Frame::SizedRow<Sys::TGUID, TGUIDNullable>(DataTypes::Guid),
    Detail::ValueUpdater::Frame::RecordRow<TXMLData>(DataTypes::Xml),
    Detail::ValueUpdater::Frame::SizedRow<Sys::Variant, Sys::Variant>(DataTypes::Variant),
    Detail::ValueUpdater::Frame::SizedRow<void*, void*>(DataTypes::Cursor),
    Detail::ValueUpdater::Frame::SizedRow<void*, void*>(DataTypes::Pointer),
    Detail::ValueUpdater::Frame::SizedRow<Sys::TObject*, Sys::TObject*>(DataTypes::Object),
    Detail::ValueUpdater::Frame::SizedRow<Sys::IInterface*, Sys::IInterface*>(DataTypes::Interface),
};

Sys::String DataTypeDisplayName(DataTypeCode code) {
  // The range test comes before the index, so an invalid code still gives a text. GetUpdater
  // relies on this when it names a code that it has just refused as out of range.
  return code < DataTypes::Count ? Sys::String(DataTypeNames[code]) : Sys::String(UpdaterMsg::SInvalidDataType);
}

// ------------------------------------------------------------- base slots

// Every kind refuses, except AnsiString and WideString, which go through
// the String pair.
#define FERRIN_VALUE_KIND(Kind, T, R)                                                                 \
  T TValueUpdater::InternalGet##Kind(const void* AStorage) const { RefuseGet<TValueKind::Kind>(AStorage); } \
  void TValueUpdater::InternalSet##Kind(void*, KindParam<TValueKind::Kind> Value) const {             \
    RefuseSet<TValueKind::Kind>(Value);                                                               \
  }
// Left empty, so the kinds listed with this macro get no refusing slots from the include. Their
// slots are written out by hand below.
#define FERRIN_VALUE_KIND_VIA_STRING(Kind, T, R)
#include "Ferrin.ValueUpdater.Kinds.def"
#undef FERRIN_VALUE_KIND_VIA_STRING
#undef FERRIN_VALUE_KIND

// An updater that overrides only the String slots gets the AnsiString and WideString ones through
// these four methods. If it does not override them either, the call ends in the String slot's
// refusal.
Sys::AnsiString TValueUpdater::InternalGetAnsiString(const void* AStorage) const {
  return Sys::StringToAnsi(InternalGetString(AStorage).View());
}
void TValueUpdater::InternalSetAnsiString(void* AStorage, const Sys::AnsiString& Value) const {
  InternalSetString(AStorage, Sys::AnsiToString(Value));
}
Sys::WideString TValueUpdater::InternalGetWideString(const void* AStorage) const {
  return Sys::WideString(InternalGetString(AStorage));
}
void TValueUpdater::InternalSetWideString(void* AStorage, const Sys::WideString& Value) const {
  InternalSetString(AStorage, Value.ToString());
}

// ------------------------------------------------------ named accessors

#define FERRIN_VALUE_KIND(Kind, T, R)                                                             \
  T TValueUpdater::Get##Kind(const void* AStorage) const { return Get<TValueKind::Kind>(AStorage); } \
  void TValueUpdater::Set##Kind(void* AStorage, KindParam<TValueKind::Kind> Value) const {        \
    Set<TValueKind::Kind>(AStorage, Value);                                                       \
  }                                                                                               \
  R TValueUpdater::Get##Kind##Nullable(const void* AStorage) const {                              \
    return GetNullable<TValueKind::Kind>(AStorage);                                               \
  }                                                                                               \
  void TValueUpdater::Set##Kind##Nullable(void* AStorage, const R& Value) const {                 \
    SetNullable<TValueKind::Kind>(AStorage, Value);                                               \
  }
// For kinds without a nullable record type: they get the plain accessor pair only, since there is
// no R to pass or return.
#define FERRIN_VALUE_KIND_NO_RECORD(Kind, T)                                                      \
  T TValueUpdater::Get##Kind(const void* AStorage) const { return Get<TValueKind::Kind>(AStorage); } \
  void TValueUpdater::Set##Kind(void* AStorage, KindParam<TValueKind::Kind> Value) const {        \
    Set<TValueKind::Kind>(AStorage, Value);                                                       \
  }
#include "Ferrin.ValueUpdater.Kinds.def"
#undef FERRIN_VALUE_KIND_NO_RECORD
#undef FERRIN_VALUE_KIND

Sys::Variant TValueUpdater::InternalGetVariant(const void* AStorage) const {
  // Here the Variant is the target and this updater's type the source; SetVariant names them the
  // other way round. The public ToString is used for the value, so a null block shows as the null
  // text instead of reaching InternalToString.
  RaiseCannotConvert(UpdaterMsg::SVariantKind, DataTypeDisplayName(DataType()), ToString(AStorage));
}

// NoValueLength is the answer for kinds without a length or scale, and GetLength and GetScale
// return it for a null block too. A caller cannot tell the two cases apart by the result.
int32_t TValueUpdater::InternalGetLength(const void*) const { return NoValueLength; }
int32_t TValueUpdater::InternalGetScale(const void*) const { return NoValueLength; }
// CompareWithProperty asks this to give its temporary box the same null style as the block.
bool TValueUpdater::IsEmptyAsNull() const { return false; }

// ------------------------------------------------------ public operations

int32_t TValueUpdater::GetHashCode(const void* AStorage) const {
  // The has-value test keeps null blocks away from the Internal slot, so an override may assume
  // that a value is there. The same holds for the three operations below. Null hashes to 0, but a
  // value may hash to 0 as well, so the result is no test for null.
  return GetHasValue(AStorage) ? InternalGetHashCode(AStorage) : 0;
}
int32_t TValueUpdater::GetLength(const void* AStorage) const {
  return GetHasValue(AStorage) ? InternalGetLength(AStorage) : NoValueLength;
}
int32_t TValueUpdater::GetScale(const void* AStorage) const {
  return GetHasValue(AStorage) ? InternalGetScale(AStorage) : NoValueLength;
}
Sys::String TValueUpdater::ToString(const void* AStorage) const {
  return GetHasValue(AStorage) ? InternalToString(AStorage) : Sys::String(UpdaterMsg::SNullText);
}

// ------------------------------------------------------------------ errors

void TValueUpdater::RaiseCannotConvert(const Sys::String& Target, const Sys::String& Source,
                                       const Sys::String& Value) const {
  // The order is target, source, value. Swapping the first two would still compile, since all
  // three are strings, but the message would describe the opposite conversion.
  throw CreateFmt<EValueException>(ClassType(), UpdaterMsg::SCannotConvertValue, Target, Source, Value);
}
void TValueUpdater::RaiseNullValue() const {
  // Names the data type of this updater, the source whose value was asked for while the block was
  // null.
  throw CreateFmt<EValueException>(ClassType(), UpdaterMsg::SCannotConvertNull, DataTypeDisplayName(DataType()));
}
void TValueUpdater::RaiseCannotSetNull() const {
  throw EValueException(ClassType(), UpdaterMsg::SCannotSetNull);
}

// ------------------------------------------------------- offered values

namespace Detail::ValueUpdater::Frame {

// A floating value as the text of a Double Variant; beyond the Double range
// (only an Extended gets there) as its own text, since it has no Double form.
Sys::String FloatVariantText(Sys::Extended v) {
  // NaN is unequal to itself and would fail both range tests, and infinity lies outside the range,
  // yet both have a Double form, so they are let through by name. Where Extended is wider than
  // Double, a finite 1e400 exceeds the Double maximum of about 1.8e308 and is rendered by
  // FloatToStr.
  const bool fitsDouble = !(v == v) || std::isinf(v) ||
                          (v >= -std::numeric_limits<double>::max() && v <= std::numeric_limits<double>::max());
  if (!fitsDouble) return Sys::FloatToStr(v);
  return Sys::VarToStr(Sys::Variant(static_cast<double>(v)));
}

}  // namespace Detail::ValueUpdater::Frame

// Renders a value for use in messages, not for conversion: Bytes, XML, objects and interfaces give
// a fixed text instead of their content. TTextConversions::SetAs passes the result to
// CheckConvertStatus when a number's text is too long.
template <TValueKind K>
Sys::String TValueUpdater::OfferedText(KindParam<K> Value) {
  using enum TValueKind;
  // The kind is chosen at compile time, and the order of the branches matters: unsigned kinds must
  // come before the general integer branch with its cast to int64_t. Date and Time are unwrapped
  // to their number first, and the last branch takes what remains as an interface.
  if constexpr (K == Boolean || K == Currency || K == DateTime)
    return Sys::VarToStr(Sys::Variant(Value));
  else if constexpr (IsUnsignedValueKind(K))
    return Sys::UIntToStr(Value);
  else if constexpr (IsIntegerValueKind(K))
    return Sys::IntToStr(static_cast<int64_t>(Value));
  else if constexpr (IsFloatValueKind(K))
    return Detail::ValueUpdater::Frame::FloatVariantText(Value);
  else if constexpr (K == Date || K == Time)
    return Detail::ValueUpdater::Frame::FloatVariantText(Value.Value());
  else if constexpr (K == BCD)
    return Sys::BcdToStr(Value);
  else if constexpr (K == TimeStamp)
    return Sys::DateTimeToStr(Sys::SQLTimeStampToDateTime(Value));
  else if constexpr (K == String)
    return Value;
  else if constexpr (K == AnsiString)
    return Sys::AnsiToString(Value);
  else if constexpr (K == WideString)
    return Value.ToString();
  else if constexpr (K == GUID)
    return Sys::GUIDToString(Value);
  else if constexpr (K == Bytes)
    return UpdaterMsg::SBytesValue;
  else if constexpr (K == XML)
    return UpdaterMsg::SXMLValue;
  else if constexpr (K == Object)
    return UpdaterMsg::SObjectValue;
  else
    return UpdaterMsg::SInterfaceValue;
}

// The template's body exists only in this unit, so each kind is instantiated here for callers in
// other units, such as the text conversions.
#define FERRIN_VALUE_KIND(Kind, T, R) \
  template Sys::String TValueUpdater::OfferedText<TValueKind::Kind>(KindParam<TValueKind::Kind>);
#include "Ferrin.ValueUpdater.Kinds.def"
#undef FERRIN_VALUE_KIND

// ------------------------------------------------------------- text parse

template <TValueKind K>
KindType<K> NumericFromText(const Sys::String& Text) {
  // Booleans and texts are not accepted here; TTextConversions::GetAs handles those kinds itself
  // before it calls this function.
  static_assert(IsNumericValueKind(K));
  constexpr TDataKind D = ConverterKindOf(K);
  // One buffer sized for a TBcd is used for whichever numeric kind is parsed. It is zeroed and
  // aligned to 8 bytes, and the parser fills it through ci.Dest in the layout that TKindStorage<D>
  // reads.
  alignas(8) unsigned char dest[sizeof(Sys::TBcd)] = {};
  TConvertInfo ci;
  ci.Dest = dest;
  const TConvertStatus status = TFamilyConverters<TConverterFamily::cfString>::ParseText(D, ci, Text);
  // The status has to be handled before the buffer is read, because after a parse that did not
  // succeed its bytes are not a result to rely on.
  if (status != TConvertStatus::csSuccess) CheckConvertStatus(status, Text);
  // The storage holds a Currency in its raw form, which FromRaw takes as such. The cast used for
  // the other kinds would treat the raw number as the amount itself.
  if constexpr (K == TValueKind::Currency)
    return Sys::Currency::FromRaw(TKindStorage<D>::Read(dest));
  else
    return static_cast<KindType<K>>(TKindStorage<D>::Read(dest));
}

// The callers see only the declaration, so a numeric kind without a line in this list would fail
// at link time.
#define FERRIN_NUMERIC_KIND(Kind) template KindType<TValueKind::Kind> NumericFromText<TValueKind::Kind>(const Sys::String&);
FERRIN_NUMERIC_KIND(Byte)
FERRIN_NUMERIC_KIND(Word)
FERRIN_NUMERIC_KIND(LongWord)
FERRIN_NUMERIC_KIND(UInt64)
FERRIN_NUMERIC_KIND(ShortInt)
FERRIN_NUMERIC_KIND(SmallInt)
FERRIN_NUMERIC_KIND(Integer)
FERRIN_NUMERIC_KIND(Int64)
FERRIN_NUMERIC_KIND(Single)
FERRIN_NUMERIC_KIND(Double)
FERRIN_NUMERIC_KIND(Extended)
FERRIN_NUMERIC_KIND(Currency)
FERRIN_NUMERIC_KIND(BCD)
#undef FERRIN_NUMERIC_KIND

TConvertStatus NumberTextStatus(const Sys::String& Text) {
  // Tells whether a number's text fits in NumberTextCapacity characters and, if not, what would be
  // lost. If the capacity were 10, "12345.678901" would have its separator at index 5, so only
  // fraction digits are cut and the result is csFractionTruncated. In "12345678901.5" the
  // separator is at 11, so the whole part does not fit and the result is csValueOverflow.
  if (Text.Length() <= NumberTextCapacity) return TConvertStatus::csSuccess;
  // The index of the separator equals the number of characters before it, a sign included. A text
  // that is too long and has no separator counts as an overflow. The separator comes from the
  // current format settings, so the text must have been rendered with the same ones.
  const std::size_t at = Text.View().find(Sys::FormatSettings().DecimalSeparator);
  if (at == std::u16string_view::npos || at > static_cast<std::size_t>(NumberTextCapacity))
    return TConvertStatus::csValueOverflow;
  return TConvertStatus::csFractionTruncated;
}

// -------------------------------------------------------------- GetUpdater

namespace Detail::ValueUpdater::Frame {

// Filled by the families at start-up, read-only afterwards.
TUpdaterSet GUpdaterTable[DataTypes::Count];

bool IsUnsupportedDataType(DataTypeCode code) noexcept {
  // The range test also protects the table: GetUpdater and RegisterUpdaters use the code as an
  // index after this check. The four named types have a row in DataTypeInfos but no updater,
  // whereas Unknown and Object pass.
  return code >= DataTypes::Count || code == DataTypes::Variant || code == DataTypes::Cursor ||
         code == DataTypes::Pointer || code == DataTypes::Interface;
}

}  // namespace Detail::ValueUpdater::Frame

TValueUpdaterClass TValueUpdater::GetUpdater(DataTypeCode ADataType, bool ACanBeNull) {
  // By default an empty text remains a value of its own and is not taken for null.
  return GetUpdater(ADataType, ACanBeNull, true);
}

// Chooses one of the registered updaters. A block that cannot be null gets Plain, whatever
// ANullableUpdater says. With ACanBeNull true and ANullableUpdater false, String gives its
// empty-as-null updater, while Integer, which registers none, gives Nullable.
TValueUpdaterClass TValueUpdater::GetUpdater(DataTypeCode ADataType, bool ACanBeNull, bool ANullableUpdater) {
  if (Detail::ValueUpdater::Frame::IsUnsupportedDataType(ADataType))
    throw CreateFmt<EValueException>(StaticClass(), UpdaterMsg::SUnsupportedDataType, DataTypeDisplayName(ADataType));
  // Must stay below the check above, since a code of DataTypes::Count or more would index past the
  // end of the table.
  const TUpdaterSet& set = Detail::ValueUpdater::Frame::GUpdaterTable[ADataType];
  // The family's Register function has to run before the first lookup of its types. After
  // FinalizeValueUpdaterUnit the entries are empty again and a lookup fails here.
  SYS_ASSERT_MSG(set.Plain && set.Nullable, u"No updater is registered for data type " + DataTypeDisplayName(ADataType));
  if (!ACanBeNull) return set.Plain;
  if (!ANullableUpdater && set.EmptyAsNull) return set.EmptyAsNull;
  return set.Nullable;
}

// Replaces the whole set for a type and returns the one it displaced, so a caller can put it back
// later. The table is written without a lock, so registration has to be finished before other
// threads call GetUpdater.
TUpdaterSet RegisterUpdaters(DataTypeCode ADataType, const TUpdaterSet& Set) {
  SYS_ASSERT(!Detail::ValueUpdater::Frame::IsUnsupportedDataType(ADataType));
  // Plain and Nullable are given together or left out together. A set with neither is accepted,
  // which allows an empty previous set to be restored.
  SYS_ASSERT((Set.Plain == nullptr) == (Set.Nullable == nullptr));
  // Taken as a copy, because a reference would show the new set after the next line.
  const TUpdaterSet previous = Detail::ValueUpdater::Frame::GUpdaterTable[ADataType];
  Detail::ValueUpdater::Frame::GUpdaterTable[ADataType] = Set;
  return previous;
}

// Empties the entries but does not free the updaters they pointed to. No lookup may follow unless
// the families register again.
void FinalizeValueUpdaterUnit() noexcept {
  for (TUpdaterSet& set : Detail::ValueUpdater::Frame::GUpdaterTable) set = TUpdaterSet();
}

}  // namespace Ferrin
