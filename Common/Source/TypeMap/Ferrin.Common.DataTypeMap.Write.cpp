// The converters' writing steps: text and bytes into the in-place forms, the
// string-heap forms and blobs, and text read back out of blobs.
//
// Every step measures the room after the target offset, decides the status
// first and writes only when the status allows it, so a refused conversion
// leaves the target as it was. Counts are clamped so that a negative room
// never becomes a negative copy and a 16-bit count never wraps.
#include <algorithm>
#include <cstring>
#include <string>

#include "Ferrin.Common.DataTypeMap.Family.h"
#include "Ferrin.Common.DataTypeMap.Internal.h"
#include "Ferrin.Common.VexClasses.h"
#include "Ferrin.Common.VexMemData.h"
#include "Sys.CodePages.h"

namespace Ferrin {

namespace Detail::DataTypeMap {

constexpr int32_t MaxVarBytesCount = 65535;

template <class C>
int32_t TextLength(const C* text) noexcept {
  return text ? static_cast<int32_t>(std::char_traits<C>::length(text)) : 0;
}

// Offsets count from the start; a negative one would write before the
// target or read before the source.
inline void CheckOffsets(int32_t sourceOffset, int32_t destOffset) {
  SYS_ASSERT_UNIT(Unit, sourceOffset >= 0 && destOffset >= 0, u"");
}

// Steps 1 to 3 of writing text: the room after the offsets and the status.
// False when the caller must return at once (refused).
inline bool DecideText(int32_t sourceOffset, int32_t& sourceLen, int32_t destOffset, int32_t& destLen, bool ignore,
                       TConvertStatus& status) noexcept {
  sourceLen -= sourceOffset;
  destLen -= destOffset;
  if (sourceLen > destLen) {
    status = TConvertStatus::csStringTruncated;
    return ignore;
  }
  destLen = sourceLen;
  status = TConvertStatus::csSuccess;
  return true;
}

// Text in place: destLen units from source + sourceOffset at dest +
// destOffset, then a zero unit. The target may lie at any alignment.
template <class C>
TConvertStatus WriteTextInPlace(const C* source, int32_t sourceOffset, int32_t& sourceLen, void* dest,
                                int32_t destOffset, int32_t& destLen, bool ignore) {
  CheckOffsets(sourceOffset, destOffset);
  if (sourceLen < 0) sourceLen = TextLength(source);
  TConvertStatus status;
  if (!DecideText(sourceOffset, sourceLen, destOffset, destLen, ignore, status)) return status;
  if (destLen >= 0) {
    uint8_t* at = static_cast<uint8_t*>(dest) + std::size_t(destOffset) * sizeof(C);
    if (destLen > 0) std::memcpy(at, source + sourceOffset, std::size_t(destLen) * sizeof(C));
    std::memset(at + std::size_t(destLen) * sizeof(C), 0, sizeof(C));
  }
  destLen += destOffset;
  return status;
}

// Steps 1 and 2 of writing bytes: the count n to write and the status.
// False when the caller must return at once (refused).
inline bool DecideBytes(int32_t sourceOffset, int32_t& sourceLen, int32_t destOffset, int32_t destLen, bool ignore,
                        int32_t& n, TConvertStatus& status) noexcept {
  sourceLen -= sourceOffset;
  const int32_t room = destLen - destOffset;
  if (sourceLen > room) {
    status = TConvertStatus::csBinaryTruncated;
    if (!ignore) return false;
    n = room;
  } else {
    status = TConvertStatus::csSuccess;
    n = sourceLen;
  }
  n = std::max(n, 0);
  return true;
}

// A new string-heap buffer of size bytes whose first keep bytes come from
// old + oldStart (old may be nil; oldStart + kept never passes its capacity)
// and whose bytes up to keep otherwise are zero.
uint8_t* NewHeapBuffer(TStringHeap* heap, int32_t size, const void* old, int32_t oldStart, int32_t kept,
                       int32_t keep) {
  SYS_ASSERT_UNIT(Unit, heap != nullptr, u"");
  auto* buf = static_cast<uint8_t*>(heap->NewBuf(size));
  if (kept > 0) std::memcpy(buf + oldStart, static_cast<const uint8_t*>(old) + oldStart, kept);
  if (keep > kept) std::memset(buf + oldStart + kept, 0, keep - kept);
  return buf;
}

// Units of the old text in a heap buffer worth keeping: at most want, and
// never past its terminator or its capacity.
template <class C>
int32_t KeptTextUnits(const void* old, int32_t want) noexcept {
  if (!old || want <= 0) return 0;
  const int32_t limit = std::min<int32_t>(want, HeapCapacity(old) / static_cast<int32_t>(sizeof(C)));
  int32_t n = 0;
  while (n < limit && TPlainStorage<C>::Read(static_cast<const uint8_t*>(old) + std::size_t(n) * sizeof(C)) != 0) ++n;
  return n;
}

// Text into a new string-heap buffer in the cell at dest, keeping the first
// destOffset units of the old buffer as far as it holds text.
template <class C>
TConvertStatus WriteTextToHeap(TStringHeap* heap, const C* source, int32_t sourceOffset, int32_t& sourceLen,
                               void* dest, int32_t destOffset, int32_t& destLen, bool ignore) {
  CheckOffsets(sourceOffset, destOffset);
  if (sourceLen < 0) sourceLen = TextLength(source);
  TConvertStatus status;
  if (!DecideText(sourceOffset, sourceLen, destOffset, destLen, ignore, status)) return status;
  if (destLen >= 0) {
    constexpr int32_t unit = sizeof(C);
    void* old = ReadCell(dest);
    uint8_t* buf = NewHeapBuffer(heap, (destOffset + destLen + 1) * unit, old, 0,
                                 KeptTextUnits<C>(old, destOffset) * unit, destOffset * unit);
    if (destLen > 0) std::memcpy(buf + destOffset * unit, source + sourceOffset, std::size_t(destLen) * unit);
    std::memset(buf + (destOffset + destLen) * unit, 0, unit);
    heap->DisposeBuf(old);
    WriteCell(dest, buf);
  }
  destLen += destOffset;
  return status;
}

// Text that a converter rendered, into the Memo or WideMemo blob of a cell.
template <class C, class Text>
TConvertStatus WriteMemoText(const Text& text, int32_t sourceOffset, int32_t& sourceLen, TBlob& blob,
                             int32_t destOffset, int32_t& destLen, bool ignore) {
  constexpr bool wide = sizeof(C) == 2;
  CheckOffsets(sourceOffset, destOffset);
  sourceLen = text.Length() - sourceOffset;
  TConvertStatus status = TConvertStatus::csSuccess;
  if (destLen > 0) destLen -= destOffset;
  if (destLen > 0 && destLen < sourceLen) {
    status = TConvertStatus::csStringTruncated;
    if (!ignore) return status;
  } else {
    destLen = sourceLen;
  }
  if (blob.IsEmpty())
    blob.SetIsUnicode(wide);
  else
    SYS_ASSERT_UNIT(Unit, blob.IsUnicode() == wide, u"");
  blob.EnableRollback();
  if (destOffset == 0) blob.Clear();
  const int32_t n = std::max(destLen, 0);
  blob.Write(destOffset * int32_t{sizeof(C)}, n * int32_t{sizeof(C)}, n > 0 ? text.c_str() + sourceOffset : nullptr);
  destLen = n + destOffset;
  return status;
}

// Steps 1 and 2 of reading a blob's text: the units to take and the status.
// A negative destLen sets no limit; the room never drops below 0.
inline int32_t DecideBlobRead(int32_t available, int32_t destOffset, int32_t destLen, TConvertStatus& status) noexcept {
  const int32_t room = destLen < 0 ? available : std::max(destLen - destOffset, 0);
  if (room >= available) {
    status = TConvertStatus::csSuccess;
    return std::max(available, 0);
  }
  status = TConvertStatus::csStringTruncated;
  return room;
}

// count units of C from the blob at unit position, as a string of that
// width.
template <class S, class C>
S ReadBlobUnits(TBlob& blob, int32_t position, int32_t count) {
  if (count <= 0) return S();
  S text(std::size_t(count), C(0));
  const int32_t read = blob.Read(position * int32_t{sizeof(C)}, count * int32_t{sizeof(C)}, text.UniqueData());
  if (read < count * int32_t{sizeof(C)}) text.SetLength(read / int32_t{sizeof(C)});
  return text;
}

// The ANSI reader of a blob known to hold ANSI text.
TConvertStatus ReadAnsiBlob(TBlob& blob, int32_t& sourceOffset, int32_t& sourceLen, int32_t destOffset,
                            int32_t destLen, Sys::AnsiString& text) {
  SYS_ASSERT_UNIT(Unit, sourceOffset >= 0, u"");
  text = Sys::AnsiString();
  sourceLen = blob.Size() - sourceOffset;
  TConvertStatus status;
  const int32_t n = DecideBlobRead(sourceLen, destOffset, destLen, status);
  text = ReadBlobUnits<Sys::AnsiString, char>(blob, sourceOffset, n);
  sourceOffset = 0;
  return status;
}

// The UTF-16 reader: the blob's bytes as code units, an odd last byte
// ignored.
TConvertStatus ReadWideBlob(TBlob& blob, int32_t& sourceOffset, int32_t& sourceLen, int32_t destOffset,
                            int32_t destLen, Sys::String& text) {
  SYS_ASSERT_UNIT(Unit, sourceOffset >= 0, u"");
  text = Sys::String();
  sourceLen = blob.Size() / 2 - sourceOffset;
  TConvertStatus status;
  const int32_t n = DecideBlobRead(sourceLen, destOffset, destLen, status);
  text = ReadBlobUnits<Sys::String, char16_t>(blob, sourceOffset, n);
  sourceOffset = 0;
  return status;
}

}  // namespace Detail::DataTypeMap

TBlob& TDataConverters::BlobOf(const void* Cell) {
  auto* blob = static_cast<TBlob*>(ReadCell(Cell));
  SYS_ASSERT_UNIT(Detail::DataTypeMap::Unit, blob != nullptr, u"");
  return *blob;
}

TVariantObject& TDataConverters::VariantObjectOf(const void* Cell) {
  auto* object = static_cast<TVariantObject*>(ReadCell(Cell));
  SYS_ASSERT_UNIT(Detail::DataTypeMap::Unit, object != nullptr, u"");
  return *object;
}

Sys::AnsiString TConverterFamilyBase::AnsiTextOf(const Sys::String& text) { return Sys::StringToAnsi(text.View()); }

TConvertStatus TConverterFamilyBase::WriteStringTarget(TDataKind Target, TConvertInfo& ci, const char* Text,
                                                       int32_t Offset) {
  SYS_ASSERT_UNIT(Detail::DataTypeMap::Unit, Target == TDataKind::AStr || Target == TDataKind::ExtAStr, u"");
  if (Target == TDataKind::AStr)
    return InternalWriteAStr(Text, Offset, ci.SourceLen, ci.Dest, ci.DestOffset, ci.DestLen, ci.IgnoreConvertErrors);
  return InternalWriteExtAStr(ci.StringHeap, Text, Offset, ci.SourceLen, ci.Dest, ci.DestOffset, ci.DestLen,
                              ci.IgnoreConvertErrors);
}

TConvertStatus TConverterFamilyBase::WriteStringTarget(TDataKind Target, TConvertInfo& ci, const char16_t* Text,
                                                       int32_t Offset) {
  SYS_ASSERT_UNIT(Detail::DataTypeMap::Unit, Target == TDataKind::WStr || Target == TDataKind::ExtWStr, u"");
  if (Target == TDataKind::WStr)
    return InternalWriteWStr(Text, Offset, ci.SourceLen, ci.Dest, ci.DestOffset, ci.DestLen, ci.IgnoreConvertErrors);
  return InternalWriteExtWStr(ci.StringHeap, Text, Offset, ci.SourceLen, ci.Dest, ci.DestOffset, ci.DestLen,
                              ci.IgnoreConvertErrors);
}

TConvertStatus TConverterFamilyBase::WriteBinaryTarget(TDataKind Target, TConvertInfo& ci, const void* Bytes,
                                                       int32_t Offset) {
  const bool ignore = ci.IgnoreConvertErrors;
  switch (Target) {
    case TDataKind::Bytes:
      return InternalWriteBytes(Bytes, Offset, ci.SourceLen, ci.Dest, ci.DestOffset, ci.DestLen, ignore);
    case TDataKind::VarBytes:
      return InternalWriteVarBytes(Bytes, Offset, ci.SourceLen, ci.Dest, ci.DestOffset, ci.DestLen, ignore);
    case TDataKind::ExtBytes:
      return InternalWriteExtBytes(ci.StringHeap, Bytes, Offset, ci.SourceLen, ci.Dest, ci.DestOffset, ci.DestLen,
                                   ignore);
    case TDataKind::ExtVarBytes:
      return InternalWriteExtVarBytes(ci.StringHeap, Bytes, Offset, ci.SourceLen, ci.Dest, ci.DestOffset,
                                      ci.DestLen, ignore);
    case TDataKind::Blob:
      return InternalWriteBlob(Bytes, Offset, ci.SourceLen, ci.Dest, ci.DestOffset, ci.DestLen, ignore);
    default:
      SYS_ASSERT_UNIT(Detail::DataTypeMap::Unit, false, u"");
      return TConvertStatus::csInvalidDataMapping;
  }
}

// ------------------------------------------------------------------- text

TConvertStatus TDataConverters::InternalWriteAStr(const char* Source, int32_t SourceOffset, int32_t& SourceLen,
                                                  void* Dest, int32_t DestOffset, int32_t& DestLen, bool Ignore) {
  return Detail::DataTypeMap::WriteTextInPlace(Source, SourceOffset, SourceLen, Dest, DestOffset, DestLen, Ignore);
}

TConvertStatus TDataConverters::InternalWriteWStr(const char16_t* Source, int32_t SourceOffset, int32_t& SourceLen,
                                                  void* Dest, int32_t DestOffset, int32_t& DestLen, bool Ignore) {
  return Detail::DataTypeMap::WriteTextInPlace(Source, SourceOffset, SourceLen, Dest, DestOffset, DestLen, Ignore);
}

TConvertStatus TDataConverters::InternalWriteExtAStr(TStringHeap* StringHeap, const char* Source,
                                                     int32_t SourceOffset, int32_t& SourceLen, void* Dest,
                                                     int32_t DestOffset, int32_t& DestLen, bool Ignore) {
  return Detail::DataTypeMap::WriteTextToHeap(StringHeap, Source, SourceOffset, SourceLen, Dest, DestOffset, DestLen,
                                              Ignore);
}

TConvertStatus TDataConverters::InternalWriteExtWStr(TStringHeap* StringHeap, const char16_t* Source,
                                                     int32_t SourceOffset, int32_t& SourceLen, void* Dest,
                                                     int32_t DestOffset, int32_t& DestLen, bool Ignore) {
  return Detail::DataTypeMap::WriteTextToHeap(StringHeap, Source, SourceOffset, SourceLen, Dest, DestOffset, DestLen,
                                              Ignore);
}

TConvertStatus TDataConverters::InternalWriteMemo(const Sys::AnsiString& Text, int32_t SourceOffset,
                                                  int32_t& SourceLen, void* Dest, int32_t DestOffset,
                                                  int32_t& DestLen, bool Ignore) {
  return Detail::DataTypeMap::WriteMemoText<char>(Text, SourceOffset, SourceLen, BlobOf(Dest), DestOffset, DestLen,
                                                  Ignore);
}

TConvertStatus TDataConverters::InternalWriteWideMemo(const Sys::String& Text, int32_t SourceOffset,
                                                      int32_t& SourceLen, void* Dest, int32_t DestOffset,
                                                      int32_t& DestLen, bool Ignore) {
  return Detail::DataTypeMap::WriteMemoText<char16_t>(Text, SourceOffset, SourceLen, BlobOf(Dest), DestOffset,
                                                      DestLen, Ignore);
}

// ------------------------------------------------------------------ bytes

TConvertStatus TDataConverters::InternalWriteBytes(const void* Source, int32_t SourceOffset, int32_t& SourceLen,
                                                   void* Dest, int32_t DestOffset, int32_t& DestLen, bool Ignore) {
  Detail::DataTypeMap::CheckOffsets(SourceOffset, DestOffset);
  int32_t n;
  TConvertStatus status;
  if (!Detail::DataTypeMap::DecideBytes(SourceOffset, SourceLen, DestOffset, DestLen, Ignore, n, status)) return status;
  if (n > 0) std::memcpy(static_cast<uint8_t*>(Dest) + DestOffset, static_cast<const uint8_t*>(Source) + SourceOffset, n);
  DestLen = n + DestOffset;
  return status;
}

TConvertStatus TDataConverters::InternalWriteVarBytes(const void* Source, int32_t SourceOffset, int32_t& SourceLen,
                                                      void* Dest, int32_t DestOffset, int32_t& DestLen, bool Ignore) {
  Detail::DataTypeMap::CheckOffsets(SourceOffset, DestOffset);
  // The count word holds DestOffset + n, so the room ends at 65,535 bytes
  // whatever the capacity.
  int32_t n;
  TConvertStatus status;
  if (!Detail::DataTypeMap::DecideBytes(SourceOffset, SourceLen, DestOffset, std::min(DestLen, Detail::DataTypeMap::MaxVarBytesCount), Ignore, n, status))
    return status;
  // No count word can say where bytes beyond 65,535 would end.
  if (DestOffset > Detail::DataTypeMap::MaxVarBytesCount) return TConvertStatus::csBinaryTruncated;
  TPlainStorage<uint16_t>::Write(Dest, static_cast<uint16_t>(n + DestOffset));
  if (n > 0)
    std::memcpy(static_cast<uint8_t*>(Dest) + 2 + DestOffset, static_cast<const uint8_t*>(Source) + SourceOffset, n);
  DestLen = n + DestOffset;
  return status;
}

TConvertStatus TDataConverters::InternalWriteExtBytes(TStringHeap* StringHeap, const void* Source,
                                                      int32_t SourceOffset, int32_t& SourceLen, void* Dest,
                                                      int32_t DestOffset, int32_t& DestLen, bool Ignore) {
  using namespace Detail::DataTypeMap;
  CheckOffsets(SourceOffset, DestOffset);
  int32_t n;
  TConvertStatus status;
  if (!DecideBytes(SourceOffset, SourceLen, DestOffset, DestLen, Ignore, n, status)) return status;
  // The old buffer's length is not recorded: keep what its capacity holds.
  const void* old = ReadCell(Dest);
  const int32_t kept = old ? std::min(DestOffset, HeapCapacity(old)) : 0;
  uint8_t* buf = NewHeapBuffer(StringHeap, DestOffset + n + 1, old, 0, kept, DestOffset);
  if (n > 0) std::memcpy(buf + DestOffset, static_cast<const uint8_t*>(Source) + SourceOffset, n);
  buf[DestOffset + n] = 0;  // the spare byte
  StringHeap->DisposeBuf(const_cast<void*>(old));
  WriteCell(Dest, buf);
  DestLen = n + DestOffset;
  return status;
}

TConvertStatus TDataConverters::InternalWriteExtVarBytes(TStringHeap* StringHeap, const void* Source,
                                                         int32_t SourceOffset, int32_t& SourceLen, void* Dest,
                                                         int32_t DestOffset, int32_t& DestLen, bool Ignore) {
  using namespace Detail::DataTypeMap;
  CheckOffsets(SourceOffset, DestOffset);
  int32_t n;
  TConvertStatus status;
  if (!DecideBytes(SourceOffset, SourceLen, DestOffset, std::min(DestLen, MaxVarBytesCount), Ignore, n, status))
    return status;
  if (DestOffset > MaxVarBytesCount) return TConvertStatus::csBinaryTruncated;
  // Keep the old bytes after the count word, as far as its count and its
  // capacity go.
  const void* old = ReadCell(Dest);
  int32_t kept = 0;
  if (old) {
    const int32_t oldCount = TPlainStorage<uint16_t>::Read(old);
    kept = std::max(std::min({DestOffset, oldCount, HeapCapacity(old) - 2}), 0);
  }
  uint8_t* buf = NewHeapBuffer(StringHeap, DestOffset + n + 2, old, 2, kept, DestOffset);
  TPlainStorage<uint16_t>::Write(buf, static_cast<uint16_t>(n + DestOffset));
  if (n > 0) std::memcpy(buf + 2 + DestOffset, static_cast<const uint8_t*>(Source) + SourceOffset, n);
  StringHeap->DisposeBuf(const_cast<void*>(old));
  WriteCell(Dest, buf);
  DestLen = n + DestOffset;
  return status;
}

TConvertStatus TDataConverters::InternalWriteBlob(const void* Source, int32_t SourceOffset, int32_t& SourceLen,
                                                  void* Dest, int32_t DestOffset, int32_t& DestLen, bool Ignore) {
  using namespace Detail::DataTypeMap;
  CheckOffsets(SourceOffset, DestOffset);
  TBlob& blob = BlobOf(Dest);
  SourceLen -= SourceOffset;
  // A DestLen of 0 or less sets no limit.
  TConvertStatus status = TConvertStatus::csSuccess;
  int32_t n = std::max(SourceLen, 0);
  if (DestLen > 0) {
    const int32_t room = std::max(DestLen - DestOffset, 0);
    if (SourceLen > room) {
      status = TConvertStatus::csBinaryTruncated;
      if (!Ignore) return status;
      n = room;
    }
  }
  blob.EnableRollback();
  if (DestOffset == 0) blob.Clear();
  blob.Write(DestOffset, n, n > 0 ? static_cast<const uint8_t*>(Source) + SourceOffset : nullptr);
  DestLen = n + DestOffset;
  return status;
}

// ------------------------------------------------------- reading from blobs

TConvertStatus TDataConverters::InternalReadBlobAStr(const void* BlobCell, int32_t& SourceOffset,
                                                     int32_t& SourceLen, int32_t DestOffset, int32_t DestLen,
                                                     Sys::AnsiString& Text) {
  TBlob& blob = BlobOf(BlobCell);
  SYS_ASSERT_UNIT(Detail::DataTypeMap::Unit, !blob.IsUnicode(), u"");
  return Detail::DataTypeMap::ReadAnsiBlob(blob, SourceOffset, SourceLen, DestOffset, DestLen, Text);
}

TConvertStatus TDataConverters::InternalReadBlobWStr(const void* BlobCell, int32_t& SourceOffset,
                                                     int32_t& SourceLen, int32_t DestOffset, int32_t DestLen,
                                                     Sys::String& Text) {
  TBlob& blob = BlobOf(BlobCell);
  SYS_ASSERT_UNIT(Detail::DataTypeMap::Unit, !blob.IsUnicode(), u"");
  // DestLen counts UTF-16 units; one of them may take up to 3 bytes (UTF-8)
  // or 2 (double-byte code pages), so the byte budget widens.
  if (DestLen > 0 && !Encoding::Default()->IsSingleByte()) {
    const bool utf8 = Sys::ResolveCodePage(Sys::CP_ACP) == Sys::CP_UTF8;
    const int32_t factor = utf8 ? 3 : 2;
    DestLen = DestLen >= INT32_MAX / factor ? INT32_MAX : DestLen * factor;
  }
  Sys::AnsiString ansi;
  const TConvertStatus status =
      Detail::DataTypeMap::ReadAnsiBlob(blob, SourceOffset, SourceLen, DestOffset, DestLen, ansi);
  Text = Sys::AnsiToString(ansi);
  SourceLen = Text.Length();
  return status;
}

TConvertStatus TDataConverters::InternalReadWideBlobAStr(const void* BlobCell, int32_t& SourceOffset,
                                                         int32_t& SourceLen, int32_t DestOffset, int32_t DestLen,
                                                         Sys::AnsiString& Text, bool CheckUnicode) {
  TBlob& blob = BlobOf(BlobCell);
  SYS_ASSERT_UNIT(Detail::DataTypeMap::Unit, !CheckUnicode || blob.IsUnicode(), u"");
  Sys::String wide;
  const TConvertStatus status =
      Detail::DataTypeMap::ReadWideBlob(blob, SourceOffset, SourceLen, DestOffset, DestLen, wide);
  Text = Sys::StringToAnsi(wide.View());
  SourceLen = Text.Length();
  return status;
}

TConvertStatus TDataConverters::InternalReadWideBlobWStr(const void* BlobCell, int32_t& SourceOffset,
                                                         int32_t& SourceLen, int32_t DestOffset, int32_t DestLen,
                                                         Sys::String& Text, bool CheckUnicode) {
  TBlob& blob = BlobOf(BlobCell);
  SYS_ASSERT_UNIT(Detail::DataTypeMap::Unit, !CheckUnicode || blob.IsUnicode(), u"");
  return Detail::DataTypeMap::ReadWideBlob(blob, SourceOffset, SourceLen, DestOffset, DestLen, Text);
}

}  // namespace Ferrin
