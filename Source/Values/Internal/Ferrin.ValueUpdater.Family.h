// What an updater family is built from: the storage cells of the plain and
// nullable layouts, the slot templates that turn a family's conversion
// templates into the Internal slots, the plain, nullable and empty-as-null
// leaf templates, the converters the value layer calls, and the registration
// of a family's classes for GetUpdater.
//
// A family is one header and one source. The header declares a conversions
// class (derived from TValueUpdater) with
//   static constexpr TValueKind OwnKind;            the kind it stores
//   using Offered = TValueKindList<...>;            the kinds it converts
//   template <TValueKind K> KindType<K> GetAs(const void* AStorage) const;
//   template <TValueKind K> void SetAs(void* AStorage, KindParam<K> Value) const;
// (GetAs / SetAs: the own value, read with InternalGetOf<OwnKind>(this, ...)
// (the leaf's Internal getter), as kind K, and an offered value of kind K
// stored with InternalSetOf<OwnKind>(this, ...)) and overrides of the other
// operations it supplies (DataType, InternalToString, InternalGetHashCode,
// CompareValue, ...). Kinds not in Offered keep the base refusal. It names
// its classes in one line each:
//
//   class TCustomBooleanUpdater : public TConversionSlots<Detail::ValueUpdater::TBooleanConversions> {
//     SYS_CLASS(TCustomBooleanUpdater, TConversionSlots<Detail::ValueUpdater::TBooleanConversions>)
//   };
//   class TBooleanUpdater : public TPlainUpdater<TCustomBooleanUpdater> {
//     SYS_CLASS(TBooleanUpdater, TPlainUpdater<TCustomBooleanUpdater>)
//   };
//   class TBooleanNullableUpdater : public TNullableUpdater<TCustomBooleanUpdater> { ... };
//   extern template const TBooleanUpdater* UpdaterClass<TBooleanUpdater>() noexcept;
//   extern template const TBooleanNullableUpdater* UpdaterClass<TBooleanNullableUpdater>() noexcept;
//   void RegisterBooleanUpdaters();
//
// The source defines GetAs and SetAs, instantiates UpdaterClass for each
// leaf (template const TBooleanUpdater* UpdaterClass<TBooleanUpdater>()
// noexcept;), registers the leaves with RegisterUpdaters, and the start-up
// list calls the register function after "Ferrin.ValueUpdater". The class
// instances are made only in the family's source, which is where the
// conversion templates are defined (a conversions class template is also
// declared extern in the header and instantiated in the source).
//
// A leaf that supplies more than storage access (a text kind's hash and
// comparison) derives from TPlainUpdater / TNullableUpdater and overrides
// them; kinds whose block is not the plain or nullable layout (the
// large-object records, object references) write their leaves directly on
// TValueUpdater.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "Ferrin.Common.DataTypeMap.Family.h"
#include "Ferrin.Errors.h"
#include "Ferrin.NullableTypes.h"
#include "Ferrin.ValueUpdater.h"
#include "Ferrin.Values.h"
#include "Sys.XmlDoc.h"

