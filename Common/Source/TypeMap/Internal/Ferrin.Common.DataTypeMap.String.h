// The converters from text sources: ANSI and UTF-16 text in place (AStr,
// WStr) and in string-heap buffers (ExtAStr, ExtWStr). A text is parsed into
// the numeric kinds, Bool, the date and time kinds and Guid; copied or
// re-encoded into the other text kinds and the memos; copied as raw bytes
// into the binary kinds and (UTF-16 only) a Blob; or set into a Variant.
//
// The per-pair templates only pick the step; the steps themselves take the
// kinds as values, so the 126 converters share a handful of functions. The
// parse step is public: the memo sources and the value layer read text into
// a kind exactly as these converters do.
//
// Rules that hold for every converter here:
// - A negative SourceLen means "up to the terminating zero" for every
//   target. The text of a string-heap buffer ends at its zero (or its
//   capacity) whatever SourceLen says; an empty Ext cell is the empty text.
// - SourceOffset, where a target honours it, is kept inside the text, so a
//   converter never reads before or after the source.
// - Bad text never raises: every parse problem is a status.
#pragma once

#include <cstdint>

#include "Ferrin.Common.DataTypeMap.Family.h"

namespace Ferrin {

// The kinds a text is parsed into: the numeric kinds, Bool, the date and time
// kinds and Guid.
constexpr bool IsParsedTextTarget(TDataKind k) noexcept {
  return IsNumericKind(k) || k == TDataKind::Bool || IsDateTimeKind(k) || k == TDataKind::Guid;
}

template <>
struct TFamilyConverters<TConverterFamily::cfString> : TConverterFamilyBase {
  // Parses Text into the storage of Target at ConvertInfo.Dest, following the
  // status rule: the integer kinds (64-bit parse, else a floating-point parse
  // truncated with csFractionTruncated), Single, Float and Extended, BCD and
  // FMTBCD (fitted to DestLen and DestScale), Bool, Date, Time, DateTime, the
  // SQL time stamps (under ConvertInfo.Format) and Guid. Reads
  // IgnoreConvertErrors, DestLen, DestScale and Format; the Guid target also
  // sets SourceLen and DestLen. Target must be a parsed kind.
  static TConvertStatus ParseText(TDataKind Target, TConvertInfo& ConvertInfo, const Sys::String& Text);

  template <TDataKind S, TDataKind D>
  static TConvertStatus Convert(TConvertInfo& ci) {
    static_assert(IsStringKind(S), "the text family converts text sources only");
    const TSourceText source = SourceTextOf(S, ci);
    if constexpr (IsParsedTextTarget(D))
      return ParseText(D, ci, source.ToString());
    else if constexpr (IsStringKind(D))
      return CopyText(source, D, ci);
    else if constexpr (IsMemoKind(D))
      return WriteMemoText(source, D, ci);
    else if constexpr (D == TDataKind::Blob)
      return WriteBlobText(source, ci);
    else if constexpr (IsBinaryKind(D))
      return WriteTextBytes(source, D, ci);
    else {
      static_assert(D == TDataKind::Variant, "no converter from text to this kind");
      return SetVariantText(source, ci);
    }
  }

 private:
  // The text a converter reads: Length units at Data (bytes of the ANSI
  // code page, or UTF-16 code units). Data is never null.
  struct TSourceText {
    const void* Data;
    int32_t Length;
    bool Wide;
    Sys::String ToString() const;
    Sys::AnsiString ToAnsi() const;
  };
  static TSourceText SourceTextOf(TDataKind Source, const TConvertInfo& ci) noexcept;

  // Text targets: a straight copy of the units for the same width, else the
  // text re-encoded first (SourceOffset then counts the new units).
  static TConvertStatus CopyText(const TSourceText& Source, TDataKind Target, TConvertInfo& ci);
  // Memo (ANSI) and WideMemo (UTF-16) blobs.
  static TConvertStatus WriteMemoText(const TSourceText& Source, TDataKind Target, TConvertInfo& ci);
  // The UTF-16 units as bytes of a Blob of either width; counts in units.
  static TConvertStatus WriteBlobText(const TSourceText& Source, TConvertInfo& ci);
  // The raw bytes of the text (2 per UTF-16 unit); offsets in bytes.
  static TConvertStatus WriteTextBytes(const TSourceText& Source, TDataKind Target, TConvertInfo& ci);
  // An ANSI (varString) or wide (varOleStr) string Variant.
  static TConvertStatus SetVariantText(const TSourceText& Source, TConvertInfo& ci);

  // The parse steps of ParseText.
  static TConvertStatus TextToInteger(const Sys::String& Text, TDataKind Target, void* Dest, bool Ignore);
  static TConvertStatus TextToFloat(const Sys::String& Text, TDataKind Target, void* Dest, bool Ignore);
  static TConvertStatus TextToDateTimeKind(const Sys::String& Text, TDataKind Target, TConvertInfo& ci);
};

using TStringConverters = TFamilyConverters<TConverterFamily::cfString>;

// Makes the text converters reachable through the registry; called once at
// start-up, after the conversion unit.
void RegisterStringConverters();

}  // namespace Ferrin
