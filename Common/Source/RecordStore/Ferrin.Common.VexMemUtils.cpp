// Buffer helpers, hexadecimal text, locale comparison of UTF-16 texts and
// the zlib compressor hooks.
#include "Ferrin.Common.VexMemUtils.h"

#include <zlib.h>

#include <cstring>
#include <string_view>

#include "Sys.CodePages.h"
#include "Sys.DateUtils.h"
#include "Sys.Exceptions.h"

namespace Ferrin {

// Both hooks stay null until InitVexMemUtilsUnit or the program assigns them, so CompressBlock and
// UncompressBlock depend on that having happened first.
TCompressProc CompressProc = nullptr;
TCompressProc UncompressProc = nullptr;
bool IsWin9x = false;

namespace Detail::VexMemUtils {

// Source name that the unit's assertions report.
constexpr const char* Unit = "VexMemUtils";

constexpr const char16_t* SCompressorNotLinked = u"Compressor function is not linked";
constexpr const char16_t* SUncompressorNotLinked = u"Uncompressor function is not linked";
constexpr const char16_t* SZLibError = u"Error";
constexpr const char16_t* SZLibTargetTooSmall = u"ZLib error: target buffer may be too small";

constexpr const char16_t* SUnicodeOnWin9x = u"Unicode support on Win9x";

constexpr char16_t HexDigits[] = u"0123456789ABCDEF";

template <class C>
bool IsBlankOrZero(C c) noexcept {
  return c == C(' ') || c == C(0);
}

template <class C>
int32_t TrimInPlace(C* buf, int32_t len, int32_t bufSize) {
  SYS_ASSERT_UNIT(Unit, len >= 0 && len < bufSize, u"");
  int32_t kept = len;
  while (kept > 0 && IsBlankOrZero(buf[kept - 1])) --kept;
  // With len 4 and the units 'a', 'b', ' ', 0 the count falls from 4 to 2 and the zero goes to
  // buf[2]; units beyond it keep their old content.
  buf[kept] = C(0);
  return kept;
}

template <class S, class C>
S TrimToString(const C* buf, int32_t len) {
  if (!buf) return S();
  // A len of 0 or more is taken as given, without looking for a terminator, so zeros inside the
  // text are kept and only those at its end are dropped.
  std::size_t n = len < 0 ? std::char_traits<C>::length(buf) : static_cast<std::size_t>(len);
  while (n > 0 && IsBlankOrZero(buf[n - 1])) --n;
  return S(buf, n);
}

// At most len units of p, ending at a zero unit; a negative len takes the
// whole zero-terminated text.
std::u16string_view TextOf(const char16_t* p, int32_t len) noexcept {
  // A null pointer becomes an empty view, so the comparisons treat a missing text like an empty
  // one. In the loop below the length is tested before p[n] is read, so a buffer of exactly len
  // units needs no terminator.
  if (!p) return {};
  std::size_t n = 0;
  if (len < 0)
    n = std::char_traits<char16_t>::length(p);
  else
    while (n < static_cast<std::size_t>(len) && p[n] != 0) ++n;
  return {p, n};
}

int CompareWide(const char16_t* s1, const char16_t* s2, int32_t len, Sys::TLocaleCompareOptions options) {
  SYS_ASSERT_UNIT(Unit, !IsWin9x, SUnicodeOnWin9x);
  // The option is added to the by-value copy, so both public comparisons get string sort whatever
  // else they ask for.
  options.Include(Sys::TLocaleCompare::lcStringSort);
  return Sys::LocaleCompare(TextOf(s1, len), TextOf(s2, len), options);
}

// Value of a hex digit in '0'..'f'; the other characters of that range
// count as 0.
int HexValue(char16_t c) noexcept {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return 0;
}

// This is a plain range test: 'G' and ':' pass and count as 0 in HexValue, while 'g' lies above
// 'f' and a terminating zero lies below '0', so both of these stop the conversion.
bool InHexRange(char16_t c) noexcept { return c >= u'0' && c <= u'f'; }

// One whole-buffer zlib pass. The end routine runs on every path after a
// successful initialisation; a full output buffer is reported as too small,
// other negative zlib results as EZError "Error".
template <class EZError, class Init, class Step, class End>
void RunZLib(void* dest, int32_t& destLen, const void* source, int32_t sourceLen, Init init, Step step, End end) {
  SYS_ASSERT_UNIT(Unit, sourceLen >= 0 && destLen >= 0, u"");
  // Zeroing the structure leaves the allocator hooks null, which tells zlib to use its own
  // allocator; the init routines read these members.
  z_stream strm{};
  strm.next_in = static_cast<Bytef*>(const_cast<void*>(source));
  strm.avail_in = static_cast<uInt>(sourceLen);
  strm.next_out = static_cast<Bytef*>(dest);
  strm.avail_out = static_cast<uInt>(destLen);
  // A failed initialisation leaves no state to release, so throwing before the end routine is
  // correct here.
  if (init(&strm) < 0) throw EZError(SZLibError);
  const int rc = step(&strm, Z_FINISH);
  // The end routine runs before any result is judged, because each throw below would otherwise
  // leave zlib's state allocated.
  const int endRc = end(&strm);
  // Z_BUF_ERROR is itself negative, so this test has to come before the general one or a full
  // target would be reported as plain "Error".
  if (rc == Z_BUF_ERROR && strm.avail_out == 0) throw Sys::EZLibError(SZLibTargetTooSmall);
  if (rc < 0) throw EZError(SZLibError);
  // With Z_FINISH only Z_STREAM_END means the job is complete. deflate reports a full target as
  // Z_OK, which passes both tests above and is caught here.
  if (rc != Z_STREAM_END) throw Sys::EZLibError(SZLibTargetTooSmall);
  if (endRc < 0) throw EZError(SZLibError);
  // The output total cannot exceed the room given on entry, so it fits an int32_t. On every throw
  // above, destLen keeps its entry value.
  destLen = static_cast<int32_t>(strm.total_out);
}

}  // namespace Detail::VexMemUtils

double TimeStampToDateTimeValue(const Sys::TTimeStamp& stamp) { return Sys::TimeStampToDateTime(stamp); }

void CopyBuffer(const void* source, void* dest, int32_t count) {
  // A count of zero or less copies nothing and leaves both pointers untouched.
  if (count > 0) std::memmove(dest, source, static_cast<std::size_t>(count));
}

int32_t WideStrLength(const char16_t* p) { return p ? static_cast<int32_t>(std::char_traits<char16_t>::length(p)) : 0; }

int32_t TrimTrailingBlanks(void* buf, int32_t len, int32_t bufSize) {
  return Detail::VexMemUtils::TrimInPlace(static_cast<char*>(buf), len, bufSize);
}

int32_t TrimTrailingBlanksW(char16_t* buf, int32_t len, int32_t bufSize) {
  return Detail::VexMemUtils::TrimInPlace(buf, len, bufSize);
}

Sys::AnsiString TrimTrailingBlanksToStr(const void* buf, int32_t len) {
  return Detail::VexMemUtils::TrimToString<Sys::AnsiString>(static_cast<const char*>(buf), len);
}

Sys::String TrimTrailingBlanksToWideStr(const char16_t* buf, int32_t len) {
  return Detail::VexMemUtils::TrimToString<Sys::String>(buf, len);
}

int CompareWideStr(const char16_t* s1, const char16_t* s2, int32_t len) {
  return Detail::VexMemUtils::CompareWide(s1, s2, len, {});
}

int CompareWideStr(const char16_t* s1, const char16_t* s2) { return CompareWideStr(s1, s2, -1); }

int CompareWideText(const char16_t* s1, const char16_t* s2, int32_t len) {
  return Detail::VexMemUtils::CompareWide(s1, s2, len, {Sys::TLocaleCompare::lcIgnoreCase});
}

int CompareWideText(const char16_t* s1, const char16_t* s2) { return CompareWideText(s1, s2, -1); }

// Writes 2 * len units and no terminator, so dest needs that much room and the caller ends the
// text if it must be ended. The byte 0x3F becomes '3', 'F'.
void BinToHexText(const void* data, char16_t* dest, int32_t len) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (int32_t i = 0; i < len; ++i) {
    *dest++ = Detail::VexMemUtils::HexDigits[p[i] >> 4];
    *dest++ = Detail::VexMemUtils::HexDigits[p[i] & 0x0F];
  }
}

