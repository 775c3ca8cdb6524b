// Tests of the lexer: the tables and their length index, the token rules of
// the default scanner and of the quoting hooks, positions and lines, the
// search helpers, and stream mode against string mode across block
// boundaries.
#include "Ferrin.Common.Parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Ferrin.Common.VexClasses.h"
#include "ParserTestSupport.h"
#include "Sys.Exceptions.h"
#include "Sys.Streams.h"
#include "TestSupport.h"

using namespace Ferrin;
using Sys::String;
using Sys::operator""_S;
using ParserTestSupport::MakeTable;
using ParserTestSupport::TOwned;
using TestSupport::S;

namespace {

// Feeds texts to the lexer and compares the tokens it returns, first as code and text, then with
// positions, lines and columns. ReadAll collects the short form; ReadFull collects the long form
// and steps back after each token to read it again. TQuotingParser opens up settings that the base
// keeps protected. In stream mode the expected tokens come from a string-mode parser run over the
// same text, so both must be configured alike. Symbol codes run from 1 to 28 in the order of the
// characters in the first table test, and the keywords follow from 29.
struct TTok {
  int32_t Code;
  String Lexem;
  friend bool operator==(const TTok&, const TTok&) = default;
};

// Lets a failed comparison print its tokens in readable form.
std::ostream& operator<<(std::ostream& os, const TTok& t) { return os << "{" << t.Code << ", \"" << t.Lexem << "\"}"; }

std::vector<TTok> ReadAll(TParser& p) {
  std::vector<TTok> out;
  // The limit ends the loop if the lexer stops advancing; the test then fails with the tokens read
  // so far. LexemEnd itself is not stored.
  for (int guard = 0; guard < 1000; ++guard) {
    const int32_t code = p.GetNextToken();
    if (code == LexemEnd) return out;
    out.push_back({code, p.Lexem()});
  }
  ADD_FAILURE() << "no end";
  return out;
}

// A descendant that switches on the quoting modes the base leaves to
// descendants and quotes identifiers with the backquote.
class TQuotingParser : public TParser {
 public:
  using TParser::TParser;
  void InitDefaults() override {
    // The base goes first, so the two flags set after it have the last word.
    TParser::InitDefaults();
    FAlternativeQuoting = true;
    FDollarQuoting = true;
  }
  bool IsIdentifierQuoteChar(char16_t C) override { return C == u'`'; }
  // The table stays owned by the caller and has to outlive the parser.
  void SetSymbols(TLexemList* t) { FSymbolLexems = t; }
  // No list means that no block has been kept.
  int StoredBlockCount() const { return FStoredBlocks ? FStoredBlocks->Count() : 0; }
};

// ------------------------------------------------------------------ tables

TEST(ParserTablesTest, DefaultTablesHoldTheirCodes) {
  TLexemList* sym = DefaultSymbols();
  ASSERT_NE(sym, nullptr);
  // The 28 characters, and "{" and "}" that the text expression parser adds.
  EXPECT_EQ(sym->Count(), 30);
  EXPECT_EQ(sym->MaxLength(), 1);
  const std::u16string_view chars = u"!\"#$%&'()*+,-./:;<=>?@[\\]^_`";
  // A character's code is its place in this string plus one: "!" is 1, "(" is 8, "," is 12 and "`"
  // is 28. The searches below use these numbers.
  for (std::size_t i = 0; i < chars.size(); ++i) {
    // Reset for each lookup, so a failed one cannot pass with the code found before it.
    int32_t code = 0;
    EXPECT_TRUE(sym->TryGetValue(String(chars.substr(i, 1)), code));
    EXPECT_EQ(code, static_cast<int32_t>(i + 1)) << i;
  }
  // The reduced table keeps the codes of the full one: "(" is 8 and "?" is 21 in both.
  const struct {
    TLexemList* Table;
    int Count;
    const char* Key;
    int32_t Code;
  } cases[] = {
      {DefaultKeywords(), 3, "AND", 29},   {DefaultKeywords(), 3, "NOT", 30},  {DefaultKeywords(), 3, "OR", 31},
      {ReducedSymbols(), 11, "(", 8},      {ReducedSymbols(), 11, "?", 21},    {SQLKeywords(), 51, "ALL", 100},
      {SQLKeywords(), 51, "INTO", 123},    {SQLKeywords(), 51, "VALUES", 157}, {SQLKeywords(), 51, "CONFLICT", 161},
      {SQLKeywords(), 51, "TRANSACTION", 151},
  };
  for (const auto& c : cases) {
    ASSERT_NE(c.Table, nullptr);
    EXPECT_EQ(c.Table->Count(), c.Count) << c.Key;
    int32_t code = 0;
    EXPECT_TRUE(c.Table->TryGetValue(S(c.Key), code)) << c.Key;
    EXPECT_EQ(code, c.Code) << c.Key;
  }
  // The longest keyword is TRANSACTION, with 11 letters.
  EXPECT_EQ(SQLKeywords()->MaxLength(), 11);
  // The list keeps an order of its own, not that of the numbers: 155 stands before 118.
  const std::vector<int32_t> order = {155, 118, 119, 152, 122, 129, 135};
  ASSERT_EQ(ClauseOrder()->Count(), 7);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(ClauseOrder()->Get(i), order[static_cast<std::size_t>(i)]);
}

TEST(ParserTablesTest, ClauseListKeepsSignedCodes) {
  TClauseList l;
  l.Add(-108);
  l.Add(7);
  // Put replaces the 7 at index 1, so the search for 7 below finds nothing.
  l.Put(1, 2147483647);
  EXPECT_EQ(l.Get(0), -108);
  EXPECT_EQ(l.Items(1), 2147483647);
  EXPECT_EQ(l.IndexOf(-108), 0);
  EXPECT_EQ(l.IndexOf(7), -1);
}

TEST(ParserTablesTest, LengthIndexBucketsAreInKeyOrderAndFollowChanges) {
  TOwned<TLexemList> t(MakeTable({{"OR", 3}, {"AND", 1}, {"NOT", 2}, {"XOR", 4}, {"AS", 5}}));
  EXPECT_EQ(t->MaxLength(), 3);
  // A length that no key has gives no list at all, not an empty one, so callers must test for
  // null.
  EXPECT_EQ(t->GetIndex(0), nullptr);
  EXPECT_EQ(t->GetIndex(1), nullptr);
  EXPECT_EQ(t->GetIndex(4), nullptr);
  // The list belongs to the table's index, which the Add below drops, so this pointer must not be
  // used after that.
  Sys::TList* three = t->GetIndex(3);
  ASSERT_NE(three, nullptr);
  std::vector<String> keys;
  for (int i = 0; i < three->Count(); ++i)
    keys.push_back(t->GetKey(static_cast<int>(reinterpret_cast<intptr_t>(three->Get(i)))));
  EXPECT_EQ(keys, (std::vector<String>{u"AND", u"NOT", u"XOR"}));
  // A change drops the index; the next lookup sees the new key.
  t->Add(u"BETWEEN", 6);
  // BETWEEN has seven letters, so the longest length is worked out again after the change.
  EXPECT_EQ(t->MaxLength(), 7);
  ASSERT_NE(t->GetIndex(7), nullptr);
  EXPECT_EQ(t->GetIndex(7)->Count(), 1);
}

// ------------------------------------------------------------- token rules

struct TRuleCase {
  const char* Name;
  const char* Text;
  // May be empty; the parser then runs with its defaults.
  std::function<void(TQuotingParser&)> Setup;
  // LexemEnd is not listed, because ReadAll leaves it out.
  std::vector<TTok> Expected;
};

// Sy is the code of a symbol character that the table in use does not hold; characters in the
// table give their own code.
constexpr int32_t I = LexemIdentifier, N = LexemNumber, Str = LexemString, Bl = LexemBlank, Cm = LexemComment,
                  Sy = LexemSymbol;

TEST(ParserRulesTest, TokensFollowTheLexicalRules) {
  TOwned<TLexemList> le(MakeTable({{"<", 40}, {"<=", 41}}));
  // There is no "<=" here: after "<" the lexer must see that "<=x" does not complete "<=>" and
  // fall back to "<". The "=" that follows is not in this table and comes out as Sy.
  TOwned<TLexemList> ltg(MakeTable({{"<", 40}, {"<=>", 42}}));
  // The setups copy these plain pointers; the owning variables above outlive the parsers made in
  // the loop.
  TLexemList* lePtr = le.Ptr;
  TLexemList* ltgPtr = ltg.Ptr;
  // By default blanks are dropped, so Bl appears only where SetOmitBlank(false) is called. A full
  // stop belongs to a number only with a digit after it: "12.5" is one token, "12." is a number
  // and symbol 14. When the comma is the separator, "1.5" falls into three tokens. A doubled quote
  // does not stand for a quote: it ends one string and starts the next. An empty end marker lets a
  // comment run to the end of the text.
  const std::vector<TRuleCase> cases = {
      {"longest symbol", "a<=b", [=](TQuotingParser& p) { p.SetSymbols(lePtr); }, {{I, u"a"}, {41, u"<="}, {I, u"b"}}},
      {"no partial longer match",
       "<=x",
       [=](TQuotingParser& p) { p.SetSymbols(ltgPtr); },
       {{40, u"<"}, {Sy, u"="}, {I, u"x"}}},
      {"decimal number", "12.5", nullptr, {{N, u"12.5"}}},
      {"number then full stop", "12.", nullptr, {{N, u"12"}, {14, u"."}}},
      {"no exponent", "1e5", nullptr, {{N, u"1"}, {I, u"e5"}}},
      {"comma separator", "12,5 1.5", [](TQuotingParser& p) { p.SetDecSeparator(u','); },
       {{N, u"12,5"}, {N, u"1"}, {14, u"."}, {N, u"5"}}},
      {"doubled quote ends the string", "'it''s'", nullptr, {{Str, u"it"}, {Str, u"s"}}},
      {"quoted string keeps quotes", "'ab' \"c\"", [](TQuotingParser& p) { p.SetQuotedString(true); },
       {{Str, u"'ab'"}, {Str, u"\"c\""}}},
      {"empty string", "''", nullptr, {{Str, u""}}},
      {"unterminated string", "x 'abc\n", nullptr, {{I, u"x"}, {Str, u"abc\n"}}},
      {"unterminated quoted string", "'abc", [](TQuotingParser& p) { p.SetQuotedString(true); }, {{Str, u"'abc"}}},
      {"line comment", "x // note\ny", nullptr, {{I, u"x"}, {Cm, u"// note"}, {I, u"y"}}},
      {"line comment omitted", "x // note\ny", [](TQuotingParser& p) { p.SetOmitComment(true); },
       {{I, u"x"}, {I, u"y"}}},
      {"inline comments off", "x // note\ny", [](TQuotingParser& p) { p.SetOmitInlineComment(true); },
       {{I, u"x"}, {15, u"/"}, {15, u"/"}, {I, u"note"}, {I, u"y"}}},
      {"block comment", "a/* b\r\n*/c", nullptr, {{I, u"a"}, {Cm, u"/* b\r\n*/"}, {I, u"c"}}},
      {"slash star slash is a whole comment", "/*/ x", nullptr, {{Cm, u"/*/"}, {I, u"x"}}},
      {"unterminated block comment", "x /* y\n z", nullptr, {{I, u"x"}, {Cm, u"/* y\n z"}}},
      {"other comment markers", "a {b} c", [](TQuotingParser& p) {
         // Both markers are replaced, since the default end marker would not close the comment at
         // "}".
         p.SetCommentBegin(u"{");
         p.SetCommentEnd(u"}");
       },
       {{I, u"a"}, {Cm, u"{b}"}, {I, u"c"}}},
      {"empty end marker runs to the end", "a /* b", [](TQuotingParser& p) { p.SetCommentEnd(String()); },
       {{I, u"a"}, {Cm, u"/* b"}}},
      {"blank before the end", "x  ", [](TQuotingParser& p) { p.SetOmitBlank(false); }, {{I, u"x"}, {Bl, u"  "}}},
      {"blanks and breaks as one run", "x \t\r\n\ry", [](TQuotingParser& p) { p.SetOmitBlank(false); },
       {{I, u"x"}, {Bl, u" \t\r\n\r"}, {I, u"y"}}},
      {"keyword case-insensitive and uppered", "and Name or", nullptr, {{29, u"AND"}, {I, u"Name"}, {31, u"OR"}}},
      {"keyword keeps its spelling when not uppered", "Not", [](TQuotingParser& p) { p.SetUppered(false); },
       {{30, u"Not"}}},
      {"keywords off", "and", [](TQuotingParser& p) { p.SetOmitKeywords(true); }, {{I, u"and"}}},
      {"identifier characters", "a$b_1 _x \xC3\xBC\xE4\xB8\xAD" "9", nullptr,
       {{I, u"a$b_1"}, {I, u"_x"}, {I, u"\u00FC\u4E2D9"}}},
      // The text expression parser's start-up adds "{" (32) and "}" (33).
      {"symbol characters outside the table", "{|}~\x7F", nullptr,
       {{32, u"{"}, {Sy, u"|"}, {33, u"}"}, {Sy, u"~"}, {Sy, u"\x7F"}}},
      {"default symbols one character each", "<=>", nullptr, {{18, u"<"}, {19, u"="}, {20, u">"}}},
      {"q-quoted string", "q'[it's]' y", nullptr, {{Str, u"it's"}, {I, u"y"}}},
      {"q-quoted with same delimiter", "Q'!a]b!'", nullptr, {{Str, u"a]b"}}},
      {"q-quoted angle brackets keep quotes", "q'<x>'", [](TQuotingParser& p) { p.SetQuotedString(true); },
       {{Str, u"q'<x>'"}}},
      {"q-quoted short literal is empty", "q'[]'", nullptr, {{Str, u""}}},
      {"q alone is an identifier", "q 'a'", nullptr, {{I, u"q"}, {Str, u"a"}}},
      {"dollar-quoted empty tag", "$$a'b$$ x", nullptr, {{Str, u"a'b"}, {I, u"x"}}},
      {"dollar-quoted with tag", "$t$a$b$$t$ x", nullptr, {{Str, u"a$b$"}, {I, u"x"}}},
      {"dollar-quoted keeps delimiters", "$t$a$t$", [](TQuotingParser& p) { p.SetQuotedString(true); },
       {{Str, u"$t$a$t$"}}},
      {"dollar-quoted unterminated", "$t$ab$t", nullptr, {{Str, u"ab$t"}}},
      {"dollar-quoted tag unterminated", "$tag", nullptr, {{Str, u""}}},
      {"dollar before a digit is a symbol", "$1", nullptr, {{4, u"$"}, {N, u"1"}}},
      {"quoted identifier", "`my col` x", nullptr, {{I, u"`my col`"}, {I, u"x"}}},
      {"quoted identifier unterminated", "`ab", nullptr, {{I, u"`ab"}}},
  };
  // An unterminated construct still gives a token, which runs to the end of the text. In "$t$ab$t"
  // the final "$t" lacks its second dollar sign, so it does not close the string and remains part
  // of it.
  for (const TRuleCase& c : cases) {
    // A new parser for each case, so the settings of one do not reach the next.
    TOwned<TQuotingParser> p(Sys::Make<TQuotingParser>(S(c.Text)));
    if (c.Setup) c.Setup(*p.Ptr);
    EXPECT_EQ(ReadAll(*p.Ptr), c.Expected) << c.Name;
  }
}

TEST(ParserRulesTest, QuotingModesAreOffInTheBaseParser) {
  // Without the quoting modes q is an identifier followed by an ordinary string, and the backquote
  // is symbol 28. A dollar sign cannot start an identifier but can continue one, so "$$b$$" gives
  // two symbols and then the identifier "b$$".
  TOwned<> p(Sys::Make<TParser>(u"q'[a]' $$b$$ `c`"_S));
  EXPECT_EQ(ReadAll(*p.Ptr), (std::vector<TTok>{{I, u"q"},
                                                {Str, u"[a]"},
                                                {4, u"$"},
                                                {4, u"$"},
                                                {I, u"b$$"},
                                                {28, u"`"},
                                                {I, u"c"},
                                                {28, u"`"}}));
}

TEST(ParserRulesTest, UnknownCharacterRaisesAndStaysThere) {
  // Pos is the index of the bad character. In the second text it is 3, because the blank at 2 has
  // already been passed. The third text is given its length, since the zero would otherwise end
  // it.
  const struct {
    String Text;
    String Message;
    int64_t Pos;
  } cases[] = {
      {u"\x01"_S, u"Parser: The unknown symbol $0001  '\x01'"_S, 0},
      {u"ab \x1F"_S, u"Parser: The unknown symbol $001F  '\x1F'"_S, 3},
      {String(u"x\0", 2), u"Parser: The unknown symbol $0000  '"_S + String(u"\0", 1) + u"'", 1},
  };
  for (const auto& c : cases) {
    TOwned<> p(Sys::Make<TParser>(c.Text));
    try {
      // Reads past the good tokens; the exception is what should end this loop.
      while (p->GetNextToken() != LexemEnd) {
      }
      ADD_FAILURE() << "no exception for " << c.Text;
    } catch (const Sys::Exception& e) {
      // The exact class is required, not a descendant.
      EXPECT_EQ(e.ClassType(), Sys::Exception::StaticClass());
      EXPECT_EQ(e.Message(), c.Message);
      EXPECT_EQ(p->CurrPos(), c.Pos);
      // The next read meets the same character again.
      EXPECT_THROW(p->GetNextToken(), Sys::Exception);
    }
  }
}

// --------------------------------------------------- positions and reading

TEST(ParserPositionTest, LinesAndColumnsCountFromZero) {
  TOwned<> p(Sys::Make<TParser>(u"a\n  bc\r\nd\re"_S));
  p->GetNextToken();
  // The Prev values describe where the last read began, the Curr values where it ended.
  EXPECT_EQ(p->PrevPos(), 0);
  EXPECT_EQ(p->CurrPos(), 1);
  p->GetNextToken();  // bc, read from the end of the first line
  EXPECT_EQ(p->Lexem(), u"bc");
  EXPECT_EQ(p->PrevLine(), 0);
  EXPECT_EQ(p->CurrLine(), 1);
  EXPECT_EQ(p->PrevCol(), 1);
  // The second line starts at position 2 and "bc" ends at 6, so the column is 4.
  EXPECT_EQ(p->CurrCol(), 4);
  EXPECT_EQ(p->PrevPos(), 1);
  EXPECT_EQ(p->CurrPos(), 6);
  // The start of the read before the last one, here that of "a".
  EXPECT_EQ(p->PrevPrevPos(), 0);
  p->GetNextToken();  // d after CR LF
  EXPECT_EQ(p->CurrLine(), 2);
  EXPECT_EQ(p->CurrCol(), 1);
  EXPECT_EQ(p->PrevPrevPos(), 1);
  p->GetNextToken();  // e after a lone CR
  EXPECT_EQ(p->CurrLine(), 3);
  EXPECT_EQ(p->CurrCol(), 1);
}

TEST(ParserPositionTest, LinesInsideStringsCountOnlyWithAdvancedParsing) {
  for (const bool advanced : {false, true}) {
    TOwned<> p(Sys::Make<TParser>(u"'a\r\nb\nc' x"_S));
    p->SetAdvancedStringParsing(advanced);
    p->GetNextToken();
    p->GetNextToken();
    EXPECT_EQ(p->Lexem(), u"x");
    // Without advanced parsing the breaks in the string are passed over and the column is the
    // offset from the start, 10. With it the last line starts at c, position 6, and the column is
    // 10 - 6 = 4.
    EXPECT_EQ(p->CurrLine(), advanced ? 2 : 0);
    EXPECT_EQ(p->CurrCol(), advanced ? 4 : 10);
  }
}

TEST(ParserPositionTest, EveryConstructCountsCrLfCrAndLfAsOneLineEach) {
  // Each text holds CR LF, LF and a lone CR before x: three lines; the
  // column after x counts from the start of the last line.
  struct Case {
    const char* name;
    const char16_t* text;
    int64_t col;
  };
  const Case cases[] = {
      {"blanks", u"\r\n\n\r x", 2},
      {"block comment", u"/*\r\n\n\r*/ x", 4},
      {"string", u"'\r\n\n\r' x", 3},
      {"q-quoted string", u"q'[\r\n\n\r]' x", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TOwned<TQuotingParser> p(Sys::Make<TQuotingParser>(String(c.text)));
    // Needed by the two string cases, whose breaks would not be counted otherwise.
    p->SetAdvancedStringParsing(true);
    const std::vector<TTok> toks = ReadAll(*p.Ptr);
    ASSERT_FALSE(toks.empty());
    EXPECT_EQ(toks.back().Lexem, u"x");
    // An LF followed by a CR is two breaks, unlike CR LF; taking them as one would give 2.
    EXPECT_EQ(p->CurrLine(), 3);
    EXPECT_EQ(p->CurrCol(), c.col);
  }
}

TEST(ParserPositionTest, BackDeliversTheSameTokenAgain) {
  TOwned<> p(Sys::Make<TParser>(u"a\n'b\nc' d"_S));
  p->SetAdvancedStringParsing(true);
  p->GetNextToken();
  p->GetNextToken();
  EXPECT_EQ(p->Lexem(), u"b\nc");
  const int64_t pos = p->CurrPos(), line = p->CurrLine(), col = p->CurrCol();
  // Back returns to where the last read began, ahead of the blanks it skipped: position 1 is the
  // line break after "a", not the quote at 2.
  p->Back();
  EXPECT_EQ(p->CurrPos(), 1);
  EXPECT_EQ(p->CurrLine(), 0);
  EXPECT_EQ(p->Token(), LexemString);  // not restored
  EXPECT_EQ(p->GetNextToken(), LexemString);
  EXPECT_EQ(p->Lexem(), u"b\nc");
  EXPECT_EQ(p->CurrPos(), pos);
  // The string's own break is counted again on the second read, so the line would be one too high
  // if Back did not restore it.
  EXPECT_EQ(p->CurrLine(), line);
  EXPECT_EQ(p->CurrCol(), col);
}

TEST(ParserPositionTest, ToBeginAndSetTextRestart) {
  TOwned<> p(Sys::Make<TParser>(u"a b"_S));
  // The token before the first read; ToBegin brings it back, together with an empty lexem.
  EXPECT_EQ(p->Token(), LexemBlank);
  const auto first = ReadAll(*p.Ptr);
  p->ToBegin();
  EXPECT_EQ(p->Token(), LexemBlank);
  EXPECT_EQ(p->Lexem(), u"");
  EXPECT_EQ(ReadAll(*p.Ptr), first);
  // A new text is read from its start, whatever was left of the old one.
  p->SetText(u"or 1"_S);
  EXPECT_EQ(ReadAll(*p.Ptr), (std::vector<TTok>{{31, u"OR"}, {N, u"1"}}));
  String lexem;
  p->SetText(u"z"_S);
  // GetNext returns the code and passes the lexem through its argument, which is emptied at the
  // end of the text.
  EXPECT_EQ(p->GetNext(lexem), I);
  EXPECT_EQ(lexem, u"z");
  EXPECT_EQ(p->GetNext(lexem), LexemEnd);
  EXPECT_EQ(lexem, u"");
}

TEST(ParserSearchTest, ToLexemByCodeSkipsSubQueries) {
  TOwned<> p(Sys::Make<TParser>(u"a (b, (c), d), e, f"_S));
  // 12 is the comma. With true the two commas inside the brackets are passed over, and the search
  // stops at the one before "e".
  EXPECT_EQ(p->ToLexem(12, true), 12);
  EXPECT_EQ(p->GetNextToken(), I);
  EXPECT_EQ(p->Lexem(), u"e");
  p->ToBegin();
  // With false brackets make no difference, and each call goes on from where the last one stopped.
  EXPECT_EQ(p->ToLexem(12, false), 12);  // after b
  EXPECT_EQ(p->ToLexem(12, false), 12);  // after (c)
  EXPECT_EQ(p->GetNextToken(), I);
  EXPECT_EQ(p->Lexem(), u"d");
  p->ToBegin();
  EXPECT_EQ(p->ToLexem(8, true), 8);  // an opening bracket at the top level counts
  // A code that does not occur takes the search to the end of the text.
  EXPECT_EQ(p->ToLexem(99, true), LexemEnd);
}

TEST(ParserSearchTest, ToLexemByCodesStopsAtTopLevelOrUnbalancedBracket) {
  TOwned<> p(Sys::Make<TParser>(u"(a, b) c) , d"_S));
  // In this overload the flag makes an unbalanced closing bracket, code 9, a place to stop. The
  // comma inside "(a, b)" is passed over with either value of the flag.
  EXPECT_EQ(p->ToLexem({12}, true), 9);  // the bracket that leaves depth 0
  EXPECT_EQ(p->GetNextToken(), 12);
  p->ToBegin();
  EXPECT_EQ(p->ToLexem({12}, false), LexemEnd);  // the last comma stands below depth 0
  p->SetText(u"(a, b), c"_S);
  // The first comma is inside the brackets; the second stands at depth 0 and is found.
  EXPECT_EQ(p->ToLexem({12}, false), 12);
  EXPECT_EQ(p->GetNextToken(), I);
  EXPECT_EQ(p->Lexem(), u"c");
  p->ToBegin();
  // Neither code is in the text, so the list gives no match and the end is reported.
  EXPECT_EQ(p->ToLexem({17, 19}, false), LexemEnd);
}

TEST(ParserSearchTest, ToLexemByTextScansWithoutTouchingTheToken) {
  TOwned<> p(Sys::Make<TParser>(u"select x, 12.5 from t where y <> 'where' and z"_S));
  p->GetNextToken();
  const String lexem = p->Lexem();
  // The comparison ignores case. The search moves the position past "from", but Token and Lexem
  // still describe "select".
  EXPECT_TRUE(p->ToLexem(u"FROM"_S));
  EXPECT_EQ(p->Token(), I);
  EXPECT_EQ(p->Lexem(), lexem);
  EXPECT_EQ(p->GetNextToken(), I);
  EXPECT_EQ(p->Lexem(), u"t");
  EXPECT_TRUE(p->ToLexem(u"and"_S));  // an identifier, not the keyword lookup
  EXPECT_EQ(p->GetNextToken(), I);
  EXPECT_EQ(p->Lexem(), u"z");
  p->ToBegin();
  // The text of a number can be found too. Searches run forwards only, hence the rewind before
  // this one.
  EXPECT_TRUE(p->ToLexem(u"12.5"_S));
  // The default table has one character per symbol, so "<>" is two tokens and ">" can be matched
  // alone.
  EXPECT_TRUE(p->ToLexem(u">"_S));
  EXPECT_FALSE(p->ToLexem(u"nowhere"_S));
  p->ToBegin();
  // "x," is two tokens in the text, and a target is compared with one token at a time.
  EXPECT_FALSE(p->ToLexem(u"x,"_S));
  // The target is cleared afterwards: an ordinary read does not match it.
  p->ToBegin();
  // If the last target were still set, it could influence this read.
  EXPECT_EQ(p->GetNextToken(), I);
}

TEST(ParserSearchTest, SymbolCodesAndTexts) {
  TOwned<> p(Sys::Make<TParser>(String()));
  EXPECT_EQ(p->GetSymbolByCode(12), u",");
  EXPECT_EQ(p->GetSymbolByCode(27), u"_");
  // 29 is the first keyword, not a symbol, so there is no text for it.
  EXPECT_EQ(p->GetSymbolByCode(29), u"");
  EXPECT_TRUE(p->IsSymbolCode(1));
  EXPECT_TRUE(p->IsSymbolCode(28));
  EXPECT_FALSE(p->IsSymbolCode(29));
  EXPECT_FALSE(p->IsSymbolCode(0));
  // In an empty text index 0 is already past the end and gives a zero character instead of an
  // error.
  EXPECT_EQ(p->GetChar(0), u'\0');
  EXPECT_EQ(p->GetChar(1), u'\0');
  EXPECT_EQ(p->GetNextToken(), LexemEnd);
}

// ------------------------------------------------------------- stream mode

// Everything a read reports, for comparing the two modes.
struct TFullTok {
  int32_t Code;
  String Lexem;
  // Positions count characters, not bytes, so the values of a UTF-8 stream can be compared with
  // those of a string.
  int64_t PrevPos, CurrPos, PrevLine, CurrLine, PrevCol, CurrCol;
  friend bool operator==(const TFullTok&, const TFullTok&) = default;
};

std::ostream& operator<<(std::ostream& os, const TFullTok& t) {
  // Prints the length and not the text, because one lexem in these tests is 150,000 characters
  // long.
  return os << "{" << t.Code << " len " << t.Lexem.Length() << " at " << t.PrevPos << ".." << t.CurrPos << " line "
            << t.CurrLine << " col " << t.CurrCol << "}";
}

void Configure(TParser& p) {
  // Blank runs come out as tokens, so their extent is compared as well.
  p.SetOmitBlank(false);
  p.SetAdvancedStringParsing(true);  // stream mode always counts lines in strings
}

// Reads every token; after each, steps back and reads it again, which must
// give the same token (the blocks holding the read's start are kept).
std::vector<TFullTok> ReadFull(TParser& p) {
  std::vector<TFullTok> out;
  for (;;) {
    const int32_t code = p.GetNextToken();
    TFullTok t{code, p.Lexem(), p.PrevPos(), p.CurrPos(), p.PrevLine(), p.CurrLine(), p.PrevCol(), p.CurrCol()};
    // Stepping back can lead into a block that has already been left, so this checks that the
    // parser still holds it.
    p.Back();
    const int32_t again = p.GetNextToken();
    // On a difference the tokens so far are returned, and the caller's comparison fails as well.
    if (again != code || p.Lexem() != t.Lexem || p.CurrPos() != t.CurrPos || p.CurrLine() != t.CurrLine) {
      ADD_FAILURE() << "Back then read differs at " << t;
      return out;
    }
    // Tested after the second read, so that reading the end again is covered too.
    if (code == LexemEnd) return out;
    out.push_back(std::move(t));
  }
}

// A stream that hands over at most a few bytes per read.
class TTrickleStream : public Sys::TBytesStream {
 public:
  using TBytesStream::TBytesStream;
  // A short read is not the end of the stream: 65,536 bytes take at least 66 calls.
  int64_t Read(void* Buffer, int64_t Count) override { return TBytesStream::Read(Buffer, std::min<int64_t>(Count, 1000)); }
};

// ASCII filler of exactly Len characters: tokens of every kind, lines, a
// comment and a string, ending in a blank.
String Filler(int Len) {
  static const std::u16string unit = u"word1 42 3.25 'str' /*c*/ (x,y)\r\n";
  std::u16string s;
  while (static_cast<int>(s.size()) < Len) s += unit;
  // Len must be at least 1, since the last character is overwritten next. That blank keeps the
  // filler apart from the token put after it, whose first character is then at index Len.
  s.resize(static_cast<std::size_t>(Len));
  s.back() = u' ';
  return String(std::u16string_view(s));
}

// Text whose token Split sits with its first character at position Before
// (0-based, in characters), followed by non-ASCII tokens, a string literal
// longer than two blocks and a comment with line breaks.
String BoundaryText(int Before, const String& Split, const String& Extra) {
  // Built in a std::u16string: appending to a String copies it every time.
  std::u16string t(Filler(Before).View());
  t.append(Split.View()).append(u" ");
  // Each round gives an identifier, a number, a string and the blanks between them, which makes
  // well over the 10,000 tokens that the stream test asks for.
  for (int i = 0; i < 3000; ++i) t.append(Extra.View()).append(u" 7 'q").append(Extra.View()).append(u"'\n");
  // Two UTF-8 blocks are 131,072 bytes, so this string spans at least one whole block.
  std::u16string longString(150000, u'z');
  // A line break every 997 characters puts breaks in each block, so line counting has to carry
  // over the boundaries.
  for (std::size_t i = 0; i < longString.size(); i += 997) longString[i] = u'\n';
  t.append(u"'").append(longString).append(u"' /* a\r\n b */ end  ");
  return String(std::u16string_view(t));
}

struct TStreamCase {
  const char* Name;
  Encoding* (*Enc)();
  // Worked for 65536 - 3 - 1 = 65532: "xyz" takes bytes 65532 to 65534 and the four-byte character
  // starts at 65535, leaving one byte of it in the first block. In UTF-16 the unit count 32764
  // puts the first surrogate in the last unit, 32767.
  int Before;  // characters of ASCII filler before the split token
  const char16_t* Split;
  const char16_t* Extra;  // characters used further on
  bool Trickle;
};

TEST(ParserStreamTest, StreamModeGivesTheTokensOfStringMode) {
  // UTF-8: the block ends after 65,536 bytes; a token and a multi-byte
  // character straddle that boundary with 1, 2 or 3 bytes in the first block.
  // UTF-16: the block holds 32,768 units; a surrogate pair straddles it.
  // ANSI: one byte per character; a token straddles the boundary.
  const TStreamCase cases[] = {
      {"utf8 4-byte split 1", &Encoding::UTF8, 65536 - 3 - 1, u"xyz\U0001F600tail", u"\u00E9\u4E2D\U0001F600", false},
      {"utf8 4-byte split 2", &Encoding::UTF8, 65536 - 3 - 2, u"xyz\U0001F600tail", u"\u00E9\u4E2D", false},
      {"utf8 4-byte split 3", &Encoding::UTF8, 65536 - 3 - 3, u"xyz\U0001F600tail", u"\u00E9", false},
      {"utf8 2-byte split", &Encoding::UTF8, 65536 - 3 - 1, u"abc\u00E9def", u"\u4E2D", false},
      {"utf8 3-byte split 2", &Encoding::UTF8, 65536 - 3 - 2, u"abc\u4E2Ddef", u"\u00FC", false},
      {"utf8 short reads", &Encoding::UTF8, 65536 - 3 - 2, u"xyz\U0001F600tail", u"\u00E9\u4E2D", true},
      {"utf8 symbol run at boundary", &Encoding::UTF8, 65536 - 1, u"<=", u"\u00E9", false},
      {"utf16 surrogate split", &Encoding::Unicode, 32768 - 3 - 1, u"xyz\U0001F600tail", u"\u00E9\U0001F600", false},
      {"utf16 token split", &Encoding::Unicode, 32768 - 2, u"abcdef", u"\u4E2D", false},
      {"utf16 short reads", &Encoding::Unicode, 32768 - 3 - 1, u"xyz\U0001F600tail", u"\u00E9", true},
      {"ansi token split", &Encoding::Default, 65536 - 2, u"ab\u00E9\u20ACcd", u"\u00FC\u20AC", false},
  };
  for (const TStreamCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const String text = BoundaryText(c.Before, String(c.Split), String(c.Extra));
    TOwned<TQuotingParser> sp(Sys::Make<TQuotingParser>(text));
    Configure(*sp.Ptr);
    // The string-mode result is the reference for both stream runs below.
    const std::vector<TFullTok> expected = ReadFull(*sp.Ptr);
    // Makes sure the comparison covers a long run and cannot pass on nearly empty lists.
    ASSERT_GT(expected.size(), 10000u);

    Encoding* enc = c.Enc();
    const Sys::TBytes bytes = enc->GetBytes(text);
    // Declared before the parser that reads from it, so it is destroyed after that parser.
    TOwned<Sys::TBytesStream> stream(c.Trickle ? new TTrickleStream(bytes) : new Sys::TBytesStream(bytes));
    TOwned<TQuotingParser> pp(Sys::Make<TQuotingParser>(stream.Ptr, enc));
    Configure(*pp.Ptr);
    const std::vector<TFullTok> actual = ReadFull(*pp.Ptr);
    // The sizes must match before the loop uses one index for both lists.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) ASSERT_EQ(actual[i], expected[i]) << "token " << i;

    // A rewind starts over from the stream's first byte.
    pp->ToBegin();
    // The settings are given again, so the second run keeps its blanks and line counts as the
    // first did.
    Configure(*pp.Ptr);
    EXPECT_EQ(ReadFull(*pp.Ptr), expected);
  }
}

TEST(ParserStreamTest, ShortTokensKeepAtMostOneStoredBlock) {
  // A little over six blocks of one-byte characters, made of short tokens.
  const String text = Filler(400000) + u"last";
  const Sys::TBytes bytes = Encoding::UTF8()->GetBytes(text);
  TOwned<Sys::TBytesStream> stream(new Sys::TBytesStream(bytes));
  TOwned<TQuotingParser> p(Sys::Make<TQuotingParser>(stream.Ptr, Encoding::UTF8()));
  int maxStored = 0;
  int count = 0;
  while (p->GetNextToken() != LexemEnd) {
    // A block is kept while it holds the start of the last read, as Back needs it. A short token
    // touches two blocks at most, so one stored block is enough.
    maxStored = std::max(maxStored, p->StoredBlockCount());
    ++count;
  }
  // A filler unit has 33 characters and ten tokens besides blanks, so about 120,000 are expected.
  EXPECT_GT(count, 50000);
  EXPECT_LE(maxStored, 1);
  EXPECT_EQ(p->Lexem(), u"");
  // The position goes on counting across blocks and ends at the length of the text.
  EXPECT_EQ(p->CurrPos(), text.Length());
}

TEST(ParserStreamTest, StreamReadsOnlyItsRangeFromItsPosition) {
  // Bytes before the start and after the size would raise if they were read.
  const std::string raw = std::string("\x01\x01", 2) + "a 'b c' 12" + std::string("\x01", 1);
  const Sys::TBytes bytes(reinterpret_cast<const uint8_t*>(raw.data()), raw.size());
  TOwned<Sys::TBytesStream> stream(new Sys::TBytesStream(bytes));
  // The range starts at the stream's position when the parser is made, so this has to come first.
  stream->SetPosition(2);
  // The size of 10 covers exactly "a 'b c' 12", bytes 2 to 11; the control byte at 12 lies
  // outside. A null encoding stands for the default one.
  TOwned<> p(Sys::Make<TParser>(stream.Ptr, int64_t{10}, nullptr));
  EXPECT_EQ(p->StartStreamPosition(), 2);
  EXPECT_EQ(p->Encoding(), Encoding::Default());
  EXPECT_EQ(p->GetStream(), stream.Ptr);
  EXPECT_EQ(ReadAll(*p.Ptr), (std::vector<TTok>{{I, u"a"}, {Str, u"b c"}, {N, u"12"}}));
  // A rewind reads the same range again.
  p->ToBegin();
  EXPECT_EQ(ReadAll(*p.Ptr), (std::vector<TTok>{{I, u"a"}, {Str, u"b c"}, {N, u"12"}}));
}

TEST(ParserStreamTest, MalformedStreamInputEndsOrRaisesCleanly) {
  struct TCase {
    const char* Name;
    std::string Bytes;
    Encoding* (*Enc)();
    std::vector<TTok> Expected;
    const char16_t* Error;
  };
  // Broken input does not raise by itself. A cut UTF-8 sequence becomes one U+FFFD, which is read
  // as an identifier, and the odd last byte in UTF-16 is dropped. A control character raises as it
  // does in string mode.
  const std::vector<TCase> cases = {
      {"unterminated string", "x 'abc", &Encoding::UTF8, {{I, u"x"}, {Str, u"abc"}}, nullptr},
      {"unterminated comment", "x /* abc", &Encoding::UTF8, {{I, u"x"}, {Cm, u"/* abc"}}, nullptr},
      {"truncated utf-8 at the end", "ab \xF0\x9F", &Encoding::UTF8, {{I, u"ab"}, {I, u"\uFFFD"}}, nullptr},
      {"odd utf-16 byte", std::string("a\0 \0b\0c", 7), &Encoding::Unicode, {{I, u"a"}, {I, u"b"}}, nullptr},
      {"unknown symbol", "a \x02", &Encoding::UTF8, {{I, u"a"}}, u"Parser: The unknown symbol $0002  '\x02'"},
      {"empty", "", &Encoding::UTF8, {}, nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Built from the string's size, because the UTF-16 case contains zero bytes.
    const Sys::TBytes bytes(reinterpret_cast<const uint8_t*>(c.Bytes.data()), c.Bytes.size());
    TOwned<Sys::TBytesStream> stream(new Sys::TBytesStream(bytes));
    TOwned<> p(Sys::Make<TParser>(stream.Ptr, c.Enc()));
    std::vector<TTok> got;
    try {
      // Filled token by token, so what was read before an exception is still there for the
      // comparison after the handler.
      for (int32_t code; (code = p->GetNextToken()) != LexemEnd;) got.push_back({code, p->Lexem()});
      // Reached only without an exception, so a case that expects an error message fails here.
      EXPECT_EQ(c.Error, nullptr);
    } catch (const Sys::Exception& e) {
      ASSERT_NE(c.Error, nullptr);
      EXPECT_EQ(e.Message(), String(c.Error));
    }
    EXPECT_EQ(got, c.Expected);
  }
}

TEST(ParserStreamTest, StreamShorterThanItsSizeEndsCleanly) {
  const Sys::TBytes bytes = Encoding::UTF8()->GetBytes(u"abc 12"_S);
  TOwned<Sys::TBytesStream> stream(new Sys::TBytesStream(bytes));
  // The size is an upper limit: the stream has 6 bytes, and its end closes the text without an
  // error.
  TOwned<> p(Sys::Make<TParser>(stream.Ptr, int64_t{1000}, Encoding::UTF8()));
  EXPECT_EQ(ReadAll(*p.Ptr), (std::vector<TTok>{{I, u"abc"}, {N, u"12"}}));
  // The position reflects the characters read, not the size that was announced.
  EXPECT_EQ(p->CurrPos(), 6);
}

}  // namespace
