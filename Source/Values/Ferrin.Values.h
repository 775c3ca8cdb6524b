// Value boxes and value lists, and the one routine through which the value
// updaters turn a failed conversion into an exception.
//
// A value box (TFRValue) owns one value: a storage block (its FValue) plus
// the updater class that interprets it, chosen once when the box is made.
// Every operation of a box is one call of its updater with the block's
// address. Key values, parameter values and values carried between the
// layers of the library are boxes; a value list (TFRValues) owns an ordered
// set of them (composite keys, parameter sets).
//
// The concrete box classes (TIntegerValue, TStringNullableValue, ...) are one
// template over the block's type, the data type code and the null style,
// named by the rows of Ferrin.Values.Boxes.def. Their blocks lie inside the
// box and the box keeps the block's address, so a box is made on the heap
// through CreateValue (or its class) and is never copied or moved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "Ferrin.Common.VexMemData.Convert.h"
#include "Ferrin.ComplexData.h"
#include "Ferrin.NullableTypes.h"
#include "Ferrin.ValueUpdater.h"
#include "Sys.Classes.h"
#include "Sys.Object.h"
#include "Sys.Strings.h"
#include "Sys.TypeInfo.h"
// The value box spells out an accessor for every kind, the XML document
// included, so its users need the complete interface.
#include "Sys.XmlDoc.h"

namespace Sys {
class TValue;
}  // namespace Sys

namespace Ferrin {

// Returns at once for csSuccess; for any other status raises
// EDataMappingError (no class header) with the status message formatted
// with Value, the text of the value that was being converted. The updaters
// store their result only after this has passed, so a failed conversion
// leaves the storage block unchanged.
void CheckConvertStatus(TConvertStatus Status, const Sys::String& Value);

// The class reference of a box class (TFRValue or a descendant).
using TFRValueClass = Sys::TClass;

namespace ValuesMsg {
// The source that the assertion of TFRValues.Assign names.
inline constexpr const char* SAssertSource = "Ferrin.Values";
}  // namespace ValuesMsg

// ---------------------------------------------------------------- TFRValue

class TFRValue : public Sys::TObject {
  SYS_CLASS(TFRValue, Sys::TObject)
 public:
  // Both fields nil: TFRValue itself holds no value and is not made.
  TFRValue() noexcept = default;
  // The block's address is part of the box.
  TFRValue(const TFRValue&) = delete;
  TFRValue& operator=(const TFRValue&) = delete;
  // Boxes are made and freed by the hundred thousand (a row's scratch
  // values): they come from the small-block pool.
  static void* operator new(std::size_t Size);
  static void operator delete(void* P) noexcept;

  // ---- the factory ----
  //
  // A new box of the class for the data type code and flags (the caller
  // owns it). With N = ACanBeNull: codes 1 to 18, 22 to 24 and 26 to 28 give
  // the nullable class for N, else the plain class; the texts (19 to 21) for
  // N give the nullable class when AllowNullableString, else the
  // empty-as-null class, and Bytes (25) the same by AllowNullableBytes; 0
  // gives TNullValue and 32 TObjectValue whatever the flags. 29, 30, 31, 33
  // and codes above 33 raise "Unsupported data type" headed by TFRValue.
  static TFRValue* CreateValue(DataTypeCode ADataType);
  static TFRValue* CreateValue(DataTypeCode ADataType, bool ACanBeNull);
  static TFRValue* CreateValue(DataTypeCode ADataType, bool ACanBeNull, bool AllowNullableString,
                               bool AllowNullableBytes);

  // ---- operations: each one call of the updater on the block ----

  // This box receives Source's value converted into its own kind; null goes
  // across where both sides can hold it.
  void Assign(const TFRValue* Source);
  // A new box of CreateValue (DataType, CanBeNull) that Assigns from this
  // one (an empty-as-null box clones into a nullable box); the caller owns
  // it.
  TFRValue* Clone() const;
  // Null sorts last: both null 0, only this one 1, only AValue -1; else the
  // comparison in this box's kind.
  int32_t Compare(const TFRValue* AValue) const;
  int32_t GetHashCode() const { return FUpdater->GetHashCode(FStorage); }
  int32_t GetLength() const;
  int32_t GetScale() const;
  Sys::String ToString() const;
  // Makes the value null; a plain box raises "Value cannot be set to Null".
  void Clear();
  DataTypeCode DataType() const { return FUpdater->DataType(); }
  bool CanBeNull() const;
  bool HasValue() const { return FUpdater->GetHasValue(FStorage); }
  bool IsNull() const { return !HasValue(); }
  int32_t CompareWithProperty(const Sys::TValue& APropValue) const;
  void ReadFromProperty(const Sys::TValue& APropValue);
  void WriteToProperty(Sys::TValue& APropValue, Sys::PTypeInfo ATypeInfo) const;