int32_t HexTextToBin(const char16_t* text, void* buf, int32_t len) {
  using namespace Detail::VexMemUtils;
  auto* out = static_cast<uint8_t*>(buf);
  int32_t n = 0;
  for (; n < len; ++n) {
    // The high digit is checked before the low one is read, so a terminator in its place ends the
    // loop without a read past it. For "1F7g" and len 2, 0x1F is stored, the pair "7g" is refused
    // and the result is 1.
    const char16_t hi = text[2 * n];
    if (!InHexRange(hi)) break;
    const char16_t lo = text[2 * n + 1];
    if (!InHexRange(lo)) break;
    out[n] = static_cast<uint8_t>((HexValue(hi) << 4) | HexValue(lo));
  }
  return n;
}

// Both hooks are required together, so a program that installs only one of them is refused here;
// the compressor is reported first when both are missing.
void CheckCompressorLinked() {
  if (!CompressProc) throw Sys::Exception(Detail::VexMemUtils::SCompressorNotLinked);
  if (!UncompressProc) throw Sys::Exception(Detail::VexMemUtils::SUncompressorNotLinked);
}

void CompressBlock(void* dest, int32_t& destLen, const void* source, int32_t sourceLen) {
  SYS_ASSERT_UNIT(Detail::VexMemUtils::Unit, CompressProc != nullptr, Detail::VexMemUtils::SCompressorNotLinked);
  CompressProc(dest, destLen, source, sourceLen);
}

