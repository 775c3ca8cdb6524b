// Value updaters: the stateless strategy objects through which every value of
// the library (entity attributes, keys, parameters, value boxes) lies in a
// raw storage block and is read, written, converted, compared, hashed and
// printed. There is one updater class per data type code and null style; a
// value is always a storage block plus the updater class that interprets it.
//
// An updater class is an ordinary C++ class with const virtual methods and
// no data; its class reference (TValueUpdaterClass) is the address of its one
// instance, so callers compare and store it like a pointer. The owner of a
// value allocates and frees the block (zero-filled memory is a valid value:
// 0, empty, or null); the updater assigns and releases only the references
// held inside it (texts, byte arrays).
//
// Storage layouts (sizes in DataTypeInfos):
// - a plain updater (values never null): the bare value at offset 0 (Boolean
//   one byte 0 or 1, integers little-endian, Extended its 10 bytes, Currency
//   the value times 10,000, texts and byte arrays one handle);
// - a nullable updater: the kind's nullable record (the value as above, then
//   the one-byte has-value flag right after the value's own width);
// - an empty-as-null updater (texts, byte arrays): the plain layout, an
//   empty value counting as null.
//
// The updater families (Boolean, the integers, ...) are built from the
// templates of Ferrin.ValueUpdater.Family.h; each family header declares its
// classes, and each family registers its classes for GetUpdater at start-up.
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

#include "Ferrin.NullableTypes.Fwd.h"
#include "Ferrin.Types.h"
#include "Sys.DateUtils.h"
#include "Sys.FmtBcd.h"
#include "Sys.Guid.h"
#include "Sys.Numbers.h"
#include "Sys.Object.h"
#include "Sys.SqlTimSt.h"
#include "Sys.Strings.h"
#include "Sys.Variants.h"
#include "Sys.TypeInfo.h"

namespace Sys {
class TValue;
class IXMLDocument;
}  // namespace Sys