namespace Ferrin {

template <TValueKind... K>
struct TValueKindList {};

namespace Detail::ValueUpdater {
template <TValueKind X, class Kinds>
struct TWithoutKind;
template <TValueKind X>
struct TWithoutKind<X, TValueKindList<>> {
  using Type = TValueKindList<>;
};
template <TValueKind X, TValueKind K, TValueKind... Ks>
struct TWithoutKind<X, TValueKindList<K, Ks...>> {
  template <class Rest>
  struct TPrepend;
  template <TValueKind... R>
  struct TPrepend<TValueKindList<R...>> {
    using Type = TValueKindList<K, R...>;
  };
  using Rest = typename TWithoutKind<X, TValueKindList<Ks...>>::Type;
  using Type = std::conditional_t<X == K, Rest, typename TPrepend<Rest>::Type>;
};
}  // namespace Detail::ValueUpdater

// Kinds without X: a family that converts among a group of kinds offers the
// group without its own kind (its leaves hold that one).
template <TValueKind X, class Kinds>
using TValueKindsWithout = typename Detail::ValueUpdater::TWithoutKind<X, Kinds>::Type;

// The numeric kinds and text: what the numeric families convert among.
using TNumericAndTextKinds =
    TValueKindList<TValueKind::Byte, TValueKind::Word, TValueKind::LongWord, TValueKind::UInt64, TValueKind::ShortInt,
                   TValueKind::SmallInt, TValueKind::Integer, TValueKind::Int64, TValueKind::Single,
                   TValueKind::Double, TValueKind::Extended, TValueKind::Currency, TValueKind::BCD, TValueKind::String>;

template <class U>
const U* UpdaterClass() noexcept {
  static const U instance{};
  return &instance;
}

// Declares the three classes of a kind whose leaves come straight from the
// templates, TCustom<Name>Updater over the family's conversions (given as
// the remaining arguments), T<Name>Updater and T<Name>NullableUpdater, with
// their singletons instantiated in the family's source by
// FERRIN_INSTANTIATE_UPDATERS(Name).
#define FERRIN_DECLARE_UPDATERS(Name, ...)                                                \
  class TCustom##Name##Updater : public ::Ferrin::TConversionSlots<__VA_ARGS__> {          \
    SYS_CLASS(TCustom##Name##Updater, ::Ferrin::TConversionSlots<__VA_ARGS__>)            \
  };                                                                                      \
  class T##Name##Updater : public ::Ferrin::TPlainUpdater<TCustom##Name##Updater> {       \
    SYS_CLASS(T##Name##Updater, ::Ferrin::TPlainUpdater<TCustom##Name##Updater>)          \
  };                                                                                      \
  class T##Name##NullableUpdater : public ::Ferrin::TNullableUpdater<TCustom##Name##Updater> { \
    SYS_CLASS(T##Name##NullableUpdater, ::Ferrin::TNullableUpdater<TCustom##Name##Updater>) \
  };                                                                                      \
  extern template const T##Name##Updater* UpdaterClass<T##Name##Updater>() noexcept;      \
  extern template const T##Name##NullableUpdater* UpdaterClass<T##Name##NullableUpdater>() noexcept;

#define FERRIN_INSTANTIATE_UPDATERS(Name)                                            \
  template const T##Name##Updater* UpdaterClass<T##Name##Updater>() noexcept; \
  template const T##Name##NullableUpdater* UpdaterClass<T##Name##NullableUpdater>() noexcept;

// The number of decimal digits of a magnitude (0 has one).
constexpr int32_t DecimalDigitCount(uint64_t m) noexcept {
  int32_t digits = 1;
  for (; m >= 10; m /= 10) ++digits;
  return digits;
}

// -1, 0 or 1 as v is below, equal to or above w.
template <class T>
constexpr int32_t CompareOrdered(const T& v, const T& w) noexcept {
  return v < w ? -1 : (w < v ? 1 : 0);
}

// The integer families' comparison: kinds of 8 and 16 bits give the
// difference, wider ones -1, 0 or 1.
template <class T>
constexpr int32_t CompareIntegerValues(T v, T w) noexcept {
  if constexpr (sizeof(T) <= 2)
    return static_cast<int32_t>(v) - static_cast<int32_t>(w);
  else
    return CompareOrdered(v, w);
}

// The hash of a 64-bit pattern: its low XOR high 32 bits.
constexpr int32_t HashOf64Bits(uint64_t bits) noexcept {
  return static_cast<int32_t>(static_cast<uint32_t>(bits) ^ static_cast<uint32_t>(bits >> 32));
}

// The longest text a floating, Currency or TBcd value may become when read
// as text.
inline constexpr int32_t NumberTextCapacity = 50;

// csSuccess for a rendered number within NumberTextCapacity; past it, a
// truncated fraction when the decimal separator stands within the capacity,
// else an overflow (no separator, or an integer part past the capacity).
TConvertStatus NumberTextStatus(const Sys::String& Text);

// ---------------------------------------------------------------- storage

// How a value of type T lies at the start of a block, in the plain layout and
// as the value field of a nullable record. Load gives a copy (a counted
// reference for handles), Store assigns (releasing what the cell held),
// Release drops the cell's reference and leaves the empty value.
template <class T>
struct TValueCell {
  static_assert(std::is_trivially_copyable_v<T>, "a handle type needs its own cell");
  static constexpr std::size_t Size = sizeof(T);
  static T Load(const void* p) noexcept {
    T v;
    std::memcpy(static_cast<void*>(&v), p, sizeof(T));
    return v;
  }
  static void Store(void* p, const T& v) noexcept { std::memcpy(p, static_cast<const void*>(&v), sizeof(T)); }
  static void Release(void* p) noexcept { std::memset(p, 0, Size); }
};

// One byte, 0 or 1; any other byte reads True.
template <>
struct TValueCell<bool> {
  static constexpr std::size_t Size = 1;
  static bool Load(const void* p) noexcept { return *static_cast<const uint8_t*>(p) != 0; }
  static void Store(void* p, bool v) noexcept { *static_cast<uint8_t*>(p) = v ? 1 : 0; }
  static void Release(void* p) noexcept { *static_cast<uint8_t*>(p) = 0; }
};

// The 10 significant bytes of the x87 format.
template <>
struct TValueCell<Sys::Extended> {
  static constexpr std::size_t Size = Sys::ExtendedSize;
  static Sys::Extended Load(const void* p) noexcept { return Sys::ExtendedFromBytes(p); }
  static void Store(void* p, Sys::Extended v) noexcept { Sys::ExtendedToBytes(v, p); }
  static void Release(void* p) noexcept { std::memset(p, 0, Size); }
};

namespace Detail::ValueUpdater {

// A text or byte-array handle; nil is the empty value.
template <class S>
struct THandleCell {
  static constexpr std::size_t Size = sizeof(void*);
  static void* Handle(const void* p) noexcept {
    void* h;
    std::memcpy(&h, p, sizeof h);
    return h;
  }
  static void SetHandle(void* p, void* h) noexcept { std::memcpy(p, &h, sizeof h); }
  static S Load(const void* p) noexcept { return S::FromHandle(Handle(p)); }
  static void Store(void* p, const S& v) noexcept {
    void* const old = Handle(p);
    void* const h = v.Handle();
    S::AddRefHandle(h);  // before the release: v may be the cell's own value
    SetHandle(p, h);
    S::ReleaseHandle(old);
  }
  // A temporary's reference is taken over as it is: no count change for it
  // (a read of another value's text stores the copy its getter made).
  static void Store(void* p, S&& v) noexcept {
    void* const old = Handle(p);
    SetHandle(p, v.DetachHandle());
    S::ReleaseHandle(old);
  }
  static void Release(void* p) noexcept {
    void* const old = Handle(p);
    SetHandle(p, nullptr);
    S::ReleaseHandle(old);
  }
  static bool IsEmpty(const void* p) noexcept { return Length(p) == 0; }
  static int32_t Length(const void* p) noexcept {
    S s = S::AttachHandle(Handle(p));  // borrowed, handed back below
    const auto length = s.Length();
    s.DetachHandle();
    return static_cast<int32_t>(length);
  }
};

}  // namespace Detail::ValueUpdater

template <>
struct TValueCell<Sys::String> : Detail::ValueUpdater::THandleCell<Sys::String> {};
template <>
struct TValueCell<Sys::AnsiString> : Detail::ValueUpdater::THandleCell<Sys::AnsiString> {};
template <>
struct TValueCell<Sys::WideString> : Detail::ValueUpdater::THandleCell<Sys::WideString> {};
template <>
struct TValueCell<Sys::TBytes> : Detail::ValueUpdater::THandleCell<Sys::TBytes> {};

template <TValueKind K>
using KindCell = TValueCell<KindType<K>>;

// The nullable layout of kind K: the value cell at 0 and the has-value flag
// at the offset its nullable record gives.
template <TValueKind K>
struct TNullableCell {
  using Cell = KindCell<K>;
  static constexpr std::size_t FlagOffset = KindRecord<K>::HasValueOffset();
  static_assert(FlagOffset == Cell::Size, "the nullable record must hold the value in the cell's form");