  // The block and its updater (as the updaters' value-box forms read them).
  void* Storage() const noexcept { return FStorage; }
  TValueUpdaterClass Updater() const noexcept { return FUpdater; }

  // ---- typed properties ----
  //
  // AsK reads the value as kind K (a null box raises "Cannot convert Null to
  // %s value" with its own type, except the text and byte kinds of an
  // empty-as-null box, which read empty); SetAsK stores it converted to the
  // box's kind. AsKNullable reads the null record for a null box; a null
  // record written clears the box. AsInterface of a null box is nil.
  template <TValueKind K>
  KindType<K> Get() const {
    if constexpr (K == TValueKind::Interface)
      if (!HasValue()) return nullptr;
    return FUpdater->Get<K>(FStorage);
  }
  template <TValueKind K>
  void Set(KindParam<K> Value) {
    FUpdater->Set<K>(FStorage, Value);
  }
  template <TValueKind K>
    requires HasKindRecord<K>
  KindRecord<K> GetNullable() const {
    return FUpdater->GetNullable<K>(FStorage);
  }
  template <TValueKind K>
    requires HasKindRecord<K>
  void SetNullable(const KindRecord<K>& Value) {
    FUpdater->SetNullable<K>(FStorage, Value);
  }

#define FERRIN_VALUE_KIND(Kind, T, R)                                              \
  T As##Kind() const { return Get<TValueKind::Kind>(); }                            \
  T GetAs##Kind() const { return Get<TValueKind::Kind>(); }                         \
  void SetAs##Kind(KindParam<TValueKind::Kind> Value) { Set<TValueKind::Kind>(Value); }
#include "Ferrin.ValueUpdater.Kinds.def"
#undef FERRIN_VALUE_KIND

// The nullable properties keep their own spelling (AsBCD but AsBcdNullable).
#define FERRIN_VALUE_BOX_NULLABLE(Kind, Property)                                                          \
  KindRecord<TValueKind::Kind> Property() const { return GetNullable<TValueKind::Kind>(); }                  \
  KindRecord<TValueKind::Kind> Get##Property() const { return GetNullable<TValueKind::Kind>(); }             \
  void Set##Property(const KindRecord<TValueKind::Kind>& Value) { SetNullable<TValueKind::Kind>(Value); }
  FERRIN_VALUE_BOX_NULLABLE(Boolean, AsBooleanNullable)
  FERRIN_VALUE_BOX_NULLABLE(Byte, AsByteNullable)
  FERRIN_VALUE_BOX_NULLABLE(Word, AsWordNullable)
  FERRIN_VALUE_BOX_NULLABLE(LongWord, AsLongWordNullable)
  FERRIN_VALUE_BOX_NULLABLE(UInt64, AsUInt64Nullable)
  FERRIN_VALUE_BOX_NULLABLE(ShortInt, AsShortIntNullable)
  FERRIN_VALUE_BOX_NULLABLE(SmallInt, AsSmallIntNullable)
  FERRIN_VALUE_BOX_NULLABLE(Integer, AsIntegerNullable)
  FERRIN_VALUE_BOX_NULLABLE(Int64, AsInt64Nullable)
  FERRIN_VALUE_BOX_NULLABLE(Single, AsSingleNullable)
  FERRIN_VALUE_BOX_NULLABLE(Double, AsDoubleNullable)
  FERRIN_VALUE_BOX_NULLABLE(Extended, AsExtendedNullable)
  FERRIN_VALUE_BOX_NULLABLE(Currency, AsCurrencyNullable)
  FERRIN_VALUE_BOX_NULLABLE(BCD, AsBcdNullable)
  FERRIN_VALUE_BOX_NULLABLE(Date, AsDateNullable)
  FERRIN_VALUE_BOX_NULLABLE(Time, AsTimeNullable)
  FERRIN_VALUE_BOX_NULLABLE(DateTime, AsDateTimeNullable)
  FERRIN_VALUE_BOX_NULLABLE(TimeStamp, AsTimeStampNullable)
  FERRIN_VALUE_BOX_NULLABLE(String, AsStringNullable)
  FERRIN_VALUE_BOX_NULLABLE(AnsiString, AsAnsiStringNullable)
  FERRIN_VALUE_BOX_NULLABLE(WideString, AsWideStringNullable)
  FERRIN_VALUE_BOX_NULLABLE(Bytes, AsBytesNullable)
  FERRIN_VALUE_BOX_NULLABLE(GUID, AsGUIDNullable)
#undef FERRIN_VALUE_BOX_NULLABLE

