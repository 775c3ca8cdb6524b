// Code pages, collation and case mapping on ICU.
//
// Each code page in use gets one entry, built on first use and kept until
// FinalizeCodePages:
//  - single-byte pages are turned into two tables at build time (256 bytes
//    to UTF-16, and a two-level BMP table back with the best-fit characters
//    folded in), so converting them needs no ICU call and no lock;
//  - multi-byte pages keep a small pool of ICU converters (a converter holds
//    state and serves one thread at a time);
//  - UTF-8 and UTF-16 are converted directly.
// Entries are never freed before shut-down, so a pointer to one stays valid
// once looked up.
#include "Sys.CodePages.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucol.h>
#include <unicode/unorm2.h>
#include <unicode/uset.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "Sys.Exceptions.h"

namespace Sys {

namespace Detail::CodePages {

// The texts of this unit, in one place.
constexpr const char16_t* SInvalidParameter = u"The parameter is incorrect";
constexpr const char16_t* SInsufficientBuffer = u"The data area passed to a system call is too small";
constexpr const char16_t* SUnknownCodePage = u"Code page not supported: %d";

constexpr uint16_t DefaultAnsiCodePage = 1252;
constexpr const char* DefaultCollationLocale = "en_US";
constexpr char16_t Replacement = 0xFFFD;
constexpr char DefaultChar = '?';
constexpr uint16_t Unmapped = 0xFFFF;

// Code pages whose ICU name is not "windows-N" or "ibm-N".
struct TNamedCodePage {
  uint32_t CodePage;
  const char* IcuName;
};
constexpr TNamedCodePage NamedCodePages[] = {
    {932, "windows-932"},   {936, "windows-936"},      {949, "windows-949"},   {950, "windows-950"},
    {10000, "macintosh"},   {10007, "x-mac-cyrillic"}, {20127, "US-ASCII"},    {20866, "KOI8-R"},
    {21866, "KOI8-U"},      {28591, "ISO-8859-1"},     {28592, "ISO-8859-2"},  {28593, "ISO-8859-3"},
    {28594, "ISO-8859-4"},  {28595, "ISO-8859-5"},     {28596, "ISO-8859-6"},  {28597, "ISO-8859-7"},
    {28598, "ISO-8859-8"},  {28599, "ISO-8859-9"},     {28603, "ISO-8859-13"}, {28605, "ISO-8859-15"},
    {50220, "ISO-2022-JP"}, {51932, "EUC-JP"},         {51949, "EUC-KR"},      {54936, "GB18030"},
    {65000, "UTF-7"},
};

enum class TKind : uint8_t { SingleByte, Icu, Utf8, Utf16LE, Utf16BE };

struct TEntry;

// Converters of one multi-byte code page, handed out one per conversion.
class TConverterPool {
 public:
  TConverterPool(std::string name, const USet* mappable) : FName(std::move(name)), FMappable(mappable) {}
  ~TConverterPool() {
    for (UConverter* c : FFree) ucnv_close(c);
  }
  UConverter* Acquire();
  void Release(UConverter* c) noexcept {
    std::lock_guard<std::mutex> lock(FLock);
    try {
      FFree.push_back(c);
    } catch (...) {
      ucnv_close(c);
    }
  }

 private:
  std::string FName;
  const USet* FMappable;
  std::mutex FLock;
  std::vector<UConverter*> FFree;
};

struct TEntry {
  uint32_t CodePage = 0;
  TKind Kind = TKind::SingleByte;
  int MaxCharSize = 1;
  // Single-byte pages.
  std::array<char16_t, 256> Decode{};
  std::array<const uint16_t*, 256> Encode{};  // by high byte of the unit
  std::vector<std::unique_ptr<uint16_t[]>> EncodePages;
  bool AsciiSame = false;  // the units below 0x80 encode as themselves
  // Multi-byte pages.
  USet* Mappable = nullptr;
  std::unique_ptr<TConverterPool> Pool;

