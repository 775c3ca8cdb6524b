// Shared objects, blob data (the piece chain: reads, writes, truncation,
// defragmentation, line ends, code-page sizes) and the blob with its
// rollback copy, text forms and streams.
#include <algorithm>
#include <climits>
#include <cstring>

#include "Ferrin.Common.Functions.h"
#include "Ferrin.Common.VexClasses.h"
#include "Ferrin.Common.VexMemData.h"
#include "Ferrin.Common.VexMemData.Private.h"
#include "Sys.CodePages.h"
#include "Sys.Exceptions.h"
#include "Sys.Format.h"
#include "Sys.Streams.h"
#include "Sys.Variants.h"

namespace Ferrin {

using Detail::VexMemData::Check;

// Stores blob content as a doubly linked chain of heap pieces and gives it reference counting,
// rollback and text conversion. TKSBlobData owns the chain; the content is the Used bytes of its
// pieces in order, so a piece may have spare room or be empty. TBlob holds one counted TKSBlobData
// and, in cached mode, saves a second one before the first change, which Commit drops and Cancel
// restores. Text, byte and stream forms go through TBlob's Read and Write, and the text forms
// depend on its Unicode flag.
int32_t DefaultPieceSize = 65514;
// A blob data object takes both sizes when it is constructed. Write caps a new piece at the larger
// of the two, while line-end conversion goes by the piece size alone.
int32_t DefaultLargePieceSize = 1114090;

namespace Detail::VexMemData {

// TBlob keeps this value in Test from construction until BeforeDestruction sets it to 0;
// CheckValid raises on anything else.
constexpr uint8_t BlobAliveMark = 0xDD;
constexpr uint16_t CR = 0x0D;
constexpr uint16_t LF = 0x0A;
// Chunk of Assign.
constexpr int32_t AssignChunkSize = 65536;

// A size that must fit a blob's 32-bit positions; larger raises EOutOfMemory
// rather than wrapping.
int32_t BlobSize(int64_t size) {
  if (size > INT32_MAX) Sys::RaiseOutOfMemory();
  return static_cast<int32_t>(size);
}

[[noreturn]] void RaiseInvalidPosition() { throw Sys::Exception(SInvalidBlobPosition); }

// Whether ANSI text may take several bytes per character (the platform's
// far-east locale, and UTF-8 as the ANSI code page).
bool MultiByteAnsi() { return Sys::CodePageMaxCharSize(Sys::AnsiCodePage()) > 1; }

// With no target buffer the conversion only measures: the result is the number of bytes the text
// would need.
int UnicodeToAnsiLength(const char16_t* units, int count) {
  return Sys::UnicodeToCodePage(Sys::AnsiCodePage(), units, count, nullptr, 0);
}
int AnsiToUnicodeLength(const char* bytes, int count) {
  return Sys::CodePageToUnicode(Sys::AnsiCodePage(), bytes, count, nullptr, 0);
}

// The UTF-16 units of the whole units of a byte buffer.
std::u16string UnitsOf(const std::vector<uint8_t>& bytes) {
  // The division drops an odd last byte: 5 bytes give 2 units.
  std::u16string units(bytes.size() / 2, u'\0');
  if (!units.empty()) std::memcpy(units.data(), bytes.data(), units.size() * 2);
  return units;
}

}  // namespace Detail::VexMemData

namespace VM = Detail::VexMemData;

// ------------------------------------------------------------ shared object

TSharedObject::~TSharedObject() { FRefCount = 0; }

// Gives up one reference. The last one frees the object while the count still reads 1, and the
// destructor then sets it to 0; a call on a count of 0 or less is reported as an assertion.
void TSharedObject::Release() {
  if (FRefCount <= 0)
    Sys::AssertFailed(ClassName() + VM::SFreeRefCount + Sys::IntToStr(int64_t{FRefCount}), VM::Unit, __LINE__);
  if (FRefCount == 1)
    TObject::Free();
  else
    --FRefCount;
}

void TSharedObject::CheckValid() const {
  if (FRefCount == 0) throw Sys::Exception(VM::SInvalidSharedObject);
}

// The cast to TObject matters: FromVariant turns the untyped pointer back into a TObject, so it
// must have been stored as one. No reference is added here, so the variant does not keep the
// object alive by this call.
Sys::Variant TSharedObject::ToVariant() const { return Sys::Variant::FromPointer(static_cast<const TObject*>(this)); }

// Empty and Null variants and a null pointer give nullptr. Any other variant must hold a pointer,
// and the class is tested before the downcast.
TSharedObject* TSharedObject::FromVariant(const Sys::Variant& Source) {
  if (Source.IsEmpty() || Source.IsNull()) return nullptr;
  Check(Source.VType() == Sys::varByRef);
  auto* obj = static_cast<TObject*>(Source.Data().VPointer);
  if (!obj) return nullptr;
  if (!IsClassProc(obj, TSharedObject::StaticClass())) throw Sys::Exception(VM::SInvalidSharedObject);
  return static_cast<TSharedObject*>(obj);
}

// The handle is the object's own address, filled in at the first call and returned unchanged
// afterwards.
void* TSharedObject::GCHandle() noexcept {
  if (!FGCHandle) FGCHandle = this;
  return FGCHandle;
}

// ---------------------------------------------------------------- blob data

TKSBlobData::TKSBlobData() : FPieceSize(DefaultPieceSize), FLargePieceSize(DefaultLargePieceSize) {}

TKSBlobData::~TKSBlobData() { FreePieces(); }

// Frees the blocks without unlinking them one by one, since the whole chain goes; FFirstPiece ends
// as null, so a second call does nothing.
void TKSBlobData::FreePieces() noexcept {
  while (FFirstPiece) {
    TPieceHeader* next = FFirstPiece->Next;
    Marshal::FreeHGlobal(FFirstPiece);
    FFirstPiece = next;
  }
}

// Sums in 64 bits and stops at INT32_MAX, so an oversized chain cannot show up as a negative size.
int32_t TKSBlobData::GetDataSize() const noexcept {
  int64_t size = 0;
  for (const TPieceHeader* p = FFirstPiece; p; p = p->Next) size += p->Used;
  return static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX));
}

