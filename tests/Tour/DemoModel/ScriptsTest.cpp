// The statement splitter of the create and drop scripts, and the
// demonstration rows that every dialect's create script holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Demo.Scripts.h"
#include "Ferrin.SQLDialect.h"
#include "Sys.Classes.h"
#include "TestSupport.h"

namespace {

using TTexts = std::vector<std::string>;

// Passes the lines through the string list that ScriptStatements takes and brings the statements
// back as UTF-8, so the cases can be plain literals.
TTexts Split(const TTexts& Lines) {
  Sys::TStringList lines;
  for (const std::string& l : Lines) lines.Add(TestSupport::S(l.c_str()));
  TTexts result;
  for (const Sys::String& s : Demo::ScriptStatements(lines)) result.push_back(s.ToUtf8());
  return result;
}

TEST(ScriptStatementsTest, BlankAndCommentLinesEndStatementsAndLinesJoinAsTheyAre) {
  struct TCase {
    const char* Name;
    TTexts Lines;
    TTexts Statements;
  };
  // Joining adds no blank: "SELECT", " 1" and "FROM T" give "SELECT 1FROM T", so a script's lines
  // must bring their own spaces. Only an empty line or one that starts with -- in its first column
  // separates.
  const TCase cases[] = {
      {"single blank lines separate", {"A", "", "B", "", "C"}, {"A", "B", "C"}},
      {"lines join with nothing between", {"SELECT", " 1", "FROM T", ""}, {"SELECT 1FROM T"}},
      {"two blank lines run nothing extra", {"A", "", "", "B"}, {"A", "B"}},
      {"a comment line ends a statement", {"A", "-- note", "B"}, {"A", "B"}},
      {"a comment after a blank line runs nothing extra", {"A", "", "-- note", "", "B"}, {"A", "B"}},
      {"blanks before -- are statement text", {"A", "  -- kept", ""}, {"A  -- kept"}},
      {"a line of blanks is statement text", {"A", "   ", "B"}, {"A   B"}},
      {"the last statement needs no blank line", {"A", "", "B", " C"}, {"A", "B C"}},
      {"-x is not a comment", {"-1", ""}, {"-1"}},
      {"empty script", {}, {}},
      {"only separators", {"", "--", ""}, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Split(c.Lines), c.Statements);
  }
}

// ----------------------------------------------- the demonstration rows

// A value as the rows compare it: NULL, a text, a moment as
// "yyyy-mm-dd hh:nn:ss[.fff]" (a date literal or a quoted text of that
// form, whichever way the dialect writes it) or a number in its shortest
// form.
std::string CanonicalMoment(std::string Text) {
  // The character at index 10 is skipped whatever it is, and a bare date gets midnight:
  // "2001-02-03" becomes "2001-02-03 00:00:00".
  std::string date = Text.substr(0, 10), time = Text.size() > 11 ? Text.substr(11) : "00:00:00";
  // Zeros are trimmed only after a point, or "10:30:00" would lose its seconds. "10:30:00.500"
  // becomes "10:30:00.5", and "10:30:00.000" loses the point as well.
  if (const auto dot = time.find('.'); dot != std::string::npos) {
    while (!time.empty() && time.back() == '0') time.pop_back();
    if (time.back() == '.') time.pop_back();
  }
  return date + " " + time;
}

bool LooksLikeDate(const std::string& Text) {
  // The length is tested first, so that indexes 4 and 7 exist. This judges the shape only, not
  // whether the date is a real one.
  return Text.size() >= 10 && std::isdigit(static_cast<unsigned char>(Text[0])) && Text[4] == '-' && Text[7] == '-';
}

std::string Unquote(const std::string& Text) {
  std::string inner;
  // Drops the first and last characters unseen, so callers pass a quoted text. A doubled quote
  // inside counts once: 'it''s' gives it's.
  for (std::size_t i = 1; i + 1 < Text.size(); ++i) {
    inner += Text[i];
    if (Text[i] == '\'' && Text[i + 1] == '\'') ++i;
  }
  return inner;
}

// The kind is written in front of the value, so the text '10' and the number 10 stay different.
// What cannot be read is kept as "unreadable ..." and shows up in the comparison.
std::string CanonicalValue(std::string Value) {
  const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!Value.empty() && blank(static_cast<unsigned char>(Value.back()))) Value.pop_back();
  Value.erase(Value.begin(), std::find_if_not(Value.begin(), Value.end(), blank));
  // Used only to recognise keywords; texts are taken from Value, so their case still counts in the
  // comparison.
  std::string upper = Value;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper == "NULL") return "NULL";
  for (const std::string keyword : {"DATE ", "TIMESTAMP "})
    if (upper.rfind(keyword, 0) == 0) return "moment " + CanonicalMoment(Unquote(Value.substr(keyword.size())));
  if (!Value.empty() && Value.front() == '\'') {
    const std::string text = Unquote(Value);
    return LooksLikeDate(text) ? "moment " + CanonicalMoment(text) : "text " + text;
  }
  double number = 0;
  const auto [end, error] = std::from_chars(Value.data(), Value.data() + Value.size(), number);
  // The whole value must be a number, so one with trailing characters is unreadable. Both 800 and
  // 800.00 end as "number 800".
  if (error != std::errc() || end != Value.data() + Value.size()) return "unreadable " + Value;
  char buffer[32];
  return "number " + std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, number).ptr);
}

