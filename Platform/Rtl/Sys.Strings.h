// Reference-counted, copy-on-write strings and the reference-semantics byte
// array of the runtime layer.
//
// Every string type is exactly one pointer wide and a null pointer is the
// empty value, so a zero-filled record buffer or storage block already holds
// valid empty strings. Blocks store the raw handle (see the *Handle functions)
// and only the owner of the block adjusts reference counts through them.
#pragma once

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace Sys {

namespace Detail {

// Header placed immediately in front of the characters of every string and
// byte array. The characters are always followed by one zero character so
// c_str() needs no copy.
//
// Capacity (at least Length) is the room for characters before the
// terminator: appending to an unshared string fills it in place, and a full
// buffer is replaced by one of about twice the size, so building a text by
// appending costs linear time.
struct alignas(8) StrHeader {
  std::atomic<int32_t> RefCount;
  int32_t Length;      // in characters (bytes for TBytes)
  uint16_t CodePage;   // AnsiString only; 1200 for UTF-16 strings
  uint16_t ElemSize;
  int32_t Capacity;    // in characters, without the terminator
};
static_assert(sizeof(StrHeader) == 16, "the string header keeps its size");

// A buffer of length characters with room for capacity (at least length).
// The characters and the terminator are zero unless zeroFill is false, in
// which case only the terminator at length is.
void* AllocStr(std::size_t elemSize, std::size_t length, uint16_t codePage, std::size_t capacity = 0,
               bool zeroFill = true);
inline StrHeader* HeaderOf(const void* data) noexcept {
  return const_cast<StrHeader*>(reinterpret_cast<const StrHeader*>(data) - 1);
}
inline void AddRefStr(const void* data) noexcept {
  if (data) HeaderOf(data)->RefCount.fetch_add(1, std::memory_order_relaxed);
}
void ReleaseStr(const void* data) noexcept;

}  // namespace Detail

// Code page number meaning "UTF-16" in string headers.
inline constexpr uint16_t CP_UTF16 = 1200;
// Code page number that AnsiString carries when none was given; resolved to
// the process ANSI code page where a conversion needs it.
inline constexpr uint16_t CP_ACP = 0;

template <class CharT, class Tag>
class BasicString {
 public:
  using value_type = CharT;
  using view_type = std::basic_string_view<CharT>;

  BasicString() noexcept = default;
  BasicString(const CharT* s) { Init(s, s ? std::char_traits<CharT>::length(s) : 0); }
  BasicString(const CharT* s, std::size_t n) { Init(s, n); }
  BasicString(view_type v) { Init(v.data(), v.size()); }
  // n copies of c
  BasicString(std::size_t n, CharT c) {
    Init(nullptr, n);
    for (std::size_t i = 0; i < n; ++i) FData[i] = c;
  }
  BasicString(const BasicString& o) noexcept : FData(o.FData) { Detail::AddRefStr(FData); }
  BasicString(BasicString&& o) noexcept : FData(o.FData) { o.FData = nullptr; }
  ~BasicString() { Detail::ReleaseStr(FData); }

  BasicString& operator=(const BasicString& o) noexcept {
    Detail::AddRefStr(o.FData);
    Detail::ReleaseStr(FData);
    FData = o.FData;
    return *this;
  }
  BasicString& operator=(BasicString&& o) noexcept {
    if (this != &o) {
      Detail::ReleaseStr(FData);
      FData = o.FData;
      o.FData = nullptr;
    }
    return *this;
  }

  // Length in code units.
  int Length() const noexcept { return FData ? Detail::HeaderOf(FData)->Length : 0; }
  std::size_t size() const noexcept { return static_cast<std::size_t>(Length()); }
  bool IsEmpty() const noexcept { return FData == nullptr; }
  bool empty() const noexcept { return FData == nullptr; }

  // Never null: an empty string gives a pointer to a zero character.
  const CharT* c_str() const noexcept {
    static const CharT zero{};
    return FData ? FData : &zero;
  }
  // Null for the empty string, like the platform's pointer cast.
  const CharT* Data() const noexcept { return FData; }
  const CharT* begin() const noexcept { return c_str(); }
  const CharT* end() const noexcept { return c_str() + size(); }
  view_type View() const noexcept { return view_type(c_str(), size()); }
  operator view_type() const noexcept { return View(); }

  // 0-based access. The platform's 1-based indexing is spelled S[i - 1].
  CharT operator[](std::size_t i) const noexcept { return FData[i]; }

  // Makes this the only owner of its buffer (copy-on-write) and returns the
  // writable characters; null for the empty string.
  CharT* UniqueData() {
    if (FData && Detail::HeaderOf(FData)->RefCount.load(std::memory_order_acquire) != 1) {
      BasicString copy(FData, size());
      copy.SetCodePageRaw(CodePageRaw());
      *this = std::move(copy);
    }
    return FData;
  }
  void SetChar(std::size_t i, CharT c) { UniqueData()[i] = c; }

  // Platform SetLength: keeps the common prefix, new characters are zero,
  // 0 gives the empty string. Always leaves a unique buffer.
  void SetLength(int newLength);

  uint16_t CodePageRaw() const noexcept { return FData ? Detail::HeaderOf(FData)->CodePage : 0; }
  // Reference count of the buffer (0 for the empty string); for tests and
  // diagnostics.
  int32_t RefCount() const noexcept {
    return FData ? Detail::HeaderOf(FData)->RefCount.load(std::memory_order_relaxed) : 0;
  }

  // ---- raw handle access for storage blocks ----
  // The handle is the pointer-sized value stored in a block; null is empty.
  void* Handle() const noexcept { return const_cast<CharT*>(FData); }
  // Takes over one reference held by a handle (no count change).
  static BasicString AttachHandle(void* h) noexcept {
    BasicString s;
    s.FData = static_cast<CharT*>(h);
    return s;
  }
  // Gives up this string's reference and returns the handle (no count change).
  void* DetachHandle() noexcept {
    void* h = FData;
    FData = nullptr;
    return h;
  }
  // A new reference to the string a handle holds.
  static BasicString FromHandle(const void* h) noexcept {
    Detail::AddRefStr(h);
    return AttachHandle(const_cast<void*>(h));
  }
  static void AddRefHandle(const void* h) noexcept { Detail::AddRefStr(h); }
  static void ReleaseHandle(const void* h) noexcept { Detail::ReleaseStr(h); }

  BasicString& operator+=(view_type v) {
    Append(v.data(), v.size());
    return *this;
  }
  BasicString& operator+=(const BasicString& v) {
    Append(v.c_str(), v.size());
    return *this;
  }
  BasicString& operator+=(const CharT* v) { return *this += view_type(v); }
  BasicString& operator+=(CharT c) {
    Append(&c, 1);
    return *this;
  }

  friend BasicString operator+(const BasicString& a, view_type b) {
    BasicString r;
    r.Init(nullptr, a.size() + b.size());
    if (r.FData) {
      std::char_traits<CharT>::copy(r.FData, a.c_str(), a.size());
      std::char_traits<CharT>::copy(r.FData + a.size(), b.data(), b.size());
    }
    return r;
  }
  friend BasicString operator+(const BasicString& a, const BasicString& b) { return a + b.View(); }
  friend BasicString operator+(const BasicString& a, const CharT* b) { return a + view_type(b); }
  friend BasicString operator+(const CharT* a, const BasicString& b) { return BasicString(a) + b.View(); }
  friend BasicString operator+(view_type a, const BasicString& b) { return BasicString(a) + b.View(); }
  friend BasicString operator+(const BasicString& a, CharT c) { return a + view_type(&c, 1); }
  friend BasicString operator+(CharT c, const BasicString& b) { return BasicString(&c, 1) + b.View(); }

  // Ordinal (code unit) comparison, as the platform's string operators.
  friend bool operator==(const BasicString& a, const BasicString& b) noexcept {
    return a.FData == b.FData || a.View() == b.View();
  }
  friend bool operator==(const BasicString& a, const CharT* b) noexcept { return a.View() == view_type(b); }
  friend bool operator==(const BasicString& a, view_type b) noexcept { return a.View() == b; }
  friend std::strong_ordering operator<=>(const BasicString& a, const BasicString& b) noexcept {
    return a.View() <=> b.View();
  }

  // UTF-8 form for the edges (files, logs, what()); only meaningful for the
  // UTF-16 types.
  std::string ToUtf8() const;
  static BasicString FromUtf8(std::string_view utf8);

 protected:
  void Init(const CharT* s, std::size_t n) {
    if (n == 0) return;
    FData = static_cast<CharT*>(Detail::AllocStr(sizeof(CharT), n, sizeof(CharT) == 2 ? CP_UTF16 : CP_ACP));
    if (s) std::char_traits<CharT>::copy(FData, s, n);
  }
  void SetCodePageRaw(uint16_t cp) noexcept {
    if (FData) Detail::HeaderOf(FData)->CodePage = cp;
  }
  void Append(const CharT* s, std::size_t n);

  CharT* FData = nullptr;
};

struct UnicodeTag {};
struct WideTag {};
struct AnsiTag {};
struct RawTag {};

// The platform's default string: UTF-16.
using String = BasicString<char16_t, UnicodeTag>;
using UnicodeString = String;
extern template class BasicString<char16_t, UnicodeTag>;

// Same representation as String, distinct type (data type WideString).
class WideString : public BasicString<char16_t, WideTag> {
 public:
  using BasicString::BasicString;
  WideString() noexcept = default;
  WideString(const BasicString& b) : BasicString(b) {}
  explicit WideString(const String& s) : BasicString(FromHandle(s.Handle())) {}
  String ToString() const { return String::FromHandle(Handle()); }
};
extern template class BasicString<char16_t, WideTag>;

// 8-bit text in a code page. The code page travels with the buffer; CP_ACP
// (0) stands for the process ANSI code page.
class AnsiString : public BasicString<char, AnsiTag> {
 public:
  using BasicString::BasicString;
  AnsiString() noexcept = default;
  AnsiString(const BasicString& b) : BasicString(b) {}
  AnsiString(const char* s, std::size_t n, uint16_t codePage) : BasicString(s, n) { SetCodePageRaw(codePage); }
  uint16_t CodePage() const noexcept { return CodePageRaw(); }
  void SetCodePage(uint16_t cp) {
    if (FData && CodePageRaw() != cp) {
      UniqueData();
      SetCodePageRaw(cp);
    }
  }
};
extern template class BasicString<char, AnsiTag>;

// Bytes carried untouched.
class RawByteString : public BasicString<char, RawTag> {
 public:
  using BasicString::BasicString;
  RawByteString() noexcept = default;
  RawByteString(const BasicString& b) : BasicString(b) {}
};
extern template class BasicString<char, RawTag>;

// Dynamic byte array with reference semantics: copies share the array and
// writes through one are seen by all (no copy-on-write). SetLength makes the
// array unique first, as the platform does.
class TBytes {
 public:
  TBytes() noexcept = default;
  explicit TBytes(std::size_t n);
  TBytes(const uint8_t* p, std::size_t n);
  TBytes(std::initializer_list<uint8_t> l) : TBytes(l.begin(), l.size()) {}
  TBytes(const TBytes& o) noexcept : FData(o.FData) { Detail::AddRefStr(FData); }
  TBytes(TBytes&& o) noexcept : FData(o.FData) { o.FData = nullptr; }
  ~TBytes() { Detail::ReleaseStr(FData); }
  TBytes& operator=(const TBytes& o) noexcept {
    Detail::AddRefStr(o.FData);
    Detail::ReleaseStr(FData);
    FData = o.FData;
    return *this;
  }
  TBytes& operator=(TBytes&& o) noexcept {
    if (this != &o) {
      Detail::ReleaseStr(FData);
      FData = o.FData;
      o.FData = nullptr;
    }
    return *this;
  }

  int Length() const noexcept { return FData ? Detail::HeaderOf(FData)->Length : 0; }
  std::size_t size() const noexcept { return static_cast<std::size_t>(Length()); }
  bool IsEmpty() const noexcept { return FData == nullptr; }
  uint8_t* Data() const noexcept { return FData; }
  uint8_t* begin() const noexcept { return FData; }
  uint8_t* end() const noexcept { return FData + size(); }
  uint8_t& operator[](std::size_t i) const noexcept { return FData[i]; }
  void SetLength(int newLength);
  // A new array with the same content.
  TBytes Copy() const { return TBytes(FData, size()); }
  int32_t RefCount() const noexcept {
    return FData ? Detail::HeaderOf(FData)->RefCount.load(std::memory_order_relaxed) : 0;
  }
  friend bool operator==(const TBytes& a, const TBytes& b) noexcept;

  void* Handle() const noexcept { return FData; }
  static TBytes AttachHandle(void* h) noexcept {
    TBytes b;
    b.FData = static_cast<uint8_t*>(h);
    return b;
  }
  void* DetachHandle() noexcept {
    void* h = FData;
    FData = nullptr;
    return h;
  }
  static TBytes FromHandle(const void* h) noexcept {
    Detail::AddRefStr(h);
    return AttachHandle(const_cast<void*>(h));
  }
  static void AddRefHandle(const void* h) noexcept { Detail::AddRefStr(h); }
  static void ReleaseHandle(const void* h) noexcept { Detail::ReleaseStr(h); }

 private:
  uint8_t* FData = nullptr;
};

static_assert(sizeof(String) == sizeof(void*));
static_assert(sizeof(WideString) == sizeof(void*));
static_assert(sizeof(AnsiString) == sizeof(void*));
static_assert(sizeof(TBytes) == sizeof(void*));

// ---- platform string routines (1-based where the platform counts from 1) ----

// Copy(S, Index, Count): Index counts from 1; out-of-range parts are clipped.
String Copy(const String& s, int index, int count);
AnsiString Copy(const AnsiString& s, int index, int count);
// Pos(Sub, S [, Offset]): 1-based position of Sub in S, 0 when absent.
int Pos(const String& sub, const String& s, int offset = 1);
int Pos(char16_t c, const String& s, int offset = 1);
// ASCII-only case mapping, as the platform's UpperCase/LowerCase.
String UpperCase(const String& s);
String LowerCase(const String& s);
int CompareStr(const String& a, const String& b);
int CompareText(const String& a, const String& b);  // ASCII case-insensitive
bool SameText(const String& a, const String& b);
String Trim(const String& s);       // removes characters <= ' ' at both ends
String TrimLeft(const String& s);
String TrimRight(const String& s);
String StringOfChar(char16_t c, int count);
String QuotedStr(const String& s, char16_t quote = u'\'');
// Replaces all (or the first) occurrences, optionally ignoring ASCII case.
String StringReplace(const String& s, const String& oldPattern, const String& newPattern, bool all = true,
                     bool ignoreCase = false);

// Literal helper: u"text"_S
inline String operator""_S(const char16_t* s, std::size_t n) { return String(s, n); }

// Streams print the UTF-8 form (test output, logs).
std::ostream& operator<<(std::ostream& os, const String& s);
std::ostream& operator<<(std::ostream& os, const WideString& s);
std::ostream& operator<<(std::ostream& os, const AnsiString& s);

// UTF-8 at the edges.
String Utf8ToString(std::string_view utf8);
std::string StringToUtf8(std::u16string_view s);
// An ASCII text as String (fixed texts, and ASCII read from outside).
String AsciiToString(std::string_view ascii);

}  // namespace Sys

template <class CharT, class Tag>
struct std::hash<Sys::BasicString<CharT, Tag>> {
  std::size_t operator()(const Sys::BasicString<CharT, Tag>& s) const noexcept {
    return std::hash<std::basic_string_view<CharT>>{}(s.View());
  }
};
template <>
struct std::hash<Sys::WideString> : std::hash<Sys::BasicString<char16_t, Sys::WideTag>> {};
template <>
struct std::hash<Sys::AnsiString> : std::hash<Sys::BasicString<char, Sys::AnsiTag>> {};