int32_t TKSBlobData::GetSize() const { return GetDataSize(); }

bool TKSBlobData::IsEmpty() const noexcept {
  for (const TPieceHeader* p = FFirstPiece; p; p = p->Next)
    if (p->Used > 0) return false;
  return true;
}

// Shrinking goes through Truncate. Growing appends one zero-filled piece of exactly the missing
// size and does not use spare room in earlier pieces: going from 100 to 250 bytes adds a piece of
// 150.
void TKSBlobData::SetSize(int32_t Value) {
  const int32_t size = GetSize();
  if (Value < size) {
    Truncate(Value);
  } else if (Value > size) {
    TPieceHeader* piece = AllocPiece(Value - size);
    std::memset(PieceData(piece), 0, static_cast<std::size_t>(piece->Size));
    piece->Used = piece->Size;
    AppendPiece(piece);
  }
}

void TKSBlobData::Clear() {
  Truncate(0);
  FIsNull = true;
}

// Cuts the content but keeps the pieces, so later writes can refill them; only a size of 0 or less
// frees the chain. With three pieces of 100 bytes and NewSize 150, the Used counts become 100, 50
// and 0. A NewSize beyond the content changes nothing, and FIsNull is left alone in every case.
void TKSBlobData::Truncate(int32_t NewSize) {
  if (NewSize <= 0) {
    FreePieces();
    return;
  }
  int32_t pos = 0;
  bool cut = false;
  for (TPieceHeader* p = FFirstPiece; p; p = p->Next) {
    if (cut) {
      p->Used = 0;
    } else if (int64_t{pos} + p->Used >= NewSize) {
      p->Used = NewSize - pos;
      cut = true;
    } else {
      pos += p->Used;
    }
  }
}

// Copies from Position on and returns the number of bytes copied. A Count of 0 means everything up
// to the end, not nothing, so Dest must have room for the rest; a Count that is too large is cut
// to the same amount. Negative arguments and a Position at or past the end give 0.
int32_t TKSBlobData::Read(int32_t Position, int32_t Count, void* Dest) {
  if (!FFirstPiece || Position < 0 || Count < 0) return 0;
  const int32_t size = GetDataSize();
  if (Position >= size) return 0;
  if (Count == 0 || Count > size - Position) Count = size - Position;
  auto* dest = static_cast<uint8_t*>(Dest);
  int32_t at = Position;  // next content position to copy
  int32_t left = Count;
  int32_t pos = 0;  // content position of the piece's first byte
  for (const TPieceHeader* p = FFirstPiece; p && left > 0; p = p->Next) {
    if (at < pos + p->Used) {
      const int32_t ofs = at - pos;
      const int32_t n = std::min(p->Used - ofs, left);
      std::memcpy(dest, PieceData(p) + ofs, static_cast<std::size_t>(n));
      dest += n;
      at += n;
      left -= n;
    }
    pos += p->Used;
  }
  return Count - left;
}