  // The Null Variant for a null box.
  Sys::Variant AsVariant() const;
  Sys::Variant GetAsVariant() const { return AsVariant(); }
  void SetAsVariant(const Sys::Variant& Value);

 protected:
  // The updater of GetUpdater (ADataType, ACanBeNull); the descendant sets
  // FStorage to its block.
  TFRValue(DataTypeCode ADataType, bool ACanBeNull);
  // The updater of GetUpdater (ADataType, ACanBeNull, ANullableUpdater): the
  // empty-as-null boxes pass True and False.
  TFRValue(DataTypeCode ADataType, bool ACanBeNull, bool ANullableUpdater);

  void* FStorage = nullptr;
  TValueUpdaterClass FUpdater = nullptr;

 private:
  static TFRValueClass GetValueClass(DataTypeCode ADataType);
  static TFRValueClass GetValueClass(DataTypeCode ADataType, bool ACanBeNull);
  static TFRValueClass GetValueClass(DataTypeCode ADataType, bool ACanBeNull, bool AllowNullableString,
                                     bool AllowNullableBytes);
};

// ------------------------------------------------------- the box classes

// How a box's value may be null: never, through its nullable record (or, for
// the large objects, its record's own emptiness), or as an empty text or
// byte array.
enum class TValueBoxStyle : uint8_t { vbPlain, vbNullable, vbEmptyAsNull };

// A box whose block is a zero-filled TStorage (0, empty, the zero GUID, or
// null) interpreted by the updater of ACode in the null style AStyle.
template <class TStorage, DataTypeCode ACode, TValueBoxStyle AStyle>
class TValueBox : public TFRValue {
 public:
  static constexpr DataTypeCode Code = ACode;
  static constexpr TValueBoxStyle Style = AStyle;
  using StorageType = TStorage;

 protected:
  TValueBox() : TFRValue(ACode, AStyle != TValueBoxStyle::vbPlain, AStyle != TValueBoxStyle::vbEmptyAsNull) {
    FStorage = &FValue;
  }

 private:
  // The block; released with the box.
  TStorage FValue{};
};

// The one box of code 0: always null, without a block.
class TNullValue : public TFRValue {
  SYS_CLASS_FACTORY(TNullValue, TFRValue)
 public:
  static constexpr DataTypeCode Code = DataTypes::Unknown;
  static constexpr TValueBoxStyle Style = TValueBoxStyle::vbNullable;
  TNullValue() : TFRValue(DataTypes::Unknown, true) {}
};

// The classes of the rows; each one can be made from its class reference.
#define FERRIN_VALUE_BOX(Name, Storage, Code, Style)                   \
  class Name : public TValueBox<Storage, Code, TValueBoxStyle::Style> { \
    SYS_CLASS_FACTORY(Name, TFRValue)                                  \
   public:                                                             \
    Name() = default;                                                  \
  };
#include "Ferrin.Values.Boxes.def"
#undef FERRIN_VALUE_BOX

// Owns one box for a scope.
struct TValueFree {
  void operator()(TFRValue* V) const { Sys::Free(V); }
};
using TValueHolder = std::unique_ptr<TFRValue, TValueFree>;

// ------------------------------------------------------------- TFRValues

// An ordered list that owns its boxes: it frees them in Delete, Clear,
// SetValue (the box replaced) and its destructor. Indexes count from 0; an
// index outside the list raises the pointer list's index error.
class TFRValues : public Sys::TObject {
  SYS_CLASS(TFRValues, Sys::TObject)
 public:
  TFRValues() = default;
  ~TFRValues() override;
  TFRValues(const TFRValues&) = delete;
  TFRValues& operator=(const TFRValues&) = delete;

  // Appends a new box of CreateValue (DataType, True) or (DataType,
  // CanBeNull) and returns it.
  TFRValue* Add(DataTypeCode DataType);
  TFRValue* Add(DataTypeCode DataType, bool CanBeNull);
  // Appends Value, which the list owns from now on.
  void Add(TFRValue* Value);
  TFRValue* GetValue(int32_t Index) const;
  // Puts Value at Index and frees the box it replaces, unless that is Value.
  void SetValue(int32_t Index, TFRValue* Value);
  // Removes the box at Index and frees it.
  void Delete(int32_t Index);
  // Frees every box in index order, then empties the list.
  void Clear();
  int32_t Count() const noexcept { return FValues.Count(); }
  // Each box Assigns from Source's box at the same index, keeping its own
  // kind. Lists of different length fail an assertion before anything is
  // copied; a failing item leaves the items before it assigned.
  void Assign(const TFRValues* Source);

 private:
  Sys::TList FValues;
};

}  // namespace Ferrin
