// The ":name" parameter markers of SQL text.
//
// The data-access components take SQL with named markers (":Deptno") and
// hand it to drivers that bind by position. One scanner serves them all: it
// skips quoted literals ('...'), quoted identifiers ("..." and `...`) and
// comments (-- to the end of the line, /* ... */), reads "::" as one literal
// colon, and replaces every marker by a placeholder whose position it
// records. A name is a run of letters, digits and underscores (any code unit
// above 127 counts as a letter); a colon not followed by one stays a colon.
#pragma once

#include <cstddef>
#include <unordered_map>
#include <vector>

#include "Sys.Strings.h"

namespace Data {

// Names as a search by name compares them (Sys::SameText: ASCII case
// ignored, every other code unit as it is), each answering the place it
// was first given: what a search of a list of names from its start would
// find, without the search. The markers' distinct names and the parameter
// lists are indexed so once they hold more than IndexedNames names; fewer
// are searched faster than hashed.
class TNameIndex {
 public:
  static constexpr std::size_t IndexedNames = 16;

  // The place first given for Name, or -1.
  int Find(const Sys::String& Name) const;
  // Gives Name the place unless it has one already; answers the place it
  // has.
  int Add(const Sys::String& Name, int Place);
  bool Empty() const noexcept { return FPlaces.empty(); }
  void Clear() noexcept { FPlaces.clear(); }
  void Reserve(std::size_t Count) { FPlaces.reserve(Count); }

 private:
  struct THash {
    std::size_t operator()(const Sys::String& Name) const noexcept;
  };
  struct TSame {
    bool operator()(const Sys::String& A, const Sys::String& B) const noexcept;
  };
  std::unordered_map<Sys::String, int, THash, TSame> FPlaces;
};

// How a marker is written in the rewritten text.
enum class TMarkerStyle : uint8_t {
  msQuestion,  // "?" for every marker (ODBC)
  msNumbered,  // "?N", N the 1-based index of the marker's name among the
               // distinct names (ASCII case ignored), so a repeated name
               // binds one value (SQLite)
};

// One marker, in the order met in the text.
struct TSqlMarker {
  Sys::String Name;   // as written
  int NameIndex = 0;  // 0-based index among the distinct names
};

// The rewritten text with its markers and the distinct names in order of
// first appearance.
struct TParsedSql {
  Sys::String Text;
  std::vector<TSqlMarker> Markers;
  std::vector<Sys::String> Names;
};

TParsedSql ParseSqlMarkers(const Sys::String& SQL, TMarkerStyle Style = TMarkerStyle::msQuestion);

// One statement of a text of several, with the number of "?" placeholders
// in it (outside quotes and comments), so that each statement can be bound
// its own share of the text's positional parameters.
struct TSqlStatementText {
  Sys::String Text;
  int Placeholders = 0;
};

// The statements of a text, split at the semicolons that end them: not
// those inside quoted literals, quoted identifiers ("...", `...`, [...]) or
// comments, nor those inside the body of a CREATE TRIGGER (which ends at
// "END;" right after one of its statements). A statement keeps its text as
// written, without its semicolon; empty statements (blanks and comments
// only) are left out.
std::vector<TSqlStatementText> SplitSqlStatements(const Sys::String& SQL);

}  // namespace Data
