// The calling record and the result codes that every data converter shares,
// and the object that holds a Variant in a storage block. They belong to the
// record-store unit, whose string heap and blobs the converters write into;
// this part of its interface stands alone so that the converters and the
// value layer can use it without the record store.
#pragma once

#include <cstdint>

#include "Ferrin.Common.VexMemData.Blob.h"
#include "Sys.Strings.h"
#include "Sys.Variants.h"

namespace Ferrin {

class TStringHeap;

// The outcome of one conversion. Converters report every problem with the
// value as one of these and never raise for bad data.
enum class TConvertStatus : uint8_t {
  csSuccess,
  csBinaryTruncated,
  csStringTruncated,
  csDataTruncated,
  csFractionTruncated,
  csInvalidBinaryValue,
  csInvalidBlobValue,
  csInvalidDataMapping,
  csInvalidValueScale,
  csValueOverflow,
  csValueOutOfRange,
  csInvalidBooleanValue,
  csInvalidGUIDValue,
  csInvalidIntervalValue,
  csInvalidDateTimeValue,
  csInvalidSQLTimeStampValue,
  csInvalidIntegerValue,
  csInvalidNumericValue,
};
inline constexpr int ConvertStatusCount = 18;

// The one argument of every converter. Lengths and scales of -1 mean "not
// given"; the defaults below are what the value layer passes.
//
// Source and Dest point at the storage of the source and target kinds. For
// the Ext* forms, Memo, WideMemo, Blob and Variant they point at a pointer
// cell (pointer-sized, read and written with memcpy, any alignment).
struct TConvertInfo {
  // Allocates and frees the buffers of the ExtAStr, ExtWStr, ExtBytes and
  // ExtVarBytes forms.
  TStringHeap* StringHeap = nullptr;
  const void* Source = nullptr;
  // Characters (text) or bytes (binary, blob) of the source to skip.
  int32_t SourceOffset = 0;
  // In: the length of a text or binary source (negative: up to its
  // terminating zero). Out: what the converter took from the source.
  int32_t SourceLen = -1;
  // Fraction digits of a BCD or FMTBCD source.
  int32_t SourceScale = -1;
  void* Dest = nullptr;
  // Where writing starts in the target; what lies before stays unchanged.
  int32_t DestOffset = 0;
  // In: the capacity of a text or binary target (without terminator or
  // count word), the precision of a BCD or FMTBCD target, the limit of a
  // Memo, WideMemo or Blob target (0 or less: none). Out: for text and most
  // binary targets DestOffset plus what was written.
  int32_t DestLen = -1;
  // Fraction digits allowed in a BCD or FMTBCD target.
  int32_t DestScale = -1;
  // False: a problem leaves the target untouched. True: a best effort
  // (saturated, zeroed or cut) is written; the status is the same.
  bool IgnoreConvertErrors = false;
  // Date and time pattern for text to and from the date and time kinds;
  // empty means the process format settings.
  Sys::String Format;
};

// The storage of the Variant kind: the pointer cell at a converter's Source
// or Dest holds one of these, and the converter reads or assigns its value.
// Converters never create one; the cell must hold it. Created with
// Sys::Make<TVariantObject>() and ended by its last Release.
class TVariantObject : public TSharedObject {
  SYS_CLASS(TVariantObject, TSharedObject)
 public:
  const Sys::Variant& Value() const noexcept { return FValue; }
  void SetValue(const Sys::Variant& Value) { FValue = Value; }

 private:
  Sys::Variant FValue;
};

}  // namespace Ferrin