namespace Ferrin {

class TFRValue;
class TValueUpdater;
// The class reference of an updater: the address of its one instance.
using TValueUpdaterClass = const TValueUpdater*;

// ------------------------------------------------------------------ kinds

// The kinds an updater converts to and from, in slot order (the list is
// Ferrin.ValueUpdater.Kinds.def).
enum class TValueKind : uint8_t {
#define FERRIN_VALUE_KIND(Kind, Type, Record) Kind,
#include "Ferrin.ValueUpdater.Kinds.def"
#undef FERRIN_VALUE_KIND
};

// Type: the C++ type of the kind; Record: its nullable record (void when it
// has none); Name: the kind's name in the conversion messages.
template <TValueKind K>
struct TValueKindTraits;
#define FERRIN_VALUE_KIND(Kind, T, R)               \
  template <>                                       \
  struct TValueKindTraits<TValueKind::Kind> {       \
    using Type = T;                                 \
    using Record = R;                               \
    static constexpr const char16_t* Name = u"" #Kind; \
  };
#include "Ferrin.ValueUpdater.Kinds.def"
#undef FERRIN_VALUE_KIND

template <TValueKind K>
using KindType = typename TValueKindTraits<K>::Type;
template <TValueKind K>
using KindRecord = typename TValueKindTraits<K>::Record;
// How a value of kind K is passed: scalars by value, the rest by reference.
template <TValueKind K>
using KindParam = std::conditional_t<std::is_scalar_v<KindType<K>>, KindType<K>, const KindType<K>&>;

constexpr bool IsIntegerValueKind(TValueKind k) noexcept { return k >= TValueKind::Byte && k <= TValueKind::Int64; }
constexpr bool IsUnsignedValueKind(TValueKind k) noexcept { return k >= TValueKind::Byte && k <= TValueKind::UInt64; }
// Single, Double, Extended.
constexpr bool IsFloatValueKind(TValueKind k) noexcept { return k >= TValueKind::Single && k <= TValueKind::Extended; }
// The integer and floating kinds, Currency and BCD.
constexpr bool IsNumericValueKind(TValueKind k) noexcept { return k >= TValueKind::Byte && k <= TValueKind::BCD; }
// The kinds whose empty value an empty-as-null updater takes for null.
constexpr bool IsEmptyAsNullKind(TValueKind k) noexcept {
  return k == TValueKind::String || k == TValueKind::AnsiString || k == TValueKind::WideString ||
         k == TValueKind::Bytes;
}
template <TValueKind K>
inline constexpr bool HasKindRecord = !std::is_void_v<KindRecord<K>>;

// The data type code whose own kind k is.
constexpr DataTypeCode KindDataType(TValueKind k) noexcept {
  switch (k) {
    case TValueKind::String:
      return DataTypes::String;
    case TValueKind::AnsiString:
      return DataTypes::AnsiString;
    case TValueKind::WideString:
      return DataTypes::WideString;
    case TValueKind::Bytes:
      return DataTypes::Bytes;
    case TValueKind::GUID:
      return DataTypes::Guid;
    case TValueKind::XML:
      return DataTypes::Xml;
    case TValueKind::Object:
      return DataTypes::Object;
    case TValueKind::Interface:
      return DataTypes::Interface;
    default:  // Boolean .. TimeStamp: codes 1 .. 18 in the same order
      return static_cast<DataTypeCode>(static_cast<int>(k) + DataTypes::Boolean);
  }
}
static_assert(KindDataType(TValueKind::TimeStamp) == DataTypes::TimeStamp);

// ------------------------------------------------------------ sizes, texts

// One row of the size table: Size bytes hold a value that is never null,
// NullableSize bytes one that may be null.
struct TDataTypeInfo {
  const char16_t* Name;
  int32_t Size;
  int32_t NullableSize;
};
// Indexed by data type code; the sizes are those of this build's storage
// (sizeof of the value and of its nullable record).
extern const std::array<TDataTypeInfo, DataTypes::Count> DataTypeInfos;

// The display name of a code; "Invalid" above 33.
Sys::String DataTypeDisplayName(DataTypeCode code);

// "None" for the length and the scale of a value.
inline constexpr int32_t NoValueLength = NotGiven;

// The texts of the value layer's errors.
namespace UpdaterMsg {
inline constexpr const char16_t* SUnsupportedDataType = u"Unsupported data type\r\nData type: %s";
inline constexpr const char16_t* SInvalidDataType = u"Invalid";
using Ferrin::SCannotConvertNull;
inline constexpr const char16_t* SCannotConvertValue = u"Value cannot be converted to %s\r\nSource data type: %s\r\nValue: %s";
inline constexpr const char16_t* SCannotSetNull = u"Value cannot be set to Null";
inline constexpr const char16_t* SNullText = u"NULL";
inline constexpr const char16_t* SVariantKind = u"Variant";
// The texts of offered values that have none of their own.
inline constexpr const char16_t* SBytesValue = u"Bytes value";
inline constexpr const char16_t* SXMLValue = u"XML value";
inline constexpr const char16_t* SObjectValue = u"Object value";
inline constexpr const char16_t* SInterfaceValue = u"Interface value";
// A member type that the transfer to and from object members does not know.
inline constexpr const char16_t* SCannotReadValue = u"Cannot read value";
inline constexpr const char16_t* SCannotWriteValue = u"Cannot write value";
}  // namespace UpdaterMsg

// ---------------------------------------------------------------- updater

// The base of every updater. Its 69 operations are virtual methods in slot
// order: 59 protected ones (the Internal getter and setter of each kind,
// then InternalGetVariant .. IsEmptyAsNull), then ten public ones
// (GetHasValue .. CanBeNull). Abstract operations are pure virtual: every
// concrete updater supplies them.
class TValueUpdater : public Sys::TObject {
  SYS_CLASS(TValueUpdater, Sys::TObject)
 public:
  // ---- factory ----

