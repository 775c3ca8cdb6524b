// The statement splitter of the create and drop scripts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Demo.Scripts.h"
#include "Sys.Classes.h"
#include "TestSupport.h"

namespace {

using TTexts = std::vector<std::string>;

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

}  // namespace
