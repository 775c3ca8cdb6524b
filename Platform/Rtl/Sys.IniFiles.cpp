// Initialization files over a string list: parsed into sections of lines
// when created, written back whole after every change.
#include "Sys.IniFiles.h"

#include <algorithm>
#include <filesystem>

#include "Sys.Format.h"

namespace Sys {

TIniFile::TIniFile(const String& FileName) : FFileName(FileName) { Load(); }
TIniFile::~TIniFile() = default;

// The return type is deduced, so this definition, like FindLine's, has to stand above its callers.
template <class TIni>
auto* TIniFile::FindSection(TIni& Ini, const String& Section) {
  // A typed null pointer: every return must deduce the same type, which is a pointer to const when
  // Ini is const. A bare nullptr would not compile.
  decltype(&Ini.FSections.front()) found = nullptr;
  for (auto& s : Ini.FSections)
    if (SameText(s.Name, Section)) return &s;
  return found;
}

// Lines without a pair have an empty Key and are passed over, so a comment can never match an
// identifier.
template <class TSec>
auto* TIniFile::FindLine(TSec& Sec, const String& Ident) {
  decltype(&Sec.Lines.front()) found = nullptr;
  for (auto& l : Sec.Lines)
    if (!l.Key.IsEmpty() && SameText(l.Key, Ident)) return &l;
  return found;
}

void TIniFile::Load() {
  std::error_code ec;
  // With the error code overload, a path that cannot be examined counts as missing and leaves the
  // object empty instead of raising.
  if (!std::filesystem::exists(std::filesystem::path(StringReplace(FFileName, u"\\", u"/").ToUtf8()), ec)) return;
  TStringList lines;
  lines.LoadFromFile(FFileName);
  TSection* section = nullptr;
  for (int i = 0; i < lines.Count(); ++i) {
    const String line = lines.Strings(i);
    const String t = Trim(line);
    const std::u16string_view v = t.View();
    if (v.size() >= 2 && v.front() == u'[' && v.back() == u']') {
      const String name = Trim(String(v.substr(1, v.size() - 2)));
      section = FindSection(*this, name);
      // Growing FSections may move its elements, so section is always taken afresh here and no
      // older pointer is used afterwards.
      if (!section) section = &FSections.emplace_back(TSection{name, {}});
      continue;
    }
    std::vector<TLine>& into = section ? section->Lines : FPrelude;
    const auto eq = v.find(u'=');
    const bool comment = v.empty() || v.front() == u';' || v.front() == u'#';
    const String key = comment || eq == std::u16string_view::npos ? String() : Trim(String(v.substr(0, eq)));
    // Lines without a usable key, and all lines before the first header, even "a=b", are kept as
    // read and untrimmed, so Save can write them back unchanged.
    if (key.IsEmpty() || !section) {
      into.push_back(TLine{String(), line});
      continue;
    }
    const String value = Trim(String(v.substr(eq + 1)));
    // A repeated key keeps the place of its first line but takes the later value.
    if (TLine* existing = FindLine(*section, key))
      existing->Value = value;
    else
      into.push_back(TLine{key, value});
  }
}

void TIniFile::Save() const {
  TStringList lines;
  lines.BeginUpdate();
  for (const TLine& l : FPrelude) lines.Add(l.Value);
  for (const TSection& s : FSections) {
    lines.Add(u"[" + s.Name + u"]");
    // Pairs are rebuilt from their trimmed parts, so "a = b" in the file becomes "a=b" at the
    // first save.
    for (const TLine& l : s.Lines) lines.Add(l.Key.IsEmpty() ? l.Value : l.Key + u"=" + l.Value);
  }
  lines.EndUpdate();
  lines.SaveToFile(FFileName);
}

void TIniFile::CheckName(const String& Name, bool Key) const {
  const std::u16string_view v = Name.View();
  bool ok = !v.empty() && Trim(Name) == Name &&
            std::none_of(v.begin(), v.end(), [](char16_t c) { return c < u' '; });
  // Testing ok first guarantees a non-empty name before front() is called. A key starting with "["
  // is refused because a pair such as "[a=b]" would be read back as a section header.
  if (ok && Key) ok = v.find(u'=') == std::u16string_view::npos && v.front() != u';' && v.front() != u'#' && v.front() != u'[';
  if (!ok) throw EIniFileException(Format(Msg::SIniInvalidName, Name, FFileName));
}

String TIniFile::ReadString(const String& Section, const String& Ident, const String& Default) const {
  const TSection* s = FindSection(*this, Section);
  const TLine* l = s ? FindLine(*s, Ident) : nullptr;
  return l ? l->Value : Default;
}

void TIniFile::WriteString(const String& Section, const String& Ident, const String& Value) {
  // All checks run before anything is touched, so a refused name or value changes neither memory
  // nor file.
  CheckName(Section, false);
  CheckName(Ident, true);
  if (Value.View().find_first_of(u"\r\n") != std::u16string_view::npos)
    throw EIniFileException(Format(Msg::SIniLineBreak, Ident, FFileName));
  TSection* s = FindSection(*this, Section);
  if (!s) s = &FSections.emplace_back(TSection{Section, {}});
  if (TLine* l = FindLine(*s, Ident)) {
    l->Value = Value;
  } else {
    // After the section's last pair, so that blank lines and comments that
    // close the section stay at its end.
    auto last = std::find_if(s->Lines.rbegin(), s->Lines.rend(), [](const TLine& x) { return !x.Key.IsEmpty(); });
    // base() of the reverse iterator is the position just after the last pair. In a section
    // without pairs it is the beginning, so the new pair goes directly under the header, ahead of
    // any comments.
    s->Lines.insert(last.base(), TLine{Ident, Value});
  }
  Save();
}

int32_t TIniFile::ReadInteger(const String& Section, const String& Ident, int32_t Default) const {
  // An absent key arrives as empty text, so missing and malformed values share the one fallback in
  // StrToIntDef.
  return StrToIntDef(ReadString(Section, Ident, String()), Default);
}

void TIniFile::WriteInteger(const String& Section, const String& Ident, int32_t Value) {
  WriteString(Section, Ident, IntToStr(Value));
}

bool TIniFile::SectionExists(const String& Section) const { return FindSection(*this, Section) != nullptr; }

void TIniFile::ReadSections(TStrings* Strings) const {
  Strings->BeginUpdate();
  Strings->Clear();
  for (const TSection& s : FSections) Strings->Add(s.Name);
  Strings->EndUpdate();
}

void TIniFile::ReadSectionValues(const String& Section, TStrings* Strings) const {
  Strings->BeginUpdate();
  // Cleared before the search, so an unknown section yields an empty list and not the caller's old
  // lines.
  Strings->Clear();
  if (const TSection* s = FindSection(*this, Section))
    for (const TLine& l : s->Lines)
      if (!l.Key.IsEmpty()) Strings->Add(l.Key + u"=" + l.Value);
  Strings->EndUpdate();
}

void TIniFile::EraseSection(const String& Section) {
  const auto it = std::find_if(FSections.begin(), FSections.end(), [&](const TSection& s) { return SameText(s.Name, Section); });
  if (it == FSections.end()) return;
  // The section's comments and blank lines go with it, since they are stored in its Lines.
  FSections.erase(it);
  Save();
}

}  // namespace Sys
