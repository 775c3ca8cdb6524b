// Code pages, locale comparison and case mapping of the runtime layer, on ICU.
//
// Text moves between UTF-16 (String, WideString) and 8-bit code pages named
// by their Windows numbers (1252, 932, 20127, 28591, 65001, 1200, ...). The
// process ANSI code page and the collation locale are process settings with
// fixed defaults (1252 and "en_US"), never taken from the machine.
//
// Unmappable characters are replaced the way the platform does it: a
// best-fit character where one exists (an accented letter becomes its base
// letter, a full-width form its ASCII form), else "?" for 8-bit targets and
// U+FFFD for UTF-8. Bytes that a code page leaves undefined decode to U+FFFD.
// A single-byte code page always gives one byte per UTF-16 unit and back.
//
// ICU converters and collators are cached per code page and per locale, built
// on first use, shared by all threads and freed by FinalizeCodePages at
// shut-down.
#pragma once

#include <cstdint>
#include <string_view>

#include "Sys.Object.h"
#include "Sys.Strings.h"

namespace Sys {

// Code page numbers with a name (CP_ACP and CP_UTF16 are in Sys.Strings.h).
inline constexpr uint16_t CP_UTF16BE = 1201;
inline constexpr uint16_t CP_ASCII = 20127;
inline constexpr uint16_t CP_LATIN1 = 28591;
inline constexpr uint16_t CP_UTF8 = 65001;

// ---- settings ----

// The process ANSI code page (default 1252): what CP_ACP stands for.
uint16_t AnsiCodePage() noexcept;
// Raises EArgumentException when the code page is not known.
void SetAnsiCodePage(uint16_t codePage);

// The process collation locale (default "en_US"), an ICU locale name.
String CollationLocale();
void SetCollationLocale(const String& locale);

// ---- code pages ----

// CP_ACP resolved to the process ANSI code page; other numbers unchanged.
uint32_t ResolveCodePage(uint32_t codePage) noexcept;
// Whether conversions to and from the code page are possible.
bool IsValidCodePage(uint32_t codePage);
// The most bytes one character takes (4 for UTF-8, 2 for UTF-16 and the
// double-byte pages, 1 for single-byte pages); 0 for an unknown code page.
int CodePageMaxCharSize(uint32_t codePage);

// Why the last buffer conversion of this thread returned 0. Numbers are the
// platform's system error codes.
enum class TCodePageError : int32_t {
  cpeNone = 0,
  cpeInvalidParameter = 87,  // unknown code page, negative length, null source
  cpeInsufficientBuffer = 122,
};
TCodePageError LastCodePageError() noexcept;
// Raises EOSError with the platform's system error message for the code.
[[noreturn]] void RaiseCodePageError(TCodePageError error);

// Converts srcLen UTF-16 units into the code page. With dest null (or
// destSize 0) nothing is written and the result is the byte count the
// conversion needs. Otherwise the bytes go into dest; the result is their
// count, or 0 when they do not fit in destSize (dest is then unspecified).
// 0 also for an unknown code page or a negative length; LastCodePageError
// tells which. No terminator is written.
int UnicodeToCodePage(uint32_t codePage, const char16_t* src, int srcLen, char* dest, int destSize);
// The reverse: srcLen bytes of the code page into UTF-16 units, same rules
// (destSize counts units).
int CodePageToUnicode(uint32_t codePage, const char* src, int srcLen, char16_t* dest, int destSize);

// Whole-string conversions; an unknown code page raises EOSError.
String CodePageToString(uint32_t codePage, const char* src, std::size_t len);
// The text in the code page; the result carries the resolved code page.
AnsiString StringToAnsi(std::u16string_view s, uint32_t codePage = CP_ACP);
// The text of an ANSI string, read in the code page it carries.
String AnsiToString(const AnsiString& s);

// ---- locale comparison ----

enum class TLocaleCompare : uint8_t {
  lcIgnoreCase,  // letter case is not significant (accents are)
  lcStringSort,  // hyphen and apostrophe are ordinary symbols
};
using TLocaleCompareOptions = TSet<TLocaleCompare, 2>;

// Linguistic comparison in the process collation locale: -1, 0 or 1. Without
// lcStringSort the platform's word sort applies: hyphens and apostrophes
// only decide between texts that are otherwise equal.
int LocaleCompare(std::u16string_view a, std::u16string_view b, TLocaleCompareOptions options = {});
// ANSI texts, each read in its own code page.
int LocaleCompare(const AnsiString& a, const AnsiString& b, TLocaleCompareOptions options = {});

// The platform's names for the common cases.
inline int AnsiCompareStr(std::u16string_view a, std::u16string_view b) { return LocaleCompare(a, b); }
inline int AnsiCompareText(std::u16string_view a, std::u16string_view b) {
  return LocaleCompare(a, b, {TLocaleCompare::lcIgnoreCase});
}
inline bool AnsiSameText(std::u16string_view a, std::u16string_view b) { return AnsiCompareText(a, b) == 0; }

// ---- case mapping ----

// Upper and lower case over all of Unicode, character by character (the
// length in code units never changes: German sharp s stays as it is).
String AnsiUpperCase(const String& s);
String AnsiLowerCase(const String& s);

// ---- start-up ----

// Frees the cached converters and collators. Conversions after it rebuild
// the caches on demand.
void FinalizeCodePages();

}  // namespace Sys
