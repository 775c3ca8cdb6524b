// The record store's blob access: reading, writing, truncating and sizing
// the TBlob of a blob field in the caller's text form (UTF-16 or ANSI
// bytes), translating positions, counts and sizes when the blob holds the
// other form, and showing the blob's rollback copy for a read or a size
// when asked.
#include <algorithm>
#include <cstring>
#include <string>

#include "Ferrin.Common.VexMemData.Private.h"
#include "Ferrin.Common.VexMemData.h"
#include "Sys.CodePages.h"
#include "Sys.Exceptions.h"

namespace Ferrin {

namespace Detail::VexMemRecordBlob {

// Shows the rollback copy while it lives (when asked); the view the blob
// had comes back at the end, also on error.
class TRollbackView {
 public:
  TRollbackView(TBlob* Blob, bool Show) : FBlob(Blob), FWasShown(Blob->UseRollback()) {
    if (Show) Blob->SetUseRollback(true);
  }
  ~TRollbackView() { FBlob->SetUseRollback(FWasShown); }
  TRollbackView(const TRollbackView&) = delete;
  TRollbackView& operator=(const TRollbackView&) = delete;

 private:
  TBlob* FBlob;
  bool FWasShown;
};

// Whether an ANSI character can take more than one byte: then UTF-16 counts
// say nothing about ANSI counts.
bool MultiByteAnsi() { return Sys::CodePageMaxCharSize(Sys::AnsiCodePage()) > 1; }

std::u16string AnsiToUnits(const char* ansi, int32_t count) {
  if (count <= 0) return {};
  std::u16string units(static_cast<std::size_t>(count), u'\0');
  const int n = Sys::CodePageToUnicode(Sys::AnsiCodePage(), ansi, count, units.data(), count);
  units.resize(static_cast<std::size_t>(n));
  return units;
}

std::string UnitsToAnsi(const char16_t* units, int32_t count) {
  if (count <= 0) return {};
  const uint32_t cp = Sys::AnsiCodePage();
  const int need = Sys::UnicodeToCodePage(cp, units, count, nullptr, 0);
  std::string ansi(static_cast<std::size_t>(need), '\0');
  const int n = need > 0 ? Sys::UnicodeToCodePage(cp, units, count, ansi.data(), need) : 0;
  ansi.resize(static_cast<std::size_t>(n));
  return ansi;
}

// UTF-16 bytes from any address, as code units.
std::u16string UnitsOf(const void* bytes, int32_t count) {
  std::u16string units(static_cast<std::size_t>(std::max(count, 0) / 2), u'\0');
  if (!units.empty()) std::memcpy(units.data(), bytes, units.size() * 2);
  return units;
}

int32_t CheckedSize(int64_t size) {
  if (size < 0 || size > INT32_MAX) Sys::RaiseIntOverflow();
  return static_cast<int32_t>(size);
}

}  // namespace Detail::VexMemRecordBlob

namespace VRB = Detail::VexMemRecordBlob;

// ---------------------------------------------------------------- blob forms

int32_t TData::ReadBlob(TBlob* Blob, int32_t Position, int32_t Count, void* Dest, bool FromRollback, bool TrueUnicode) {
  VRB::TRollbackView view(Blob, FromRollback);
  if (Blob->IsUnicode() == TrueUnicode) return Blob->Read(Position, Count, Dest);
  if (TrueUnicode) {
    // UTF-16 from ANSI content: a single-byte character is one unit, so
    // half the count (rounded up) is enough; else the rest is converted.
    const int32_t from = Blob->TranslatePositionToUni(Position);
    const int32_t ansiCount = Count == 0 || VRB::MultiByteAnsi() ? 0 : Count / 2 + Count % 2;
    std::string ansi(static_cast<std::size_t>(ansiCount > 0 ? ansiCount : std::max(Blob->Size() - from, 0)), '\0');
    const int32_t read = ansi.empty() ? 0 : Blob->Read(from, ansiCount, ansi.data());
    const std::u16string units = VRB::AnsiToUnits(ansi.data(), read);
    const int32_t bytes = static_cast<int32_t>(units.size() * 2);
    const int32_t result = Count == 0 ? bytes : std::min(Count, bytes);
    if (result > 0) std::memcpy(Dest, units.data(), static_cast<std::size_t>(result));
    return result;
  }
  // ANSI from UTF-16 content: every ANSI byte needs at least one unit.
  const int32_t from = Blob->TranslatePositionToAnsi(Position);
  const int32_t uniCount = Count == 0 ? 0 : VRB::CheckedSize(int64_t{Count} * 2);
  std::string raw(static_cast<std::size_t>(uniCount > 0 ? uniCount : std::max(Blob->Size() - from, 0)), '\0');
  const int32_t read = raw.empty() ? 0 : Blob->Read(from, uniCount, raw.data());
  const std::u16string units = VRB::UnitsOf(raw.data(), read);
  const std::string ansi = VRB::UnitsToAnsi(units.data(), static_cast<int32_t>(units.size()));
  const int32_t size = static_cast<int32_t>(ansi.size());
  const int32_t result = Count == 0 ? size : std::min(Count, size);
  if (result > 0) std::memcpy(Dest, ansi.data(), static_cast<std::size_t>(result));
  return result;
}

void TData::WriteBlob(TBlob* Blob, int32_t Position, int32_t Count, const void* Source, bool TrueUnicode) {
  Blob->EnableRollback();
  if (Blob->IsUnicode() == TrueUnicode) {
    Blob->Write(Position, Count, Source);
    return;
  }
  if (!TrueUnicode) {
    const int32_t at = Blob->TranslatePositionToAnsi(Position);
    const std::u16string units = VRB::AnsiToUnits(static_cast<const char*>(Source), Count);
    Blob->Write(at, static_cast<int32_t>(units.size() * 2), units.c_str());
    return;
  }
  // UTF-16 into ANSI content: the units are converted with the system code
  // page (an odd last byte is no unit and is dropped) and written at the
  // ANSI offset of Position.
  const int32_t at = Blob->TranslatePositionToUni(Position);
  const std::u16string units = VRB::UnitsOf(Source, Count);
  const std::string ansi = VRB::UnitsToAnsi(units.data(), static_cast<int32_t>(units.size()));
  Blob->Write(at, static_cast<int32_t>(ansi.size()), ansi.c_str());
}

int32_t TData::TruncateBlob(TBlob* Blob, int32_t Size, bool TrueUnicode) {
  Blob->EnableRollback();
  int32_t size = Size;
  if (Blob->IsUnicode() != TrueUnicode)
    size = TrueUnicode ? Blob->TranslatePositionToUni(Size) : Blob->TranslatePositionToAnsi(Size);
  Blob->Truncate(size);
  return size;
}

int32_t TData::GetBlobSize(TBlob* Blob, bool FromRollback, bool TrueUnicode) {
  VRB::TRollbackView view(Blob, FromRollback);
  if (Blob->IsUnicode() == TrueUnicode) return Blob->Size();
  return TrueUnicode ? Blob->GetSizeUni() : Blob->GetSizeAnsi();
}

void TData::SetBlobSize(TBlob* Blob, int32_t NewSize, bool FromRollback, bool TrueUnicode) {
  VRB::TRollbackView view(Blob, FromRollback);
  if (Blob->IsUnicode() == TrueUnicode) {
    Blob->SetSize(NewSize);
  } else if (TrueUnicode) {
    const int32_t current = Blob->GetSizeUni();
    if (NewSize > current)
      Blob->SetSize(VRB::CheckedSize(int64_t{Blob->Size()} + (int64_t{NewSize} - current) / 2));
    else
      Blob->SetSize(Blob->TranslatePositionToUni(NewSize));
  } else {
    const int32_t current = Blob->GetSizeAnsi();
    if (NewSize > current)
      Blob->SetSize(VRB::CheckedSize(int64_t{Blob->Size()} + 2 * (int64_t{NewSize} - current)));
    else
      Blob->SetSize(Blob->TranslatePositionToAnsi(NewSize));
  }
}

// ---------------------------------------------------------------- field forms

int32_t TData::ReadBlob(const TFieldDesc* Field, void* RecBuf, int32_t Position, int32_t Count, void* Dest,
                        bool FromRollback, bool TrueUnicode) {
  return ReadBlob(GetBlob(Field, RecBuf), Position, Count, Dest, FromRollback, TrueUnicode);
}

void TData::WriteBlob(const TFieldDesc* Field, void* RecBuf, int32_t Position, int32_t Count, const void* Source,
                      bool TrueUnicode) {
  WriteBlob(GetBlob(Field, RecBuf), Position, Count, Source, TrueUnicode);
  SetNull(Field, RecBuf, false);
}

int32_t TData::TruncateBlob(const TFieldDesc* Field, void* RecBuf, int32_t Size, bool TrueUnicode) {
  const int32_t used = TruncateBlob(GetBlob(Field, RecBuf), Size, TrueUnicode);
  if (used == 0) SetNull(Field, RecBuf, true);
  return used;
}

int32_t TData::GetBlobSize(const TFieldDesc* Field, void* RecBuf, bool FromRollback, bool TrueUnicode) {
  // The null flag itself, not GetNull: a null field has no size even when
  // its blob still holds bytes.
  if (static_cast<const uint8_t*>(RecBuf)[NullOffset(Field)] == 1) return 0;
  return GetBlobSize(GetBlob(Field, RecBuf), FromRollback, TrueUnicode);
}

void TData::SetBlobSize(const TFieldDesc* Field, void* RecBuf, int32_t NewSize, bool FromRollback, bool TrueUnicode) {
  SetNull(Field, RecBuf, false);
  SetBlobSize(GetBlob(Field, RecBuf), NewSize, FromRollback, TrueUnicode);
}

}  // namespace Ferrin