  static bool HasValue(const void* p) noexcept { return static_cast<const uint8_t*>(p)[FlagOffset] != 0; }
  static KindType<K> Load(const void* p) noexcept { return Cell::Load(p); }
  // The non-null record holding v.
  static void Store(void* p, KindParam<K> v) noexcept {
    Cell::Store(p, v);
    static_cast<uint8_t*>(p)[FlagOffset] = 1;
  }
  // The null record: value released and zeroed, flag 0.
  static void StoreNull(void* p) noexcept {
    Cell::Release(p);
    static_cast<uint8_t*>(p)[FlagOffset] = 0;
  }
};

// ------------------------------------------------------------------ slots

namespace Detail::ValueUpdater {

// TKindSlot<K, Base> derives from Base and overrides the Internal getter and
// setter of K with Base's GetAs<K> and SetAs<K>.
template <TValueKind K, class Base>
class TKindSlot;

#define FERRIN_VALUE_KIND(Kind, T, R)                                                              \
  template <class Base>                                                                            \
  class TKindSlot<TValueKind::Kind, Base> : public Base {                                          \
   protected:                                                                                      \
    T InternalGet##Kind(const void* AStorage) const override {                                      \
      return this->template GetAs<TValueKind::Kind>(AStorage);                                     \
    }                                                                                              \
    void InternalSet##Kind(void* AStorage, KindParam<TValueKind::Kind> Value) const override {      \
      this->template SetAs<TValueKind::Kind>(AStorage, Value);                                     \
    }                                                                                              \
  };