// Overwrites from Position and appends what goes beyond the end. A Position past the end is moved
// back to the end, so no gap arises. A Count of 0 still clears FIsNull, which is how an empty but
// non-null value comes about.
void TKSBlobData::Write(int32_t Position, int32_t Count, const void* Source) {
  FIsNull = false;
  if (Count <= 0) return;
  Check(Position >= 0);
  const int32_t size = GetDataSize();
  if (Position > size) Position = size;
  // Called for its check alone: a write whose end passes INT32_MAX raises before a byte has been
  // changed.
  VM::BlobSize(int64_t{Position} + Count);
  auto* src = static_cast<const uint8_t*>(Source);
  int32_t left = Count;

  // Overwrite what the content holds from Position on.
  int32_t pos = 0;
  TPieceHeader* lastData = nullptr;
  for (TPieceHeader* p = FFirstPiece; p; p = p->Next) {
    if (p->Used == 0) continue;
    lastData = p;
    // The next content position to overwrite, moving on by what has been copied. The loop goes on
    // after the copy is finished because lastData must end at the last piece that holds data.
    const int32_t at = Position + (Count - left);
    if (left > 0 && at < pos + p->Used) {
      const int32_t ofs = at - pos;
      const int32_t n = std::min(p->Used - ofs, left);
      std::memcpy(PieceData(p) + ofs, src, static_cast<std::size_t>(n));
      src += n;
      left -= n;
    }
    pos += p->Used;
  }

  // Append the rest: the spare room of the piece holding the last data byte
  // and of the empty pieces after it, then new pieces.
  TPieceHeader* target = lastData ? lastData : FFirstPiece;
  while (left > 0) {
    if (!target) {
      // Sized by the whole Count, not by what is left. With the default sizes, 3,000,000 bytes
      // written to an empty blob make three pieces of 1,114,090 bytes, the last with 771,820 used.
      const int32_t capacity = std::max(1, std::min(Count, std::max(FPieceSize, FLargePieceSize)));
      target = AllocPiece(capacity);
      AppendPiece(target);
    }
    const int32_t n = std::min(left, target->Size - target->Used);
    if (n > 0) {
      std::memcpy(PieceData(target) + target->Used, src, static_cast<std::size_t>(n));
      target->Used += n;
      src += n;
      left -= n;
    }
    if (left > 0) target = target->Next;
  }
}

// Gives back spare memory without changing the content: empty pieces are freed, the others shrunk
// to their Used size. The successor is fetched first because the current piece may be freed or
// moved.
void TKSBlobData::Compress() {
  for (TPieceHeader* p = FFirstPiece; p;) {
    TPieceHeader* next = p->Next;
    if (p->Used == 0)
      FreePiece(p);
    else
      CompressPiece(p);
    p = next;
  }
}

// Merges small pieces so that the content lies in pieces of at least MinPieceSize bytes, apart
// from the last, which may hold less. A MinPieceSize of 0 or less, or above the content size,
// packs into a single piece, unless the leading pieces already qualify. Used counts 3, 4 and 5
// with MinPieceSize 10 become 10 and 2, and the third piece is freed.
void TKSBlobData::Defrag(int32_t MinPieceSize) {
  if (!FFirstPiece) return;
  const int32_t total = GetDataSize();
  if (MinPieceSize <= 0 || MinPieceSize > total) MinPieceSize = total;

  // Keep the leading pieces that are large enough or hold all that is left;
  // drop empty ones.
  int32_t ahead = total;
  TPieceHeader* start = FFirstPiece;
  while (start) {
    TPieceHeader* next = start->Next;
    if (start->Used == 0) {
      FreePiece(start);
    } else if (start->Used >= MinPieceSize || start->Used == ahead) {
      ahead -= start->Used;
    } else {
      break;
    }
    start = next;
  }
  if (!start) return;

  // Pack everything from start on into pieces of at least MinPieceSize
  // bytes, reusing the chain's pieces in order. The read position never lies
  // before the write position, so a piece may be written at a lower offset
  // while it is still being read.
  TPieceHeader* w = start;
  // Loses no data even when the piece shrinks, as the loop above stopped at a piece with Used
  // below MinPieceSize.
  ReallocPiece(w, MinPieceSize);
  int32_t wofs = w->Used;
  TPieceHeader* r = w->Next;
  int32_t rofs = 0;
  while (r) {
    if (rofs >= r->Used) {
      r = r->Next;
      rofs = 0;
      continue;
    }
    if (wofs == w->Size) {
      w->Used = w->Size;
      // Must be noted before the reallocation, which may move the block: if the reader stands on
      // this piece, r has to follow to the new address.
      const bool reading = w->Next == r;
      w = w->Next;
      wofs = 0;
      if (w->Size < MinPieceSize) {
        ReallocPiece(w, MinPieceSize);
        if (reading) r = w;
      }
      continue;
    }
    const int32_t n = std::min(w->Size - wofs, r->Used - rofs);
    // Reader and writer may share a piece, so the ranges can overlap and memcpy would not do.
    std::memmove(PieceData(w) + wofs, PieceData(r) + rofs, static_cast<std::size_t>(n));
    wofs += n;
    rofs += n;
  }
  w->Used = wofs;
  while (w->Next) FreePiece(w->Next);
}

// Gives Dest the same content and null state. Dest is emptied before the new piece is allocated,
// so a failure leaves Dest empty and this object unchanged. Content that moves between equal
// classes does so by handing over the chain, and this object keeps a copy packed into one piece.
void TKSBlobData::CopyTo(TKSBlobData* Dest) {
  if (Dest == this) return;
  Dest->Truncate(0);
  Dest->FIsNull = FIsNull;
  const int32_t size = GetSize();
  if (size <= 0) return;
  TPieceHeader* piece = AllocPiece(size);
  try {
    piece->Used = Read(0, size, PieceData(piece));
  } catch (...) {
    FreePiece(piece);
    throw;
  }
  Dest->FreePieces();
  if (Dest->ClassType() != ClassType()) {
    // Another class may read the chain differently (a compressed piece in
    // plain blob data would read as its compressed bytes): Dest gets the
    // plain copy instead.
    Dest->AppendPiece(piece);
    return;
  }
  // Dest takes over the chain as it is; this object keeps the fresh copy.
  for (TPieceHeader* p = FFirstPiece; p; p = p->Next) p->Blob = Dest;
  Dest->FFirstPiece = FFirstPiece;
  FFirstPiece = nullptr;
  AppendPiece(piece);
}

