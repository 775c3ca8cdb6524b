// Compressed blobs: blob data that holds its whole content as one zlib
// stream behind a 20-byte header (signature, uncompressed size), compressed
// on request or on a whole rewrite, inflated straight into the caller's
// buffer on a whole read, and uncompressed for good by any partial access.
// Compression goes through the compressor hooks, so a program may install
// others.
#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>

#include "Ferrin.Common.VexMemData.h"
#include "Ferrin.Common.VexMemData.Private.h"
#include "Ferrin.Common.VexMemUtils.h"
#include "Sys.Exceptions.h"

namespace Ferrin {

using Detail::VexMemData::Check;

namespace Detail::VexMemData {

// The most bytes one byte of a deflate stream can stand for: a 258-byte match
// coded in two bits. No stream of n bytes inflates to more than n times this,
// so a larger recorded size is corrupt and is never allocated.
constexpr int64_t MaxInflateRatio = 1032;

constexpr int32_t SignatureSize = 16;
constexpr int32_t SizeFieldOffset = 16;

}  // namespace Detail::VexMemData

namespace VMC = Detail::VexMemData;

// The GUID {F19D8C39-5558-3849-A652-87CEE0C6DA7E} in its binary form.
const uint8_t TCompressedBlobData::Signature[16] = {0x39, 0x8c, 0x9d, 0xf1, 0x58, 0x55, 0x49, 0x38,
                                                    0xa6, 0x52, 0x87, 0xce, 0xe0, 0xc6, 0xda, 0x7e};
static_assert(sizeof(TCompressedBlobData::Signature) == VMC::SignatureSize);
static_assert(VMC::SizeFieldOffset + sizeof(int32_t) == TCompressedBlobData::HeaderSize);

bool TCompressedBlobData::IsCompressed() const noexcept {
  return FFirstPiece && FFirstPiece->Used > HeaderSize &&
         std::memcmp(PieceData(FFirstPiece), Signature, VMC::SignatureSize) == 0;
}

int32_t TCompressedBlobData::UnCompressedSize() const {
  Check(IsCompressed());
  int32_t size;
  std::memcpy(&size, PieceData(FFirstPiece) + VMC::SizeFieldOffset, sizeof size);
  const int64_t stream = int64_t{GetDataSize()} - HeaderSize;
  if (size <= 0 || size > stream * VMC::MaxInflateRatio) RaiseDataError(VMC::SInvalidCompressedData);
  return size;
}

int32_t TCompressedBlobData::GetSize() const { return IsCompressed() ? UnCompressedSize() : GetDataSize(); }

void TCompressedBlobData::SetSize(int32_t Value) {
  if (IsCompressed()) Check(Value == 0 || Value == UnCompressedSize());
  TKSBlobData::SetSize(Value);
}

int32_t TCompressedBlobData::GetCompressedSize() const {
  if (!IsCompressed()) RaiseDataError(VMC::SBlobNotCompressed);
  return GetDataSize();
}

bool TCompressedBlobData::SetCompressed(bool Value) {
  if (!FFirstPiece || Value == IsCompressed()) return false;
  if (Value) {
    const int32_t size = GetDataSize();
    if (size > MinCompressSize) {
      Defrag(0);
      CompressFrom(PieceData(FFirstPiece), size);
    }
    return true;
  }
  Check(FFirstPiece != nullptr, VMC::SNoFirstPiece);
  const int32_t size = UnCompressedSize();
  TPieceHeader* piece = AllocPiece(size);
  int32_t count = size;
  try {
    UncompressTo(PieceData(piece), count);
  } catch (...) {
    FreePiece(piece);
    throw;
  }
  if (count != size) {
    FreePiece(piece);
    RaiseDataError(VMC::SInvalidUncompressedSize);
  }
  piece->Used = count;
  while (FFirstPiece) FreePiece(FFirstPiece);
  AppendPiece(piece);
  return true;
}

void TCompressedBlobData::Truncate(int32_t NewSize) {
  if (NewSize > 0 && IsCompressed()) SetCompressed(false);
  TKSBlobData::Truncate(NewSize);
}

int32_t TCompressedBlobData::Read(int32_t Position, int32_t Count, void* Dest) {
  if (IsCompressed()) {
    const int32_t size = UnCompressedSize();
    if (Position == 0 && (Count == 0 || Count == size)) {
      int32_t count = size;
      UncompressTo(Dest, count);
      // A stream that ends early would leave the rest of Dest unwritten.
      if (count != size) RaiseDataError(VMC::SInvalidUncompressedSize);
      return count;
    }
    SetCompressed(false);
  }
  return TKSBlobData::Read(Position, Count, Dest);
}

void TCompressedBlobData::Write(int32_t Position, int32_t Count, const void* Source) {
  if (IsCompressed()) {
    if (Position == 0 && Count == UnCompressedSize()) {
      Clear();
      if (Count > MinCompressSize && CompressFrom(Source, Count)) {
        FIsNull = false;
        return;
      }
    } else {
      SetCompressed(false);
    }
  }
  TKSBlobData::Write(Position, Count, Source);
}

void TCompressedBlobData::PrepareDirectAccess() {
  if (IsCompressed()) SetCompressed(false);
}

bool TCompressedBlobData::CompressFrom(const void* Source, int32_t Count) {
  CheckCompressorLinked();
  const int64_t capacity = std::min<int64_t>(int64_t{Count} / 5 + Count + 32, INT32_MAX);
  TPieceHeader* piece = AllocPiece(static_cast<int32_t>(capacity));
  int32_t length = piece->Size - HeaderSize;
  bool pays;
  try {
    CompressBlock(PieceData(piece) + HeaderSize, length, Source, Count);
    pays = int64_t{length} + HeaderSize < Count;
  } catch (const std::exception&) {
    pays = false;
  }
  if (!pays) {
    FreePiece(piece);
    return false;
  }
  std::memcpy(PieceData(piece), Signature, VMC::SignatureSize);
  std::memcpy(PieceData(piece) + VMC::SizeFieldOffset, &Count, sizeof Count);
  piece->Used = length + HeaderSize;
  CompressPiece(piece);
  while (FFirstPiece) FreePiece(FFirstPiece);
  AppendPiece(piece);
  return true;
}

void TCompressedBlobData::UncompressTo(void* Dest, int32_t& Count) {
  Check(FFirstPiece != nullptr);
  Defrag(0);
  Check(FFirstPiece->Next == nullptr);
  if (FFirstPiece->Used <= HeaderSize) RaiseDataError(VMC::SInvalidCompressedSize);
  if (std::memcmp(PieceData(FFirstPiece), Signature, VMC::SignatureSize) != 0)
    RaiseDataError(VMC::SInvalidCompressedHeader);
  CheckCompressorLinked();
  try {
    UncompressBlock(Dest, Count, PieceData(FFirstPiece) + HeaderSize, FFirstPiece->Used - HeaderSize);
  } catch (const std::exception&) {
    RaiseDataError(VMC::SInvalidCompressedData);
  }
}

// ------------------------------------------------------- compressed blob

TKSBlobData* TCompressedBlob::CreateBlobData() { return Sys::Make<TCompressedBlobData>(); }

TCompressedBlobData* TCompressedBlob::CompressedData() const {
  auto* data = dynamic_cast<TCompressedBlobData*>(FData);
  Check(data != nullptr);
  return data;
}

bool TCompressedBlob::Compressed() const {
  auto* data = dynamic_cast<TCompressedBlobData*>(FData);
  return data && data->IsCompressed();
}

void TCompressedBlob::SetCompressed(bool Value) {
  CheckValid();
  BeforeRead();
  CompressedData()->SetCompressed(Value);
}

int32_t TCompressedBlob::CompressedSize() const { return CompressedData()->GetCompressedSize(); }

}  // namespace Ferrin
