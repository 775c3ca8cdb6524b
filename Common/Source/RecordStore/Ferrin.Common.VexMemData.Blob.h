// Blobs: the library's large-object value. A blob holds text or bytes of any
// length as a chain of pieces owned by a reference-counted data object,
// keeps a rollback copy for cached updates, converts line ends and text
// forms, and reads and writes itself from streams and files. The compressed
// variant holds the whole content as one zlib-compressed piece until a
// partial access needs the bytes. Part of Ferrin.Common.VexMemData; include
// that header.
#pragma once

#include <cstdint>
#include <vector>

#include "Sys.Object.h"
#include "Sys.Strings.h"

namespace Sys {
class Variant;
class TStream;
}  // namespace Sys

namespace Ferrin {

// ------------------------------------------------------------ shared object

// Reference-counted base object of blob data and of the converters' variant
// objects: 1 reference after creation, freed at the last Release.
class TSharedObject : public Sys::TObject {
  SYS_CLASS(TSharedObject, Sys::TObject)
 public:
  TSharedObject() = default;
  ~TSharedObject() override;
  TSharedObject(const TSharedObject&) = delete;
  TSharedObject& operator=(const TSharedObject&) = delete;

  virtual void Disconnect() {}

  void AddRef() noexcept { ++FRefCount; }
  // Drops one reference and destroys the object at the last one. A count of
  // 0 or below fails the assertion "<ClassName>.Free RefCount = <count>".
  // Free is the same (it hides TObject::Free: a shared object always goes
  // through its count). Sys::Free(p) ignores nil.
  void Release();
  void Free() { Release(); }
  int32_t RefCount() const noexcept { return FRefCount; }

  // Exception "Invalid SharedObject" once the count has dropped to 0.
  void CheckValid() const;

  // An untyped by-reference Variant carrying the object's address.
  Sys::Variant ToVariant() const;
  // The object a Variant made by ToVariant carries: nil for Empty, Null and a
  // nil address; any other type than untyped by-reference fails the
  // assertion "Assertion failure"; an address whose object is not a shared
  // object raises Exception "Invalid SharedObject".
  static TSharedObject* FromVariant(const Sys::Variant& Source);
  // The object's own address.
  void* GCHandle() noexcept;

 private:
  int32_t FRefCount = 1;
  void* FGCHandle = nullptr;
};

// ---------------------------------------------------------------- blob data

class TKSBlobData;

// In front of every piece; the piece's data bytes follow it directly.
struct TPieceHeader {
  TKSBlobData* Blob;  // the data object whose chain holds the piece; nil = not chained
  int32_t Size;       // capacity in bytes
  int32_t Used;       // bytes of data, 0 to Size
  TPieceHeader* Prev;
  TPieceHeader* Next;
};

inline uint8_t* PieceData(TPieceHeader* Piece) noexcept { return reinterpret_cast<uint8_t*>(Piece + 1); }
inline const uint8_t* PieceData(const TPieceHeader* Piece) noexcept {
  return reinterpret_cast<const uint8_t*>(Piece + 1);
}

// Initial piece sizes of new data objects: the line-end and stream piece
// size, and the capacity limit of pieces made by Write.
extern int32_t DefaultPieceSize;       // 65,514
extern int32_t DefaultLargePieceSize;  // 1,114,090

// The content of a blob: the concatenation of the Used bytes of its pieces
// in chain order. Positions and counts are 32-bit byte counts.
class TKSBlobData : public TSharedObject {
  SYS_CLASS(TKSBlobData, TSharedObject)
 public:
  TKSBlobData();
  ~TKSBlobData() override;