#include "Ferrin.ValueUpdater.Kinds.def"
#undef FERRIN_VALUE_KIND

template <class Base, class Kinds>
struct TSlotChain;
template <class Base>
struct TSlotChain<Base, TValueKindList<>> {
  using Type = Base;
};
template <class Base, TValueKind K, TValueKind... Ks>
struct TSlotChain<Base, TValueKindList<K, Ks...>> {
  using Type = TKindSlot<K, typename TSlotChain<Base, TValueKindList<Ks...>>::Type>;
};

// The storage access of a value that is never null: the bare value.
template <class Custom>
class TPlainLeaf : public Custom {
  static constexpr TValueKind Own = Custom::OwnKind;
  using Cell = KindCell<Own>;

 public:
  using TValueUpdater::Read;
  using TValueUpdater::Write;

  bool GetHasValue(const void*) const override { return true; }
  void Clear(void*) const override { this->RaiseCannotSetNull(); }
  // The other value through its public getter of the own kind (a null one
  // raises there); stored only when that succeeded.
  void Read(void* AStorage, const void* AValue, TValueUpdaterClass AValueUpdater) const override {
    Cell::Store(AStorage, AValueUpdater->template Get<Own>(AValue));
  }
  void Write(const void* AStorage, void* AValue, TValueUpdaterClass AValueUpdater) const override {
    AValueUpdater->template Set<Own>(AValue, Cell::Load(AStorage));
  }
  bool CanBeNull() const override { return false; }

 protected:
  template <TValueKind K>
  KindType<K> GetAs(const void* AStorage) const {
    static_assert(K == Own);
    return Cell::Load(AStorage);
  }
  template <TValueKind K>
  void SetAs(void* AStorage, KindParam<K> Value) const {
    static_assert(K == Own);
    Cell::Store(AStorage, Value);
  }
};

// The storage access of a value that may be null: the nullable record.
template <class Custom>
class TNullableLeaf : public Custom {
  static constexpr TValueKind Own = Custom::OwnKind;
  using Layout = TNullableCell<Own>;