// ---- line ends

void TKSBlobData::AddCRString() { ConvertLineEnds(1, true); }
void TKSBlobData::RemoveCRString() { ConvertLineEnds(1, false); }
void TKSBlobData::AddCRUnicode() { ConvertLineEnds(2, true); }
void TKSBlobData::RemoveCRUnicode() { ConvertLineEnds(2, false); }

// Rebuilds the chain into new pieces, freeing each old piece as soon as it
// is consumed. Code units may straddle pieces and a CRLF pair may span two.
// On a failure (out of memory) the content is kept: the converted part
// followed by the part not yet converted.
void TKSBlobData::ConvertLineEnds(int32_t UnitSize, bool AddCR) {
  PrepareDirectAccess();
  const int32_t w = UnitSize;
  int64_t remaining = GetDataSize();  // input bytes not yet consumed
  int32_t ofs = 0;                    // bytes of FFirstPiece consumed
  TPieceHeader* outFirst = nullptr;
  TPieceHeader* out = nullptr;

  // Keeps ofs inside the first remaining piece and skips empty ones. Old pieces are released as
  // the output grows, so input and output do not both stay in memory in full.
  const auto dropConsumed = [&] {
    while (FFirstPiece && ofs >= FFirstPiece->Used) {
      ofs -= FFirstPiece->Used;
      FreePiece(FFirstPiece);
    }
  };
  // Looks ahead without consuming, across piece borders; at is reset to 0 after the first piece
  // because ofs counts only there. Fewer than n bytes come back at the end of the input.
  const auto peek = [&](uint8_t* dst, int32_t n) {
    int32_t got = 0;
    int32_t at = ofs;
    for (const TPieceHeader* p = FFirstPiece; p && got < n; p = p->Next, at = 0) {
      const int32_t k = std::min(p->Used - at, n - got);
      if (k > 0) {
        std::memcpy(dst + got, PieceData(p) + at, static_cast<std::size_t>(k));
        got += k;
      }
    }
    return got;
  };
  const auto unitAt = [&](const uint8_t* b) { return static_cast<uint16_t>(w == 1 ? b[0] : b[0] | (b[1] << 8)); };
  const auto newOut = [&](int32_t capacity) {
    TPieceHeader* p = AllocPiece(capacity);
    p->Prev = out;
    if (out)
      out->Next = p;
    else
      outFirst = p;
    out = p;
  };
  // Adding keeps room for a whole CRLF in every piece; removing fills each
  // piece to the last byte.
  const auto emit = [&](const uint8_t* bytes, int32_t n) {
    const int32_t room = out ? out->Size - out->Used : 0;
    if (AddCR) {
      if (room < 2 * w) {
        // Twice the remaining input is the worst case, content made of lone LFs; the piece size
        // caps it, and one CRLF is the minimum.
        const int64_t capacity = 2 * remaining < FPieceSize ? 2 * remaining : FPieceSize;
        newOut(static_cast<int32_t>(std::max<int64_t>(capacity, 2 * w)));
      }
      std::memcpy(PieceData(out) + out->Used, bytes, static_cast<std::size_t>(n));
      out->Used += n;
      return;
    }
    if (room >= n) {
      std::memcpy(PieceData(out) + out->Used, bytes, static_cast<std::size_t>(n));
      out->Used += n;
      return;
    }
    // The unit is split: room bytes fill the old piece, the others open the new one. The new piece
    // is allocated before anything is copied, so a failure leaves no half-written unit.
    TPieceHeader* prev = out;
    const int64_t capacity = std::min<int64_t>(remaining, std::max(FPieceSize, 1));
    newOut(static_cast<int32_t>(std::max<int64_t>(capacity, n - room)));
    if (room > 0) {
      std::memcpy(PieceData(prev) + prev->Used, bytes, static_cast<std::size_t>(room));
      prev->Used += room;
    }
    std::memcpy(PieceData(out), bytes + room, static_cast<std::size_t>(n - room));
    out->Used = n - room;
  };

  try {
    dropConsumed();
    // LF and CRLF as units of width w, little-endian.
    const uint8_t lf[2] = {uint8_t(VM::LF), 0};
    const uint8_t crlf[4] = {uint8_t(VM::CR), w == 1 ? uint8_t(VM::LF) : uint8_t(0), uint8_t(VM::LF), 0};
    while (remaining > 0) {
      uint8_t buf[4];
      const int32_t got = peek(buf, 2 * w);
      int32_t consumed;
      if (got < w) {
        // An odd last byte of UTF-16 content is copied as it is.
        emit(buf, got);
        consumed = got;
      } else {
        const uint16_t unit = unitAt(buf);
        // Recognising the pair as a whole keeps adding from turning CRLF into CR CR LF. A CR
        // without a following LF is copied as it is in both directions.
        const bool pairFollows = unit == VM::CR && got >= 2 * w && unitAt(buf + w) == VM::LF;
        if (pairFollows) {
          if (AddCR)
            emit(crlf, 2 * w);
          else
            emit(lf, w);
          consumed = 2 * w;
        } else {
          if (AddCR && unit == VM::LF)
            emit(crlf, 2 * w);
          else
            emit(buf, w);
          consumed = w;
        }
      }
      // Consumed is counted only after emit has succeeded, so when emit raises, ofs still points
      // at the unit that was not written and the handler below keeps it.
      ofs += consumed;
      remaining -= consumed;
      dropConsumed();
    }
  } catch (...) {
    // Moves the unread bytes of the partly consumed piece to its front, since a piece's content
    // starts at offset 0.
    if (FFirstPiece && ofs > 0) {
      std::memmove(PieceData(FFirstPiece), PieceData(FFirstPiece) + ofs,
                   static_cast<std::size_t>(FFirstPiece->Used - ofs));
      FFirstPiece->Used -= ofs;
    }
    if (outFirst) {
      out->Next = FFirstPiece;
      if (FFirstPiece) FFirstPiece->Prev = out;
      FFirstPiece = outFirst;
      for (TPieceHeader* p = outFirst; p; p = p->Next) p->Blob = this;
    }
    throw;
  }
  FFirstPiece = outFirst;
  // The new pieces were linked by hand without an owner; from here on the piece primitives accept
  // them.
  for (TPieceHeader* p = outFirst; p; p = p->Next) p->Blob = this;
}

