// The updaters of the three text data types String, AnsiString and
// WideString (codes 19 to 21): one conversions template over the three kinds
// (numbers and the other text kinds, and Booleans for WideString), and the
// plain, nullable and empty-as-null leaves of each, which add the text's
// length, hash and comparison.
#pragma once

#include "Ferrin.Common.Functions.h"
#include "Ferrin.Utils.Lob.h"
#include "Ferrin.ValueUpdater.Family.h"

namespace Ferrin {

namespace Detail::ValueUpdater {

// The numeric kinds and the three text kinds.
using TNumericAndAllTextKinds =
    TValueKindList<TValueKind::Byte, TValueKind::Word, TValueKind::LongWord, TValueKind::UInt64, TValueKind::ShortInt,
                   TValueKind::SmallInt, TValueKind::Integer, TValueKind::Int64, TValueKind::Single,
                   TValueKind::Double, TValueKind::Extended, TValueKind::Currency, TValueKind::BCD, TValueKind::String,
                   TValueKind::AnsiString, TValueKind::WideString>;

template <TValueKind Own>
struct TTextOffered {
  using Type = TValueKindsWithout<Own, TNumericAndAllTextKinds>;
};
// Only a WideString converts to and from Boolean.
template <>
struct TTextOffered<TValueKind::WideString> {
  using Type = TValueKindList<TValueKind::Boolean, TValueKind::Byte, TValueKind::Word, TValueKind::LongWord,
                              TValueKind::UInt64, TValueKind::ShortInt, TValueKind::SmallInt, TValueKind::Integer,
                              TValueKind::Int64, TValueKind::Single, TValueKind::Double, TValueKind::Extended,
                              TValueKind::Currency, TValueKind::BCD, TValueKind::String, TValueKind::AnsiString>;
};

// Reading a text as a number parses it as the text converters do; writing a
// number renders it (floating kinds, Currency and TBcd at most 50
// characters). Dates, bytes, GUIDs, XML, objects and interfaces are refused.
template <TValueKind Own>
class TTextConversions : public TValueUpdater {
  static_assert(Own == TValueKind::String || Own == TValueKind::AnsiString || Own == TValueKind::WideString);

 public:
  static constexpr TValueKind OwnKind = Own;
  using Offered = typename TTextOffered<Own>::Type;

  DataTypeCode DataType() const override { return KindDataType(Own); }

 protected:
  template <TValueKind K>
  KindType<K> GetAs(const void* AStorage) const;
  template <TValueKind K>
  void SetAs(void* AStorage, KindParam<K> Value) const;

  // A string Variant of the own type (Unicode, ANSI, OLE).
  Sys::Variant InternalGetVariant(const void* AStorage) const override;
  // The text as a String.
  Sys::String InternalToString(const void* AStorage) const override;
};

extern template class TTextConversions<TValueKind::String>;
extern template class TTextConversions<TValueKind::AnsiString>;
extern template class TTextConversions<TValueKind::WideString>;

// What the text and byte-array leaves add to the storage access: the length
// (UTF-16 code units, ANSI bytes, bytes), the hash of the content (seed 0),
// and the comparison with the other value read in the own kind. Texts
// compare linguistically in the process collation locale (AnsiString with the
// string sort), ties broken by code units or bytes so that texts that compare
// equal also hash equally; byte arrays compare bytewise, then by length.
template <class Leaf>
class TContentLeaf : public Leaf {
  static constexpr TValueKind Own = Leaf::OwnKind;

