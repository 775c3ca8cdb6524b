// The converters from the date and time kinds (Date, Time, DateTime,
// SQLTimeStamp, SQLTimeStampOffset): among themselves through a (day number,
// milliseconds) time stamp, to text under an optional format that is
// shortened to fit the target, to the binary kinds and Blobs as their raw
// storage, and to a date Variant.
//
// Local time: a value without an offset is local time. Where an offset is
// attached or removed, the offset used is the one in force at the value's
// own instant (so a summer date gets the summer offset whenever it is
// converted), asked from the process time-zone provider. The offset of an
// SQLTimeStampOffset is TimeZoneHour hours and TimeZoneMinute minutes, the
// minutes counting negative unless the hours are positive
// (TimeZoneOffsetMinutes), so an offset of -00:30 is stored as (0, 30).
#pragma once

#include <cstdint>

#include "Ferrin.Common.DataTypeMap.Family.h"

namespace Ferrin {

template <>
struct TFamilyConverters<TConverterFamily::cfDateTime> : TConverterFamilyBase {
  template <TDataKind S, TDataKind D>
  static TConvertStatus Convert(TConvertInfo& ci) {
    static_assert(IsDateTimeKind(S), "the date and time family converts date and time sources only");
    if constexpr (IsDateTimeKind(D)) {
      return ConvertDateTime(S, D, ci);
    } else if constexpr (IsStringKind(D) || IsMemoKind(D)) {
      Sys::String text;
      const TConvertStatus status = RenderText(S, ci, IsMemoKind(D), text);
      // The text is written also when the value was invalid (it is then
      // empty); the value's status comes first.
      const TConvertStatus written = WriteText<D>(ci, text, TConvertStatus::csValueOverflow);
      return status != TConvertStatus::csSuccess ? status : written;
    } else if constexpr (IsBinaryKind(D) || D == TDataKind::Blob) {
      return WriteStorageBytes<D>(ci, ci.Source, KindStorageSize(S));
    } else {
      static_assert(D == TDataKind::Variant, "no converter from a date or time kind to this kind");
      return SetVariant(S, ci);
    }
  }

  // The format F shortened for a target of DestLen characters: when DestLen
  // is smaller than F (and, for memos, greater than 0), a trailing "AM/PM",
  // "AMPM" or "A/P" goes, or else trailing "z" letters while F is still
  // longer than DestLen and then a trailing "."; blanks around are trimmed.
  static Sys::String FitFormat(const Sys::String& F, int32_t DestLen, bool Memo);

 private:
  static TConvertStatus ConvertDateTime(TDataKind Source, TDataKind Target, TConvertInfo& ci);
  // The text of the source value (empty with a status when it is invalid).
  static TConvertStatus RenderText(TDataKind Source, const TConvertInfo& ci, bool Memo, Sys::String& Text);
  static TConvertStatus SetVariant(TDataKind Source, TConvertInfo& ci);
  // The source as (day number, milliseconds); an invalid value gives
  // (693594, 0) with its status.
  static TConvertStatus Decode(TDataKind Source, const void* Value, Sys::TTimeStamp& Result);
  static TConvertStatus DecodeStamp(const Sys::TSQLTimeStamp& Value, Sys::TTimeStamp& Result);
};

using TDateTimeConverters = TFamilyConverters<TConverterFamily::cfDateTime>;

// Makes the date and time converters reachable through the registry; called
// once at start-up, after the conversion unit.
void RegisterDateTimeConverters();

}  // namespace Ferrin