// ---- code-page positions and sizes

std::vector<uint8_t> TKSBlobData::ReadAll() {
  std::vector<uint8_t> bytes(static_cast<std::size_t>(std::max(GetSize(), 0)));
  // A Count of 0 asks Read for the whole content; the result is cut to what was really read.
  if (!bytes.empty()) bytes.resize(static_cast<std::size_t>(Read(0, 0, bytes.data())));
  return bytes;
}

// Turns a byte position in the ANSI form of UTF-16 content into a byte offset in that content.
// With one byte per character this is a doubling, refused when it would overflow. Otherwise the
// text is converted: with UTF-8 and the content "aé", position 3 gives 2 units and so offset 4,
// while position 2 lies inside the é and raises.
int32_t TKSBlobData::TranslatePositionToAnsi(int32_t Position) {
  if (!VM::MultiByteAnsi() || Position == 0) {
    if (Position > INT32_MAX / 2 || Position < INT32_MIN / 2) VM::RaiseInvalidPosition();
    return Position * 2;
  }
  const std::u16string units = VM::UnitsOf(ReadAll());
  const int count = static_cast<int>(units.size());
  const int ansiLen = VM::UnicodeToAnsiLength(units.data(), count);
  if (Position < 0 || Position > ansiLen) VM::RaiseInvalidPosition();
  std::string ansi(static_cast<std::size_t>(ansiLen), '\0');
  Sys::UnicodeToCodePage(Sys::AnsiCodePage(), units.data(), count, ansi.data(), ansiLen);
  // The units of the ANSI prefix; the prefix ends between characters only
  // when those units give back exactly Position bytes.
  const int prefixUnits = VM::AnsiToUnicodeLength(ansi.data(), Position);
  if (prefixUnits > count || VM::UnicodeToAnsiLength(units.data(), prefixUnits) != Position)
    VM::RaiseInvalidPosition();
  return prefixUnits * 2;
}

// The reverse for ANSI content: a byte offset in the UTF-16 form becomes a byte position in the
// content. With UTF-8 and "aé", offset 4 is 2 units and gives position 3. The single-byte path
// rounds an odd offset down; the multi-byte path refuses it.
int32_t TKSBlobData::TranslatePositionToUni(int32_t Position) {
  if (!VM::MultiByteAnsi() || Position == 0) return Position / 2;
  const std::vector<uint8_t> bytes = ReadAll();
  const auto* ansi = reinterpret_cast<const char*>(bytes.data());
  const int size = static_cast<int>(bytes.size());
  if (Position < 0 || Position % 2 != 0) VM::RaiseInvalidPosition();
  const int prefixUnits = Position / 2;
  const int count = VM::AnsiToUnicodeLength(ansi, size);
  if (prefixUnits > count) VM::RaiseInvalidPosition();
  std::u16string units(static_cast<std::size_t>(count), u'\0');
  Sys::CodePageToUnicode(Sys::AnsiCodePage(), ansi, size, units.data(), count);
  const int prefixBytes = VM::UnicodeToAnsiLength(units.data(), prefixUnits);
  // The prefix has to convert back to the same number of units, otherwise the position does not
  // match a place in the stored bytes.
  if (prefixBytes > size || VM::AnsiToUnicodeLength(ansi, prefixBytes) != prefixUnits) VM::RaiseInvalidPosition();
  return prefixBytes;
}

