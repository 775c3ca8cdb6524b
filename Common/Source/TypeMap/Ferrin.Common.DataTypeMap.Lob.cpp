// The large-object converters and the raw-image steps they share with the
// binary sources.
//
// Two rules hold throughout, as for every converter: bad data is reported as
// a status and never raised, and without IgnoreConvertErrors a refused
// conversion leaves the target as it was. So a raw image that decodes to an
// invalid date or time is checked before it reaches the target, and a memo
// read short of its end writes nothing unless errors are ignored.
#include "Ferrin.Common.DataTypeMap.Lob.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Ferrin.Common.DataTypeMap.Internal.h"
#include "Ferrin.Common.DataTypeMap.String.h"
#include "Ferrin.Common.VexMemData.h"
#include "Sys.CodePages.h"
#include "Sys.DateUtils.h"
#include "Sys.SqlTimSt.h"
#include "Sys.Variants.h"

namespace Ferrin {

namespace Detail::DataTypeMap::Lob {

// The DateTime form of TDateTime 0 (1899-12-30 00:00), what an invalid
// DateTime becomes when errors are ignored.
constexpr double ZeroDateTimeMSecs = double{Sys::DateDelta} * Sys::MSecsPerDay;

// Reads the storage image of a fixed-size value into image (size bytes).
// A source of another size gives its WrongSize status and, with ignore, its
// leading bytes over what image held.
TConvertStatus ReadRawImage(const TRawSource& source, void* image, int32_t size, bool ignore) {
  if (source.Length == size) {
    source.Read(0, size, image);
    return TConvertStatus::csSuccess;
  }
  if (source.Length == 0 && source.EmptyIsZero) {
    std::memset(image, 0, static_cast<std::size_t>(size));
    return TConvertStatus::csSuccess;
  }
  if (ignore) source.Read(0, std::min(source.Length, size), image);
  return source.WrongSize;
}

// A Date (day number) or Time (milliseconds) image: negative is invalid.
TConvertStatus RawToDayPart(const TRawSource& source, TConvertInfo& ci, bool isTime) {
  const bool ignore = ci.IgnoreConvertErrors;
  int32_t value = TKindStorage<TDataKind::Date>::Read(ci.Dest);
  TConvertStatus status = ReadRawImage(source, &value, sizeof value, ignore);
  if (status != TConvertStatus::csSuccess && !ignore) return status;
  if (value < 0) {
    status = TConvertStatus::csInvalidDateTimeValue;
    if (!ignore) return status;
    value = isTime ? 0 : Sys::DateDelta;
  }
  TKindStorage<TDataKind::Date>::Write(ci.Dest, value);
  return status;
}

// Steps of the raw sources that need the frame's protected helpers.
struct TRawImageSteps : TDataConverters {
  // A DateTime image: a millisecond count that splits into a valid day and
  // time. A count that rounds to 0 names no day; it is reported like any
  // other invalid count instead of raising.
  static TConvertStatus ToDateTime(const TRawSource& source, TConvertInfo& ci) {
    const bool ignore = ci.IgnoreConvertErrors;
    double value = TKindStorage<TDataKind::DateTime>::Read(ci.Dest);
    TConvertStatus status = ReadRawImage(source, &value, sizeof value, ignore);
    if (status == TConvertStatus::csSuccess) {
      Sys::TTimeStamp split;
      status = std::nearbyint(value) == 0 ? TConvertStatus::csInvalidDateTimeValue
                                          : InternalMSecsToTimeStamp(value, split);
    }
    if (status != TConvertStatus::csSuccess) {
      if (!ignore) return status;
      value = ZeroDateTimeMSecs;
    }
    TKindStorage<TDataKind::DateTime>::Write(ci.Dest, value);
    return status;
  }

