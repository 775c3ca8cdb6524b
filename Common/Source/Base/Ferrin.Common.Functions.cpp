// Class-less common routines: numbers, UTF-8 buffers and strings, byte
// swapping, class tests and the byte and string hash.
#include "Ferrin.Common.Functions.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "Sys.CodePages.h"
#include "Sys.Exceptions.h"
#include "Sys.Format.h"
#include "Sys.TimeZone.h"

namespace Ferrin {

namespace Detail::CommonFunctions {

static_assert(std::endian::native == std::endian::little,
              "string hashes read UTF-16 units as little-endian bytes straight from memory");

constexpr uint32_t Rot(uint32_t x, int k) noexcept { return std::rotl(x, k); }

// Copies through memcpy so P may have any alignment; four bytes must be readable there.
inline uint32_t LoadWord(const uint8_t* p) noexcept {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

// The first N (0..3) bytes at P as a little-endian word, zero-padded.
inline uint32_t LoadPartialWord(const uint8_t* p, uint32_t n) noexcept {
  uint32_t w = 0;
  // The cases fall through on purpose: each adds its own byte and then the lower ones, so the
  // bytes 11 22 33 (hex) with N = 3 give 0x332211, and N = 0 gives 0.
  switch (n) {
    case 3:
      w |= static_cast<uint32_t>(p[2]) << 16;
      [[fallthrough]];
    case 2:
      w |= static_cast<uint32_t>(p[1]) << 8;
      [[fallthrough]];
    case 1:
      w |= p[0];
      break;
    default:
      break;
  }
  return w;
}

// Word K (0..2) of the last 1..12 bytes, zero-padded without reading past
// the end (and without a round trip through memory, which would stall).
inline uint32_t TailWord(const uint8_t* p, uint32_t n, uint32_t k) noexcept {
  const uint32_t off = 4 * k;
  // With six bytes left, K = 0 loads bytes 0 to 3 whole, K = 1 takes the last two through
  // LoadPartialWord, and K = 2 starts past the end and gives 0.
  if (n >= off + 4) return LoadWord(p + off);
  return n > off ? LoadPartialWord(p + off, n - off) : 0;
}

constexpr const char16_t* SInvalidInt64 = u"''%s'' is not a valid integer value";

constexpr std::array<double, 19> PowersOfTen = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8, 1e9,
                                                1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};

inline bool IsUtf8Continuation(uint8_t b) noexcept { return (b & 0xC0) == 0x80; }

// Sequence length announced by a lead byte; 0 for a byte that leads none.
inline int Utf8SequenceLength(uint8_t b) noexcept {
  // The masks accept the old five- and six-byte forms as well. An ASCII byte also gives 0, as do
  // continuation bytes and 0xFE and 0xFF, so 0 does not by itself mean malformed text.
  if ((b & 0xE0) == 0xC0) return 2;
  if ((b & 0xF0) == 0xE0) return 3;
  if ((b & 0xF8) == 0xF0) return 4;
  if ((b & 0xFC) == 0xF8) return 5;
  if ((b & 0xFE) == 0xFC) return 6;
  return 0;
}

}  // namespace Detail::CommonFunctions

// ---- numbers ----

double PowerOfTen(unsigned N) {
  namespace F = Detail::CommonFunctions;
  // The index is the exponent. Larger exponents are taken off in steps of 18 until the rest fits
  // the table: for N = 40, r is 1e18 with 22 left, then 1e36 with 4 left, and the result is 1e36 *
  // 1e4. An exponent above 308 ends in infinity.
  if (N <= 18) return F::PowersOfTen[N];
  double r = 1e18;
  N -= 18;
  while (N > 18) {
    r *= 1e18;
    N -= 18;
  }
  return r * F::PowersOfTen[N];
}

int64_t StrToInt64Value(const Sys::String& S) {
  int64_t v = 0;
  if (!Sys::TryStrToInt64(S, v)) throw Sys::EConvertError(Sys::Format(Detail::CommonFunctions::SInvalidInt64, S));
  return v;
}

bool TryStrToInt64Value(const Sys::String& S, int64_t& Value) { return Sys::TryStrToInt64(S, Value); }

int ComparePointers(const void* A, const void* B) noexcept {
  // Compared as unsigned integers because the built-in < on pointers into unrelated objects has no
  // specified result; this gives one consistent order for sorting.
  const auto a = reinterpret_cast<uintptr_t>(A), b = reinterpret_cast<uintptr_t>(B);
  return a > b ? 1 : (a < b ? -1 : 0);
}

// ---- TBcd digits ----

namespace Detail::CommonFunctions {

// Digits a value can hold; a Precision byte above it is malformed and never
// read past.
constexpr int MaxBcdDigits = 64;

inline int BcdDigits(const Sys::TBcd& V) noexcept { return V.Precision < MaxBcdDigits ? V.Precision : MaxBcdDigits; }

// Two digits share a byte, the earlier one in the high half: digit 0 is the high half of
// Fraction[0], digit 3 the low half of Fraction[1]. The caller keeps i within the digits the array
// holds.
inline uint8_t BcdDigit(const Sys::TBcd& V, int i) noexcept {
  const uint8_t b = V.Fraction[i / 2];
  return i % 2 == 0 ? b >> 4 : b & 0x0F;
}

inline void SetBcdDigit(Sys::TBcd& V, int i, uint8_t d) noexcept {
  uint8_t& b = V.Fraction[i / 2];
  // Only the addressed half changes; the neighbouring digit in the same byte is masked out and put
  // back.
  b = i % 2 == 0 ? static_cast<uint8_t>((b & 0x0F) | (d << 4)) : static_cast<uint8_t>((b & 0xF0) | (d & 0x0F));
}

// The position of the first fraction digit (scale = SignSpecialPlaces and
// 0x7F); negative when the scale exceeds the digits.
inline int BcdFractionStart(const Sys::TBcd& V) noexcept { return BcdDigits(V) - (V.SignSpecialPlaces & 0x7F); }

}  // namespace Detail::CommonFunctions

// Counts from the first nonzero digit to the last, zeros between them included: 0 0 1 2 0 3 0 0
// has first = 2 and last = 5, so the span is 4. A value of zeros alone gives 0.
int BcdDigitSpan(const Sys::TBcd& V) noexcept {
  namespace F = Detail::CommonFunctions;
  const int n = F::BcdDigits(V);
  int first = -1, last = -1;
  for (int i = 0; i < n; ++i) {
    if (F::BcdDigit(V, i) != 0) {
      if (first < 0) first = i;
      last = i;
    }
  }
  return first < 0 ? 0 : last - first + 1;
}

// The scale without trailing zeros, found by walking back from the last digit: 12.340, stored as 1
// 2 3 4 0 with scale 3, has its fraction start at 2 and its last nonzero digit at 3, so the result
// is 2.
int BcdActualScale(const Sys::TBcd& V) noexcept {
  namespace F = Detail::CommonFunctions;
  const int start = F::BcdFractionStart(V);
  if (start < 0) return 0;
  for (int i = F::BcdDigits(V) - 1; i >= start; --i)
    if (F::BcdDigit(V, i) != 0) return i - start + 1;
  return 0;
}

bool BcdFractionIsZero(const Sys::TBcd& V) noexcept {
  namespace F = Detail::CommonFunctions;
  const int start = std::max(F::BcdFractionStart(V), 0);  // scale taken as at most the digits
  // With scale 0 the start equals the digit count, the loop does not run, and the empty fraction
  // counts as zero.
  for (int i = start; i < F::BcdDigits(V); ++i)
    if (F::BcdDigit(V, i) != 0) return false;
  return true;
}

// Looks at the whole Fraction array and not just the digits within Precision, so a value counts as
// zero only when the unused digits behind it are zero too.
bool BcdIsZero(const Sys::TBcd& V) noexcept {
  for (uint8_t b : V.Fraction)
    if (b != 0) return false;
  return true;
}

// False has two meanings: for a refused Precision or Scale Dest is left alone, while for lost
// digits Dest already holds the value cut off, not rounded. Taking 12.345 (precision 5, scale 3)
// to precision 6, scale 2 gives shift 2; the 5 would land at position 6, outside, so Dest becomes
// 0012.34 and the result is false.
bool BcdRescale(const Sys::TBcd& Src, Sys::TBcd& Dest, int Precision, int Scale) noexcept {
  namespace F = Detail::CommonFunctions;
  if (Precision < 0 || Precision > F::MaxBcdDigits || Scale < 0 || Scale > Precision || Scale > 0x3F) return false;
  // Built in a local and stored at the end, so Src and Dest may be the same object.
  Sys::TBcd r{};
  r.Precision = static_cast<uint8_t>(Precision);
  r.SignSpecialPlaces = static_cast<uint8_t>((Src.SignSpecialPlaces & 0x80) | Scale);
  // A digit keeps its decimal place: digit i of Src stands for
  // 10^(intDigits - 1 - i); it lands where Dest has that place, if anywhere.
  const int srcInt = Src.Precision - (Src.SignSpecialPlaces & 0x3F);
  const int shift = (Precision - Scale) - srcInt;  // Dest position = Src position + shift
  bool exact = true;
  for (int i = 0; i < F::BcdDigits(Src); ++i) {
    const uint8_t d = F::BcdDigit(Src, i);
    const int j = i + shift;
    // A digit without a place in Dest costs exactness only when it is nonzero; dropping leading or
    // trailing zeros is still exact.
    if (j >= 0 && j < Precision)
      F::SetBcdDigit(r, j, d);
    else if (d != 0)
      exact = false;
  }
  Dest = r;
  return exact;
}

// ---- GUIDs and text ----

bool TryStrToGUIDValue(const Sys::String& S, Sys::TGUID& G) noexcept {
  // The function is noexcept, so whatever the parser raises must end here as false. G is written
  // only after a successful parse and keeps its old value otherwise.
  try {
    Sys::TGUID g;
    if (!Sys::TryStringToGUID(S, g)) return false;
    G = g;
    return true;
  } catch (...) {
    return false;
  }
}

// ---- UTF-16 and UTF-8 ----

int WideToUtf8Buf(char* Dest, int DestSize, const char16_t* Src, int SrcLen) {
  namespace F = Detail::CommonFunctions;
  if (!Src || SrcLen <= 0) return 0;
  // Without a buffer this is a size query, and its count leaves out the closing zero that the
  // results below include; a caller allocating from it adds one.
  if (!Dest) return Sys::UnicodeToCodePage(Sys::CP_UTF8, Src, SrcLen, nullptr, 0);
  if (DestSize <= 0) return 0;
  const int n = Sys::UnicodeToCodePage(Sys::CP_UTF8, Src, SrcLen, Dest, DestSize);
  if (n <= 0) return 0;
  if (n < DestSize) {
    Dest[n] = 0;
    return n + 1;
  }
  // Full: the last character (from its lead byte on) gives way to the zero.
  int p = n - 1;
  while (p > 0 && F::IsUtf8Continuation(static_cast<uint8_t>(Dest[p]))) --p;
  // With DestSize 5 the text "ab€" fills the buffer as 61 62 E2 82 AC; p walks from 4 back to the
  // lead byte at 2, the zero goes there and 3 is returned. Cutting inside the sequence would leave
  // broken UTF-8.
  Dest[p] = 0;
  return p + 1;
}

int Utf8ToWideBuf(char16_t* Dest, int DestChars, const char* Src, int SrcLen) {
  if (!Src || SrcLen <= 0) return 0;
  const int need = Sys::CodePageToUnicode(Sys::CP_UTF8, Src, SrcLen, nullptr, 0);
  // A size query again, without a closing zero in the count.
  if (!Dest || DestChars == 0) return need;
  if (DestChars < 0 || need <= 0) return 0;
  // Strictly less, so that one unit stays free for the zero.
  if (need < DestChars) {
    if (Sys::CodePageToUnicode(Sys::CP_UTF8, Src, SrcLen, Dest, DestChars) != need) return 0;
    Dest[need] = 0;
    return need + 1;
  }
  // The buffer fills: convert whole and keep what fits.
  std::u16string all(static_cast<std::size_t>(need), u'\0');
  if (Sys::CodePageToUnicode(Sys::CP_UTF8, Src, SrcLen, all.data(), need) != need) return 0;
  std::memcpy(Dest, all.data(), static_cast<std::size_t>(DestChars) * sizeof(char16_t));
  int p = DestChars - 1;
  // If the zero would fall on a low surrogate, it moves onto the high one before it, so no half
  // pair stays behind: "a", D83D, DE00, "b" cut to three units ends as "a" with result 2.
  if (p > 0 && Dest[p] >= 0xDC00 && Dest[p] <= 0xDFFF) --p;
  Dest[p] = 0;
  return p + 1;
}

Sys::AnsiString WideToUtf8Str(const Sys::WideString& W) { return Sys::StringToAnsi(W.View(), Sys::CP_UTF8); }

Sys::WideString Utf8ToWideStr(const Sys::AnsiString& B) {
  return Sys::WideString(Sys::CodePageToString(Sys::CP_UTF8, B.c_str(), B.size()).View());
}

// Goes through UTF-16, since the code-page layer converts to and from that form.
Sys::AnsiString AnsiToUtf8Str(const Sys::AnsiString& S) {
  return Sys::StringToAnsi(Sys::AnsiToString(S).View(), Sys::CP_UTF8);
}

Sys::AnsiString Utf8ToAnsiStr(const Sys::AnsiString& S) {
  return Sys::StringToAnsi(Sys::CodePageToString(Sys::CP_UTF8, S.c_str(), S.size()).View(), Sys::CP_ACP);
}

// Tells how many bytes at the end belong to a sequence that is not complete yet, so that a reader
// can keep them for the next block. For 61 E2 82 the lead byte E2 announces three bytes and two
// are there, so the result is 2; a complete ending gives 0.
int Utf8TailLength(const void* Buf, int Len) noexcept {
  namespace F = Detail::CommonFunctions;
  if (!Buf || Len <= 0) return 0;
  const auto* p = static_cast<const uint8_t*>(Buf);
  // Six bytes is the longest sequence Utf8SequenceLength knows, so a lead byte further back cannot
  // matter.
  const int stop = Len > 6 ? Len - 6 : 0;
  for (int i = Len - 1; i >= stop; --i) {
    if (F::IsUtf8Continuation(p[i])) continue;
    const int have = Len - i;
    const int want = F::Utf8SequenceLength(p[i]);
    return want > have ? have : 0;
  }
  return 0;
}

void SwapWords(const void* Src, void* Dest, int Len) noexcept {
  const auto* s = static_cast<const uint8_t*>(Src);
  auto* d = static_cast<uint8_t*>(Dest);
  for (int i = 0; i + 1 < Len; i += 2) {
    // Both bytes are read before either is written, which lets SwapWordsInPlace pass the same
    // address twice. The last byte of an odd Len is not copied.
    const uint8_t lo = s[i], hi = s[i + 1];
    d[i] = hi;
    d[i + 1] = lo;
  }
}

void SwapWordsInPlace(void* P, int Len) noexcept { SwapWords(P, P, Len); }

// ---- class tests ----

TIsClassProc IsClassProc = &IsClassByRef;

bool IsClassByRef(const Sys::TObject* Obj, Sys::TClass AClass) noexcept { return Sys::IsA(Obj, AClass); }

bool IsClassByName(const Sys::TObject* Obj, Sys::TClass AClass) {
  return AClass && InheritsFromByName(Obj, AClass->ClassName());
}

// Walks from the object's class up through its ancestors and compares names exactly, case
// included. Distinct classes of the same name therefore match, unlike in IsClassByRef.
bool InheritsFromByName(const Sys::TObject* Obj, const Sys::String& Name) {
  if (!Obj) return false;
  for (Sys::TClass c = Obj->ClassType(); c; c = c->ClassParent())
    if (std::u16string_view(c->RawName()) == Name.View()) return true;
  return false;
}

// ---- time ----

int32_t LocalTimeZoneOffset() { return Sys::LocalUtcOffsetNow(); }

// ---- hashing ----

int32_t HashBytes(const void* Data, int32_t Length, int32_t Seed) {
  namespace H = Detail::CommonFunctions;
  SYS_ASSERT(Length >= 0);
  uint32_t n = static_cast<uint32_t>(Length);
  uint32_t a, b, c;
  // Length and seed enter before any data, so zero padding stays distinguishable: the bytes 61 and
  // 61 00 give the same tail words but start from different states. The unsigned sums wrap by
  // design.
  a = b = c = 0xDEADBEEFu + 4u * n + static_cast<uint32_t>(Seed);
  // Returns before Data is touched, so a null pointer is fine for an empty input.
  if (n == 0) return static_cast<int32_t>(c);
  const auto* p = static_cast<const uint8_t*>(Data);
  // Strictly greater, so that 1 to 12 bytes are left for the tail: 12 bytes skip the loop, 24 run
  // it once.
  while (n > 12) {
    a += H::LoadWord(p);
    b += H::LoadWord(p + 4);
    c += H::LoadWord(p + 8);
    // clang-format off
    a -= c; a ^= H::Rot(c, 4);  c += b;
    // Each step uses the result of the one before; a changed order or rotation count changes the
    // hash of every input longer than 12 bytes.
    b -= a; b ^= H::Rot(a, 6);  a += c;
    c -= b; c ^= H::Rot(b, 8);  b += a;
    a -= c; a ^= H::Rot(c, 16); c += b;
    b -= a; b ^= H::Rot(a, 19); a += c;
    c -= b; c ^= H::Rot(b, 4);  b += a;
    // clang-format on
    n -= 12;
    p += 12;
  }
  a += H::TailWord(p, n, 0);
  b += H::TailWord(p, n, 1);
  c += H::TailWord(p, n, 2);
  // clang-format off
  c ^= b; c -= H::Rot(b, 14);
  a ^= c; a -= H::Rot(c, 11);
  b ^= a; b -= H::Rot(a, 25);
  c ^= b; c -= H::Rot(b, 16);
  a ^= c; a -= H::Rot(c, 4);
  b ^= a; b -= H::Rot(a, 14);
  c ^= b; c -= H::Rot(b, 24);
  // clang-format on
  return static_cast<int32_t>(c);
}

// The length is passed in bytes, two per UTF-16 unit. Case matters, and the same text held as an
// AnsiString generally hashes differently, because its bytes differ.
int32_t HashUnicodeString(const Sys::String& S, int32_t Seed) { return HashBytes(S.Data(), 2 * S.Length(), Seed); }

int32_t HashWideString(const Sys::WideString& S, int32_t Seed) { return HashBytes(S.Data(), 2 * S.Length(), Seed); }

int32_t HashAnsiString(const Sys::AnsiString& S, int32_t Seed) { return HashBytes(S.Data(), S.Length(), Seed); }

}  // namespace Ferrin