// The parts of a list between commas outside quotes and brackets.
std::vector<std::string> SplitList(const std::string& Text) {
  // Starts with one part, so an empty text gives a single empty part and n separating commas give
  // n + 1 parts.
  std::vector<std::string> parts(1);
  bool quoted = false;
  int depth = 0;
  for (char c : Text) {
    // A doubled quote flips the flag twice and so leaves the text quoted. Counting brackets keeps
    // the commas between a function's arguments inside one part.
    if (c == '\'') quoted = !quoted;
    if (!quoted && c == '(') ++depth;
    if (!quoted && c == ')') --depth;
    if (!quoted && depth == 0 && c == ',') {
      parts.emplace_back();
      continue;
    }
    parts.back() += c;
  }
  return parts;
}

// Drops quotes, brackets and blanks around an identifier and raises its case, so that "deptno" and
// DEPTNO compare equal however a dialect quotes names.
std::string Name(std::string Text) {
  std::string name;
  for (char c : Text)
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_')
      name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

// The rows a create script inserts, one text per row ("TABLE COLUMN=value
// ..." with the columns in name order), sorted.
TTexts InsertedRows(const std::filesystem::path& Script) {
  Sys::TStringList lines;
  lines.LoadFromFile(Sys::Utf8ToString(Script.string()));
  TTexts rows;
  for (const Sys::String& statement : Demo::ScriptStatements(lines)) {
    const std::string text = statement.ToUtf8();
    std::string upper = text;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::size_t insert = upper.find("INSERT INTO");
    if (insert == std::string::npos) continue;
    // Positions found in upper also fit text, since raising the case byte by byte keeps the
    // length. A failed search gives npos, which makes the searches that start from it fail too, so
    // one test below covers them.
    const std::size_t open = text.find('(', insert), close = text.find(')', open);
    const std::size_t values = upper.find("VALUES", close);
    // The last closing bracket ends the values, because a value may hold brackets of its own.
    const std::size_t valuesOpen = text.find('(', values), valuesClose = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || values == std::string::npos ||
        valuesOpen == std::string::npos || valuesClose < valuesOpen) {
      // Kept as a row instead of skipped, so that the failing comparison shows the statement.
      rows.push_back("unreadable statement: " + text);
      continue;
    }
    const TTexts columns = SplitList(text.substr(open + 1, close - open - 1));
    const TTexts cells = SplitList(text.substr(valuesOpen + 1, valuesClose - valuesOpen - 1));
    std::map<std::string, std::string> row;
    // Runs to the longer of the two lists, so a missing column or value appears in the row instead
    // of being cut off.
    for (std::size_t i = 0; i < std::max(columns.size(), cells.size()); ++i) {
      const std::string column = i < columns.size() ? Name(columns[i]) : "(no column)";
      row[column] = i < cells.size() ? CanonicalValue(cells[i]) : "(no value)";
    }
    // 11 is the length of "INSERT INTO"; what stands between it and the opening bracket is the
    // table's name.
    std::string line = Name(text.substr(insert + 11, open - insert - 11));
    for (const auto& [column, value] : row) line += " " + column + "=" + value;
    rows.push_back(line);
  }
  // Makes the order of the inserts irrelevant, while a row inserted twice still counts twice.
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Every dialect's create script inserts the rows of the SQLite script, the
// one the default database is built from, whatever literals it writes
// them with (the scripts are read as files, no server is asked).
TEST(CreateScriptsTest, EveryDialectsScriptHoldsTheSQLiteScriptsRows) {
  const std::filesystem::path scripts = std::filesystem::path(FERRIN_TOUR_RUN_DIR) / "Scripts";
  const TTexts expected = InsertedRows(scripts / "SQLite" / "create.sql");
  // Without this, an empty list would match any script from which no row could be read.
  ASSERT_FALSE(expected.empty());
  const Ferrin::TSQLDialectManager* dialects = Ferrin::SQLDialectManager();
  // Goes by the registered dialects, so each of them needs a folder with exactly its name; the
  // first missing script ends the test.
  for (int i = 0; i < dialects->Count(); ++i) {
    const std::string name = dialects->GeTSQLDialect(i)->Name().ToUtf8();
    SCOPED_TRACE(name);
    const std::filesystem::path script = scripts / name / "create.sql";
    ASSERT_TRUE(std::filesystem::exists(script)) << script;
    EXPECT_EQ(InsertedRows(script), expected);
  }
}

}  // namespace
