// What a converter family is built from: the storage of every fixed-size
// kind read and written with memcpy, pointer cells, the shared steps that
// write a rendered text or a value's storage bytes into any target kind, and
// the registration of a whole family.
//
// A family (say the Boolean converters) is one header and one source:
//
//   template <>
//   struct TFamilyConverters<TConverterFamily::cfBoolean> : TConverterFamilyBase {
//     template <TDataKind S, TDataKind D>
//     static TConvertStatus Convert(TConvertInfo& ci) {
//       const bool b = TKindStorage<S>::Read(ci.Source);
//       if constexpr (IsStringKind(D) || IsMemoKind(D))
//         return WriteText<D>(ci, b ? u"True" : u"False", TConvertStatus::csValueOverflow);
//       else ...
//     }
//   };
//   void RegisterBooleanConverters() { RegisterConverterFamily<TConverterFamily::cfBoolean>(); }
//
// and one line in the start-up list after the conversion unit. Nothing of
// the frame changes.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#include "Ferrin.Common.DataTypeMap.h"
#include "Sys.FmtBcd.h"
#include "Sys.Numbers.h"
#include "Sys.SqlTimSt.h"
#include "Sys.Variants.h"

namespace Ferrin {

// ----------------------------------------------------------------- storage

// The C++ type of a fixed-size kind and its unaligned read and write.
template <TDataKind K>
struct TKindStorage;

template <class T>
struct TPlainStorage {
  using Type = T;
  static T Read(const void* p) noexcept {
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
  }
  static void Write(void* p, const T& v) noexcept { std::memcpy(p, &v, sizeof(T)); }
};

template <> struct TKindStorage<TDataKind::Int8> : TPlainStorage<int8_t> {};
template <> struct TKindStorage<TDataKind::UInt8> : TPlainStorage<uint8_t> {};
template <> struct TKindStorage<TDataKind::Int16> : TPlainStorage<int16_t> {};
template <> struct TKindStorage<TDataKind::UInt16> : TPlainStorage<uint16_t> {};
template <> struct TKindStorage<TDataKind::Int32> : TPlainStorage<int32_t> {};
template <> struct TKindStorage<TDataKind::UInt32> : TPlainStorage<uint32_t> {};
template <> struct TKindStorage<TDataKind::Int64> : TPlainStorage<int64_t> {};
template <> struct TKindStorage<TDataKind::UInt64> : TPlainStorage<uint64_t> {};
template <> struct TKindStorage<TDataKind::Single> : TPlainStorage<float> {};
template <> struct TKindStorage<TDataKind::Float> : TPlainStorage<double> {};
// A monetary amount held as a double.
template <> struct TKindStorage<TDataKind::Currency> : TPlainStorage<double> {};
// The platform's Currency: the value times 10,000.
template <> struct TKindStorage<TDataKind::BCD> : TPlainStorage<int64_t> {};
template <> struct TKindStorage<TDataKind::FMTBCD> : TPlainStorage<Sys::TBcd> {};
template <> struct TKindStorage<TDataKind::Date> : TPlainStorage<int32_t> {};
template <> struct TKindStorage<TDataKind::Time> : TPlainStorage<int32_t> {};
template <> struct TKindStorage<TDataKind::DateTime> : TPlainStorage<double> {};
template <> struct TKindStorage<TDataKind::SQLTimeStamp> : TPlainStorage<Sys::TSQLTimeStamp> {};
template <> struct TKindStorage<TDataKind::SQLTimeStampOffset> : TPlainStorage<Sys::TSQLTimeStampOffset> {};

// Only the 10 significant bytes are stored.
template <>
struct TKindStorage<TDataKind::Extended> {
  using Type = Sys::Extended;
  static Type Read(const void* p) noexcept { return Sys::ExtendedFromBytes(p); }
  static void Write(void* p, Type v) noexcept { Sys::ExtendedToBytes(v, p); }
};

// A WordBool: any non-zero word reads True; True is written as -1.
template <>
struct TKindStorage<TDataKind::Bool> {
  using Type = bool;
  static bool Read(const void* p) noexcept { return TPlainStorage<int16_t>::Read(p) != 0; }
  static void Write(void* p, bool v) noexcept { TPlainStorage<int16_t>::Write(p, v ? int16_t{-1} : int16_t{0}); }
};

namespace Detail::DataTypeMap {

// v into a T at dest when it lies in T's range; otherwise
// csValueOutOfRange, and under ignore T's bound on v's side. V is any
// integer type, so unsigned 64-bit values are never taken for negative ones.
template <class T, class V>
TConvertStatus StoreInRange(void* dest, bool ignore, V v) noexcept {
  if (std::in_range<T>(v)) {
    TPlainStorage<T>::Write(dest, static_cast<T>(v));
    return TConvertStatus::csSuccess;
  }
  if (ignore) {
    constexpr T lo = std::numeric_limits<T>::min();
    constexpr T hi = std::numeric_limits<T>::max();
    TPlainStorage<T>::Write(dest, std::cmp_less(v, 0) ? lo : hi);
  }
  return TConvertStatus::csValueOutOfRange;
}

}  // namespace Detail::DataTypeMap

// The pointer held by a cell (Ext* forms, Memo, WideMemo, Blob, Variant).
inline void* ReadCell(const void* cell) noexcept { return TPlainStorage<void*>::Read(cell); }
inline void WriteCell(void* cell, void* value) noexcept { TPlainStorage<void*>::Write(cell, value); }

// The Currency value of a number with at most 0, 1, 2 or 3 fraction digits
// is a multiple of these.
inline constexpr int64_t ScaleDivisors[4] = {10000, 1000, 100, 10};
// Zero with precision 8 and scale 2: what an FMTBCD target of precision 0
// receives when its value does not fit.
inline constexpr Sys::TBcd ZeroBcd = {8, 2, {}};

// ------------------------------------------------------------ shared steps

// The base of every family: the frame's helpers plus the steps that the
// converters of several families take alike.
class TConverterFamilyBase : public TDataConverters {
 protected:
  // Writes a text that a converter rendered from its value into the text
  // target D: AStr, WStr, ExtAStr, ExtWStr by the text writers with
  // SourceOffset 0 (ANSI targets get the text in the ANSI code page), Memo
  // and WideMemo by the memo writers, which honour SourceOffset.
  // ConvertInfo.SourceLen becomes the length of the text. A text cut by the
  // four string targets reports overflowStatus (families that render
  // numbers report csValueOverflow); a memo that cuts it reports
  // csStringTruncated.
  template <TDataKind D>
  static TConvertStatus WriteText(TConvertInfo& ci, const Sys::String& text,
                                  TConvertStatus overflowStatus = TConvertStatus::csStringTruncated) {
    static_assert(IsStringKind(D) || IsMemoKind(D), "WriteText writes text targets only");
    TConvertStatus status;
    if constexpr (D == TDataKind::AStr || D == TDataKind::ExtAStr || D == TDataKind::Memo) {
      const Sys::AnsiString ansi = AnsiTextOf(text);
      ci.SourceLen = ansi.Length();
      if constexpr (D == TDataKind::Memo)
        return InternalWriteMemo(ansi, ci.SourceOffset, ci.SourceLen, ci.Dest, ci.DestOffset, ci.DestLen,
                                 ci.IgnoreConvertErrors);
      else
        status = WriteStringTarget(D, ci, ansi.c_str(), 0);
    } else {
      ci.SourceLen = text.Length();
      if constexpr (D == TDataKind::WideMemo)
        return InternalWriteWideMemo(text, ci.SourceOffset, ci.SourceLen, ci.Dest, ci.DestOffset, ci.DestLen,
                                     ci.IgnoreConvertErrors);
      else
        status = WriteStringTarget(D, ci, text.c_str(), 0);
    }
    return status == TConvertStatus::csStringTruncated ? overflowStatus : status;
  }