  ~TEntry() {
    Pool.reset();
    if (Mappable) uset_close(Mappable);
  }
};

// One page of the encode table where nothing is mapped, shared by all.
const uint16_t* EmptyEncodePage() noexcept {
  static constexpr auto page = [] {
    std::array<uint16_t, 256> p{};
    for (auto& v : p) v = Unmapped;
    return p;
  }();
  return page.data();
}

// The character the platform's best fit puts in place of cp when the code
// page lacks it: the base of its compatibility decomposition when the rest
// are non-spacing marks (accented letters, full-width and other variant
// forms); 0 when there is none.
UChar32 BestFitBase(UChar32 cp) {
  UErrorCode err = U_ZERO_ERROR;
  const UNormalizer2* nfkd = unorm2_getNFKDInstance(&err);
  if (U_FAILURE(err)) return 0;
  UChar buf[32];
  const int32_t n = unorm2_getDecomposition(nfkd, cp, buf, 32, &err);
  if (U_FAILURE(err) || n <= 0) return 0;
  int32_t i = 0;
  UChar32 base;
  U16_NEXT(buf, i, n, base);
  while (i < n) {
    UChar32 mark;
    U16_NEXT(buf, i, n, mark);
    if (u_charType(mark) != U_NON_SPACING_MARK) return 0;
  }
  return base == cp ? 0 : base;
}

// From-Unicode callback of the multi-byte converters: best fit, else "?".
void FromUBestFit(const void* context, UConverterFromUnicodeArgs* args, const UChar*, int32_t, UChar32 cp,
                  UConverterCallbackReason reason, UErrorCode* err) {
  if (reason != UCNV_UNASSIGNED && reason != UCNV_ILLEGAL && reason != UCNV_IRREGULAR) return;
  *err = U_ZERO_ERROR;
  const auto* mappable = static_cast<const USet*>(context);
  if (reason == UCNV_UNASSIGNED && mappable) {
    const UChar32 base = BestFitBase(cp);
    if (base && uset_contains(mappable, base)) {
      UChar units[2];
      int32_t len = 0;
      U16_APPEND_UNSAFE(units, len, base);
      const UChar* from = units;
      ucnv_cbFromUWriteUChars(args, &from, units + len, 0, err);
      return;
    }
  }
  ucnv_cbFromUWriteBytes(args, &DefaultChar, 1, 0, err);
}

// To-Unicode callback: every byte sequence the code page does not define
// becomes U+FFFD.
void ToUReplacement(const void*, UConverterToUnicodeArgs* args, const char*, int32_t, UConverterCallbackReason reason,
                    UErrorCode* err) {
  if (reason != UCNV_UNASSIGNED && reason != UCNV_ILLEGAL && reason != UCNV_IRREGULAR) return;
  *err = U_ZERO_ERROR;
  const UChar r = Replacement;
  ucnv_cbToUWriteUChars(args, &r, 1, 0, err);
}

UConverter* TConverterPool::Acquire() {
  {
    std::lock_guard<std::mutex> lock(FLock);
    if (!FFree.empty()) {
      UConverter* c = FFree.back();
      FFree.pop_back();
      return c;
    }
  }
  UErrorCode err = U_ZERO_ERROR;
  UConverter* c = ucnv_open(FName.c_str(), &err);
  if (U_FAILURE(err)) return nullptr;
  ucnv_setFallback(c, true);
  ucnv_setFromUCallBack(c, &FromUBestFit, FMappable, nullptr, nullptr, &err);
  ucnv_setToUCallBack(c, &ToUReplacement, nullptr, nullptr, nullptr, &err);
  if (U_FAILURE(err)) {
    ucnv_close(c);
    return nullptr;
  }
  return c;
}

// Borrows a converter of a pool for one conversion.
class TPooledConverter {
 public:
  explicit TPooledConverter(TConverterPool& pool) : FPool(pool), FConv(pool.Acquire()) {}
  ~TPooledConverter() {
    if (FConv) FPool.Release(FConv);
  }
  TPooledConverter(const TPooledConverter&) = delete;
  TPooledConverter& operator=(const TPooledConverter&) = delete;
  UConverter* Get() const noexcept { return FConv; }