  // The content size.
  virtual int32_t GetSize() const;
  // Truncates, or appends one zero-filled piece of the missing bytes.
  virtual void SetSize(int32_t Value);
  // Truncate(0), and null again.
  virtual void Clear();
  // 0 frees every piece; otherwise the piece in which NewSize falls ends
  // there and later pieces keep their capacity with no data.
  virtual void Truncate(int32_t NewSize);
  // Copies up to Count bytes from Position (Count 0: to the end) and returns
  // the number copied; 0 at or beyond the end.
  virtual int32_t Read(int32_t Position, int32_t Count, void* Dest);
  // Overwrites from Position and appends the rest; a Position beyond the end
  // means the end (no gaps). Appended bytes fill the spare room of the piece
  // holding the last data byte and of the empty pieces after it, then new
  // pieces of min(Count, max(PieceSize, LargePieceSize)) bytes. Makes the
  // data not null, even for Count 0.
  virtual void Write(int32_t Position, int32_t Count, const void* Source);

  // The bytes held by the pieces (the stored form, whatever GetSize says).
  int32_t GetDataSize() const noexcept;
  bool IsEmpty() const noexcept;  // no piece holds data
  bool IsNull() const noexcept { return FIsNull && IsEmpty(); }

  // Every piece shrinks to its data; pieces without data go.
  void Compress();
  // Packs the data into pieces of at least MinPieceSize bytes (0: one piece).
  void Defrag(int32_t MinPieceSize = 0);
  // Dest gets this object's content and null state: it takes over this
  // chain, and this object keeps one new piece holding the content. A Dest
  // of another class gets that new piece instead, as it may read the chain
  // differently.
  void CopyTo(TKSBlobData* Dest);

  // Line ends: LF becomes CRLF, or CRLF becomes LF; a lone CR stays. The
  // Unicode forms work on 16-bit little-endian code units.
  void AddCRString();
  void RemoveCRString();
  void AddCRUnicode();
  void RemoveCRUnicode();

  // For UTF-16 content: the byte offset in the data of a Position in the
  // content's ANSI form. For ANSI content: the ANSI offset of a byte
  // Position in the content's UTF-16 form. A position inside a multi-byte
  // character or past the end raises Exception "Invalid BLOB position".
  // The platform's fast forms (x 2, / 2) hold unless the ANSI code page is
  // a multi-byte one.
  int32_t TranslatePositionToAnsi(int32_t Position);
  int32_t TranslatePositionToUni(int32_t Position);
  // The size of UTF-16 content in ANSI, of ANSI content in UTF-16.
  int32_t GetSizeAnsi();
  int32_t GetSizeUni();

  // Piece primitives.
  TPieceHeader* AllocPiece(int32_t Size);  // unchained, Used 0; Size above 0
  // Size 0 frees the piece (nil); otherwise moves it to the new capacity,
  // cutting Used, and relinks a chained piece.
  void ReallocPiece(TPieceHeader*& Piece, int32_t Size);
  void FreePiece(TPieceHeader* Piece);  // unchains a chained piece, frees it
  void AppendPiece(TPieceHeader* Piece);
  void DeletePiece(TPieceHeader* Piece);  // unchains a piece of this chain
  void CompressPiece(TPieceHeader*& Piece);

  TPieceHeader* FirstPiece() const noexcept { return FFirstPiece; }
  int32_t PieceSize() const noexcept { return FPieceSize; }
  void SetPieceSize(int32_t Value) noexcept { FPieceSize = Value; }
  int32_t LargePieceSize() const noexcept { return FLargePieceSize; }
  void SetLargePieceSize(int32_t Value) noexcept { FLargePieceSize = Value; }

 protected:
  TPieceHeader* FFirstPiece = nullptr;
  int32_t FPieceSize;
  int32_t FLargePieceSize;
  bool FIsNull = true;

  // Called before code that works on the content's bytes in the pieces
  // themselves (the line-end conversions); a data object that stores its
  // content in another form turns it into plain bytes here.
  virtual void PrepareDirectAccess() {}

 private:
  void FreePieces() noexcept;
  void ConvertLineEnds(int32_t UnitSize, bool AddCR);
  // The whole content through Read (the multi-byte code-page paths).
  std::vector<uint8_t> ReadAll();
};

// --------------------------------------------------------------------- blob

// A text (UTF-16 or ANSI) or binary value over a shared data object, with an
// optional rollback copy. Make blobs with Sys::Make<TBlob>(IsUnicode) and end
// them with Release (or Free).
class TBlob : public TSharedObject {
  SYS_CLASS(TBlob, TSharedObject)
 public:
  explicit TBlob(bool IsUnicode = false);
  ~TBlob() override;
  void AfterConstruction() override;
  void BeforeDestruction() override;