  // Writes the storage bytes of a fixed-size value into the binary or Blob
  // target D: the whole value from offset 0 at offset 0 (a Blob is cleared
  // and rewritten); ConvertInfo.SourceLen becomes size. Only the ExtBytes
  // target reports the written length in ConvertInfo.DestLen; the others
  // leave it as it was.
  template <TDataKind D>
  static TConvertStatus WriteStorageBytes(TConvertInfo& ci, const void* bytes, int32_t size) {
    static_assert(IsBinaryKind(D) || D == TDataKind::Blob, "WriteStorageBytes writes binary targets only");
    ci.SourceLen = size;
    int32_t destLen = ci.DestLen;
    const bool ignore = ci.IgnoreConvertErrors;
    if constexpr (D == TDataKind::Bytes)
      return InternalWriteBytes(bytes, 0, ci.SourceLen, ci.Dest, 0, destLen, ignore);
    else if constexpr (D == TDataKind::VarBytes)
      return InternalWriteVarBytes(bytes, 0, ci.SourceLen, ci.Dest, 0, destLen, ignore);
    else if constexpr (D == TDataKind::ExtBytes)
      return InternalWriteExtBytes(ci.StringHeap, bytes, 0, ci.SourceLen, ci.Dest, 0, ci.DestLen, ignore);
    else if constexpr (D == TDataKind::ExtVarBytes)
      return InternalWriteExtVarBytes(ci.StringHeap, bytes, 0, ci.SourceLen, ci.Dest, 0, destLen, ignore);
    else
      return InternalWriteBlob(bytes, 0, ci.SourceLen, ci.Dest, 0, destLen, ignore);
  }

