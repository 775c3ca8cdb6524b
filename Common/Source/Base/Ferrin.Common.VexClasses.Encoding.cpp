// The text encodings: the shared instances built at unit start-up, the
// per-code-page cache, and the conversions of each encoding class. Code-page
// work goes through the runtime's code-page layer; UTF-8 through the
// runtime's UTF-8 routines.
#include <algorithm>
#include <bit>
#include <memory>
#include <string>
#include <vector>

#include "Ferrin.Common.Functions.h"
#include "Ferrin.Common.VexClasses.h"
#include "Sys.CodePages.h"
#include "Sys.Exceptions.h"

namespace Ferrin {

// UTF-16 little-endian bytes are copied as they sit in memory.
static_assert(std::endian::native == std::endian::little);

namespace Detail::VexEnc {

constexpr const char16_t* SInvalidBufferLength = u"Invalid buffer length";

[[noreturn]] void RaiseInvalidBufferLength() { throw Sys::Exception(SInvalidBufferLength); }

// [first, first + count) must lie inside a source of `length` units.
void CheckSourceRange(int32_t length, int64_t first, int32_t count) {
  // The sum is formed in 64 bits, so a large first plus count cannot wrap and slip through. A
  // negative count is not tested here; the callers return on counts of 0 or less beforehand.
  if (first < 0 || first + count > length) RaiseInvalidBufferLength();
}

// The same for a character range that counts from 1.
void CheckCharRange(int32_t length, int32_t charIndex, int32_t charCount) {
  // Widened before the subtraction, so even the smallest charIndex cannot overflow. Index 0
  // becomes -1 and is refused.
  CheckSourceRange(length, int64_t{charIndex} - 1, charCount);
}

// The array must hold n more bytes from byteIndex.
void CheckRoom(const Sys::TBytes& bytes, int32_t byteIndex, int64_t n) {
  // For an array of 10 bytes, index 8 has room for 2 bytes but not for 3. Index 10 passes with n =
  // 0, which CodePageEncoding relies on to check the index alone.
  if (byteIndex < 0 || byteIndex + n > bytes.Length()) RaiseInvalidBufferLength();
}

Sys::TBytes BytesOf(const char* p, std::size_t n) { return Sys::TBytes(reinterpret_cast<const uint8_t*>(p), n); }

// Points into the array itself without a copy; the caller checks the range first and keeps the
// array alive while using the pointer.
const char* CharsOf(const Sys::TBytes& bytes, int32_t index) {
  return reinterpret_cast<const char*>(bytes.Data()) + index;
}

// ANSI text to UTF-16, read in the code page the string carries (the
// process ANSI code page unless it says otherwise).
Sys::String AnsiToWide(const Sys::AnsiString& s) { return Sys::AnsiToString(s); }

// UTF-16 to the process ANSI code page.
Sys::AnsiString WideToAnsi(const Sys::String& s) { return Sys::StringToAnsi(s.View()); }

// The shared instances and the code-page cache; exists between unit
// start-up and shut-down.
struct TEncodingState {
  ASCIIEncoding* Ascii = nullptr;
  UnicodeEncoding* Unicode = nullptr;
  BigEndianUnicodeEncoding* BigEndianUnicode = nullptr;
  UTF8Encoding* Utf8 = nullptr;
  // An alias of one of the four above or of DedicatedAnsi, so it is not deleted on its own.
  Encoding* Default = nullptr;
  ANSIEncoding* DedicatedAnsi = nullptr;  // the default when none of the four fits
  // Searched in order and grown by GetEncoding on any thread, under the
  // lock (a leaf); an encoding stays until shut-down.
  Sys::TCriticalSection CacheLock;
  // Owns its encodings; FinalizeVexClassesUnit deletes them.
  std::vector<CodePageEncoding*> Cache;
};

TEncodingState* GEncodings = nullptr;

TEncodingState& Encodings() {
  // Fails for a call before InitVexClassesUnit or after FinalizeVexClassesUnit, where no instance
  // exists to hand out.
  SYS_ASSERT_MSG(GEncodings != nullptr, u"Encodings are not initialized");
  return *GEncodings;
}

}  // namespace Detail::VexEnc

// --------------------------------------------------------------- Encoding

Sys::TBytes Encoding::GetBytes(const Sys::AnsiString&) const { Sys::RaiseAbstractError(); }
int32_t Encoding::GetBytes(const Sys::AnsiString&, int32_t, int32_t, Sys::TBytes&, int32_t) const {
  Sys::RaiseAbstractError();
}
Sys::TBytes Encoding::GetBytes(const Sys::String&) const { Sys::RaiseAbstractError(); }
int32_t Encoding::GetBytes(const Sys::String&, int32_t, int32_t, Sys::TBytes&, int32_t) const {
  Sys::RaiseAbstractError();
}
Sys::AnsiString Encoding::GetAnsiString(const Sys::TBytes&) const { Sys::RaiseAbstractError(); }
Sys::AnsiString Encoding::GetAnsiString(const Sys::TBytes&, int32_t, int32_t) const { Sys::RaiseAbstractError(); }
Sys::String Encoding::GetWideString(const Sys::TBytes&) const { Sys::RaiseAbstractError(); }
Sys::String Encoding::GetWideString(const Sys::TBytes&, int32_t, int32_t) const { Sys::RaiseAbstractError(); }
// One byte per character and one character per byte is the base assumption; classes with another
// ratio, such as UnicodeEncoding and UTF8Encoding, override it.
int32_t Encoding::GetMaxByteCount(int32_t charCount) const { return charCount; }
int32_t Encoding::GetMaxCharCount(int32_t byteCount) const { return byteCount; }

// This and the next four hand out the shared instances. They stay owned by the state: callers must
// not delete them or use them after shut-down.
Encoding* Encoding::Default() { return Detail::VexEnc::Encodings().Default; }
Encoding* Encoding::ASCII() { return Detail::VexEnc::Encodings().Ascii; }
Encoding* Encoding::Unicode() { return Detail::VexEnc::Encodings().Unicode; }
Encoding* Encoding::BigEndianUnicode() { return Detail::VexEnc::Encodings().BigEndianUnicode; }
Encoding* Encoding::UTF8() { return Detail::VexEnc::Encodings().Utf8; }

Encoding* Encoding::GetEncoding(uint32_t codepage) {
  Detail::VexEnc::TEncodingState& s = Detail::VexEnc::Encodings();
  // The fixed encodings are answered without the lock, because their pointers do not change
  // between start-up and shut-down.
  switch (codepage) {
    case Sys::CP_UTF16:
      return s.Unicode;
    case Sys::CP_UTF16BE:
      return s.BigEndianUnicode;
    case Sys::CP_ASCII:
      return s.Ascii;
    case Sys::CP_UTF8:
      return s.Utf8;
    default:
      break;
  }
  // The process code page shares the default instance, so GetEncoding and Default return the same
  // pointer and Convert can see that source and target are equal.
  if (codepage == Sys::AnsiCodePage()) return s.Default;
  // Reads the vector that other threads may be growing, so it is called only with CacheLock held.
  const auto cached = [&s, codepage]() -> CodePageEncoding* {
    for (CodePageEncoding* e : s.Cache)
      if (e->CodePage() == codepage) return e;
    return nullptr;
  };
  {
    Sys::TLockGuard lock(s.CacheLock);
    if (CodePageEncoding* e = cached()) return e;
  }
  // Made outside the lock (it asks the code-page tables); a thread that
  // cached the page meanwhile wins.
  std::unique_ptr<CodePageEncoding> made(new CodePageEncoding(codepage));
  Sys::TLockGuard lock(s.CacheLock);
  // The second look is needed because two threads can both miss above and both build an encoding
  // for the same page. The later one returns the cached entry and its own copy is freed, so each
  // page keeps a single instance and pointers can be compared.
  if (CodePageEncoding* e = cached()) return e;
  // Stored before release, so if the vector fails to grow the unique_ptr still frees the encoding.
  s.Cache.push_back(made.get());
  return made.release();
}

Sys::TBytes Encoding::Convert(const Encoding* srcEncoding, const Encoding* dstEncoding, const Sys::TBytes& bytes) {
  return Convert(srcEncoding, dstEncoding, bytes, 0, bytes.Length());
}

Sys::TBytes Encoding::Convert(const Encoding* srcEncoding, const Encoding* dstEncoding, const Sys::TBytes& bytes,
                              int32_t index, int32_t count) {
  // The same instance on both sides means a plain copy of the range. The bytes are not decoded, so
  // sequences invalid in that encoding pass through unchanged.
  if (srcEncoding == dstEncoding) {
    if (count <= 0) return {};
    Detail::VexEnc::CheckSourceRange(bytes.Length(), index, count);
    return Sys::TBytes(bytes.Data() + index, static_cast<std::size_t>(count));
  }
  // Different encodings meet in UTF-16: the source decodes, the target encodes, and neither needs
  // to know the other. Characters the target cannot express are at the mercy of its conversion.
  return dstEncoding->GetBytes(srcEncoding->GetWideString(bytes, index, count));
}

// ----------------------------------------------------------- ANSIEncoding

ANSIEncoding::ANSIEncoding() { FIsSingleByte = Sys::CodePageMaxCharSize(Sys::AnsiCodePage()) == 1; }

// Takes the bytes as they are; the code page the string carries is not looked at.
Sys::TBytes ANSIEncoding::GetBytes(const Sys::AnsiString& chars) const {
  return Detail::VexEnc::BytesOf(chars.c_str(), chars.size());
}

int32_t ANSIEncoding::GetBytes(const Sys::AnsiString& chars, int32_t charIndex, int32_t charCount, Sys::TBytes& bytes,
                               int32_t byteIndex) const {
  // A count of 0 or less comes back as given, before any check, so the indices may then be out of
  // range and the array empty.
  if (charCount <= 0) return charCount;
  Detail::VexEnc::CheckCharRange(chars.Length(), charIndex, charCount);
  Detail::VexEnc::CheckRoom(bytes, byteIndex, charCount);
  // charIndex counts from 1 as in strings, byteIndex from 0 as in arrays, hence the single
  // correction. The array is not grown; CheckRoom has made sure that it is large enough.
  std::copy_n(chars.c_str() + (charIndex - 1), charCount, reinterpret_cast<char*>(bytes.Data()) + byteIndex);
  return charCount;
}

Sys::TBytes ANSIEncoding::GetBytes(const Sys::String& chars) const {
  return GetBytes(Detail::VexEnc::WideToAnsi(chars));
}

int32_t ANSIEncoding::GetBytes(const Sys::String& chars, int32_t charIndex, int32_t charCount, Sys::TBytes& bytes,
                               int32_t byteIndex) const {
  // The indices count ANSI characters of the converted text.
  return GetBytes(Detail::VexEnc::WideToAnsi(chars), charIndex, charCount, bytes, byteIndex);
}

Sys::AnsiString ANSIEncoding::GetAnsiString(const Sys::TBytes& bytes) const {
  return GetAnsiString(bytes, 0, bytes.Length());
}

Sys::AnsiString ANSIEncoding::GetAnsiString(const Sys::TBytes& bytes, int32_t index, int32_t count) const {
  // An empty range returns before the check, so its index does not matter.
  if (count <= 0) return {};
  Detail::VexEnc::CheckSourceRange(bytes.Length(), index, count);
  return Sys::AnsiString(Detail::VexEnc::CharsOf(bytes, index), static_cast<std::size_t>(count));
}

Sys::String ANSIEncoding::GetWideString(const Sys::TBytes& bytes) const {
  return Detail::VexEnc::AnsiToWide(GetAnsiString(bytes));
}

// Cuts out the bytes first and decodes afterwards, so the range counts bytes. In a multi-byte code
// page the caller must not cut through a character.
Sys::String ANSIEncoding::GetWideString(const Sys::TBytes& bytes, int32_t index, int32_t count) const {
  return Detail::VexEnc::AnsiToWide(GetAnsiString(bytes, index, count));
}

ASCIIEncoding::ASCIIEncoding() { FIsSingleByte = true; }

// -------------------------------------------------------- UnicodeEncoding

Sys::TBytes UnicodeEncoding::GetBytes(const Sys::AnsiString& chars) const {
  return GetBytes(Detail::VexEnc::AnsiToWide(chars));
}

int32_t UnicodeEncoding::GetBytes(const Sys::AnsiString& chars, int32_t charIndex, int32_t charCount,
                                  Sys::TBytes& bytes, int32_t byteIndex) const {
  // The indices apply to the converted text and count UTF-16 units, which differ from the bytes of
  // the ANSI string when its code page uses several bytes for a character.
  return GetBytes(Detail::VexEnc::AnsiToWide(chars), charIndex, charCount, bytes, byteIndex);
}

Sys::TBytes UnicodeEncoding::GetBytes(const Sys::String& chars) const {
  Sys::TBytes result(2 * chars.size());
  // Calls the range overload virtually, so BigEndianUnicodeEncoding gets its swapped bytes here
  // without replacing this method. An empty string passes a count of 0, which returns before any
  // memory is touched.
  GetBytes(chars, 1, chars.Length(), result, 0);
  return result;
}

int32_t UnicodeEncoding::GetBytes(const Sys::String& chars, int32_t charIndex, int32_t charCount, Sys::TBytes& bytes,
                                  int32_t byteIndex) const {
  if (charCount <= 0) return 0;
  Detail::VexEnc::CheckCharRange(chars.Length(), charIndex, charCount);
  // Doubled in 64 bits, so a large count reaches CheckRoom unwrapped.
  const int64_t n = 2 * int64_t{charCount};
  Detail::VexEnc::CheckRoom(bytes, byteIndex, n);
  std::memcpy(bytes.Data() + byteIndex, chars.c_str() + (charIndex - 1), static_cast<std::size_t>(n));
  // Returns the bytes written, twice charCount, and BigEndianUnicodeEncoding takes this as the
  // length to swap.
  return static_cast<int32_t>(n);
}

Sys::AnsiString UnicodeEncoding::GetAnsiString(const Sys::TBytes& bytes) const {
  return Detail::VexEnc::WideToAnsi(GetWideString(bytes));
}

Sys::AnsiString UnicodeEncoding::GetAnsiString(const Sys::TBytes& bytes, int32_t index, int32_t count) const {
  return Detail::VexEnc::WideToAnsi(GetWideString(bytes, index, count));
}

Sys::String UnicodeEncoding::GetWideString(const Sys::TBytes& bytes) const {
  return GetWideString(bytes, 0, bytes.Length());
}

Sys::String UnicodeEncoding::GetWideString(const Sys::TBytes& bytes, int32_t index, int32_t count) const {
  if (count <= 0) return {};
  Detail::VexEnc::CheckSourceRange(bytes.Length(), index, count);
  Sys::String result;
  result.SetLength(count / 2);  // a final odd byte is ignored
  // Copies whole units only: a count of 5 gives a length of 2 and copies 4 bytes. The test leaves
  // out the copy when there is no buffer to write to.
  if (char16_t* out = result.UniqueData()) std::memcpy(out, bytes.Data() + index, result.size() * 2);
  return result;
}

int32_t UnicodeEncoding::GetMaxByteCount(int32_t charCount) const {
  return static_cast<int32_t>(int64_t{charCount} * 2);
}

int32_t UnicodeEncoding::GetMaxCharCount(int32_t byteCount) const {
  return static_cast<int32_t>(static_cast<uint32_t>(byteCount) / 2);
}

// ----------------------------------------------- BigEndianUnicodeEncoding

int32_t BigEndianUnicodeEncoding::GetBytes(const Sys::String& chars, int32_t charIndex, int32_t charCount,
                                           Sys::TBytes& bytes, int32_t byteIndex) const {
  const int32_t n = UnicodeEncoding::GetBytes(chars, charIndex, charCount, bytes, byteIndex);
  // The inherited method has checked the range and written little-endian bytes; swapping exactly
  // those n bytes leaves the rest of the array alone. U+20AC is first written as AC 20 and becomes
  // 20 AC.
  if (n > 0) SwapWordsInPlace(bytes.Data() + byteIndex, n);
  return n;
}

Sys::String BigEndianUnicodeEncoding::GetWideString(const Sys::TBytes& bytes, int32_t index, int32_t count) const {
  // Reads the bytes as if they were little-endian, which gives every unit its halves the wrong way
  // round, and then puts them right inside the new string. The source array stays unchanged.
  Sys::String result = UnicodeEncoding::GetWideString(bytes, index, count);
  if (char16_t* out = result.UniqueData()) SwapWordsInPlace(out, 2 * result.Length());
  return result;
}

// ----------------------------------------------------------- UTF8Encoding

namespace Detail::VexEnc {

Sys::TBytes Utf8BytesOf(std::u16string_view text) {
  const std::string utf8 = Sys::StringToUtf8(text);
  return BytesOf(utf8.data(), utf8.size());
}

// Copies the UTF-8 form of text into bytes at byteIndex; the byte count.
int32_t PutUtf8(std::u16string_view text, Sys::TBytes& bytes, int32_t byteIndex) {
  const std::string utf8 = Sys::StringToUtf8(text);
  // The byte count is known only after the conversion, so the room is checked here and not by the
  // callers. When it is too small this raises before the first byte is written.
  CheckRoom(bytes, byteIndex, static_cast<int64_t>(utf8.size()));
  std::copy(utf8.begin(), utf8.end(), reinterpret_cast<char*>(bytes.Data()) + byteIndex);
  return static_cast<int32_t>(utf8.size());
}

}  // namespace Detail::VexEnc

Sys::TBytes UTF8Encoding::GetBytes(const Sys::AnsiString& chars) const {
  return Detail::VexEnc::Utf8BytesOf(Detail::VexEnc::AnsiToWide(chars).View());
}

int32_t UTF8Encoding::GetBytes(const Sys::AnsiString& chars, int32_t charIndex, int32_t charCount, Sys::TBytes& bytes,
                               int32_t byteIndex) const {
  if (charCount <= 0) return charCount;
  const Sys::String wide = Detail::VexEnc::AnsiToWide(chars);
  // The range counts UTF-16 units of the converted text, not bytes of the ANSI string. It must be
  // checked before substr, which would shorten an overlong count without a word.
  Detail::VexEnc::CheckCharRange(wide.Length(), charIndex, charCount);
  Detail::VexEnc::PutUtf8(
      wide.View().substr(static_cast<std::size_t>(charIndex - 1), static_cast<std::size_t>(charCount)), bytes,
      byteIndex);
  return charCount;
}

Sys::TBytes UTF8Encoding::GetBytes(const Sys::String& chars) const { return Detail::VexEnc::Utf8BytesOf(chars.View()); }

int32_t UTF8Encoding::GetBytes(const Sys::String& chars, int32_t charIndex, int32_t charCount, Sys::TBytes& bytes,
                               int32_t byteIndex) const {
  // The range goes through Copy and not through CheckCharRange, so an overlong count simply takes
  // the rest of the text. The result is the number of bytes written, which exceeds the unit count
  // for non-ASCII text.
  return Detail::VexEnc::PutUtf8(Sys::Copy(chars, charIndex, charCount).View(), bytes, byteIndex);
}

Sys::AnsiString UTF8Encoding::GetAnsiString(const Sys::TBytes& bytes) const {
  return Detail::VexEnc::WideToAnsi(GetWideString(bytes));
}

Sys::AnsiString UTF8Encoding::GetAnsiString(const Sys::TBytes& bytes, int32_t index, int32_t count) const {
  return Detail::VexEnc::WideToAnsi(GetWideString(bytes, index, count));
}

Sys::String UTF8Encoding::GetWideString(const Sys::TBytes& bytes) const {
  return GetWideString(bytes, 0, bytes.Length());
}

Sys::String UTF8Encoding::GetWideString(const Sys::TBytes& bytes, int32_t index, int32_t count) const {
  if (count <= 0) return {};
  // index and count are bytes here; a range that begins or ends inside a sequence hands incomplete
  // UTF-8 to the decoder.
  Detail::VexEnc::CheckSourceRange(bytes.Length(), index, count);
  return Sys::Utf8ToString(std::string_view(Detail::VexEnc::CharsOf(bytes, index), static_cast<std::size_t>(count)));
}

// Three bytes per UTF-16 unit is the worst case: a single unit needs at most three, and a
// surrogate pair needs four for its two units. For 10 units the bound is 30.
int32_t UTF8Encoding::GetMaxByteCount(int32_t charCount) const { return static_cast<int32_t>(int64_t{charCount} * 3); }

// A byte yields at most one unit: ASCII is one to one, and even a four-byte sequence gives only
// two.
int32_t UTF8Encoding::GetMaxCharCount(int32_t byteCount) const { return byteCount; }

// ------------------------------------------------------- CodePageEncoding

namespace Detail::VexEnc {

// A conversion result of 0 is a failure the code-page layer explains.
int CheckConversion(int n) {
  // Empty input would also give 0, so callers must sort it out before converting; otherwise it
  // would be reported as an error.
  if (n == 0) Sys::RaiseCodePageError(Sys::LastCodePageError());
  return n;
}

}  // namespace Detail::VexEnc

CodePageEncoding::CodePageEncoding(uint32_t codePage) : FCodePage(codePage) {
  FIsSingleByte = Sys::CodePageMaxCharSize(codePage) == 1;
}

Sys::TBytes CodePageEncoding::GetBytes(const Sys::AnsiString& chars) const {
  return GetBytes(Detail::VexEnc::AnsiToWide(chars));
}

int32_t CodePageEncoding::GetBytes(const Sys::AnsiString& chars, int32_t charIndex, int32_t charCount,
                                   Sys::TBytes& bytes, int32_t byteIndex) const {
  return GetBytes(Detail::VexEnc::AnsiToWide(chars), charIndex, charCount, bytes, byteIndex);
}

Sys::TBytes CodePageEncoding::GetBytes(const Sys::String& chars) const {
  // Returns early because CheckConversion would take the 0 for an empty text as a failure.
  if (chars.IsEmpty()) return {};
  // Two passes: the call without a buffer gives the size, and the range overload then fills an
  // array of exactly that size. Both must cover the same text, or the size would not fit.
  const int n =
      Detail::VexEnc::CheckConversion(Sys::UnicodeToCodePage(FCodePage, chars.c_str(), chars.Length(), nullptr, 0));
  Sys::TBytes result(static_cast<std::size_t>(n));
  GetBytes(chars, 1, chars.Length(), result, 0);
  return result;
}

int32_t CodePageEncoding::GetBytes(const Sys::String& chars, int32_t charIndex, int32_t charCount, Sys::TBytes& bytes,
                                   int32_t byteIndex) const {
  if (charCount <= 0) return 0;
  Detail::VexEnc::CheckCharRange(chars.Length(), charIndex, charCount);
  // Checks only byteIndex, with n = 0, because the size is not known before the conversion; room
  // then limits what the conversion may write.
  Detail::VexEnc::CheckRoom(bytes, byteIndex, 0);
  const int room = bytes.Length() - byteIndex;
  // No room at all would turn the conversion into a size query.
  if (room == 0) Sys::RaiseCodePageError(Sys::TCodePageError::cpeInsufficientBuffer);
  return Detail::VexEnc::CheckConversion(Sys::UnicodeToCodePage(
      FCodePage, chars.c_str() + (charIndex - 1), charCount, reinterpret_cast<char*>(bytes.Data()) + byteIndex, room));
}

Sys::AnsiString CodePageEncoding::GetAnsiString(const Sys::TBytes& bytes) const {
  return Detail::VexEnc::WideToAnsi(GetWideString(bytes));
}

Sys::AnsiString CodePageEncoding::GetAnsiString(const Sys::TBytes& bytes, int32_t index, int32_t count) const {
  return Detail::VexEnc::WideToAnsi(GetWideString(bytes, index, count));
}

Sys::String CodePageEncoding::GetWideString(const Sys::TBytes& bytes) const {
  return GetWideString(bytes, 0, bytes.Length());
}

Sys::String CodePageEncoding::GetWideString(const Sys::TBytes& bytes, int32_t index, int32_t count) const {
  // Like the early return in GetBytes, this keeps an empty range away from CheckConversion.
  if (count <= 0) return {};
  Detail::VexEnc::CheckSourceRange(bytes.Length(), index, count);
  const char* src = Detail::VexEnc::CharsOf(bytes, index);
  const int n = Detail::VexEnc::CheckConversion(Sys::CodePageToUnicode(FCodePage, src, count, nullptr, 0));
  Sys::String result;
  result.SetLength(n);
  // The second pass repeats the first with the same source, count and code page, so n units are
  // what it needs. A failure here raises and the half-built string is released.
  Detail::VexEnc::CheckConversion(Sys::CodePageToUnicode(FCodePage, src, count, result.UniqueData(), n));
  return result;
}

// ------------------------------------------------------------- start-up

void InitVexClassesUnit() {
  // A repeated call keeps the existing instances, so pointers already handed out stay valid.
  if (Detail::VexEnc::GEncodings) return;
  auto* s = new Detail::VexEnc::TEncodingState;
  // Published before the instances are made, so that the handler below can clean up through
  // FinalizeVexClassesUnit. Members not reached yet are still null, and deleting null does
  // nothing.
  Detail::VexEnc::GEncodings = s;
  try {
    s->Ascii = new ASCIIEncoding;
    s->Unicode = new UnicodeEncoding;
    s->BigEndianUnicode = new BigEndianUnicodeEncoding;
    s->Utf8 = new UTF8Encoding;
    // When the process code page is one of the fixed four, the default is that shared instance;
    // only another page gets an ANSIEncoding of its own.
    switch (Sys::AnsiCodePage()) {
      case Sys::CP_UTF16:
        s->Default = s->Unicode;
        break;
      case Sys::CP_UTF16BE:
        s->Default = s->BigEndianUnicode;
        break;
      case Sys::CP_ASCII:
        s->Default = s->Ascii;
        break;
      case Sys::CP_UTF8:
        s->Default = s->Utf8;
        break;
      default:
        s->DedicatedAnsi = new ANSIEncoding;
        s->Default = s->DedicatedAnsi;
        break;
    }
  } catch (...) {
    FinalizeVexClassesUnit();
    throw;
  }
}

// The caller makes sure that no other thread is still using an encoding, since neither the state
// nor the cache is locked here. Without a preceding InitVexClassesUnit, or on a second call, it
// does nothing.
void FinalizeVexClassesUnit() {
  Detail::VexEnc::TEncodingState* s = Detail::VexEnc::GEncodings;
  if (!s) return;
  // Cleared first, so a late request fails in Encodings instead of receiving an instance that is
  // being deleted.
  Detail::VexEnc::GEncodings = nullptr;
  for (CodePageEncoding* e : s->Cache) delete e;
  // Null when the default is one of the four shared instances. Default itself is not deleted,
  // since that would free the same object twice.
  delete s->DedicatedAnsi;
  delete s->Utf8;
  delete s->BigEndianUnicode;
  delete s->Unicode;
  delete s->Ascii;
  delete s;
}

}  // namespace Ferrin
