// Byte streams of the runtime layer: the abstract stream, files, memory
// blocks, byte arrays and UTF-8 text.
//
// Positions, sizes and counts are 64-bit. Read and Write move as many bytes
// as they can and return that number; ReadBuffer and WriteBuffer demand the
// whole count and raise otherwise. A memory stream may be positioned past its
// end: reads there return 0 and a write first extends the stream with zero
// bytes up to the position.
#pragma once

#include <cstdint>

#include "Sys.Object.h"
#include "Sys.Strings.h"

namespace Sys {

enum class TSeekOrigin : uint8_t { soBeginning, soCurrent, soEnd };

// File open modes as the platform numbers them. The access part (low two
// bits) is one of fmOpenRead, fmOpenWrite, fmOpenReadWrite; fmCreate creates
// or truncates and opens for reading and writing. The share flags are
// accepted and ignored (POSIX files have no share modes).
inline constexpr uint16_t fmCreate = 0xFF00;
inline constexpr uint16_t fmOpenRead = 0x0000;
inline constexpr uint16_t fmOpenWrite = 0x0001;
inline constexpr uint16_t fmOpenReadWrite = 0x0002;
inline constexpr uint16_t fmShareCompat = 0x0000;
inline constexpr uint16_t fmShareExclusive = 0x0010;
inline constexpr uint16_t fmShareDenyWrite = 0x0020;
inline constexpr uint16_t fmShareDenyRead = 0x0030;
inline constexpr uint16_t fmShareDenyNone = 0x0040;

class TStream : public TObject {
  SYS_CLASS(TStream, TObject)
 public:
  // Copies up to Count bytes from the current position into Buffer and
  // advances; returns the number copied (0 at the end, for Count <= 0 and
  // on an error).
  virtual int64_t Read(void* Buffer, int64_t Count) = 0;
  // Writes up to Count bytes at the current position and advances; returns
  // the number written (0 for Count <= 0 and on an error).
  virtual int64_t Write(const void* Buffer, int64_t Count) = 0;
  // Moves the position relative to Origin and returns the new position
  // (-1 when the stream refuses the move).
  virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;

  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t Pos) { Seek(Pos, TSeekOrigin::soBeginning); }
  // The size; the base asks Seek and restores the position.
  virtual int64_t Size();
  // Truncates or extends; the base does nothing (a stream of fixed size).
  virtual void SetSize(int64_t NewSize);

  // Read/Write of exactly Count bytes; a short transfer raises EReadError
  // "Stream read error" / EWriteError "Stream write error".
  void ReadBuffer(void* Buffer, int64_t Count);
  void WriteBuffer(const void* Buffer, int64_t Count);
  // Copies Count bytes from Source's position into this stream and returns
  // the count. Count <= 0 copies the whole of Source from its start.
  int64_t CopyFrom(TStream* Source, int64_t Count);
};

// A file opened by name. File names are Windows-style or POSIX: '\\'
// separators become '/' before the name, in UTF-8, reaches the system.
// Failures raise EFCreateError "Cannot create file \"%s\". %s" or EFOpenError
// "Cannot open file \"%s\". %s" with the name as given and the system's text.
class TFileStream : public TStream {
  SYS_CLASS(TFileStream, TStream)
 public:
  TFileStream(const String& FileName, uint16_t Mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  // Truncates or extends the file; the position moves to NewSize. A refusal
  // of the system raises EOSError.
  void SetSize(int64_t NewSize) override;

  const String& FileName() const noexcept { return FFileName; }
  int Handle() const noexcept { return FHandle; }

 private:
  String FFileName;
  int FHandle = -1;
};

// A stream over one block of memory that it does not manage; descendants
// decide where the block comes from.
class TCustomMemoryStream : public TStream {
  SYS_CLASS(TCustomMemoryStream, TStream)
 public:
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override { return FSize; }

  void SaveToStream(TStream* Stream);
  void SaveToFile(const String& FileName);
  void* Memory() const noexcept { return FMemory; }

 protected:
  void SetPointer(void* Ptr, int64_t Size) noexcept {
    FMemory = Ptr;
    FSize = Size;
  }

  void* FMemory = nullptr;
  int64_t FSize = 0;
  int64_t FPosition = 0;
};

// A growable memory stream. Capacity is kept in steps of 8 KB, and a write
// that needs more room grows it to at least one and a half times the old
// capacity, so that appending is amortised linear. SetSize and SetCapacity
// set the capacity to the step above the request exactly. A capacity that
// cannot be had raises EStreamError "Out of memory while expanding memory
// stream"; the stream is then unchanged.
class TMemoryStream : public TCustomMemoryStream {
  SYS_CLASS(TMemoryStream, TCustomMemoryStream)
 public:
  TMemoryStream() = default;
  ~TMemoryStream() override;
  TMemoryStream(const TMemoryStream&) = delete;
  TMemoryStream& operator=(const TMemoryStream&) = delete;

  int64_t Write(const void* Buffer, int64_t Count) override;
  // Keeps the position unless it lies past the new end, then moves it there.
  void SetSize(int64_t NewSize) override;

  void Clear();
  // Replaces the content with the whole of Stream, read from its start.
  void LoadFromStream(TStream* Stream);
  void LoadFromFile(const String& FileName);

  int64_t Capacity() const noexcept { return FCapacity; }
  void SetCapacity(int64_t NewCapacity);

 protected:
  // Gives the block for a capacity of NewCapacity bytes (rounding it up in
  // place) and keeps the first Size bytes; null for a capacity of 0. Raises
  // on failure, leaving the old block in place.
  virtual void* Realloc(int64_t& NewCapacity);

 private:
  void GrowFor(int64_t NeededSize);
  int64_t FCapacity = 0;
};

// A memory stream whose block is a byte array. The array given to the
// constructor is used in place (writes are seen through every reference to
// it) until the stream has to grow, when the stream moves to an array of its
// own. Bytes() gives the array, whose Length is the capacity and may exceed
// Size. Capacities are limited to what a byte array can hold.
class TBytesStream : public TMemoryStream {
  SYS_CLASS(TBytesStream, TMemoryStream)
 public:
  TBytesStream() = default;
  explicit TBytesStream(const TBytes& ABytes);
  ~TBytesStream() override;

  const TBytes& Bytes() const noexcept { return FBytes; }

 protected:
  void* Realloc(int64_t& NewCapacity) override;

 private:
  TBytes FBytes;
};

// A byte stream holding text as UTF-8.
class TStringStream : public TBytesStream {
  SYS_CLASS(TStringStream, TBytesStream)
 public:
  TStringStream() = default;
  explicit TStringStream(const String& AString);

  // The whole content (not only what follows the position), decoded from
  // UTF-8; malformed sequences become U+FFFD.
  String DataString() const;
};

}  // namespace Sys