  // A new empty plain blob of the same form.
  virtual TBlob* CreateBlob();
  virtual TKSBlobData* CreateBlobData();
  // Run before every read; empty here.
  virtual void BeforeRead() {}
  // Makes the rollback copy; outside cached mode raises Exception "Blob must
  // be in cached mode".
  virtual void SaveRollback();
  virtual int32_t GetSize();
  // Takes no rollback copy.
  virtual void SetSize(int32_t Value);
  // Rewrites non-empty content in the new form.
  virtual void SetIsUnicode(bool Value);
  virtual int32_t GetSizeAnsi();  // Unicode blobs
  virtual int32_t GetSizeUni();   // ANSI blobs
  virtual void FreeBlob() {}
  virtual int32_t Read(int32_t Position, int32_t Count, void* Dest);
  virtual void Write(int32_t Position, int32_t Count, const void* Source);
  // A null blob only drops pieces it may hold, without a rollback copy.
  virtual void Clear();
  virtual void Truncate(int32_t NewSize);
  virtual void Defrag(int32_t MinPieceSize = 0);
  virtual void LoadFromStream(Sys::TStream* Stream);
  virtual void SaveToStream(Sys::TStream* Stream);
  // Drops the rollback copy.
  virtual void Commit();
  // Makes the rollback copy current; nothing without one.
  virtual void Cancel();

  // Exception "Invalid BLOB" on a destroyed blob.
  void CheckValid() const;
  bool IsEmpty();
  bool IsNull();

  // Line ends of the content in its form (see TKSBlobData).
  void AddCR();
  void RemoveCR();
  int32_t TranslatePositionToAnsi(int32_t Position);
  int32_t TranslatePositionToUni(int32_t Position);

  // Cached mode: the first change after EnableRollback, Commit or Cancel
  // saves a rollback copy.
  void EnableRollback() noexcept { FNeedRollback = true; }
  bool RollbackEnabled() const noexcept { return FNeedRollback; }
  bool CanRollback() const noexcept { return FRollback != nullptr; }
  // True shows the rollback copy (when there is one) without discarding the
  // changes; False shows the current data again.
  bool UseRollback() const noexcept { return FStoredData != nullptr; }
  void SetUseRollback(bool Value);

  TKSBlobData* GetData() const noexcept { return FData; }
  // Shares Value (one more reference); the old data object is released.
  void SetData(TKSBlobData* Value);
  void ShareData(TBlob* Other) { SetData(Other->GetData()); }
  // A new plain blob sharing the shown rollback data (FromRollback) or the
  // current data (CloneData), or empty.
  TBlob* Clone(bool FromRollback = false, bool CloneData = true);
  // Clear, Source's form, then Source's content.
  void Assign(TBlob* Source);

  int32_t Size() { return GetSize(); }
  Sys::TBytes AsBytes();
  void SetAsBytes(const Sys::TBytes& Value);
  Sys::AnsiString AsAnsiString();
  void SetAsAnsiString(const Sys::AnsiString& Value);
  // A Unicode blob of odd size reads its last unit with a zero high byte.
  Sys::WideString AsWideString();
  void SetAsWideString(const Sys::WideString& Value);
  Sys::String AsString() { return AsWideString().ToString(); }
  void SetAsString(const Sys::String& Value) { SetAsWideString(Sys::WideString(Value)); }

  bool IsUnicode() const noexcept { return FIsUnicode; }
  int32_t PieceSize() const noexcept { return FData->PieceSize(); }
  void SetPieceSize(int32_t Value) noexcept { FData->SetPieceSize(Value); }
  // The larger of the data's large piece size and piece size.
  int32_t LargePieceSize() const noexcept;
  void SetLargePieceSize(int32_t Value) noexcept { FData->SetLargePieceSize(Value); }