 private:
  TConverterPool& FPool;
  UConverter* FConv;
};

std::string IcuNameOf(uint32_t cp) {
  for (const TNamedCodePage& n : NamedCodePages)
    if (n.CodePage == cp) return n.IcuName;
  // The Windows and IBM/DOS pages are all below 2000 and ICU knows them as
  // "windows-N" (874, 1250..1258) or "ibm-N" (437, 850, 866, ...).
  if (cp < 2000) return (cp == 874 || (cp >= 1250 && cp <= 1258) ? "windows-" : "ibm-") + std::to_string(cp);
  return std::string();
}

// Fills the two tables of a single-byte page from its ICU converter.
bool BuildSingleByte(TEntry& e, UConverter* c) {
  UErrorCode err = U_ZERO_ERROR;
  ucnv_setToUCallBack(c, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  ucnv_setFromUCallBack(c, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  ucnv_setFallback(c, true);
  if (U_FAILURE(err)) return false;

  e.Encode.fill(EmptyEncodePage());
  auto setEncode = [&e](uint32_t u, uint8_t b) {
    const uint32_t hi = u >> 8;
    if (e.Encode[hi] == EmptyEncodePage()) {
      auto page = std::make_unique<uint16_t[]>(256);
      std::memcpy(page.get(), EmptyEncodePage(), 256 * sizeof(uint16_t));
      e.Encode[hi] = page.get();
      e.EncodePages.push_back(std::move(page));
    }
    const_cast<uint16_t*>(e.Encode[hi])[u & 0xFF] = b;
  };
  auto encodeOf = [&e](uint32_t u) { return e.Encode[u >> 8][u & 0xFF]; };

  for (int b = 0; b < 256; ++b) {
    const char in = static_cast<char>(b);
    UChar out[4];
    err = U_ZERO_ERROR;
    const int32_t n = ucnv_toUChars(c, out, 4, &in, 1, &err);
    e.Decode[b] = (U_SUCCESS(err) && n == 1) ? out[0] : Replacement;
  }

  // Round-trip and fallback mappings as ICU has them.
  USet* set = uset_openEmpty();
  err = U_ZERO_ERROR;
  ucnv_getUnicodeSet(c, set, UCNV_ROUNDTRIP_AND_FALLBACK_SET, &err);
  const int32_t items = U_SUCCESS(err) ? uset_getItemCount(set) : 0;
  for (int32_t i = 0; i < items; ++i) {
    UChar32 lo, hi;
    err = U_ZERO_ERROR;
    if (uset_getItem(set, i, &lo, &hi, nullptr, 0, &err) != 0) continue;  // strings
    for (UChar32 u = lo; u <= hi && u <= 0xFFFF; ++u) {
      if (U16_IS_SURROGATE(u)) continue;
      const UChar in = static_cast<UChar>(u);
      char out[4];
      err = U_ZERO_ERROR;
      if (ucnv_fromUChars(c, out, 4, &in, 1, &err) == 1 && U_SUCCESS(err))
        setEncode(static_cast<uint32_t>(u), static_cast<uint8_t>(out[0]));
    }
  }
  uset_close(set);
  // The decode table wins for the characters it produces, so that text
  // read from the page writes back to the same bytes.
  for (int b = 0; b < 256; ++b)
    if (e.Decode[b] != Replacement) setEncode(e.Decode[b], static_cast<uint8_t>(b));
  // Best fit for the rest of the BMP.
  for (uint32_t u = 0x80; u <= 0xFFFF; ++u) {
    if (U16_IS_SURROGATE(u) || encodeOf(u) != Unmapped) continue;
    const UChar32 base = BestFitBase(static_cast<UChar32>(u));
    if (base > 0 && base <= 0xFFFF && encodeOf(static_cast<uint32_t>(base)) != Unmapped)
      setEncode(u, static_cast<uint8_t>(encodeOf(static_cast<uint32_t>(base))));
  }
  e.AsciiSame = true;
  for (uint32_t u = 0; u < 0x80; ++u) e.AsciiSame = e.AsciiSame && encodeOf(u) == u;
  return true;
}

std::unique_ptr<TEntry> BuildEntry(uint32_t cp) {
  auto e = std::make_unique<TEntry>();
  e->CodePage = cp;
  switch (cp) {
    case CP_UTF8:
      e->Kind = TKind::Utf8;
      e->MaxCharSize = 4;
      return e;
    case CP_UTF16:
      e->Kind = TKind::Utf16LE;
      e->MaxCharSize = 2;
      return e;
    case CP_UTF16BE:
      e->Kind = TKind::Utf16BE;
      e->MaxCharSize = 2;
      return e;
    default:
      break;
  }
  const std::string name = IcuNameOf(cp);
  if (name.empty()) return nullptr;
  UErrorCode err = U_ZERO_ERROR;
  UConverter* c = ucnv_open(name.c_str(), &err);
  if (U_FAILURE(err)) return nullptr;
  e->MaxCharSize = ucnv_getMaxCharSize(c);
  if (e->MaxCharSize == 1) {
    e->Kind = TKind::SingleByte;
    const bool ok = BuildSingleByte(*e, c);
    ucnv_close(c);
    return ok ? std::move(e) : nullptr;
  }
  e->Kind = TKind::Icu;
  if (cp == 54936) e->MaxCharSize = 4;
  e->Mappable = uset_openEmpty();
  ucnv_getUnicodeSet(c, e->Mappable, UCNV_ROUNDTRIP_AND_FALLBACK_SET, &err);
  ucnv_close(c);
  if (U_FAILURE(err)) return nullptr;
  uset_freeze(e->Mappable);
  e->Pool = std::make_unique<TConverterPool>(name, e->Mappable);
  return e;
}

struct TCollators {
  UCollator* CaseSensitive = nullptr;
  UCollator* IgnoreCase = nullptr;
  ~TCollators() {
    if (CaseSensitive) ucol_close(CaseSensitive);
    if (IgnoreCase) ucol_close(IgnoreCase);
  }
};

// Process-wide state. Allocated once and never destroyed, so that nothing
// runs at exit; FinalizeCodePages empties it.
struct TState {
  std::atomic<uint16_t> AnsiCodePage{DefaultAnsiCodePage};
  std::mutex Lock;                                                // guards everything below
  std::unordered_map<uint32_t, std::unique_ptr<TEntry>> Entries;  // null = unknown code page
  std::string Locale{DefaultCollationLocale};
  std::unordered_map<std::string, std::unique_ptr<TCollators>> Collators;
  // Fast paths, valid while the caches hold their targets.
  std::atomic<TEntry*> AnsiEntry{nullptr};
  std::atomic<TCollators*> Current{nullptr};
};

TState& State() {
  static TState* s = new TState;
  return *s;
}

thread_local TCodePageError GLastError = TCodePageError::cpeNone;

// The entry of a code page, built on first request; null when unknown.
TEntry* EntryOf(uint32_t codePage) {
  TState& s = State();
  const uint32_t cp = ResolveCodePage(codePage);
  if (cp == s.AnsiCodePage.load(std::memory_order_relaxed)) {
    TEntry* e = s.AnsiEntry.load(std::memory_order_acquire);
    if (e && e->CodePage == cp) return e;
  }
  std::lock_guard<std::mutex> lock(s.Lock);
  auto it = s.Entries.find(cp);
  if (it == s.Entries.end()) it = s.Entries.emplace(cp, BuildEntry(cp)).first;
  TEntry* e = it->second.get();
  if (e && cp == s.AnsiCodePage.load(std::memory_order_relaxed)) s.AnsiEntry.store(e, std::memory_order_release);
  return e;
}

int Fail(TCodePageError error) noexcept {
  GLastError = error;
  return 0;
}

int Succeed(int count) noexcept {
  GLastError = TCodePageError::cpeNone;
  return count;
}

// The result of an ICU conversion of n units: when counting, the overflow
// ICU reports for the missing buffer is the answer.
int IcuResult(UErrorCode err, int32_t n, bool counting) {
  if (err == U_BUFFER_OVERFLOW_ERROR)
    return counting ? Succeed(n) : Fail(TCodePageError::cpeInsufficientBuffer);
  return U_FAILURE(err) ? Fail(TCodePageError::cpeInvalidParameter) : Succeed(n);
}

int ToBytes(TEntry& e, const char16_t* src, int srcLen, char* dest, int destSize) {
  const bool counting = dest == nullptr || destSize == 0;
  switch (e.Kind) {
    case TKind::SingleByte: {
      if (counting) return Succeed(srcLen);
      if (destSize < srcLen) return Fail(TCodePageError::cpeInsufficientBuffer);
      int i = 0;
      // Plain ASCII text, the common case, skips the table.
      if (e.AsciiSame)
        while (i < srcLen && src[i] < 0x80) {
          dest[i] = static_cast<char>(src[i]);
          ++i;
        }
      for (; i < srcLen; ++i) {
        const uint16_t b = e.Encode[src[i] >> 8][src[i] & 0xFF];
        dest[i] = b == Unmapped ? DefaultChar : static_cast<char>(b);
      }
      return Succeed(srcLen);
    }
    case TKind::Utf16LE:
    case TKind::Utf16BE: {
      if (srcLen > INT32_MAX / 2) return Fail(TCodePageError::cpeInvalidParameter);
      if (counting) return Succeed(2 * srcLen);
      if (destSize / 2 < srcLen) return Fail(TCodePageError::cpeInsufficientBuffer);
      const bool big = e.Kind == TKind::Utf16BE;
      for (int i = 0; i < srcLen; ++i) {
        const auto lo = static_cast<char>(src[i] & 0xFF), hi = static_cast<char>(src[i] >> 8);
        dest[2 * i] = big ? hi : lo;
        dest[2 * i + 1] = big ? lo : hi;
      }
      return Succeed(2 * srcLen);
    }
    case TKind::Utf8: {
      UErrorCode err = U_ZERO_ERROR;
      int32_t n = 0;
      u_strToUTF8WithSub(counting ? nullptr : dest, counting ? 0 : destSize, &n, src, srcLen, Replacement, nullptr,
                         &err);
      return IcuResult(err, n, counting);
    }
    case TKind::Icu: {
      TPooledConverter c(*e.Pool);
      if (!c.Get()) return Fail(TCodePageError::cpeInvalidParameter);
      UErrorCode err = U_ZERO_ERROR;
      int32_t n = ucnv_fromUChars(c.Get(), counting ? nullptr : dest, counting ? 0 : destSize, src, srcLen, &err);
      return IcuResult(err, n, counting);
    }
  }
  return Fail(TCodePageError::cpeInvalidParameter);
}

int ToUnits(TEntry& e, const char* src, int srcLen, char16_t* dest, int destSize) {
  const bool counting = dest == nullptr || destSize == 0;
  switch (e.Kind) {
    case TKind::SingleByte: {
      if (counting) return Succeed(srcLen);
      if (destSize < srcLen) return Fail(TCodePageError::cpeInsufficientBuffer);
      for (int i = 0; i < srcLen; ++i) dest[i] = e.Decode[static_cast<uint8_t>(src[i])];
      return Succeed(srcLen);
    }
    case TKind::Utf16LE:
    case TKind::Utf16BE: {
      // A final odd byte cannot form a unit: it becomes U+FFFD.
      const int units = srcLen / 2 + srcLen % 2;
      if (counting) return Succeed(units);
      if (destSize < units) return Fail(TCodePageError::cpeInsufficientBuffer);
      const bool big = e.Kind == TKind::Utf16BE;
      for (int i = 0; i < srcLen / 2; ++i) {
        const auto b0 = static_cast<uint8_t>(src[2 * i]), b1 = static_cast<uint8_t>(src[2 * i + 1]);
        dest[i] = static_cast<char16_t>(big ? (b0 << 8) | b1 : (b1 << 8) | b0);
      }
      if (srcLen % 2) dest[units - 1] = Replacement;
      return Succeed(units);
    }
    case TKind::Utf8: {
      UErrorCode err = U_ZERO_ERROR;
      int32_t n = 0;
      u_strFromUTF8WithSub(counting ? nullptr : dest, counting ? 0 : destSize, &n, src, srcLen, Replacement, nullptr,
                           &err);
      return IcuResult(err, n, counting);
    }
    case TKind::Icu: {
      TPooledConverter c(*e.Pool);
      if (!c.Get()) return Fail(TCodePageError::cpeInvalidParameter);
      UErrorCode err = U_ZERO_ERROR;
      int32_t n = ucnv_toUChars(c.Get(), counting ? nullptr : dest, counting ? 0 : destSize, src, srcLen, &err);
      return IcuResult(err, n, counting);
    }
  }
  return Fail(TCodePageError::cpeInvalidParameter);
}

// The collators of the current locale, built on first use.
TCollators& CurrentCollators() {
  TState& s = State();
  if (TCollators* c = s.Current.load(std::memory_order_acquire)) return *c;
  std::lock_guard<std::mutex> lock(s.Lock);
  auto it = s.Collators.find(s.Locale);
  if (it == s.Collators.end()) {
    auto c = std::make_unique<TCollators>();
    UErrorCode err = U_ZERO_ERROR;
    // An unknown locale falls back to the root collation, as ICU does.
    c->CaseSensitive = ucol_open(s.Locale.c_str(), &err);
    if (U_SUCCESS(err)) {
      // Sorting is explicit: hyphen and apostrophe are handled by the word
      // sort below, all other symbols always count.
      ucol_setAttribute(c->CaseSensitive, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &err);
      c->IgnoreCase = ucol_clone(c->CaseSensitive, &err);
    }
    if (U_SUCCESS(err)) ucol_setStrength(c->IgnoreCase, UCOL_SECONDARY);
    if (U_FAILURE(err)) RaiseOutOfMemory();
    it = s.Collators.emplace(s.Locale, std::move(c)).first;
  }
  s.Current.store(it->second.get(), std::memory_order_release);
  return *it->second;
}

int Sign(UCollationResult r) noexcept { return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0); }

bool IsWordSortMark(char16_t c) noexcept { return c == u'-' || c == u'\''; }

std::u16string WithoutWordSortMarks(std::u16string_view s) {
  std::u16string r;
  r.reserve(s.size());
  for (char16_t c : s)
    if (!IsWordSortMark(c)) r.push_back(c);
  return r;
}

int32_t IcuLen(std::size_t n) {
  if (n > static_cast<std::size_t>(INT32_MAX)) throw EArgumentException(SInvalidParameter);
  return static_cast<int32_t>(n);
}

int Collate(const UCollator* c, std::u16string_view a, std::u16string_view b) {
  return Sign(ucol_strcoll(c, a.data(), IcuLen(a.size()), b.data(), IcuLen(b.size())));
}

// Simple (one-to-one) case mapping over code points; the result shares the
// input's buffer when nothing changes.
template <UChar32 (*Map)(UChar32)>
String MapCase(const String& s) {
  const std::u16string_view v = s.View();
  std::size_t i = 0;
  for (; i < v.size(); ++i) {
    if (U16_IS_SURROGATE(v[i]) || Map(v[i]) != v[i]) break;
  }
  if (i == v.size()) return s;
  std::u16string out(v.substr(0, i));
  out.reserve(v.size());
  while (i < v.size()) {
    UChar32 cp;
    U16_NEXT(v.data(), i, v.size(), cp);
    const UChar32 m = Map(cp);
    if (U16_LENGTH(m) == U16_LENGTH(cp)) {
      if (U_IS_BMP(m)) {
        out.push_back(static_cast<char16_t>(m));
      } else {
        out.push_back(U16_LEAD(m));
        out.push_back(U16_TRAIL(m));
      }
    } else {
      // A mapping that would change the length in code units is not taken.
      if (U_IS_BMP(cp)) {
        out.push_back(static_cast<char16_t>(cp));
      } else {
        out.push_back(U16_LEAD(cp));
        out.push_back(U16_TRAIL(cp));
      }
    }
  }
  return String(std::u16string_view(out));
}

}  // namespace Detail::CodePages

namespace CP = Detail::CodePages;

// ---- settings ----

uint16_t AnsiCodePage() noexcept { return CP::State().AnsiCodePage.load(std::memory_order_relaxed); }

void SetAnsiCodePage(uint16_t codePage) {
  if (codePage == CP_ACP || !IsValidCodePage(codePage))
    throw EArgumentException(Format(CP::SUnknownCodePage, codePage));
  CP::State().AnsiCodePage.store(codePage, std::memory_order_relaxed);
}

String CollationLocale() {
  CP::TState& s = CP::State();
  std::lock_guard<std::mutex> lock(s.Lock);
  return AsciiToString(s.Locale);
}

void SetCollationLocale(const String& locale) {
  CP::TState& s = CP::State();
  std::lock_guard<std::mutex> lock(s.Lock);
  s.Locale = locale.ToUtf8();
  // Collators already handed out stay alive until shut-down.
  s.Current.store(nullptr, std::memory_order_release);
}

// ---- code pages ----

uint32_t ResolveCodePage(uint32_t codePage) noexcept { return codePage == CP_ACP ? AnsiCodePage() : codePage; }

bool IsValidCodePage(uint32_t codePage) { return CP::EntryOf(codePage) != nullptr; }

int CodePageMaxCharSize(uint32_t codePage) {
  const CP::TEntry* e = CP::EntryOf(codePage);
  return e ? e->MaxCharSize : 0;
}

TCodePageError LastCodePageError() noexcept { return CP::GLastError; }

void RaiseCodePageError(TCodePageError error) {
  const char16_t* text =
      error == TCodePageError::cpeInsufficientBuffer ? CP::SInsufficientBuffer : CP::SInvalidParameter;
  throw EOSError(Format(Msg::SOSError, static_cast<int32_t>(error), text));
}

int UnicodeToCodePage(uint32_t codePage, const char16_t* src, int srcLen, char* dest, int destSize) {
  if (srcLen < 0 || destSize < 0 || (srcLen > 0 && !src)) return CP::Fail(TCodePageError::cpeInvalidParameter);
  CP::TEntry* e = CP::EntryOf(codePage);
  if (!e) return CP::Fail(TCodePageError::cpeInvalidParameter);
  if (srcLen == 0) return CP::Succeed(0);
  return CP::ToBytes(*e, src, srcLen, dest, destSize);
}

int CodePageToUnicode(uint32_t codePage, const char* src, int srcLen, char16_t* dest, int destSize) {
  if (srcLen < 0 || destSize < 0 || (srcLen > 0 && !src)) return CP::Fail(TCodePageError::cpeInvalidParameter);
  CP::TEntry* e = CP::EntryOf(codePage);
  if (!e) return CP::Fail(TCodePageError::cpeInvalidParameter);
  if (srcLen == 0) return CP::Succeed(0);
  return CP::ToUnits(*e, src, srcLen, dest, destSize);
}

String CodePageToString(uint32_t codePage, const char* src, std::size_t len) {
  CP::TEntry* e = CP::EntryOf(codePage);
  if (!e) RaiseCodePageError(TCodePageError::cpeInvalidParameter);
  if (len == 0) return String();
  const int n = CP::ToUnits(*e, src, CP::IcuLen(len), nullptr, 0);
  if (n <= 0) return String();
  String r;
  r.SetLength(n);
  const int written = CP::ToUnits(*e, src, static_cast<int>(len), r.UniqueData(), n);
  if (written != n) r.SetLength(written);
  return r;
}

AnsiString StringToAnsi(std::u16string_view s, uint32_t codePage) {
  const uint32_t cp = ResolveCodePage(codePage);
  CP::TEntry* e = CP::EntryOf(cp);
  if (!e) RaiseCodePageError(TCodePageError::cpeInvalidParameter);
  if (s.empty()) return AnsiString();
  const int len = CP::IcuLen(s.size());
  const int n = CP::ToBytes(*e, s.data(), len, nullptr, 0);
  if (n <= 0) return AnsiString();
  AnsiString r;
  r.SetLength(n);
  const int written = CP::ToBytes(*e, s.data(), len, r.UniqueData(), n);
  if (written != n) r.SetLength(written);
  r.SetCodePage(static_cast<uint16_t>(cp));
  return r;
}

String AnsiToString(const AnsiString& s) { return CodePageToString(s.CodePage(), s.c_str(), s.size()); }

// ---- locale comparison ----

int LocaleCompare(std::u16string_view a, std::u16string_view b, TLocaleCompareOptions options) {
  const CP::TCollators& c = CP::CurrentCollators();
  const UCollator* col = options.Contains(TLocaleCompare::lcIgnoreCase) ? c.IgnoreCase : c.CaseSensitive;
  if (!options.Contains(TLocaleCompare::lcStringSort)) {
    const auto hasMark = [](std::u16string_view v) {
      for (char16_t ch : v)
        if (CP::IsWordSortMark(ch)) return true;
      return false;
    };
    if (hasMark(a) || hasMark(b)) {
      const int r = CP::Collate(col, CP::WithoutWordSortMarks(a), CP::WithoutWordSortMarks(b));
      if (r != 0) return r;
    }
  }
  return CP::Collate(col, a, b);
}

int LocaleCompare(const AnsiString& a, const AnsiString& b, TLocaleCompareOptions options) {
  return LocaleCompare(AnsiToString(a).View(), AnsiToString(b).View(), options);
}

// ---- case mapping ----

String AnsiUpperCase(const String& s) { return CP::MapCase<&u_toupper>(s); }
String AnsiLowerCase(const String& s) { return CP::MapCase<&u_tolower>(s); }

// ---- start-up ----

void FinalizeCodePages() {
  CP::TState& s = CP::State();
  std::lock_guard<std::mutex> lock(s.Lock);
  s.AnsiEntry.store(nullptr, std::memory_order_release);
  s.Current.store(nullptr, std::memory_order_release);
  s.Entries.clear();
  s.Collators.clear();
}

}  // namespace Sys