// Size in bytes of UTF-16 content once converted to ANSI. Halving is enough when both the ANSI
// code page and the default encoding use single bytes; otherwise the text is converted to measure
// it.
int32_t TKSBlobData::GetSizeAnsi() {
  if (!VM::MultiByteAnsi() && Encoding::Default()->IsSingleByte()) return GetSize() / 2;
  const std::u16string units = VM::UnitsOf(ReadAll());
  return VM::UnicodeToAnsiLength(units.data(), static_cast<int>(units.size()));
}

int32_t TKSBlobData::GetSizeUni() {
  if (!VM::MultiByteAnsi() && Encoding::Default()->IsSingleByte()) return VM::BlobSize(int64_t{GetSize()} * 2);
  const std::vector<uint8_t> bytes = ReadAll();
  const int units = VM::AnsiToUnicodeLength(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
  return VM::BlobSize(int64_t{units} * 2);
}

// ---- piece primitives

TPieceHeader* TKSBlobData::AllocPiece(int32_t Size) {
  Check(Size > 0);
  auto* piece = static_cast<TPieceHeader*>(
      Marshal::AllocHGlobal(sizeof(TPieceHeader) + static_cast<std::size_t>(Size)));
  piece->Blob = nullptr;
  piece->Size = Size;
  piece->Used = 0;
  piece->Prev = nullptr;
  piece->Next = nullptr;
  return piece;
}

// Resizes a piece inside or outside the chain. The block may move, so the neighbours or
// FFirstPiece are redirected and the caller's pointer is updated; other copies of the pointer
// become stale. Size 0 frees the piece and sets the pointer to null, and a Size below Used cuts
// the data.
void TKSBlobData::ReallocPiece(TPieceHeader*& Piece, int32_t Size) {
  Check(Size >= 0 && (Piece->Blob == nullptr || Piece->Blob == this));
  if (Size == 0) {
    FreePiece(Piece);
    Piece = nullptr;
    return;
  }
  if (Size == Piece->Size) return;
  auto* piece = static_cast<TPieceHeader*>(
      Marshal::ReallocHGlobal(Piece, sizeof(TPieceHeader) + static_cast<std::size_t>(Size)));
  piece->Size = Size;
  if (piece->Used > Size) piece->Used = Size;
  if (piece->Blob) {
    if (piece->Prev)
      piece->Prev->Next = piece;
    else
      FFirstPiece = piece;
    if (piece->Next) piece->Next->Prev = piece;
  }
  Piece = piece;
}

// Unlinks a piece that belongs to a chain before freeing it; one that was never appended is simply
// freed.
void TKSBlobData::FreePiece(TPieceHeader* Piece) {
  if (Piece->Blob) DeletePiece(Piece);
  Marshal::FreeHGlobal(Piece);
}

// Takes over a piece without an owner, so one piece cannot end up in two chains. Finding the end
// walks the whole chain.
void TKSBlobData::AppendPiece(TPieceHeader* Piece) {
  Check(Piece->Blob == nullptr);
  Piece->Blob = this;
  Piece->Next = nullptr;
  if (!FFirstPiece) {
    Piece->Prev = nullptr;
    FFirstPiece = Piece;
    return;
  }
  TPieceHeader* last = FFirstPiece;
  while (last->Next) last = last->Next;
  last->Next = Piece;
  Piece->Prev = last;
}

// Only unlinks: the memory stays with the caller, and the cleared fields let the piece be appended
// again.
void TKSBlobData::DeletePiece(TPieceHeader* Piece) {
  Check(Piece->Blob == this);
  if (Piece->Prev)
    Piece->Prev->Next = Piece->Next;
  else
    FFirstPiece = Piece->Next;
  if (Piece->Next) Piece->Next->Prev = Piece->Prev;
  Piece->Prev = nullptr;
  Piece->Next = nullptr;
  Piece->Blob = nullptr;
}

void TKSBlobData::CompressPiece(TPieceHeader*& Piece) {
  if (Piece->Used < Piece->Size) ReallocPiece(Piece, Piece->Used);
}

// --------------------------------------------------------------------- blob

TBlob::TBlob(bool IsUnicode) : FIsUnicode(IsUnicode), Test(VM::BlobAliveMark) {}

// FData does not exist before this step, so code that runs during construction must not use the
// data methods.
void TBlob::AfterConstruction() { FData = CreateBlobData(); }

void TBlob::BeforeDestruction() {
  CheckValid();
  SetUseRollback(false);
  Test = 0;
}

TBlob::~TBlob() {
  // If the rollback copy were still shown, FData and FRollback would be the same object: it would
  // be released twice and the stored data not at all.
  SetUseRollback(false);
  if (FData) FData->Release();
  if (FRollback) FRollback->Release();
}

TBlob* TBlob::CreateBlob() { return Sys::Make<TBlob>(FIsUnicode); }

TKSBlobData* TBlob::CreateBlobData() { return Sys::Make<TKSBlobData>(); }

void TBlob::CheckValid() const {
  if (Test != VM::BlobAliveMark) throw Sys::Exception(VM::SInvalidBlob);
}

void TBlob::CheckCached() const {
  if (!FNeedRollback) throw Sys::Exception(VM::SBlobNotCached);
}

// The new copy replaces an older one only after CopyTo has succeeded; on a failure the copy is
// released and the previous rollback stays.
void TBlob::SaveRollback() {
  CheckCached();
  TKSBlobData* rollback = CreateBlobData();
  try {
    FData->CopyTo(rollback);
  } catch (...) {
    rollback->Release();
    throw;
  }
  if (FRollback) FRollback->Release();
  FRollback = rollback;
}

// To be called before a change. The first change in cached mode saves the content; later ones find
// FRollback set and keep that earlier state.
void TBlob::PrepareChange() {
  if (FNeedRollback && !FRollback) SaveRollback();
}

int32_t TBlob::GetSize() { return FData->GetSize(); }

void TBlob::SetSize(int32_t Value) { FData->SetSize(Value); }

void TBlob::SetIsUnicode(bool Value) {
  if (Value == FIsUnicode) return;
  if (IsEmpty()) {
    FIsUnicode = Value;
    return;
  }
  // The text must be read before the flag changes, because the flag decides how the stored bytes
  // are interpreted.
  const Sys::String text = AsString();
  FIsUnicode = Value;
  SetAsString(text);
}

int32_t TBlob::GetSizeAnsi() {
  Check(FIsUnicode);
  return FData->GetSizeAnsi();
}

int32_t TBlob::GetSizeUni() {
  Check(!FIsUnicode);
  return FData->GetSizeUni();
}

int32_t TBlob::TranslatePositionToAnsi(int32_t Position) {
  Check(FIsUnicode);
  return FData->TranslatePositionToAnsi(Position);
}

int32_t TBlob::TranslatePositionToUni(int32_t Position) {
  Check(!FIsUnicode);
  return FData->TranslatePositionToUni(Position);
}

int32_t TBlob::Read(int32_t Position, int32_t Count, void* Dest) {
  CheckValid();
  BeforeRead();
  return FData->Read(Position, Count, Dest);
}

bool TBlob::IsEmpty() {
  BeforeRead();
  return FData->IsEmpty();
}

bool TBlob::IsNull() {
  BeforeRead();
  return FData->IsNull();
}

void TBlob::Write(int32_t Position, int32_t Count, const void* Source) {
  CheckValid();
  PrepareChange();
  FData->Write(Position, Count, Source);
}

void TBlob::Clear() {
  // A blob that is already null has no value to preserve, so no rollback copy is made.
  if (IsNull()) {
    FData->Clear();
    return;
  }
  PrepareChange();
  FData->Clear();
}

void TBlob::Truncate(int32_t NewSize) {
  PrepareChange();
  FData->Truncate(NewSize);
}

void TBlob::AddCR() {
  CheckValid();
  BeforeRead();
  // The copy is taken before the conversion, so Cancel brings back the original line ends.
  PrepareChange();
  if (FIsUnicode)
    FData->AddCRUnicode();
  else
    FData->AddCRString();
}

void TBlob::RemoveCR() {
  CheckValid();
  BeforeRead();
  PrepareChange();
  if (FIsUnicode)
    FData->RemoveCRUnicode();
  else
    FData->RemoveCRString();
}

void TBlob::Defrag(int32_t MinPieceSize) { FData->Defrag(MinPieceSize); }

void TBlob::Commit() {
  // Must come first: while the rollback copy is shown, FData points to the object released below.
  SetUseRollback(false);
  if (FRollback) {
    FRollback->Release();
    FRollback = nullptr;
  }
}

void TBlob::Cancel() {
  SetUseRollback(false);
  if (!FRollback) return;
  FData->Release();
  // The reference passes from FRollback to FData, so no count changes. Without a rollback copy the
  // method returns earlier and the current data stays.
  FData = FRollback;
  FRollback = nullptr;
}

// Switches which data FData shows, the rollback copy or the current one, without touching
// reference counts. A non-null FStoredData means the copy is shown and holds the current data
// meanwhile; repeated calls with the same value have no effect, nor does True without a copy.
void TBlob::SetUseRollback(bool Value) {
  if (Value) {
    if (FRollback && !FStoredData) {
      FStoredData = FData;
      FData = FRollback;
    }
  } else if (FStoredData) {
    FData = FStoredData;
    FStoredData = nullptr;
  }
}

// Shares Value by adding a reference and drops the old data. It is refused while the rollback copy
// is shown, as a later switch back would overwrite FData.
void TBlob::SetData(TKSBlobData* Value) {
  if (Value == FData) return;
  Check(FStoredData == nullptr && Value != nullptr);
  Value->AddRef();
  FData->Release();
  FData = Value;
}

// The new blob shares the data object by reference and does not copy its content. FromRollback
// takes precedence over CloneData and falls back to the current data when no rollback copy exists;
// with both False the clone keeps its own empty data.
TBlob* TBlob::Clone(bool FromRollback, bool CloneData) {
  TBlob* blob = CreateBlob();
  if (FromRollback) {
    const bool shown = UseRollback();
    SetUseRollback(true);
    TKSBlobData* data = FData;
    SetUseRollback(shown);
    blob->SetData(data);
  } else if (CloneData) {
    blob->SetData(FData);
  }
  return blob;
}

// Copies content and Unicode flag in chunks. An empty Source causes no Write, so this blob stays
// as Clear left it.
void TBlob::Assign(TBlob* Source) {
  if (Source == this) return;
  Clear();
  FIsUnicode = Source->FIsUnicode;
  std::vector<uint8_t> chunk(VM::AssignChunkSize);
  int32_t pos = 0;
  for (int32_t n; (n = Source->Read(pos, VM::AssignChunkSize, chunk.data())) > 0; pos += n) Write(pos, n, chunk.data());
}

int32_t TBlob::LargePieceSize() const noexcept { return std::max(FData->LargePieceSize(), FData->PieceSize()); }

// ---- text and byte forms

Sys::TBytes TBlob::AsBytes() {
  const int32_t size = GetSize();
  Sys::TBytes bytes(static_cast<std::size_t>(std::max(size, 0)));
  if (size > 0) {
    const int32_t n = Read(0, size, bytes.Data());
    if (n < size) bytes.SetLength(n);
  }
  return bytes;
}

void TBlob::SetAsBytes(const Sys::TBytes& Value) {
  Clear();
  // Runs for an empty Value too: the Write of 0 bytes makes the blob empty rather than null.
  Write(0, Value.Length(), Value.Data());
}

Sys::AnsiString TBlob::AsAnsiString() {
  if (FIsUnicode) return Sys::StringToAnsi(AsWideString().View());
  const int32_t size = GetSize();
  Sys::AnsiString text(static_cast<std::size_t>(std::max(size, 0)), '\0');
  if (size > 0) {
    const int32_t n = Read(0, size, text.UniqueData());
    if (n < size) text.SetLength(n);
  }
  return text;
}

void TBlob::SetAsAnsiString(const Sys::AnsiString& Value) {
  if (FIsUnicode) {
    SetAsWideString(Sys::WideString(Sys::AnsiToString(Value)));
    return;
  }
  Clear();
  Write(0, Value.Length(), Value.c_str());
}

Sys::WideString TBlob::AsWideString() {
  if (!FIsUnicode) return Sys::WideString(Encoding::ANSI()->GetWideString(AsBytes()));
  const int32_t size = GetSize();
  if (size <= 0) return Sys::WideString();
  // Zero-filled, so an odd last byte reads as a unit with a zero high byte.
  Sys::WideString text(static_cast<std::size_t>((int64_t{size} + 1) / 2), u'\0');
  Read(0, size, text.UniqueData());
  return text;
}

void TBlob::SetAsWideString(const Sys::WideString& Value) {
  if (!FIsUnicode) {
    SetAsBytes(Encoding::ANSI()->GetBytes(Value.ToString()));
    return;
  }
  // Computed before Clear, so a text too long for a blob raises while the old content is still
  // there.
  const int32_t bytes = VM::BlobSize(int64_t{Value.Length()} * 2);
  Clear();
  Write(0, bytes, Value.c_str());
}

// ---- streams and files

void TBlob::LoadFromStream(Sys::TStream* Stream) {
  Clear();
  const int64_t size = Stream->Size();
  if (size <= 0) return;
  VM::BlobSize(size);
  Stream->Seek(0, Sys::TSeekOrigin::soBeginning);
  const int32_t chunkSize = std::max(PieceSize(), 1);
  std::vector<uint8_t> chunk(static_cast<std::size_t>(std::min<int64_t>(chunkSize, size)));
  int32_t pos = 0;
  // Reads until the stream gives nothing more instead of trusting its reported size, which is why
  // the position is checked again after each chunk.
  for (;;) {
    const int64_t n = Stream->Read(chunk.data(), static_cast<int64_t>(chunk.size()));
    if (n <= 0) break;
    Write(pos, static_cast<int32_t>(n), chunk.data());
    pos = VM::BlobSize(int64_t{pos} + n);
  }
}

void TBlob::SaveToStream(Sys::TStream* Stream) {
  Stream->SetSize(0);
  const int32_t chunkSize = std::max(PieceSize(), 1);
  // At least one byte, even for an empty blob: a Count of 0 would ask Read for everything that is
  // left.
  std::vector<uint8_t> chunk(static_cast<std::size_t>(std::min(chunkSize, std::max(GetSize(), 1))));
  int32_t pos = 0;
  for (int32_t n; (n = Read(pos, static_cast<int32_t>(chunk.size()), chunk.data())) > 0; pos += n)
    Stream->WriteBuffer(chunk.data(), n);
}

void TBlob::LoadFromFile(const Sys::String& FileName) {
  // Opened before LoadFromStream clears the blob, so if opening raises, the old content is still
  // there.
  Sys::TFileStream stream(FileName, Sys::fmOpenRead | Sys::fmShareDenyWrite);
  LoadFromStream(&stream);
}

void TBlob::SaveToFile(const Sys::String& FileName) {
  Sys::TFileStream stream(FileName, Sys::fmCreate);
  SaveToStream(&stream);
}

}  // namespace Ferrin