  void Compress() { FData->Compress(); }
  TPieceHeader* FirstPiece() const noexcept { return FData->FirstPiece(); }
  TPieceHeader* AllocPiece(int32_t Size) { return FData->AllocPiece(Size); }
  void ReallocPiece(TPieceHeader*& Piece, int32_t Size) { FData->ReallocPiece(Piece, Size); }
  void FreePiece(TPieceHeader* Piece) { FData->FreePiece(Piece); }
  void AppendPiece(TPieceHeader* Piece) { FData->AppendPiece(Piece); }
  void DeletePiece(TPieceHeader* Piece) { FData->DeletePiece(Piece); }
  void CompressPiece(TPieceHeader*& Piece) { FData->CompressPiece(Piece); }

  void LoadFromFile(const Sys::String& FileName);
  void SaveToFile(const Sys::String& FileName);

 protected:
  // Saves the rollback copy before a change when cached mode asks for one.
  void PrepareChange();
  void CheckCached() const;

  TKSBlobData* FData = nullptr;
  bool FIsUnicode;
  bool FNeedRollback = false;
  TKSBlobData* FRollback = nullptr;
  // The current data while the rollback copy is shown; FData then names the
  // rollback copy and holds no reference of its own.
  TKSBlobData* FStoredData = nullptr;
  uint8_t Test = 0;  // BlobAliveMark while the blob is alive
};

// ------------------------------------------------------- compressed blobs

// Blob data that can hold the whole content as one zlib-compressed piece:
// the 16-byte signature, the uncompressed size (32-bit little-endian), then
// the zlib stream. Nothing of 50 bytes or fewer is compressed, and a
// compressed form is kept only when it is smaller. A whole read inflates
// straight into the caller's buffer; any partial access uncompresses the
// content for good.
class TCompressedBlobData : public TKSBlobData {
  SYS_CLASS(TCompressedBlobData, TKSBlobData)
 public:
  static constexpr int32_t HeaderSize = 20;
  static constexpr int32_t MinCompressSize = 50;  // sizes up to this are never compressed
  static const uint8_t Signature[16];

  // The first piece holds more than the header and begins with the
  // signature.
  bool IsCompressed() const noexcept;
  // The size recorded in the header of compressed content. A size that no
  // zlib stream of the stored length can produce raises "Invalid
  // compressed blob data" (the header is never trusted for an allocation).
  int32_t UnCompressedSize() const;
  // The stored size (header and zlib stream); uncompressed content raises
  // "Blob is not compressed".
  int32_t GetCompressedSize() const;
  // True when something was attempted: compresses content above 50 bytes
  // when that pays, or uncompresses.
  bool SetCompressed(bool Value);

  int32_t GetSize() const override;
  // Compressed content accepts only 0 or its current size.
  void SetSize(int32_t Value) override;
  void Truncate(int32_t NewSize) override;
  int32_t Read(int32_t Position, int32_t Count, void* Dest) override;
  // A whole rewrite of compressed content compresses the new bytes when that
  // pays; any other write uncompresses first.
  void Write(int32_t Position, int32_t Count, const void* Source) override;

 protected:
  // Uncompresses, so that line-end conversions see the content's bytes.
  void PrepareDirectAccess() override;
  // Replaces the pieces by the compressed form of Source when it is smaller
  // than Count; False (and nothing changed) otherwise.
  bool CompressFrom(const void* Source, int32_t Count);
  // Inflates the single compressed piece into Dest (Count bytes of room);
  // Count receives the bytes produced.
  void UncompressTo(void* Dest, int32_t& Count);
};

// A blob whose data object can be compressed.
class TCompressedBlob : public TBlob {
  SYS_CLASS(TCompressedBlob, TBlob)
 public:
  using TBlob::TBlob;
  TKSBlobData* CreateBlobData() override;

  bool Compressed() const;
  void SetCompressed(bool Value);
  int32_t CompressedSize() const;

 private:
  TCompressedBlobData* CompressedData() const;
};

}  // namespace Ferrin
