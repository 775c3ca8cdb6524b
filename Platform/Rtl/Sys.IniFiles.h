// Initialization files: "[Section]" lines, each followed by its Name=Value
// lines, read and written as UTF-8 text (a byte-order mark is skipped; a
// UTF-16 file with its mark is read too).
//
// Values are kept verbatim: ";", "#", backslashes, commas, "=", quotes and
// non-ASCII text read back as they were written (a value is everything after
// the first "=" of its line). As on the platform, blanks around names and
// values are dropped when a line is read, and section and key names match
// without regard to ASCII case. Lines that start with ";" or "#" are
// comments; they and every other line that holds no pair are kept in their
// places when the file is written again.
//
// A TIniFile reads its file once, when created, and writes the whole file
// after every change (the platform's TIniFile writes through the same way).
// A section that appears twice reads as one: its pairs join the first, a
// repeated name taking the later value.
#pragma once

#include <vector>

#include "Sys.Classes.h"
#include "Sys.Exceptions.h"

namespace Sys {

SYS_EXCEPTION(EIniFileException, Exception)

namespace Msg {
inline constexpr const char16_t* SIniInvalidName = u"'%s' cannot be a section or key name in the initialization file %s";
inline constexpr const char16_t* SIniLineBreak = u"The value of %s in the initialization file %s holds a line break";
}  // namespace Msg

class TIniFile : public TObject {
  SYS_CLASS(TIniFile, TObject)
 public:
  // Reads FileName when it exists; a missing file is an empty one.
  explicit TIniFile(const String& FileName);
  ~TIniFile() override;
  TIniFile(const TIniFile&) = delete;
  TIniFile& operator=(const TIniFile&) = delete;

  const String& FileName() const noexcept { return FFileName; }

  // The value of Ident in Section; Default when there is none.
  String ReadString(const String& Section, const String& Ident, const String& Default) const;
  // Sets the value (adding the section and the key when absent) and writes
  // the file. A section or key name that would not read back (empty, with
  // blanks at either end or a control character; a key with "=" or starting
  // with ";", "#" or "[") raises EIniFileException "'%s' cannot be a section
  // or key name in the initialization file %s"; a value with a line break
  // raises "The value of %s in the initialization file %s holds a line
  // break". Nothing is changed then.
  void WriteString(const String& Section, const String& Ident, const String& Value);
  // The value as an integer; Default when absent or not an integer.
  int32_t ReadInteger(const String& Section, const String& Ident, int32_t Default) const;
  void WriteInteger(const String& Section, const String& Ident, int32_t Value);

  bool SectionExists(const String& Section) const;
  // The section names, in file order.
  void ReadSections(TStrings* Strings) const;
  // The section's "Name=Value" lines, in file order.
  void ReadSectionValues(const String& Section, TStrings* Strings) const;
  // Removes the section with its pairs and writes the file; nothing when
  // there is no such section.
  void EraseSection(const String& Section);

 private:
  struct TLine {
    String Key;   // empty for a line without a pair
    String Value; // the pair's value, or the whole line as read
  };
  struct TSection {
    String Name;
    std::vector<TLine> Lines;
  };

  void Load();
  void Save() const;
  // The section, or the pair line of Ident in a section; nil when absent.
  // Templates so that one search serves the const and the changing callers.
  template <class TIni>
  static auto* FindSection(TIni& Ini, const String& Section);
  template <class TSec>
  static auto* FindLine(TSec& Sec, const String& Ident);
  void CheckName(const String& Name, bool Key) const;

  String FFileName;
  // The lines before the first section header.
  std::vector<TLine> FPrelude;
  std::vector<TSection> FSections;
};

}  // namespace Sys