  // An SQLTimeStamp or SQLTimeStampOffset image, read over zeros and
  // checked; an invalid stamp becomes 1899-12-30 00:00 under Ignore.
  template <class Stamp>
  static TConvertStatus ToStamp(const TRawSource& source, TConvertInfo& ci) {
    const bool ignore = ci.IgnoreConvertErrors;
    Stamp stamp{};
    const TConvertStatus read = ReadRawImage(source, &stamp, sizeof stamp, ignore);
    if (read != TConvertStatus::csSuccess && !ignore) return read;
    Stamp checked;
    TConvertStatus check;
    if constexpr (sizeof(Stamp) == sizeof(Sys::TSQLTimeStamp))
      check = InternalCheckSQLTimeStamp(stamp, checked);
    else
      check = InternalCheckSQLTimeStampOffset(stamp, checked);
    if (check == TConvertStatus::csSuccess || ignore) TPlainStorage<Stamp>::Write(ci.Dest, checked);
    return read != TConvertStatus::csSuccess ? read : check;
  }
};

}  // namespace Detail::DataTypeMap::Lob

// -------------------------------------------------------------- raw source

void TRawSource::Read(int32_t Position, int32_t Count, void* Dest) const {
  if (Count <= 0) return;  // a blob reads "to the end" for a count of 0
  if (Data)
    std::memcpy(Dest, Data + Position, static_cast<std::size_t>(Count));
  else
    Blob->Read(Position, Count, Dest);
}

// ------------------------------------------------------ raw-image steps

TConvertStatus TRawSourceConverters::RawToImage(const TRawSource& Source, TConvertInfo& ConvertInfo,
                                                TDataKind Target) {
  using namespace Detail::DataTypeMap::Lob;
  using Detail::DataTypeMap::Unit;
  const bool ignore = ConvertInfo.IgnoreConvertErrors;
  switch (Target) {
    case TDataKind::Bool: {
      uint16_t word = 0;
      const TConvertStatus status = ReadRawImage(Source, &word, sizeof word, ignore);
      if (status == TConvertStatus::csSuccess || ignore) TKindStorage<TDataKind::Bool>::Write(ConvertInfo.Dest, word != 0);
      return status;
    }
    case TDataKind::Date:
      return RawToDayPart(Source, ConvertInfo, false);
    case TDataKind::Time:
      return RawToDayPart(Source, ConvertInfo, true);
    case TDataKind::DateTime:
      return TRawImageSteps::ToDateTime(Source, ConvertInfo);
    case TDataKind::SQLTimeStamp:
      return TRawImageSteps::ToStamp<Sys::TSQLTimeStamp>(Source, ConvertInfo);
    case TDataKind::SQLTimeStampOffset:
      return TRawImageSteps::ToStamp<Sys::TSQLTimeStampOffset>(Source, ConvertInfo);
    default: {
      // The bytes are the target's storage image; nothing else is checked.
      const int32_t size = KindStorageSize(Target);
      SYS_ASSERT_UNIT(Unit, size > 0, u"");
      return ReadRawImage(Source, ConvertInfo.Dest, size, ignore);
    }
  }
}

TConvertStatus TRawSourceConverters::RawToBinary(const TRawSource& Source, TConvertInfo& ConvertInfo,
                                                 TDataKind Target) {
  using namespace Detail::DataTypeMap;
  TConvertInfo& ci = ConvertInfo;
  const int32_t offset = ci.SourceOffset;
  SYS_ASSERT_UNIT(Unit, offset >= 0, u"");
  const int32_t n = Source.Length - offset;
  // Only what can land is fetched from a blob: the room, unless a Blob
  // target without a limit takes everything.
  int32_t fetch = n;
  if (Target != TDataKind::Blob || ci.DestLen > 0) fetch = std::min(fetch, ci.DestLen - ci.DestOffset);
  fetch = std::max(fetch, 0);
  std::vector<uint8_t> buffer;
  const uint8_t* bytes;
  if (Source.Data) {
    bytes = Source.Data + (n > 0 ? offset : 0);
  } else {
    buffer.resize(static_cast<std::size_t>(fetch));
    Source.Read(offset, fetch, buffer.data());
    bytes = buffer.data();
  }
  ci.SourceLen = n;
  return WriteBinaryTarget(Target, ci, bytes, 0);
}

TConvertStatus TRawSourceConverters::RawToVariant(const TRawSource& Source, TConvertInfo& ConvertInfo) {
  using namespace Detail::DataTypeMap;
  const int32_t offset = ConvertInfo.SourceOffset;
  SYS_ASSERT_UNIT(Unit, offset >= 0, u"");
  TVariantObject& target = VariantObjectOf(ConvertInfo.Dest);
  const int32_t n = Source.Length - offset;
  // More bytes asked for than exist: the platform refuses the bounds.
  Sys::Variant value = Sys::VarArrayCreate({0, n - 1}, Sys::varByte);
  if (n > 0) {
    Source.Read(offset, n, Sys::VarArrayLock(value));
    Sys::VarArrayUnlock(value);
  }
  target.SetValue(value);
  ConvertInfo.SourceLen = n;
  return TConvertStatus::csSuccess;
}

// ------------------------------------------------------------ the family

using TLobConverters = TFamilyConverters<TConverterFamily::cfLargeObject>;

TRawSource TLobConverters::BlobSource(const TConvertInfo& ci) {
  TBlob& blob = BlobOf(ci.Source);
  TRawSource source;
  source.Blob = &blob;
  source.Length = blob.Size();
  source.WrongSize = TConvertStatus::csInvalidBlobValue;
  source.EmptyIsZero = true;
  return source;
}

TConvertStatus TLobConverters::BlobToWideText(TConvertInfo& ci, TDataKind target) {
  // The reader's status is not used: the writer measures the whole text
  // after SourceOffset against the room.
  Sys::String text;
  InternalReadWideBlobWStr(ci.Source, ci.SourceOffset, ci.SourceLen, ci.DestOffset, ci.DestLen, text, false);
  return WriteStringTarget(target, ci, text.c_str(), 0);
}

TConvertStatus TLobConverters::MemoToText(TConvertInfo& ci, bool wide, TDataKind target) {
  const bool ignore = ci.IgnoreConvertErrors;
  TConvertStatus read;
  TConvertStatus written;
  if (IsAnsiStringKind(target)) {
    Sys::AnsiString text;
    read = wide ? InternalReadWideBlobAStr(ci.Source, ci.SourceOffset, ci.SourceLen, ci.DestOffset, ci.DestLen, text,
                                           true)
                : InternalReadBlobAStr(ci.Source, ci.SourceOffset, ci.SourceLen, ci.DestOffset, ci.DestLen, text);
    // A text read short of its end is a cut text: kept out of the target
    // unless errors are ignored, whichever width the reader delivered.
    if (read != TConvertStatus::csSuccess && !ignore) return read;
    written = WriteStringTarget(target, ci, text.c_str(), 0);
  } else {
    Sys::String text;
    read = wide ? InternalReadWideBlobWStr(ci.Source, ci.SourceOffset, ci.SourceLen, ci.DestOffset, ci.DestLen, text,
                                           true)
                : InternalReadBlobWStr(ci.Source, ci.SourceOffset, ci.SourceLen, ci.DestOffset, ci.DestLen, text);
    if (read != TConvertStatus::csSuccess && !ignore) return read;
    written = WriteStringTarget(target, ci, text.c_str(), 0);
  }
  return read != TConvertStatus::csSuccess ? read : written;
}

TConvertStatus TLobConverters::MemoToVariant(TConvertInfo& ci, bool wide) {
  if (wide) {
    Sys::String text;
    InternalReadWideBlobWStr(ci.Source, ci.SourceOffset, ci.SourceLen, 0, -1, text, true);
    return WriteVariant(ci, Sys::Variant(Sys::WideString(text)));
  }
  Sys::AnsiString text;
  InternalReadBlobAStr(ci.Source, ci.SourceOffset, ci.SourceLen, 0, -1, text);
  return WriteVariant(ci, Sys::Variant(text));
}

TConvertStatus TLobConverters::MemoToParsed(TConvertInfo& ci, bool wide, TDataKind target) {
  // The whole text from SourceOffset: the caller's DestOffset and DestLen
  // belong to the target, not to the read. It is parsed as in-place text
  // is, an ANSI memo through the ANSI code page.
  Sys::String text;
  if (wide) {
    InternalReadWideBlobWStr(ci.Source, ci.SourceOffset, ci.SourceLen, 0, -1, text, true);
  } else {
    Sys::AnsiString ansi;
    InternalReadBlobAStr(ci.Source, ci.SourceOffset, ci.SourceLen, 0, -1, ansi);
    text = Sys::AnsiToString(ansi);
  }
  return TFamilyConverters<TConverterFamily::cfString>::ParseText(target, ci, text);
}

void RegisterLargeObjectConverters() { RegisterConverterFamily<TConverterFamily::cfLargeObject>(); }

}  // namespace Ferrin