void UncompressBlock(void* dest, int32_t& destLen, const void* source, int32_t sourceLen) {
  SYS_ASSERT_UNIT(Detail::VexMemUtils::Unit, UncompressProc != nullptr, Detail::VexMemUtils::SUncompressorNotLinked);
  UncompressProc(dest, destLen, source, sourceLen);
}

void ZLibCompressBlock(void* dest, int32_t& destLen, const void* source, int32_t sourceLen) {
  // The init functions are called with ZLIB_VERSION and the structure size so that zlib can refuse
  // a library that does not match the header; that refusal is negative and surfaces as the error
  // type given here.
  Detail::VexMemUtils::RunZLib<Sys::EZCompressionError>(
      dest, destLen, source, sourceLen,
      [](z_stream* s) { return deflateInit_(s, Z_DEFAULT_COMPRESSION, ZLIB_VERSION, sizeof(z_stream)); },
      [](z_stream* s, int flush) { return deflate(s, flush); }, [](z_stream* s) { return deflateEnd(s); });
}

void ZLibUncompressBlock(void* dest, int32_t& destLen, const void* source, int32_t sourceLen) {
  Detail::VexMemUtils::RunZLib<Sys::EZDecompressionError>(
      dest, destLen, source, sourceLen, [](z_stream* s) { return inflateInit_(s, ZLIB_VERSION, sizeof(z_stream)); },
      [](z_stream* s, int flush) { return inflate(s, flush); }, [](z_stream* s) { return inflateEnd(s); });
}

// This assigns the hooks unconditionally, so a program's own routines have to be installed after
// it runs.
void InitVexMemUtilsUnit() {
  // No supported platform belongs to the Windows 9x family.
  IsWin9x = false;
  CompressProc = ZLibCompressBlock;
  UncompressProc = ZLibUncompressBlock;
}

}  // namespace Ferrin