  // The three-argument form with ANullableUpdater True.
  static TValueUpdaterClass GetUpdater(DataTypeCode ADataType, bool ACanBeNull);
  // The updater class of a data type code: the plain class when not
  // ACanBeNull, else the nullable class; for the text and byte-array codes
  // with ANullableUpdater False the empty-as-null class. 0 and 32 have one
  // class whatever the flags. Raises "Unsupported data type" for 29, 30, 31,
  // 33 and codes above 33.
  static TValueUpdaterClass GetUpdater(DataTypeCode ADataType, bool ACanBeNull, bool ANullableUpdater);

  // ---- typed accessors ----
  //
  // Get: the value as kind K; a null value raises "Cannot convert Null to
  // %s value" (the updater's own data type) except that the text and byte
  // kinds of an empty-as-null updater read as empty. Set: stores the value
  // converted to the updater's own kind (a nullable value becomes non-null).
  // GetNullable: the null record for a null value. SetNullable: a null
  // record clears the value (which a plain updater refuses).
  template <TValueKind K>
  KindType<K> Get(const void* AStorage) const {
    if (GetHasValue(AStorage)) return InternalGetOf<K>(this, AStorage);
    if constexpr (IsEmptyAsNullKind(K))
      if (IsEmptyAsNull()) return KindType<K>();
    RaiseNullValue();
  }
  template <TValueKind K>
  void Set(void* AStorage, KindParam<K> Value) const {
    InternalSetOf<K>(this, AStorage, Value);
  }
  template <TValueKind K>
    requires HasKindRecord<K>
  KindRecord<K> GetNullable(const void* AStorage) const {
    KindRecord<K> r;
    if (GetHasValue(AStorage)) r.SetValue(InternalGetOf<K>(this, AStorage));
    return r;
  }
  template <TValueKind K>
    requires HasKindRecord<K>
  void SetNullable(void* AStorage, const KindRecord<K>& Value) const {
    if (Value.HasValue())
      InternalSetOf<K>(this, AStorage, Value.GetValue());
    else
      Clear(AStorage);
  }

  // The named forms: GetBoolean, SetBoolean, GetBooleanNullable,
  // SetBooleanNullable, ... GetGUIDNullable; GetXML, SetXML, GetObject,
  // SetObject, GetInterface, SetInterface (no nullable forms). Defined in
  // the source, so that a caller compiles neither the nullable records nor
  // the XML document unless it uses them.
#define FERRIN_VALUE_KIND(Kind, T, R)                                      \
  T Get##Kind(const void* AStorage) const;                                 \
  void Set##Kind(void* AStorage, KindParam<TValueKind::Kind> Value) const; \
  R Get##Kind##Nullable(const void* AStorage) const;                       \
  void Set##Kind##Nullable(void* AStorage, const R& Value) const;
#define FERRIN_VALUE_KIND_NO_RECORD(Kind, T)  \
  T Get##Kind(const void* AStorage) const; \
  void Set##Kind(void* AStorage, KindParam<TValueKind::Kind> Value) const;
#include "Ferrin.ValueUpdater.Kinds.def"
#undef FERRIN_VALUE_KIND_NO_RECORD
#undef FERRIN_VALUE_KIND

  // ---- transfer: Variants, other blocks, value boxes, object members ----
  //
  // All of them go through the public typed accessors above, so the
  // conversions, null rules and messages are those of the typed updaters.