 protected:
  int32_t InternalGetHashCode(const void* AStorage) const override;
  int32_t InternalGetLength(const void* AStorage) const override;
  int32_t CompareValue(const void* AStorage, const void* AValue, TValueUpdaterClass AValueUpdater) const override;
};

// Texts in the process collation locale: -1, 0 or 1, never 0 for texts
// that differ.
int32_t CompareTextValues(const Sys::String& A, const Sys::String& B);
int32_t CompareAnsiTextValues(const Sys::AnsiString& A, const Sys::AnsiString& B);

template <class Leaf>
int32_t TContentLeaf<Leaf>::InternalGetHashCode(const void* AStorage) const {
  const KindType<Own> v = this->template InternalGetOf<Own>(this, AStorage);
  if constexpr (Own == TValueKind::String)
    return HashUnicodeString(v, 0);
  else if constexpr (Own == TValueKind::WideString)
    return HashWideString(v, 0);
  else if constexpr (Own == TValueKind::AnsiString)
    return HashAnsiString(v, 0);
  else
    return HashBuffer(v.Data(), v.Length(), 0);
}

template <class Leaf>
int32_t TContentLeaf<Leaf>::InternalGetLength(const void* AStorage) const {
  // Every layout holds the handle first: read through it, not through a
  // copy, so a checked write of a text takes no count pair here.
  return KindCell<Own>::Length(AStorage);
}

template <class Leaf>
int32_t TContentLeaf<Leaf>::CompareValue(const void* AStorage, const void* AValue,
                                         TValueUpdaterClass AValueUpdater) const {
  const KindType<Own> other = this->template InternalGetOf<Own>(AValueUpdater, AValue);
  const KindType<Own> own = this->template InternalGetOf<Own>(this, AStorage);
  if constexpr (Own == TValueKind::String)
    return CompareTextValues(own, other);
  else if constexpr (Own == TValueKind::WideString)
    return CompareTextValues(own.ToString(), other.ToString());
  else if constexpr (Own == TValueKind::AnsiString)
    return CompareAnsiTextValues(own, other);
  else
    return CompareByteArrays(own, other);
}

}  // namespace Detail::ValueUpdater

// Declares the four classes of a text or byte-array kind: TCustom<Name>Updater
// over the conversions given as the remaining arguments, and T<Name>Updater,
// T<Name>EmptyAsNullUpdater and T<Name>NullableUpdater, whose leaves add the
// content's length, hash and comparison; their singletons are instantiated
// in the family's source by FERRIN_INSTANTIATE_CONTENT_UPDATERS(Name).
#define FERRIN_DECLARE_CONTENT_UPDATERS(Name, ...)                                                          \
  class TCustom##Name##Updater : public ::Ferrin::TConversionSlots<__VA_ARGS__> {                            \
    SYS_CLASS(TCustom##Name##Updater, ::Ferrin::TConversionSlots<__VA_ARGS__>)                              \
  };                                                                                                        \
  class T##Name##Updater                                                                                    \
      : public ::Ferrin::Detail::ValueUpdater::TContentLeaf<::Ferrin::TPlainUpdater<TCustom##Name##Updater>> { \
    SYS_CLASS(T##Name##Updater,                                                                             \
              ::Ferrin::Detail::ValueUpdater::TContentLeaf<::Ferrin::TPlainUpdater<TCustom##Name##Updater>>) \
  };                                                                                                        \
  class T##Name##EmptyAsNullUpdater : public ::Ferrin::TEmptyAsNullUpdater<T##Name##Updater> {              \
    SYS_CLASS(T##Name##EmptyAsNullUpdater, ::Ferrin::TEmptyAsNullUpdater<T##Name##Updater>)                 \
  };                                                                                                        \
  class T##Name##NullableUpdater                                                                            \
      : public ::Ferrin::Detail::ValueUpdater::TContentLeaf<                                                \
            ::Ferrin::TNullableUpdater<TCustom##Name##Updater>> {                                           \
    SYS_CLASS(T##Name##NullableUpdater,                                                                     \
              ::Ferrin::Detail::ValueUpdater::TContentLeaf<::Ferrin::TNullableUpdater<TCustom##Name##Updater>>) \
  };                                                                                                        \
  extern template const T##Name##Updater* UpdaterClass<T##Name##Updater>() noexcept;                        \
  extern template const T##Name##EmptyAsNullUpdater* UpdaterClass<T##Name##EmptyAsNullUpdater>() noexcept;  \
  extern template const T##Name##NullableUpdater* UpdaterClass<T##Name##NullableUpdater>() noexcept;

#define FERRIN_INSTANTIATE_CONTENT_UPDATERS(Name)                                                          \
  template const T##Name##Updater* UpdaterClass<T##Name##Updater>() noexcept;                               \
  template const T##Name##EmptyAsNullUpdater* UpdaterClass<T##Name##EmptyAsNullUpdater>() noexcept;         \
  template const T##Name##NullableUpdater* UpdaterClass<T##Name##NullableUpdater>() noexcept;

FERRIN_DECLARE_CONTENT_UPDATERS(String, Detail::ValueUpdater::TTextConversions<TValueKind::String>)
FERRIN_DECLARE_CONTENT_UPDATERS(AnsiString, Detail::ValueUpdater::TTextConversions<TValueKind::AnsiString>)
FERRIN_DECLARE_CONTENT_UPDATERS(WideString, Detail::ValueUpdater::TTextConversions<TValueKind::WideString>)

// Start-up: the classes of codes 19 to 21 for GetUpdater.
void RegisterStringUpdaters();

}  // namespace Ferrin
