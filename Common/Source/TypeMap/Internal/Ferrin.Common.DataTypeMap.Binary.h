// Converters from binary sources: Bytes (in place, length in SourceLen),
// VarBytes (in place after a 16-bit count), ExtBytes and ExtVarBytes (the
// same in a string-heap buffer).
//
// The four differ only in where their bytes and length are found. The bytes
// are taken as the storage image of a fixed-size target (as the blob
// converters take a blob's content), as characters of a text target, copied
// into another binary form, a blob or a Variant byte array, or rendered as
// the text of a GUID.
#pragma once

#include <cstdint>

#include "Ferrin.Common.DataTypeMap.Lob.h"

namespace Ferrin {

template <>
struct TFamilyConverters<TConverterFamily::cfBinary> : TRawSourceConverters {
  template <TDataKind S, TDataKind D>
  static TConvertStatus Convert(TConvertInfo& ci) {
    const TRawSource source = SourceOf(ci, S);
    if constexpr (IsStringKind(D))
      return BytesToText(source, ci, S, D);
    else if constexpr (IsBinaryKind(D) || D == TDataKind::Blob)
      return RawToBinary(source, ci, D);
    else if constexpr (D == TDataKind::Variant)
      return RawToVariant(source, ci);
    else if constexpr (D == TDataKind::Guid)
      return BytesToGuid(source, ci);
    else
      return RawToImage(source, ci, D);
  }

 private:
  // The bytes and length of a binary source. The Ext forms read the
  // string-heap buffer of the Source cell in place, so ConvertInfo.Source
  // is never changed; an empty cell is an empty value. A negative SourceLen
  // of Bytes or ExtBytes is taken as 0.
  static TRawSource SourceOf(const TConvertInfo& ci, TDataKind source);
  // ANSI characters (trailing zero bytes of Bytes and ExtBytes dropped) or
  // UTF-16 code units, low byte first, written from character SourceOffset.
  static TConvertStatus BytesToText(const TRawSource& source, TConvertInfo& ci, TDataKind sourceKind,
                                    TDataKind target);
  // Sixteen bytes in text order as a braced GUID in upper case.
  static TConvertStatus BytesToGuid(const TRawSource& source, TConvertInfo& ci);
};

// Registers the binary family (start-up, after the conversion unit).
void RegisterBinaryConverters();

}  // namespace Ferrin