  // The Null Variant for null, else the value as a Variant of the type the
  // updater gives its kind (an updater without one refuses, kind "Variant").
  Sys::Variant GetVariant(const void* AStorage) const;
  // Null and Empty clear the value (a plain updater refuses); the integer,
  // floating, Currency, date, Boolean and text Variants, byte arrays, GUID,
  // FMTBcd and SQL time-stamp Variants go to the typed setter of their type;
  // anything else raises "Value cannot be converted to %s ..." naming the
  // source "Variant".
  void SetVariant(void* AStorage, const Sys::Variant& AValue) const;
  // The value-box forms of Read and Write: this block receives the box's
  // value, or the box receives this block's value.
  void Read(void* AStorage, const TFRValue* AValue) const;
  void Write(const void* AStorage, TFRValue* AValue) const;
  // Both null 0, only this one null 1, only the other null -1 (null sorts
  // last), else CompareValue: the other value read in this updater's kind,
  // so the result is not symmetric between different updaters.
  int32_t Compare(const void* AStorage, const void* AValue, TValueUpdaterClass AValueUpdater) const;
  int32_t Compare(const void* AStorage, const TFRValue* AValue) const;
  // The value of an object member, chosen by the exact type identity of
  // APropValue: a nullable record, a plain value of a kind, a large-object
  // record (without a value: Clear), an XML document or TObject itself.
  // Any other type raises "Cannot read value".
  void ReadFromProperty(void* AStorage, const Sys::TValue& APropValue) const;
  // APropValue receives this block's value as a member of type ATypeInfo
  // (the same types as ReadFromProperty); any other type raises "Cannot
  // write value". APropValue is unchanged when this raises.
  void WriteToProperty(const void* AStorage, Sys::TValue& APropValue, Sys::PTypeInfo ATypeInfo) const;
  // As WriteToProperty, except that a null block gives a member of a plain
  // value type (not a record) its type's empty value (zero, an empty text,
  // False, the zero date), as an object reads a NULL column into a member
  // that cannot hold null; WriteToProperty refuses that.
  void LoadToProperty(const void* AStorage, Sys::TValue& APropValue, Sys::PTypeInfo ATypeInfo) const;
  // 0 when the member holds the same value as the block (both null
  // included): the member is read into a temporary box of this updater's
  // data type and null style, which is then compared.
  int32_t CompareWithProperty(const void* AStorage, const Sys::TValue& APropValue) const;

  // The text of an offered value of kind K in the conversion messages and in
  // CheckConvertStatus: Variant text for Booleans, Currency and dates, the
  // number as a Double for the floats, Date and Time, fixed words for Bytes,
  // XML, Object and Interface.
  template <TValueKind K>
  static Sys::String OfferedText(KindParam<K> Value);

