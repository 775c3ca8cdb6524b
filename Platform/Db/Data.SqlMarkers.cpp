// The SQL text scanners shared by the data-access components: the ":name"
// markers of parameterised text, and the statements of a text of several.
#include "Data.SqlMarkers.h"

#include <string>

#include "Sys.Format.h"

namespace Data {

namespace {

bool IsMarkerNameChar(char16_t c) noexcept {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
         c > 127;
}

// Index just past the end of the quoted run that starts at i with quote q;
// a doubled quote inside stands for one. An unclosed run ends the text.
std::size_t SkipQuoted(std::u16string_view s, std::size_t i, char16_t q) noexcept {
  for (++i; i < s.size(); ++i) {
    if (s[i] != q) continue;
    if (i + 1 < s.size() && s[i + 1] == q) {
      ++i;
      continue;
    }
    return i + 1;
  }
  return s.size();
}

// Index just past the comment that starts at i ("--" to the end of the
// line, or "/* ... */"), or i when none starts there.
std::size_t SkipComment(std::u16string_view s, std::size_t i) noexcept {
  if (i + 1 >= s.size()) return i;
  if (s[i] == u'-' && s[i + 1] == u'-') {
    const std::size_t end = s.find(u'\n', i);
    return end == std::u16string_view::npos ? s.size() : end;
  }
  if (s[i] == u'/' && s[i + 1] == u'*') {
    const std::size_t end = s.find(u"*/", i + 2);
    return end == std::u16string_view::npos ? s.size() : end + 2;
  }
  return i;
}

bool IsBlank(char16_t c) noexcept { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f'; }

bool SameWord(std::u16string_view Word, std::u16string_view Upper) noexcept {
  if (Word.size() != Upper.size()) return false;
  for (std::size_t i = 0; i < Word.size(); ++i) {
    const char16_t c = Word[i] >= u'a' && Word[i] <= u'z' ? static_cast<char16_t>(Word[i] - 32) : Word[i];
    if (c != Upper[i]) return false;
  }
  return true;
}

// Where a statement stands on the way to the end of a trigger's body:
// only ";" after "; END" (the words and marks between, blanks and comments
// aside) ends a statement that creates a trigger.
enum class TTriggerStep : uint8_t { tsNone, tsCreate, tsBody, tsSemicolon, tsEnd };

// A code unit as Sys::SameText compares it.
char16_t AsciiUpper(char16_t c) noexcept { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

}  // namespace

// ------------------------------------------------------------- TNameIndex

std::size_t TNameIndex::THash::operator()(const Sys::String& Name) const noexcept {
  // FNV-1a over the code units as SameText compares them.
  std::size_t h = 14695981039346656037ull;
  for (const char16_t c : Name.View()) {
    h ^= AsciiUpper(c);
    h *= 1099511628211ull;
  }
  return h;
}

bool TNameIndex::TSame::operator()(const Sys::String& A, const Sys::String& B) const noexcept {
  return Sys::SameText(A, B);
}

int TNameIndex::Find(const Sys::String& Name) const {
  const auto it = FPlaces.find(Name);
  return it == FPlaces.end() ? -1 : it->second;
}

int TNameIndex::Add(const Sys::String& Name, int Place) { return FPlaces.emplace(Name, Place).first->second; }

std::vector<TSqlStatementText> SplitSqlStatements(const Sys::String& SQL) {
  std::vector<TSqlStatementText> result;
  const std::u16string_view s = SQL.View();
  std::size_t start = 0;
  int placeholders = 0;
  bool empty = true;  // nothing but blanks and comments so far
  int words = 0;      // the statement's words so far, counted up to three
  TTriggerStep step = TTriggerStep::tsNone;
  auto finish = [&](std::size_t end) {
    if (!empty) result.push_back({Sys::String(s.substr(start, end - start)), placeholders});
    start = end + 1;
    placeholders = 0;
    empty = true;
    words = 0;
    step = TTriggerStep::tsNone;
  };
  std::size_t i = 0;
  while (i < s.size()) {
    const char16_t c = s[i];
    if (IsBlank(c)) {
      ++i;
      continue;
    }
    if (const std::size_t end = SkipComment(s, i); end != i) {
      i = end;
      continue;
    }
    if (c == u';') {
      if (step == TTriggerStep::tsNone || step == TTriggerStep::tsEnd) {
        finish(i);
      } else {
        step = TTriggerStep::tsSemicolon;
      }
      ++i;
      continue;
    }
    empty = false;
    std::size_t end = i + 1;
    if (c == u'\'' || c == u'"' || c == u'`') {
      end = SkipQuoted(s, i, c);
    } else if (c == u'[') {
      end = s.find(u']', i + 1);
      end = end == std::u16string_view::npos ? s.size() : end + 1;
    } else if (IsMarkerNameChar(c)) {
      while (end < s.size() && IsMarkerNameChar(s[end])) ++end;
      const std::u16string_view word = s.substr(i, end - i);
      // CREATE [TEMP | TEMPORARY] TRIGGER opens a body of statements.
      if (words < 3) {
        ++words;
        const bool temp = words == 2 && (SameWord(word, u"TEMP") || SameWord(word, u"TEMPORARY"));
        if (words == 1 && SameWord(word, u"CREATE"))
          step = TTriggerStep::tsCreate;
        else if (step == TTriggerStep::tsCreate && SameWord(word, u"TRIGGER"))
          step = TTriggerStep::tsBody;
        else if (step == TTriggerStep::tsCreate && !temp)
          step = TTriggerStep::tsNone;
      }
      if (step == TTriggerStep::tsSemicolon)
        step = SameWord(word, u"END") ? TTriggerStep::tsEnd : TTriggerStep::tsBody;
      else if (step == TTriggerStep::tsEnd)
        step = TTriggerStep::tsBody;
    } else {
      if (c == u'?') ++placeholders;
      if (step == TTriggerStep::tsSemicolon || step == TTriggerStep::tsEnd) step = TTriggerStep::tsBody;
    }
    i = end;
  }
  finish(s.size());
  return result;
}

TParsedSql ParseSqlMarkers(const Sys::String& SQL, TMarkerStyle Style) {
  TParsedSql result;
  // The names seen, once there are many: a text of a thousand markers is
  // not searched a thousand times.
  TNameIndex seen;
  const std::u16string_view s = SQL.View();
  std::u16string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const char16_t c = s[i];
    std::size_t end = i + 1;
    if (c == u'\'' || c == u'"' || c == u'`') {
      end = SkipQuoted(s, i, c);
    } else if (const std::size_t comment = SkipComment(s, i); comment != i) {
      end = comment;
    } else if (c == u':') {
      if (i + 1 < s.size() && s[i + 1] == u':') {
        out += u':';
        i += 2;
        continue;
      }
      std::size_t n = i + 1;
      while (n < s.size() && IsMarkerNameChar(s[n])) ++n;
      if (n > i + 1) {
        Sys::String name(s.substr(i + 1, n - i - 1));
        const int count = static_cast<int>(result.Names.size());
        int index = 0;
        if (result.Names.size() < TNameIndex::IndexedNames) {
          while (index < count && !Sys::SameText(result.Names[index], name)) ++index;
        } else {
          if (seen.Empty())
            for (int k = 0; k < count; ++k) seen.Add(result.Names[k], k);
          index = seen.Add(name, count);
        }
        if (index == count) result.Names.push_back(name);
        result.Markers.push_back({name, index});
        out += u'?';
        if (Style == TMarkerStyle::msNumbered) out += Sys::IntToStr(index + 1).View();
        i = n;
        continue;
      }
    }
    out.append(s.substr(i, end - i));
    i = end;
  }
  result.Text = Sys::String(std::u16string_view(out));
  return result;
}

}  // namespace Data
