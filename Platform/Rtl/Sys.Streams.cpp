// Byte streams: the shared transfer routines of TStream, POSIX file streams
// and the memory, byte-array and string streams.
#include "Sys.Streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "Sys.Exceptions.h"
#include "Sys.Format.h"

namespace Sys {

namespace Detail::Streams {

// Largest block CopyFrom moves at once.
constexpr int64_t CopyBufferSize = 0xF000;
// Memory stream capacities are multiples of this.
constexpr int64_t MemoryDelta = 0x2000;
// Largest capacity a memory stream asks for; beyond it the request cannot
// be met and rounding it up would overflow.
constexpr int64_t MaxMemoryCapacity = std::numeric_limits<int64_t>::max() / 2;

// Rounds a capacity up to the next step (0 stays 0).
inline int64_t RoundCapacity(int64_t n) noexcept { return n > 0 ? (n + (MemoryDelta - 1)) & ~(MemoryDelta - 1) : 0; }

[[noreturn]] void RaiseMemoryStreamError() { throw EStreamError(Msg::SMemoryStreamError); }

// The system's text for an errno value.
String OSErrorText(int code) { return Utf8ToString(std::generic_category().message(code)); }

// The name handed to the system: '\\' separators become '/', UTF-8.
std::string NativeFileName(const String& name) {
  std::string s = name.ToUtf8();
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

// Moves Count bytes by repeated system calls io(done, want) (read or
// write at offset done), resuming after a signal; stops at the end of the
// file or an error. Returns the bytes moved.
template <class Io>
int64_t TransferAll(int64_t Count, Io&& io) {
  int64_t done = 0;
  while (done < Count) {
    const auto want = static_cast<std::size_t>(std::min<int64_t>(Count - done, INT_MAX));
    const ssize_t n = io(done, want);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

}  // namespace Detail::Streams

// ------------------------------------------------------------------ TStream

int64_t TStream::Size() {
  const int64_t pos = Seek(0, TSeekOrigin::soCurrent);
  const int64_t size = Seek(0, TSeekOrigin::soEnd);
  Seek(pos, TSeekOrigin::soBeginning);
  return size;
}

void TStream::SetSize(int64_t) {}

void TStream::ReadBuffer(void* Buffer, int64_t Count) {
  if (Count != 0 && Read(Buffer, Count) != Count) throw EReadError(Msg::SReadError);
}

void TStream::WriteBuffer(const void* Buffer, int64_t Count) {
  if (Count != 0 && Write(Buffer, Count) != Count) throw EWriteError(Msg::SWriteError);
}

int64_t TStream::CopyFrom(TStream* Source, int64_t Count) {
  if (Count <= 0) {
    Source->SetPosition(0);
    Count = std::max<int64_t>(Source->Size(), 0);
  }
  const int64_t result = Count;
  std::vector<uint8_t> buffer(static_cast<std::size_t>(std::min(Count, Detail::Streams::CopyBufferSize)));
  while (Count != 0) {
    const int64_t n = std::min(Count, static_cast<int64_t>(buffer.size()));
    Source->ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    Count -= n;
  }
  return result;
}

// -------------------------------------------------------------- TFileStream

TFileStream::TFileStream(const String& FileName, uint16_t Mode) : FFileName(FileName) {
  const std::string native = Detail::Streams::NativeFileName(FileName);
  const bool create = (Mode & fmCreate) == fmCreate;
  int flags = O_CLOEXEC;
  if (create) {
    flags |= O_RDWR | O_CREAT | O_TRUNC;
  } else {
    switch (Mode & 3) {
      case fmOpenWrite: flags |= O_WRONLY; break;
      case fmOpenReadWrite: flags |= O_RDWR; break;
      default: flags |= O_RDONLY; break;
    }
  }
  auto fail = [&](int code) {
    const String reason = Detail::Streams::OSErrorText(code);
    if (create) throw EFCreateError(Format(Msg::SFCreateError, FileName, reason));
    throw EFOpenError(Format(Msg::SFOpenError, FileName, reason));
  };
  do {
    FHandle = ::open(native.c_str(), flags, 0666);
  } while (FHandle < 0 && errno == EINTR);
  if (FHandle < 0) fail(errno);
  // A directory opens read-only on POSIX but is no file to stream.
  struct stat st;
  if (::fstat(FHandle, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(FHandle);
    FHandle = -1;
    fail(EISDIR);
  }
}

TFileStream::~TFileStream() {
  if (FHandle >= 0) ::close(FHandle);
}

int64_t TFileStream::Read(void* Buffer, int64_t Count) {
  auto* p = static_cast<uint8_t*>(Buffer);
  return Detail::Streams::TransferAll(Count, [&](int64_t done, std::size_t want) {
    return ::read(FHandle, p + done, want);
  });
}

int64_t TFileStream::Write(const void* Buffer, int64_t Count) {
  const auto* p = static_cast<const uint8_t*>(Buffer);
  return Detail::Streams::TransferAll(Count, [&](int64_t done, std::size_t want) {
    return ::write(FHandle, p + done, want);
  });
}

int64_t TFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int whence = SEEK_SET;
  if (Origin == TSeekOrigin::soCurrent) whence = SEEK_CUR;
  if (Origin == TSeekOrigin::soEnd) whence = SEEK_END;
  return ::lseek(FHandle, static_cast<off_t>(Offset), whence);
}

void TFileStream::SetSize(int64_t NewSize) {
  Seek(NewSize, TSeekOrigin::soBeginning);
  if (NewSize < 0 || ::ftruncate(FHandle, static_cast<off_t>(NewSize)) != 0) {
    const int code = NewSize < 0 ? EINVAL : errno;
    throw EOSError(Format(Msg::SOSError, code, Detail::Streams::OSErrorText(code)));
  }
}

// ------------------------------------------------------ TCustomMemoryStream

int64_t TCustomMemoryStream::Read(void* Buffer, int64_t Count) {
  if (FPosition < 0 || Count <= 0 || FPosition >= FSize) return 0;
  const int64_t n = std::min(FSize - FPosition, Count);
  std::memcpy(Buffer, static_cast<const uint8_t*>(FMemory) + FPosition, static_cast<std::size_t>(n));
  FPosition += n;
  return n;
}

int64_t TCustomMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t base = 0;
  if (Origin == TSeekOrigin::soCurrent) base = FPosition;
  if (Origin == TSeekOrigin::soEnd) base = FSize;
  int64_t pos;
  // A position that 64 bits cannot hold is refused; the position stays.
  if (__builtin_add_overflow(base, Offset, &pos)) return -1;
  FPosition = pos;
  return FPosition;
}

void TCustomMemoryStream::SaveToStream(TStream* Stream) { Stream->WriteBuffer(FMemory, FSize); }

void TCustomMemoryStream::SaveToFile(const String& FileName) {
  TFileStream file(FileName, fmCreate);
  SaveToStream(&file);
}

// ------------------------------------------------------------ TMemoryStream

TMemoryStream::~TMemoryStream() { Clear(); }

void TMemoryStream::Clear() {
  FSize = 0;
  FPosition = 0;
  SetCapacity(0);
}

void TMemoryStream::SetCapacity(int64_t NewCapacity) {
  SYS_ASSERT_MSG(NewCapacity >= 0, u"Negative memory stream capacity");
  // Never below the content: the bytes up to Size stay valid.
  NewCapacity = std::max(NewCapacity, FSize);
  void* p = Realloc(NewCapacity);
  FMemory = p;
  FCapacity = NewCapacity;
}

void* TMemoryStream::Realloc(int64_t& NewCapacity) {
  if (NewCapacity > Detail::Streams::MaxMemoryCapacity) Detail::Streams::RaiseMemoryStreamError();
  NewCapacity = Detail::Streams::RoundCapacity(NewCapacity);
  if (NewCapacity == FCapacity) return FMemory;
  if (NewCapacity == 0) {
    std::free(FMemory);
    return nullptr;
  }
  if (static_cast<uint64_t>(NewCapacity) > std::numeric_limits<std::size_t>::max())
    Detail::Streams::RaiseMemoryStreamError();
  void* p = std::realloc(FMemory, static_cast<std::size_t>(NewCapacity));
  if (!p) Detail::Streams::RaiseMemoryStreamError();
  return p;
}

void TMemoryStream::GrowFor(int64_t NeededSize) {
  if (NeededSize <= FCapacity) return;
  const int64_t geometric = FCapacity < Detail::Streams::MaxMemoryCapacity / 2 ? FCapacity + FCapacity / 2 : 0;
  SetCapacity(std::max(NeededSize, geometric));
}

void TMemoryStream::SetSize(int64_t NewSize) {
  SYS_ASSERT_MSG(NewSize >= 0, u"Negative memory stream size");
  const int64_t oldPosition = FPosition;
  const int64_t oldSize = FSize;
  FSize = std::min(FSize, NewSize);  // SetCapacity keeps at least FSize
  try {
    SetCapacity(NewSize);
  } catch (...) {
    FSize = oldSize;
    throw;
  }
  // Bytes that extend the stream read as zero.
  if (NewSize > oldSize)
    std::memset(static_cast<uint8_t*>(FMemory) + oldSize, 0, static_cast<std::size_t>(NewSize - oldSize));
  FSize = NewSize;
  if (oldPosition > NewSize) Seek(0, TSeekOrigin::soEnd);
}

int64_t TMemoryStream::Write(const void* Buffer, int64_t Count) {
  if (FPosition < 0 || Count <= 0) return 0;
  if (Count > Detail::Streams::MaxMemoryCapacity - FPosition) Detail::Streams::RaiseMemoryStreamError();
  const int64_t end = FPosition + Count;
  if (end > FSize) {
    GrowFor(end);
    // A gap between the old end and the position reads as zero.
    if (FPosition > FSize)
      std::memset(static_cast<uint8_t*>(FMemory) + FSize, 0, static_cast<std::size_t>(FPosition - FSize));
    FSize = end;
  }
  std::memcpy(static_cast<uint8_t*>(FMemory) + FPosition, Buffer, static_cast<std::size_t>(Count));
  FPosition = end;
  return Count;
}

void TMemoryStream::LoadFromStream(TStream* Stream) {
  Stream->SetPosition(0);
  const int64_t count = Stream->Size();
  SetSize(count);
  FPosition = 0;
  Stream->ReadBuffer(FMemory, count);
}

void TMemoryStream::LoadFromFile(const String& FileName) {
  TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&file);
}

// ------------------------------------------------------------- TBytesStream

TBytesStream::TBytesStream(const TBytes& ABytes) : FBytes(ABytes) {
  SetPointer(FBytes.Data(), FBytes.Length());
  SetCapacity(FSize);
}

TBytesStream::~TBytesStream() {
  // Releases the array here, while Realloc still reaches this class.
  Clear();
}

void* TBytesStream::Realloc(int64_t& NewCapacity) {
  if (NewCapacity > INT_MAX) Detail::Streams::RaiseMemoryStreamError();
  // An array handed in keeps its exact length until the stream must grow.
  if (NewCapacity > 0 && NewCapacity != FSize)
    NewCapacity = std::min<int64_t>(Detail::Streams::RoundCapacity(NewCapacity), INT_MAX);
  if (NewCapacity != FBytes.Length()) FBytes.SetLength(static_cast<int>(NewCapacity));
  return FBytes.Data();
}

// ------------------------------------------------------------ TStringStream

TStringStream::TStringStream(const String& AString)
    : TBytesStream([&AString] {
        const std::string utf8 = AString.ToUtf8();
        return TBytes(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size());
      }()) {}

String TStringStream::DataString() const {
  return Utf8ToString(std::string_view(reinterpret_cast<const char*>(FMemory), static_cast<std::size_t>(FSize)));
}

}  // namespace Sys