 protected:
  // ---- the Internal slots: slots 1 to 52, in slot order ----
  //
  // They act on a value that is present (the public accessors test
  // GetHasValue first). An Internal getter converts the stored value to the
  // asked kind; an Internal setter converts the offered value to the own
  // kind and stores it. The base refuses with "Value cannot be converted to
  // %s ..." except for AnsiString and WideString, which go through the
  // String pair (converting to and from the process ANSI code page).
  virtual bool InternalGetBoolean(const void* AStorage) const;
  virtual void InternalSetBoolean(void* AStorage, bool Value) const;
  virtual uint8_t InternalGetByte(const void* AStorage) const;
  virtual void InternalSetByte(void* AStorage, uint8_t Value) const;
  virtual uint16_t InternalGetWord(const void* AStorage) const;
  virtual void InternalSetWord(void* AStorage, uint16_t Value) const;
  virtual uint32_t InternalGetLongWord(const void* AStorage) const;
  virtual void InternalSetLongWord(void* AStorage, uint32_t Value) const;
  virtual uint64_t InternalGetUInt64(const void* AStorage) const;
  virtual void InternalSetUInt64(void* AStorage, uint64_t Value) const;
  virtual int8_t InternalGetShortInt(const void* AStorage) const;
  virtual void InternalSetShortInt(void* AStorage, int8_t Value) const;
  virtual int16_t InternalGetSmallInt(const void* AStorage) const;
  virtual void InternalSetSmallInt(void* AStorage, int16_t Value) const;
  virtual int32_t InternalGetInteger(const void* AStorage) const;
  virtual void InternalSetInteger(void* AStorage, int32_t Value) const;
  virtual int64_t InternalGetInt64(const void* AStorage) const;
  virtual void InternalSetInt64(void* AStorage, int64_t Value) const;
  virtual float InternalGetSingle(const void* AStorage) const;
  virtual void InternalSetSingle(void* AStorage, float Value) const;
  virtual double InternalGetDouble(const void* AStorage) const;
  virtual void InternalSetDouble(void* AStorage, double Value) const;
  virtual Sys::Extended InternalGetExtended(const void* AStorage) const;
  virtual void InternalSetExtended(void* AStorage, Sys::Extended Value) const;
  virtual Sys::Currency InternalGetCurrency(const void* AStorage) const;
  virtual void InternalSetCurrency(void* AStorage, const Sys::Currency& Value) const;
  virtual Sys::TBcd InternalGetBCD(const void* AStorage) const;
  virtual void InternalSetBCD(void* AStorage, const Sys::TBcd& Value) const;
  virtual Sys::TDate InternalGetDate(const void* AStorage) const;
  virtual void InternalSetDate(void* AStorage, const Sys::TDate& Value) const;
  virtual Sys::TTime InternalGetTime(const void* AStorage) const;
  virtual void InternalSetTime(void* AStorage, const Sys::TTime& Value) const;
  virtual Sys::TDateTime InternalGetDateTime(const void* AStorage) const;
  virtual void InternalSetDateTime(void* AStorage, const Sys::TDateTime& Value) const;
  virtual Sys::TSQLTimeStamp InternalGetTimeStamp(const void* AStorage) const;
  virtual void InternalSetTimeStamp(void* AStorage, const Sys::TSQLTimeStamp& Value) const;
  virtual Sys::String InternalGetString(const void* AStorage) const;
  virtual void InternalSetString(void* AStorage, const Sys::String& Value) const;
  virtual Sys::AnsiString InternalGetAnsiString(const void* AStorage) const;
  virtual void InternalSetAnsiString(void* AStorage, const Sys::AnsiString& Value) const;
  virtual Sys::WideString InternalGetWideString(const void* AStorage) const;
  virtual void InternalSetWideString(void* AStorage, const Sys::WideString& Value) const;
  virtual Sys::TBytes InternalGetBytes(const void* AStorage) const;
  virtual void InternalSetBytes(void* AStorage, const Sys::TBytes& Value) const;
  virtual Sys::TGUID InternalGetGUID(const void* AStorage) const;
  virtual void InternalSetGUID(void* AStorage, const Sys::TGUID& Value) const;
  virtual Sys::Ref<Sys::IXMLDocument> InternalGetXML(const void* AStorage) const;
  virtual void InternalSetXML(void* AStorage, const Sys::Ref<Sys::IXMLDocument>& Value) const;
  virtual Sys::TObject* InternalGetObject(const void* AStorage) const;
  virtual void InternalSetObject(void* AStorage, Sys::TObject* Value) const;
  virtual Sys::Ref<Sys::IInterface> InternalGetInterface(const void* AStorage) const;
  virtual void InternalSetInterface(void* AStorage, const Sys::Ref<Sys::IInterface>& Value) const;

  // The value as a Variant; the base refuses (kind "Variant").
  virtual Sys::Variant InternalGetVariant(const void* AStorage) const;
  // Abstract: the value's text and hash.
  virtual Sys::String InternalToString(const void* AStorage) const = 0;
  virtual int32_t InternalGetHashCode(const void* AStorage) const = 0;
  // Length (or precision) and scale where the kind has them; NoValueLength
  // otherwise.
  virtual int32_t InternalGetLength(const void* AStorage) const;
  virtual int32_t InternalGetScale(const void* AStorage) const;
  // Abstract: the present value of AStorage against the present value of
  // AValue, read in this updater's kind through AValueUpdater (so each side
  // converts the other into its own kind): negative, 0 or positive.
  virtual int32_t CompareValue(const void* AStorage, const void* AValue, TValueUpdaterClass AValueUpdater) const = 0;
  // True only in the empty-as-null classes.
  virtual bool IsEmptyAsNull() const;

