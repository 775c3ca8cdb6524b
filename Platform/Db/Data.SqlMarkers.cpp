// The ":name" marker scanner shared by the parameterised components.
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

}  // namespace

TParsedSql ParseSqlMarkers(const Sys::String& SQL, TMarkerStyle Style) {
  TParsedSql result;
  const std::u16string_view s = SQL.View();
  std::u16string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const char16_t c = s[i];
    std::size_t end = i + 1;
    if (c == u'\'' || c == u'"' || c == u'`') {
      end = SkipQuoted(s, i, c);
    } else if (c == u'-' && i + 1 < s.size() && s[i + 1] == u'-') {
      end = s.find(u'\n', i);
      end = end == std::u16string_view::npos ? s.size() : end;
    } else if (c == u'/' && i + 1 < s.size() && s[i + 1] == u'*') {
      end = s.find(u"*/", i + 2);
      end = end == std::u16string_view::npos ? s.size() : end + 2;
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
        int index = 0;
        while (index < static_cast<int>(result.Names.size()) && !Sys::SameText(result.Names[index], name))
          ++index;
        if (index == static_cast<int>(result.Names.size())) result.Names.push_back(name);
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