 public:
  using TValueUpdater::Read;
  using TValueUpdater::Write;

  bool GetHasValue(const void* AStorage) const override { return Layout::HasValue(AStorage); }
  void Clear(void* AStorage) const override { Layout::StoreNull(AStorage); }
  // Null goes across both ways; the other side refuses a null it cannot
  // hold.
  void Read(void* AStorage, const void* AValue, TValueUpdaterClass AValueUpdater) const override {
    this->template SetNullable<Own>(AStorage, AValueUpdater->template GetNullable<Own>(AValue));
  }
  void Write(const void* AStorage, void* AValue, TValueUpdaterClass AValueUpdater) const override {
    AValueUpdater->template SetNullable<Own>(AValue, this->template GetNullable<Own>(AStorage));
  }
  bool CanBeNull() const override { return true; }

 protected:
  template <TValueKind K>
  KindType<K> GetAs(const void* AStorage) const {
    static_assert(K == Own);
    return Layout::Load(AStorage);
  }
  template <TValueKind K>
  void SetAs(void* AStorage, KindParam<K> Value) const {
    static_assert(K == Own);
    Layout::Store(AStorage, Value);
  }
};

}  // namespace Detail::ValueUpdater

// A custom class: the conversions class with the Internal slots of every
// kind it offers.
template <class Conversions>
using TConversionSlots =
    typename Detail::ValueUpdater::TSlotChain<Conversions, typename Conversions::Offered>::Type;

// The leaves of a custom class: the own kind's Internal slots on the plain
// or the nullable layout, GetHasValue, Clear, Read, Write and CanBeNull.
template <class Custom>
using TPlainUpdater = Detail::ValueUpdater::TKindSlot<Custom::OwnKind, Detail::ValueUpdater::TPlainLeaf<Custom>>;
template <class Custom>
using TNullableUpdater =
    Detail::ValueUpdater::TKindSlot<Custom::OwnKind, Detail::ValueUpdater::TNullableLeaf<Custom>>;

// The empty-as-null leaf of a text or byte-array kind, derived from its plain
// leaf: the plain layout, an empty value counting as null.
template <class Plain>
class TEmptyAsNullUpdater : public Plain {
  static constexpr TValueKind Own = Plain::OwnKind;
  static_assert(IsEmptyAsNullKind(Own), "only texts and byte arrays can count empty as null");
  using Cell = KindCell<Own>;

 public:
  using TValueUpdater::Read;
  using TValueUpdater::Write;

  bool GetHasValue(const void* AStorage) const override { return !Cell::IsEmpty(AStorage); }
  void Clear(void* AStorage) const override { Cell::Release(AStorage); }
  void Read(void* AStorage, const void* AValue, TValueUpdaterClass AValueUpdater) const override {
    if (AValueUpdater->GetHasValue(AValue))
      Cell::Store(AStorage, AValueUpdater->template Get<Own>(AValue));
    else
      Clear(AStorage);
  }
  void Write(const void* AStorage, void* AValue, TValueUpdaterClass AValueUpdater) const override {
    if (Cell::IsEmpty(AStorage))
      AValueUpdater->Clear(AValue);
    else
      AValueUpdater->template Set<Own>(AValue, Cell::Load(AStorage));
  }
  bool CanBeNull() const override { return true; }

 protected:
  bool IsEmptyAsNull() const override { return true; }
};

// ------------------------------------------------------------- converters

// The converters and the protected conversion routines that the value layer
// calls.
class TInternalDataConverters : public TDataConverters {
  SYS_CLASS(TInternalDataConverters, TDataConverters)
 public:
  TInternalDataConverters() = delete;

  using TDataConverters::InternalBcdToCurrency;
  using TDataConverters::InternalFitBcd;
  using TDataConverters::InternalInt64ToInt16;
  using TDataConverters::InternalInt64ToInt32;
  using TDataConverters::InternalInt64ToInt8;
  using TDataConverters::InternalInt64ToUInt16;
  using TDataConverters::InternalInt64ToUInt32;
  using TDataConverters::InternalInt64ToUInt8;
  using TDataConverters::InternalStrToSQLTimeStamp;
  using TDataConverters::InternalWriteBytes;
};

