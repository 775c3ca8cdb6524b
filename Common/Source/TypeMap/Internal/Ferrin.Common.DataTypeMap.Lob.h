// Converters from large-object sources: Blob (raw bytes), Memo (ANSI text)
// and WideMemo (UTF-16 text), each held in a TBlob.
//
// A Blob is taken as the storage image of a fixed-size target or copied as
// raw bytes; a memo is read as one text and then parsed exactly as in-place
// text of its width is (the string converters do the parsing) or copied into
// a text target. The steps that take raw bytes as a storage image are shared
// with the binary sources, whose bytes lie in memory instead of in a blob.
#pragma once

#include <cstdint>

#include "Ferrin.Common.DataTypeMap.Family.h"

namespace Ferrin {

class TBlob;

// Where the bytes of a raw source lie: Length bytes at Data, or the content
// of Blob when Data is nil.
struct TRawSource {
  const uint8_t* Data = nullptr;
  TBlob* Blob = nullptr;
  int32_t Length = 0;
  // What a source of the wrong size for a fixed-size target reports.
  TConvertStatus WrongSize = TConvertStatus::csInvalidBinaryValue;
  // An empty source reads as a zero image (blobs) instead of a wrong size.
  bool EmptyIsZero = false;

  // Copies Count bytes from Position; nothing for a Count of 0 or less.
  void Read(int32_t Position, int32_t Count, void* Dest) const;
};

// The steps of the sources whose bytes are a value's storage image.
class TRawSourceConverters : public TConverterFamilyBase {
 protected:
  // A fixed-size, Bool or date and time target: Source must have exactly
  // the target's storage size (an empty blob reads as zeros). A wrong size
  // gives Source.WrongSize and, with Ignore, the leading bytes of the image.
  // Dates and times are checked as well; a failure leaves the target as it
  // was unless Ignore, which writes the target's zero value.
  static TConvertStatus RawToImage(const TRawSource& Source, TConvertInfo& ConvertInfo, TDataKind Target);
  // A binary or Blob target: the bytes from SourceOffset, by the frame's
  // writers; SourceLen becomes the number of bytes after SourceOffset.
  static TConvertStatus RawToBinary(const TRawSource& Source, TConvertInfo& ConvertInfo, TDataKind Target);
  // The bytes from SourceOffset as a Variant byte array with bounds 0 to
  // n - 1 in the TVariantObject of the Dest cell; SourceLen becomes n.
  static TConvertStatus RawToVariant(const TRawSource& Source, TConvertInfo& ConvertInfo);
};

template <>
struct TFamilyConverters<TConverterFamily::cfLargeObject> : TRawSourceConverters {
  template <TDataKind S, TDataKind D>
  static TConvertStatus Convert(TConvertInfo& ci) {
    if constexpr (S == TDataKind::Blob) {
      if constexpr (D == TDataKind::WStr || D == TDataKind::ExtWStr)
        return BlobToWideText(ci, D);
      else if constexpr (D == TDataKind::Variant)
        return RawToVariant(BlobSource(ci), ci);
      else if constexpr (IsBinaryKind(D))
        return RawToBinary(BlobSource(ci), ci, D);
      else
        return RawToImage(BlobSource(ci), ci, D);
    } else {
      constexpr bool wide = S == TDataKind::WideMemo;
      if constexpr (IsStringKind(D))
        return MemoToText(ci, wide, D);
      else if constexpr (D == TDataKind::Variant)
        return MemoToVariant(ci, wide);
      else
        return MemoToParsed(ci, wide, D);
    }
  }

 private:
  // The blob of the Source cell as a raw source.
  static TRawSource BlobSource(const TConvertInfo& ci);
  // The blob's bytes as UTF-16 code units (an odd last byte ignored).
  static TConvertStatus BlobToWideText(TConvertInfo& ci, TDataKind target);
  // The memo's text from SourceOffset, at most the room of the target.
  static TConvertStatus MemoToText(TConvertInfo& ci, bool wide, TDataKind target);
  static TConvertStatus MemoToVariant(TConvertInfo& ci, bool wide);
  // The whole text from SourceOffset, parsed as the text converters parse
  // in-place text of the memo's width.
  static TConvertStatus MemoToParsed(TConvertInfo& ci, bool wide, TDataKind target);
};

// Registers the large-object family (start-up, after the conversion unit).
void RegisterLargeObjectConverters();

}  // namespace Ferrin