 public:
  // ---- public operations (slots 60 to 69) ----

  // Abstract: whether the block holds a value (False: null).
  virtual bool GetHasValue(const void* AStorage) const = 0;
  // 0 for null, else InternalGetHashCode.
  virtual int32_t GetHashCode(const void* AStorage) const;
  // NoValueLength for null, else InternalGetLength / InternalGetScale.
  virtual int32_t GetLength(const void* AStorage) const;
  virtual int32_t GetScale(const void* AStorage) const;
  // "NULL" for null, else InternalToString.
  virtual Sys::String ToString(const void* AStorage) const;
  // Abstract: makes the value null; a plain updater raises "Value cannot be
  // set to Null".
  virtual void Clear(void* AStorage) const = 0;
  // Abstract: AStorage receives the value of AValue (a block of
  // AValueUpdater) converted to the own kind; Write stores the value of
  // AStorage into AValue, converted by AValueUpdater. Null goes across where
  // both sides can hold it; otherwise the null errors are raised.
  virtual void Read(void* AStorage, const void* AValue, TValueUpdaterClass AValueUpdater) const = 0;
  virtual void Write(const void* AStorage, void* AValue, TValueUpdaterClass AValueUpdater) const = 0;
  // Abstract: the data type code, and whether values may be null.
  virtual DataTypeCode DataType() const = 0;
  virtual bool CanBeNull() const = 0;

 protected:

  // ---- reaching another updater ----
  //
  // C++ lets a class call protected members only through its own type, while
  // an updater must read another value through the other updater's Internal
  // getter (CompareValue, Read of object references). These two are the one
  // way to do it: the Internal getter and setter of kind K of updater U.
  template <TValueKind K>
  static KindType<K> InternalGetOf(TValueUpdaterClass U, const void* AStorage) {
#define FERRIN_VALUE_KIND(Kind, T, R) \
  if constexpr (K == TValueKind::Kind) return U->InternalGet##Kind(AStorage); else
#include "Ferrin.ValueUpdater.Kinds.def"
#undef FERRIN_VALUE_KIND
    {
    }
  }
  template <TValueKind K>
  static void InternalSetOf(TValueUpdaterClass U, void* AStorage, KindParam<K> Value) {
#define FERRIN_VALUE_KIND(Kind, T, R) \
  if constexpr (K == TValueKind::Kind) U->InternalSet##Kind(AStorage, Value); else
#include "Ferrin.ValueUpdater.Kinds.def"
#undef FERRIN_VALUE_KIND
    {
    }
  }

  // ---- errors, with this updater's class in the header ----

  // "Value cannot be converted to %s ...": a getter of kind K refusing the
  // stored value, a setter of kind K refusing the offered one.
  template <TValueKind K>
  [[noreturn]] void RefuseGet(const void* AStorage) const {
    RaiseCannotConvert(TValueKindTraits<K>::Name, DataTypeDisplayName(DataType()), ToString(AStorage));
  }
  template <TValueKind K>
  [[noreturn]] void RefuseSet(KindParam<K> Value) const {
    RaiseCannotConvert(DataTypeDisplayName(DataType()), TValueKindTraits<K>::Name, OfferedText<K>(Value));
  }
  [[noreturn]] void RaiseCannotConvert(const Sys::String& Target, const Sys::String& Source,
                                       const Sys::String& Value) const;
  // "Cannot convert Null to %s value" with the own data type.
  [[noreturn]] void RaiseNullValue() const;
  // "Value cannot be set to Null".
  [[noreturn]] void RaiseCannotSetNull() const;
};

// The class reference of updater class U: its one instance. Defined in
// Ferrin.ValueUpdater.Family.h and instantiated in the source of U's family;
// each family header declares its instantiations extern.
template <class U>
const U* UpdaterClass() noexcept;

}  // namespace Ferrin
