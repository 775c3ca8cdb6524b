// String buffers: allocation, reference counting, copy-on-write growth and
// the platform's basic string routines.
#include "Sys.Strings.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <ostream>

#include "Sys.SmallBlocks.h"

namespace Sys {

namespace Detail {

namespace {

// The bytes of a buffer with room for capacity elements and the terminator.
// Buffers up to the small-block pool's largest block come from the pool
// (most texts: names, keys, values read by the hundred thousand, where
// malloc and free were most of making and freeing one), larger ones from
// malloc; a buffer's header tells which, as its capacity never changes.
std::size_t BufferBytes(std::size_t elemSize, std::size_t capacity) noexcept {
  // Both AllocStr and ReleaseStr go through this formula, so a buffer returns to the allocator it
  // came from. Ten UTF-16 units take the header plus 22 bytes, the last two for the terminator.
  return sizeof(StrHeader) + (capacity + 1) * elemSize;
}
bool Pooled(std::size_t bytes) noexcept { return bytes <= TSmallBlockPool::MaxBlock; }

}  // namespace

// Returns the address of the first element, just past the header, with a reference count of 1 that
// belongs to the caller.
void* AllocStr(std::size_t elemSize, std::size_t length, uint16_t codePage, std::size_t capacity,
               bool zeroFill) {
  constexpr std::size_t maxLen = static_cast<std::size_t>(std::numeric_limits<int32_t>::max());
  // The subtracted element leaves room for the terminator. With 2-byte elements the longest text
  // is 1073741822 units.
  if (length > maxLen / elemSize - 1) throw std::bad_alloc();
  // A capacity below the length is raised to it, and one beyond the limit is cut down rather than
  // refused, so the doubling in Append cannot fail by itself.
  capacity = std::min(std::max(capacity, length), maxLen / elemSize - 1);
  const std::size_t bytes = BufferBytes(elemSize, capacity);
  auto* mem = static_cast<unsigned char*>(Pooled(bytes) ? PoolAllocate(bytes) : std::malloc(bytes));
  if (!mem) throw std::bad_alloc();
  auto* h = new (mem) StrHeader{};
  h->RefCount.store(1, std::memory_order_relaxed);
  h->Length = static_cast<int32_t>(length);
  h->CodePage = codePage;
  h->ElemSize = static_cast<uint16_t>(elemSize);
  h->Capacity = static_cast<int32_t>(capacity);
  unsigned char* data = mem + sizeof(StrHeader);
  // Without zeroFill only the terminator is written; the caller must fill every element before it.
  if (zeroFill)
    std::memset(data, 0, (length + 1) * elemSize);
  else
    std::memset(data + length * elemSize, 0, elemSize);
  return data;
}

void ReleaseStr(const void* data) noexcept {
  if (!data) return;
  StrHeader* h = HeaderOf(data);
  if (h->RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    // The size has to be worked out before the header is destroyed. It relies on ElemSize and
    // Capacity still being what AllocStr stored.
    const bool pooled = Pooled(BufferBytes(h->ElemSize, static_cast<std::size_t>(h->Capacity)));
    h->~StrHeader();
    if (pooled)
      PoolRelease(h);
    else
      std::free(h);
  }
}

}  // namespace Detail

// A positive length leaves the string as sole owner of its buffer. Growing takes a new buffer even
// when the old one has spare capacity; only an unshared string that keeps or reduces its length is
// changed in place.
template <class CharT, class Tag>
void BasicString<CharT, Tag>::SetLength(int newLength) {
  if (newLength <= 0) {
    *this = BasicString();
    return;
  }
  const auto n = static_cast<std::size_t>(newLength);
  if (FData && Detail::HeaderOf(FData)->RefCount.load(std::memory_order_acquire) == 1) {
    Detail::StrHeader* h = Detail::HeaderOf(FData);
    if (static_cast<std::size_t>(h->Length) >= n) {
      // Shrinking in place keeps the buffer; only the terminator moves.
      h->Length = newLength;
      FData[n] = CharT{};
      return;
    }
  }
  // The result is built aside, so the old characters stay readable until the final move.
  BasicString r;
  r.Init(nullptr, n);
  std::char_traits<CharT>::copy(r.FData, c_str(), std::min(n, size()));
  // The code page follows the text. A string that had no buffer gets the default for its element
  // size.
  r.SetCodePageRaw(FData ? CodePageRaw() : (sizeof(CharT) == 2 ? CP_UTF16 : CP_ACP));
  *this = std::move(r);
}

template <class CharT, class Tag>
void BasicString<CharT, Tag>::Append(const CharT* s, std::size_t n) {
  if (n == 0) return;
  if (!FData) {
    Init(s, n);
    return;
  }
  Detail::StrHeader* h = Detail::HeaderOf(FData);
  const auto old = static_cast<std::size_t>(h->Length);
  // Writing in place needs both a sole reference, or other holders would see the change, and room
  // for all n elements.
  if (h->RefCount.load(std::memory_order_acquire) == 1 && old + n <= static_cast<std::size_t>(h->Capacity)) {
    // s may lie in this buffer, but only before its end: the copy does not
    // overlap it.
    std::char_traits<CharT>::copy(FData + old, s, n);
    FData[old + n] = CharT{};
    h->Length = static_cast<int32_t>(old + n);
    return;
  }
  // A new buffer with spare room; s stays valid until the old one is let go.
  auto* data = static_cast<CharT*>(Detail::AllocStr(sizeof(CharT), old + n, h->CodePage, 2 * (old + n), false));
  std::char_traits<CharT>::copy(data, FData, old);
  std::char_traits<CharT>::copy(data + old, s, n);
  Detail::ReleaseStr(FData);
  FData = data;
}

template <class CharT, class Tag>
std::string BasicString<CharT, Tag>::ToUtf8() const {
  if constexpr (sizeof(CharT) == 2) {
    return StringToUtf8(View());
  } else {
    // Byte strings are handed over byte for byte; their code page is not consulted.
    return std::string(c_str(), size());
  }
}

template <class CharT, class Tag>
BasicString<CharT, Tag> BasicString<CharT, Tag>::FromUtf8(std::string_view utf8) {
  if constexpr (sizeof(CharT) == 2) {
    String s = Utf8ToString(utf8);
    return BasicString(s.View());
  } else {
    return BasicString(utf8.data(), utf8.size());
  }
}

// The member templates above are defined in this source file, so a new pair of character type and
// tag needs its own line here to link.
template class BasicString<char16_t, UnicodeTag>;
template class BasicString<char16_t, WideTag>;
template class BasicString<char, AnsiTag>;
template class BasicString<char, RawTag>;

// ---- TBytes ----

TBytes::TBytes(std::size_t n) {
  // A length of 0 allocates nothing and leaves FData null, which the other methods test for.
  if (n) FData = static_cast<uint8_t*>(Detail::AllocStr(1, n, 0));
}

TBytes::TBytes(const uint8_t* p, std::size_t n) : TBytes(n) {
  if (n && p) std::memcpy(FData, p, n);
}

// A change of length moves the data to a new buffer, even when shrinking, so pointers from Data()
// must be fetched again, as TBytesStream::Realloc does. A shared array gets its own copy even at
// the same length.
void TBytes::SetLength(int newLength) {
  if (newLength <= 0) {
    *this = TBytes();
    return;
  }
  const auto n = static_cast<std::size_t>(newLength);
  if (FData && RefCount() == 1 && size() == n) return;
  TBytes r(n);
  if (FData) std::memcpy(r.FData, FData, std::min(n, size()));
  *this = std::move(r);
}

bool operator==(const TBytes& a, const TBytes& b) noexcept {
  // The size test keeps null pointers of empty arrays away from memcmp.
  return a.size() == b.size() && (a.size() == 0 || std::memcmp(a.FData, b.FData, a.size()) == 0);
}

// ---- routines ----

namespace {

// Positions count from 1. An index below 1 becomes 1 without shortening count, so index -2 with
// count 3 gives the first three characters.
template <class S>
S CopyImpl(const S& s, int index, int count) {
  const int len = s.Length();
  if (index < 1) index = 1;
  if (count <= 0 || index > len) return S();
  // Comparing with what remains avoids adding index and count, which could overflow when count is
  // very large. For length 6, index 5 and count 100, two characters remain.
  if (count > len - index + 1) count = len - index + 1;
  if (index == 1 && count == len) return s;
  return S(s.c_str() + (index - 1), static_cast<std::size_t>(count));
}

inline char16_t AsciiUpper(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; }
inline char16_t AsciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

}  // namespace

String Copy(const String& s, int index, int count) { return CopyImpl(s, index, count); }
AnsiString Copy(const AnsiString& s, int index, int count) {
  AnsiString r = CopyImpl<AnsiString>(s, index, count);
  // The piece is built from bare characters, so the code page has to be set again from s.
  r.SetCodePage(s.CodePage());
  return r;
}

int Pos(const String& sub, const String& s, int offset) {
  // An empty sub counts as not found, whereas find would report a match at the offset.
  if (sub.IsEmpty() || offset < 1 || offset > s.Length()) return 0;
  auto p = s.View().find(sub.View(), static_cast<std::size_t>(offset - 1));
  return p == std::u16string_view::npos ? 0 : static_cast<int>(p) + 1;
}

int Pos(char16_t c, const String& s, int offset) {
  if (offset < 1 || offset > s.Length()) return 0;
  auto p = s.View().find(c, static_cast<std::size_t>(offset - 1));
  return p == std::u16string_view::npos ? 0 : static_cast<int>(p) + 1;
}

// Changes ASCII letters only and never the length; StringReplace depends on that. SetChar is
// called just for letters that change.
String UpperCase(const String& s) {
  String r = s;
  for (std::size_t i = 0; i < r.size(); ++i) {
    if (r[i] >= u'a' && r[i] <= u'z') r.SetChar(i, AsciiUpper(r[i]));
  }
  return r;
}

String LowerCase(const String& s) {
  String r = s;
  for (std::size_t i = 0; i < r.size(); ++i) {
    if (r[i] >= u'A' && r[i] <= u'Z') r.SetChar(i, AsciiLower(r[i]));
  }
  return r;
}

int CompareStr(const String& a, const String& b) {
  auto c = a.View().compare(b.View());
  // The order is by UTF-16 code unit, so surrogate pairs sort before U+E000 to U+FFFF.
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Folding to upper case puts '_' after the letters. When one text is a prefix of the other, the
// shorter comes first.
int CompareText(const String& a, const String& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t x = AsciiUpper(a[i]), y = AsciiUpper(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool SameText(const String& a, const String& b) { return a.size() == b.size() && CompareText(a, b) == 0; }

// Control characters such as tab and line feed go as well as spaces; a no-break space stays.
String TrimLeft(const String& s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] <= u' ') ++i;
  return i == 0 ? s : String(s.View().substr(i));
}

String TrimRight(const String& s) {
  std::size_t n = s.size();
  while (n > 0 && s[n - 1] <= u' ') --n;
  return n == s.size() ? s : String(s.View().substr(0, n));
}

String Trim(const String& s) { return TrimRight(TrimLeft(s)); }

String StringOfChar(char16_t c, int count) {
  return count <= 0 ? String() : String(static_cast<std::size_t>(count), c);
}

String QuotedStr(const String& s, char16_t quote) {
  String r(1, quote);
  for (char16_t c : s.View()) {
    r += c;
    // Quotes inside the text are doubled: it's becomes 'it''s'.
    if (c == quote) r += c;
  }
  r += quote;
  return r;
}

String StringReplace(const String& s, const String& oldPattern, const String& newPattern, bool all,
                     bool ignoreCase) {
  // An empty pattern would match without moving forward and loop forever.
  if (oldPattern.IsEmpty() || s.IsEmpty()) return s;
  const String hay = ignoreCase ? UpperCase(s) : s;
  const String needle = ignoreCase ? UpperCase(oldPattern) : oldPattern;
  std::u16string out;
  std::size_t from = 0;
  while (true) {
    auto p = hay.View().find(needle.View(), from);
    if (p == std::u16string_view::npos) break;
    // Matches are found in the folded copy, but the text is taken from s to keep its case. The
    // positions agree because folding keeps the length.
    out.append(s.View().substr(from, p - from));
    out.append(newPattern.View());
    // The search resumes after the match, so inserted text is not searched again: replacing "aa"
    // by "b" in "aaa" gives "ba".
    from = p + needle.size();
    if (!all) break;
  }
  out.append(s.View().substr(from));
  return String(std::u16string_view(out));
}

String Utf8ToString(std::string_view u) {
  std::u16string out;
  // No sequence yields more UTF-16 units than it has bytes, so this is enough.
  out.reserve(u.size());
  std::size_t i = 0;
  while (i < u.size()) {
    const auto c = static_cast<unsigned char>(u[i]);
    char32_t cp = 0xFFFD;
    std::size_t need = 0;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      need = 1;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      need = 2;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      need = 3;
    } else {
      // A stray continuation byte or an impossible lead byte is replaced singly.
      ++i;
      out.push_back(0xFFFD);
      continue;
    }
    std::size_t j = 1;
    for (; j <= need; ++j) {
      if (i + j >= u.size() || (static_cast<unsigned char>(u[i + j]) & 0xC0) != 0x80) break;
      cp = (cp << 6) | (static_cast<unsigned char>(u[i + j]) & 0x3F);
    }
    if (j <= need) {
      out.push_back(0xFFFD);
      // Skips the lead and the continuation bytes that fitted; the byte that broke the sequence is
      // read afresh. E2 82 41 gives U+FFFD and then 'A'.
      i += j;
      continue;
    }
    i += need + 1;
    // A value that fits a shorter form is refused, so C0 80 becomes one U+FFFD and not a zero
    // character.
    const bool overlong = (need == 1 && cp < 0x80) || (need == 2 && cp < 0x800) || (need == 3 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600, which splits into D83D and DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return String(std::u16string_view(out));
}

std::string StringToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t cp = s[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      // The reverse of the split in Utf8ToString: D83D DE00 gives U+1F600. The extra step of i
      // passes the low surrogate.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;  // lone surrogate
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      // Six bits go into each trailing byte: U+20AC becomes E2 82 AC.
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

std::ostream& operator<<(std::ostream& os, const String& s) { return os << s.ToUtf8(); }
std::ostream& operator<<(std::ostream& os, const WideString& s) { return os << s.ToUtf8(); }
std::ostream& operator<<(std::ostream& os, const AnsiString& s) { return os << s.ToUtf8(); }

String AsciiToString(std::string_view a) {
  if (a.empty()) return String();
  // One buffer, widened into: no zeroing first.
  auto* d = static_cast<char16_t*>(Detail::AllocStr(sizeof(char16_t), a.size(), CP_UTF16, 0, false));
  // Going through unsigned char keeps bytes from 0x80 up from being sign-extended: E9 becomes
  // U+00E9, not U+FFE9.
  for (std::size_t i = 0; i < a.size(); ++i) d[i] = static_cast<unsigned char>(a[i]);
  // The string takes over the single reference AllocStr made, so nothing is released here.
  return String::AttachHandle(d);
}

}  // namespace Sys
