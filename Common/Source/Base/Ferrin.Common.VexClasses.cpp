// Raw memory access and the wide string builder. The encodings of the same
// unit live in Ferrin.Common.VexClasses.Encoding.cpp.
#include "Ferrin.Common.VexClasses.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "Sys.Exceptions.h"

namespace Ferrin {

// ---------------------------------------------------------------- Marshal

void* Marshal::AllocHGlobal(std::size_t cb) {
  // malloc(0) may return null or a unique pointer; settling it here keeps null from being taken
  // for a failed allocation below.
  if (cb == 0) return nullptr;
  void* p = std::malloc(cb);
  if (!p) Sys::RaiseOutOfMemory();
  return p;
}

void* Marshal::ReallocHGlobal(void* pv, std::size_t cb) {
  // Handled before realloc, whose result for size 0 varies by C library and could look like an
  // allocation failure.
  if (cb == 0) {
    std::free(pv);
    return nullptr;
  }
  void* p = std::realloc(pv, cb);
  if (!p) Sys::RaiseOutOfMemory();  // pv stays valid
  return p;
}

void Marshal::FreeHGlobal(void* hglobal) noexcept { std::free(hglobal); }

void Marshal::FreeCoTaskMem(void*) noexcept {}

Sys::AnsiString Marshal::PtrToStringAnsi(const void* ptr) {
  if (!ptr) return {};
  const char* p = static_cast<const char*>(ptr);
  return Sys::AnsiString(p, std::char_traits<char>::length(p));
}

Sys::AnsiString Marshal::PtrToStringAnsi(const void* ptr, int32_t len) {
  // The sign test must come before the cast: a negative len would become a huge size_t.
  if (!ptr || len <= 0) return {};
  return Sys::AnsiString(static_cast<const char*>(ptr), static_cast<std::size_t>(len));
}

Sys::String Marshal::PtrToStringUni(const void* ptr) {
  if (!ptr) return {};
  const char16_t* p = static_cast<const char16_t*>(ptr);
  return Sys::String(p, std::char_traits<char16_t>::length(p));
}

Sys::String Marshal::PtrToStringUni(const void* ptr, int32_t len) {
  if (!ptr || len <= 0) return {};
  // len counts 16-bit units, so a len of 3 reads 6 bytes.
  return Sys::String(static_cast<const char16_t*>(ptr), static_cast<std::size_t>(len));
}

namespace Detail::VexClasses {

void CheckArrayRange(const Sys::TBytes& bytes, int32_t startIndex, int32_t length) {
  // The sum is taken in 64 bits so that startIndex 2147483647 with length 1 cannot wrap to a
  // negative number and pass. A negative length is not tested here; both Copy forms return before
  // calling.
  if (startIndex < 0 || static_cast<int64_t>(startIndex) + length > bytes.Length()) Sys::RaiseRangeError();
}

}  // namespace Detail::VexClasses

void Marshal::Copy(const Sys::TBytes& source, int32_t startIndex, void* destination, int32_t length) {
  // Leaves before the range check, so a bad startIndex goes unreported when there is nothing to
  // copy.
  if (length <= 0) return;
  Detail::VexClasses::CheckArrayRange(source, startIndex, length);
  std::memcpy(destination, source.Data() + startIndex, static_cast<std::size_t>(length));
}

void Marshal::Copy(const void* source, const Sys::TBytes& destination, int32_t startIndex, int32_t length) {
  if (length <= 0) return;
  Detail::VexClasses::CheckArrayRange(destination, startIndex, length);
  std::memcpy(destination.Data() + startIndex, source, static_cast<std::size_t>(length));
}

Sys::IInterface* Marshal::GetIUnknownForObject(Sys::TObject* o) {
  SYS_ASSERT(o != nullptr);
  auto* intf = dynamic_cast<Sys::IInterface*>(o);
  if (!intf) Sys::RaiseIntfCastError();
  // The reference belongs to the caller, who balances it with Release.
  intf->_AddRef();
  return intf;
}

int32_t Marshal::AddRef(Sys::IInterface* pUnk) noexcept { return pUnk->_AddRef(); }

int32_t Marshal::Release(Sys::IInterface* pUnk) noexcept { return pUnk->_Release(); }

// ------------------------------------------------------ WideStringBuilder

WideStringBuilder::WideStringBuilder(int32_t capacity) {
  if (capacity < 0) Sys::RaiseRangeError();
  // Sets the capacity only: the units are zero-filled and FActualLength stays 0.
  FString.resize(static_cast<std::size_t>(capacity));
}

WideStringBuilder::WideStringBuilder(const Sys::String& value, int32_t capacity) : WideStringBuilder(capacity) {
  Append(value);
}

void WideStringBuilder::EnsureFree(int32_t n) {
  const int64_t capacity = Capacity();
  // Callers must fetch FString.data() after this call, since a resize can move the buffer.
  if (capacity - FActualLength >= n) return;
  // With capacity 10, length 8 and n = 5, only 2 units are free, so the buffer grows to 5 + 8 + 5
  // = 18.
  const int64_t grown = int64_t{n} + FActualLength + capacity / 2;
  // Capacity() reports the size as int32_t, so a larger buffer could not be described. Raising
  // before the resize leaves the text as it was.
  if (grown > std::numeric_limits<int32_t>::max()) Sys::RaiseOutOfMemory();
  FString.resize(static_cast<std::size_t>(grown));
}

void WideStringBuilder::Append(const Sys::String& value) { Append(value, 0, value.Length()); }

void WideStringBuilder::Append(const Sys::String& value, int32_t startIndex, int32_t count) {
  if (count <= 0) return;
  if (startIndex < 0 || int64_t{startIndex} + count > value.Length()) Sys::RaiseRangeError();
  EnsureFree(count);
  std::copy_n(value.c_str() + startIndex, count, FString.data() + FActualLength);
  FActualLength += count;
}

void WideStringBuilder::Append(char16_t value) {
  EnsureFree(1);
  FString[static_cast<std::size_t>(FActualLength++)] = value;
}

void WideStringBuilder::Append(char16_t value, int32_t repeatCount) {
  if (repeatCount <= 0) return;
  EnsureFree(repeatCount);
  std::fill_n(FString.data() + FActualLength, repeatCount, value);
  FActualLength += repeatCount;
}

void WideStringBuilder::Append(const WideStringBuilder* value) {
  if (!value || value->FActualLength == 0) return;
  // Taken before the growth. When a builder holding "abc" appends itself, units 0..2 are copied to
  // 3..5, so source and target never overlap.
  const int32_t n = value->FActualLength;
  EnsureFree(n);
  // value may be this builder: its buffer is read only after the growth.
  std::copy_n(value->FString.data(), n, FString.data() + FActualLength);
  FActualLength += n;
}

void WideStringBuilder::Insert(int32_t index, const Sys::String& value) {
  if (index < 0 || index > FActualLength) Sys::RaiseRangeError();
  const int32_t n = value.Length();
  if (n == 0) return;
  EnsureFree(n);
  char16_t* buf = FString.data();
  // The tail moves up over itself, so it is copied from its end; a forward copy would overwrite
  // units not yet moved.
  std::copy_backward(buf + index, buf + FActualLength, buf + FActualLength + n);
  std::copy_n(value.c_str(), n, buf + index);
  FActualLength += n;
}

int32_t WideStringBuilder::IndexOfText(const Sys::String& value, int32_t startIndex) const noexcept {
  // The view stops at FActualLength, so leftover units in the spare capacity never match.
  const std::u16string_view text(FString.data(), static_cast<std::size_t>(FActualLength));
  const std::size_t p = text.find(value.View(), static_cast<std::size_t>(startIndex));
  return p == std::u16string_view::npos ? -1 : static_cast<int32_t>(p);
}

void WideStringBuilder::Replace(const Sys::String& oldValue, const Sys::String& newValue) {
  const int32_t m = oldValue.Length();
  const int32_t k = newValue.Length();
  if (m == 0) return;
  // Resuming at p + k skips the text just written. Replacing "bc" by "xyz" in "abcabc" matches at
  // 1, giving "axyzabc", then searches from 4, matches at 5 and ends with "axyzaxyz". Text before
  // p is not rescanned either: removing "ab" from "aabb" leaves "ab".
  for (int32_t p = IndexOfText(oldValue, 0); p >= 0; p = IndexOfText(oldValue, p + k)) {
    // Only the difference is needed, as the match's own m units are reused.
    if (k > m) EnsureFree(k - m);
    char16_t* buf = FString.data();
    if (k != m) {
      // Move the text after the match to its new place, then write the
      // replacement over the gap.
      if (k < m)
        std::copy(buf + p + m, buf + FActualLength, buf + p + k);
      else
        std::copy_backward(buf + p + m, buf + FActualLength, buf + FActualLength + (k - m));
      // Negative when the replacement is shorter, which shortens the text while the capacity
      // stays.
      FActualLength += k - m;
    }
    std::copy_n(newValue.c_str(), k, buf + p);
  }
}

Sys::String WideStringBuilder::ToString() const {
  return Sys::String(FString.data(), static_cast<std::size_t>(FActualLength));
}

char16_t WideStringBuilder::GetChar(int32_t index) const noexcept {
  if (index < 0 || index >= Capacity()) return u'\0';
  return FString[static_cast<std::size_t>(index)];
}

void WideStringBuilder::SetLength(int32_t value) {
  if (value < 0) Sys::RaiseRangeError();
  // The growth test compares the free space with the new length itself, so a
  // shrink inside a nearly full buffer may still grow it; never below need.
  EnsureFree(value);
  // With capacity 10 and length 6, SetLength(5) finds 4 units free, grows the buffer to 5 + 6 + 5
  // = 16 and then cuts the text to 5.
  FActualLength = value;
}

}  // namespace Ferrin