  // The Variant of the TVariantObject held by the Dest cell becomes v.
  static TConvertStatus WriteVariant(TConvertInfo& ci, const Sys::Variant& v) {
    VariantObjectOf(ci.Dest).SetValue(v);
    return TConvertStatus::csSuccess;
  }

  // The text in the process ANSI code page.
  static Sys::AnsiString AnsiTextOf(const Sys::String& text);

  // ConvertInfo.SourceLen units of Text from Offset into the string target
  // Target at ConvertInfo.DestOffset within ConvertInfo.DestLen: ANSI text
  // into AStr or ExtAStr, UTF-16 text into WStr or ExtWStr.
  static TConvertStatus WriteStringTarget(TDataKind Target, TConvertInfo& ci, const char* Text, int32_t Offset);
  static TConvertStatus WriteStringTarget(TDataKind Target, TConvertInfo& ci, const char16_t* Text,
                                          int32_t Offset);
  // ConvertInfo.SourceLen bytes of Bytes from Offset into the binary or Blob
  // target Target at ConvertInfo.DestOffset within ConvertInfo.DestLen.
  static TConvertStatus WriteBinaryTarget(TDataKind Target, TConvertInfo& ci, const void* Bytes, int32_t Offset);
};

// ------------------------------------------------------------ registration

namespace Detail::DataTypeMap {

template <TConverterFamily F>
consteval int FamilySize() {
  int n = 0;
  for (const TConverterPair& p : ConverterList)
    if (FamilyOf(p.Source) == F) ++n;
  return n;
}

// The list positions of the family's converters, in list order.
template <TConverterFamily F>
consteval std::array<int16_t, FamilySize<F>()> FamilyPositions() {
  std::array<int16_t, FamilySize<F>()> positions{};
  std::size_t n = 0;
  for (int i = 0; i < ConverterCount; ++i)
    if (FamilyOf(ConverterList[i].Source) == F) positions[n++] = static_cast<int16_t>(i);
  return positions;
}

}  // namespace Detail::DataTypeMap

// Registers every converter of family F: Impl::Convert<S, D> for each listed
// pair whose source belongs to F. Impl is the family's specialization of
// TFamilyConverters; tests may pass a stand-in.
template <TConverterFamily F, class Impl = TFamilyConverters<F>>
void RegisterConverterFamily() {
  static constexpr auto positions = Detail::DataTypeMap::FamilyPositions<F>();
  static constexpr auto procs = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<TConverterProc, sizeof...(I)>{
        &Impl::template Convert<ConverterList[positions[I]].Source, ConverterList[positions[I]].Target>...};
  }(std::make_index_sequence<positions.size()>{});
  TConverterRegistry::RegisterFamily(F, positions, procs);
}

}  // namespace Ferrin
