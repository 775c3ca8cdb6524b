// Converters from Variant and GUID sources.
//
// A Variant source (a TVariantObject in the Source cell) is converted with
// the platform's Variant conversions and then stored, range-checked or
// rendered; every exception of those conversions becomes the status of the
// target kind. A GUID source is the 38-character ANSI text of a braced GUID;
// it is copied as text or decoded into 16 bytes in the order of its digits.
#pragma once

#include "Ferrin.Common.DataTypeMap.Family.h"

namespace Ferrin {

template <>
struct TFamilyConverters<TConverterFamily::cfVariant> : TConverterFamilyBase {
  template <TDataKind S, TDataKind D>
  static TConvertStatus Convert(TConvertInfo& ci) {
    if constexpr (S == TDataKind::Guid) {
      if constexpr (IsStringKind(D))
        return GuidToText(ci, D);
      else
        return GuidToBinary(ci, D);
    } else if constexpr (IsIntegerKind(D)) {
      return VariantToInteger(ci, D);
    } else if constexpr (IsFloatKind(D)) {
      return VariantToFloat(ci, D);
    } else if constexpr (D == TDataKind::BCD || D == TDataKind::FMTBCD) {
      return VariantToDecimal(ci, D);
    } else if constexpr (D == TDataKind::Bool) {
      return VariantToBool(ci);
    } else if constexpr (IsDateTimeKind(D)) {
      return VariantToDateTime(ci, D);
    } else if constexpr (IsStringKind(D)) {
      return VariantToText(ci, D);
    } else {
      return VariantToBinary(ci, D);
    }
  }

 private:
  // Through a 32-bit (Int8 to Int32), signed 64-bit (UInt32, Int64) or
  // unsigned 64-bit conversion, then the target's range, saturated by side
  // under Ignore; a conversion that fails gives csInvalidIntegerValue.
  static TConvertStatus VariantToInteger(TConvertInfo& ci, TDataKind target);
  // Through the extended conversion, rounded to the target; a conversion or
  // a rounding that fails gives csInvalidNumericValue.
  static TConvertStatus VariantToFloat(TConvertInfo& ci, TDataKind target);
  // The extended value converted as an Extended source is to BCD or FMTBCD.
  static TConvertStatus VariantToDecimal(TConvertInfo& ci, TDataKind target);
  static TConvertStatus VariantToBool(TConvertInfo& ci);
  // The value as a TDateTime (a text is read as a number) split into day
  // and time of day.
  static TConvertStatus VariantToDateTime(TConvertInfo& ci, TDataKind target);
  static TConvertStatus VariantToText(TConvertInfo& ci, TDataKind target);
  // The bytes of the value (a text with its terminator, an array its
  // elements) into a binary or Blob target.
  static TConvertStatus VariantToBinary(TConvertInfo& ci, TDataKind target);
  static TConvertStatus GuidToText(TConvertInfo& ci, TDataKind target);
  static TConvertStatus GuidToBinary(TConvertInfo& ci, TDataKind target);
};

// Registers the Variant and GUID family (start-up, after the conversion
// unit).
void RegisterVariantConverters();

}  // namespace Ferrin