// The converters' kind of each numeric value kind: Double is Float,
// Currency is BCD, TBcd is FMTBCD.
constexpr TDataKind ConverterKindOf(TValueKind k) noexcept {
  switch (k) {
    case TValueKind::Byte:
      return TDataKind::UInt8;
    case TValueKind::Word:
      return TDataKind::UInt16;
    case TValueKind::LongWord:
      return TDataKind::UInt32;
    case TValueKind::UInt64:
      return TDataKind::UInt64;
    case TValueKind::ShortInt:
      return TDataKind::Int8;
    case TValueKind::SmallInt:
      return TDataKind::Int16;
    case TValueKind::Integer:
      return TDataKind::Int32;
    case TValueKind::Int64:
      return TDataKind::Int64;
    case TValueKind::Single:
      return TDataKind::Single;
    case TValueKind::Double:
      return TDataKind::Float;
    case TValueKind::Extended:
      return TDataKind::Extended;
    case TValueKind::Currency:
      return TDataKind::BCD;
    default:
      return TDataKind::FMTBCD;
  }
}

// Converts Value from kind From to kind To with the converter between their
// converter kinds (include the source family's converter header): no string
// heap, lengths and scales -1, errors not ignored. A status other than
// csSuccess goes to CheckConvertStatus with Text() (the text of the value
// being converted), which raises; nothing is returned then.
template <TValueKind From, TValueKind To, class TextFn>
KindType<To> ConvertNumeric(KindParam<From> Value, TextFn&& Text) {
  static_assert(IsNumericValueKind(From) && IsNumericValueKind(To));
  constexpr TDataKind S = ConverterKindOf(From);
  constexpr TDataKind D = ConverterKindOf(To);
  alignas(8) unsigned char source[sizeof(Sys::TBcd)];
  alignas(8) unsigned char dest[sizeof(Sys::TBcd)] = {};
  if constexpr (From == TValueKind::Currency)
    TKindStorage<S>::Write(source, Value.Raw());
  else
    TKindStorage<S>::Write(source, Value);
  TConvertInfo ci;
  ci.Source = source;
  ci.Dest = dest;
  const TConvertStatus status = TInternalDataConverters::Convert<S, D>(ci);
  if (status != TConvertStatus::csSuccess) CheckConvertStatus(status, Text());
  if constexpr (To == TValueKind::Currency)
    return Sys::Currency::FromRaw(TKindStorage<D>::Read(dest));
  else
    return static_cast<KindType<To>>(TKindStorage<D>::Read(dest));
}

// Text read into the numeric kind K exactly as the text converters read it
// (trimmed; the integer kinds by the 64-bit integer parse, else as a whole
// floating-point number within the kind's 64-bit window, then the kind's
// range; the floating kinds with their range; Currency and TBcd by the BCD
// parse), errors not ignored. A status other than csSuccess goes to
// CheckConvertStatus with Text, which raises.
template <TValueKind K>
KindType<K> NumericFromText(const Sys::String& Text);

// ----------------------------------------------------------- registration

// The classes of one data type code. EmptyAsNull only for the text and
// byte-array codes; 0 and 32 register one class as both Plain and Nullable.
struct TUpdaterSet {
  TValueUpdaterClass Plain = nullptr;
  TValueUpdaterClass Nullable = nullptr;
  TValueUpdaterClass EmptyAsNull = nullptr;
};

// Installs the classes GetUpdater hands out for ADataType and returns the set
// it replaces. Families register at start-up; tests may install stand-ins
// and put the previous set back.
TUpdaterSet RegisterUpdaters(DataTypeCode ADataType, const TUpdaterSet& Set);
// Unit shut-down: empties the table.
void FinalizeValueUpdaterUnit() noexcept;

}  // namespace Ferrin
