// The SQL text scanners: what counts as a marker, what it skips, and the
// text it hands to positional drivers; where a text of several statements
// is split for a driver that runs one per text.
#include <gtest/gtest.h>

#include <vector>

#include "Data.SqlMarkers.h"
#include "Platform/DbRoads.h"
#include "Sys.Format.h"
#include "TestSupport.h"

namespace {

using Data::ParseSqlMarkers;
using Data::TMarkerStyle;
using TestSupport::S;

struct TMarkerCase {
  const char* sql;
  const char* text;       // rewritten with "?"
  const char* numbered;   // rewritten with "?N"
  const char* markers;    // marker names joined by ","
};

const TMarkerCase kCases[] = {
    {"select * from t where a = :a and b=:B_2", "select * from t where a = ? and b=?",
     "select * from t where a = ?1 and b=?2", "a,B_2"},
    {"update t set x = :v where y = :V or z = :v", "update t set x = ? where y = ? or z = ?",
     "update t set x = ?1 where y = ?1 or z = ?1", "v,V,v"},
    {"select ':no', \":no\", `:no` from t where a=:yes", "select ':no', \":no\", `:no` from t where a=?",
     "select ':no', \":no\", `:no` from t where a=?1", "yes"},
    {"select 'it''s :no' || :x", "select 'it''s :no' || ?", "select 'it''s :no' || ?1", "x"},
    {"select \"a\"\":no\" from t", "select \"a\"\":no\" from t", "select \"a\"\":no\" from t", ""},
    {"select 1 -- :no\nwhere :a", "select 1 -- :no\nwhere ?", "select 1 -- :no\nwhere ?1", "a"},
    {"select /* :no\n */ :a", "select /* :no\n */ ?", "select /* :no\n */ ?1", "a"},
    {"select x::int, '::' from t where a = :a", "select x:int, '::' from t where a = ?",
     "select x:int, '::' from t where a = ?1", "a"},
    {"select :: :a", "select : ?", "select : ?1", "a"},
    {"select 'a:b' : 1 :", "select 'a:b' : 1 :", "select 'a:b' : 1 :", ""},
    {"select 'unclosed :no", "select 'unclosed :no", "select 'unclosed :no", ""},
    {"select /* unclosed :no", "select /* unclosed :no", "select /* unclosed :no", ""},
    {"select :Näme, :b", "select ?, ?", "select ?1, ?2", "Näme,b"},
    {"", "", "", ""},
};

TEST(DataSqlMarkersTest, RewritesMarkersAndSkipsQuotesAndComments) {
  for (const TMarkerCase& c : kCases) {
    SCOPED_TRACE(c.sql);
    const Data::TParsedSql q = ParseSqlMarkers(S(c.sql));
    EXPECT_EQ(q.Text, S(c.text));
    EXPECT_EQ(ParseSqlMarkers(S(c.sql), TMarkerStyle::msNumbered).Text, S(c.numbered));
    Sys::String names;
    for (const Data::TSqlMarker& m : q.Markers) names += (names.Length() ? u"," : u"") + m.Name;
    EXPECT_EQ(names, S(c.markers));
  }
}

TEST(DataSqlMarkersTest, RepeatedNamesShareOneIndexWhateverTheirCase) {
  const Data::TParsedSql q = ParseSqlMarkers(u"values (:a, :B, :A, :c, :b)");
  ASSERT_EQ(q.Names.size(), 3u);
  EXPECT_EQ(q.Names[0], u"a");
  EXPECT_EQ(q.Names[1], u"B");
  EXPECT_EQ(q.Names[2], u"c");
  std::vector<int> indexes;
  for (const Data::TSqlMarker& m : q.Markers) indexes.push_back(m.NameIndex);
  EXPECT_EQ(indexes, (std::vector<int>{0, 1, 0, 2, 1}));

  // Past the first names they are looked up by an index: the same answer.
  Sys::String text = u"values (";
  for (int i = 0; i < 40; ++i) text += (i ? u", :n" : u":n") + Sys::IntToStr(int64_t{i});
  text += u", :N3, :n39, :N20, :new)";
  const Data::TParsedSql many = ParseSqlMarkers(text);
  ASSERT_EQ(many.Names.size(), 41u);
  EXPECT_EQ(many.Names[40], u"new");
  ASSERT_EQ(many.Markers.size(), 44u);
  EXPECT_EQ(many.Markers[17].NameIndex, 17);
  EXPECT_EQ(many.Markers[40].NameIndex, 3);
  EXPECT_EQ(many.Markers[41].NameIndex, 39);
  EXPECT_EQ(many.Markers[42].NameIndex, 20);
  EXPECT_EQ(many.Markers[43].NameIndex, 40);
}

// Distinct names past 16 are indexed: names whose first letters span a to
// z and an underscore's, each repeated in the other case, take the index
// of their first marker (the first, the last and every one between).
TEST(DataSqlMarkersTest, NamesPastTheIndexedFewFindTheirFirstMarkerInTheOtherCase) {
  Sys::String text = u"values (";
  std::vector<int> expected;
  for (const bool flip : {false, true})
    for (int i = 0; const Sys::String& name : DbRoads::SpanningNames(27, flip)) {
      text += (expected.empty() ? u":" : u", :") + name;
      expected.push_back(i++);
    }
  text += u")";
  const Data::TParsedSql q = ParseSqlMarkers(text);
  ASSERT_EQ(q.Names.size(), 27u);
  EXPECT_EQ(q.Names.front(), u"aa");
  EXPECT_EQ(q.Names.back(), u"_Q");
  std::vector<int> indexes;
  for (const Data::TSqlMarker& m : q.Markers) indexes.push_back(m.NameIndex);
  EXPECT_EQ(indexes, expected);
}

struct TSplitCase {
  const char* sql;
  const char* statements;  // each statement's text and placeholders, "text#n", joined by "|"
};

const TSplitCase kSplitCases[] = {
    {"insert into t values (?, ?); select last_insert_rowid()",
     "insert into t values (?, ?)#2| select last_insert_rowid()#0"},
    {"select 1", "select 1#0"},
    {"select 1;", "select 1#0"},
    {" ; select ';?', \";?\", `;?`, [;?] from t where a = ?;; -- x;?\n",
     " select ';?', \";?\", `;?`, [;?] from t where a = ?#1"},
    {"select 'it''s;' /* ; ? */; select ?", "select 'it''s;' /* ; ? */#0| select ?#1"},
    {"select 1 -- ; ?\n; select 2", "select 1 -- ; ?\n#0| select 2#0"},
    {"select 'unclosed; ?", "select 'unclosed; ?#0"},
    // A trigger's body ends at "END;" right after one of its statements, not
    // at the END of a CASE.
    {"create temp trigger g after insert on t begin update t set a = case when ? then 1 end; "
     "delete from u; end; select ?",
     "create temp trigger g after insert on t begin update t set a = case when ? then 1 end; "
     "delete from u; end#1| select ?#1"},
    {"CREATE TRIGGER g AFTER DELETE ON t BEGIN DELETE FROM u; END",
     "CREATE TRIGGER g AFTER DELETE ON t BEGIN DELETE FROM u; END#0"},
    {"create table trigger_log (a); end; select 1", "create table trigger_log (a)#0| end#0| select 1#0"},
    {"", ""},
    {" ;\n; /* only */ ", ""},
};

TEST(DataSqlMarkersTest, SplitsATextAtTheSemicolonsThatEndItsStatements) {
  for (const TSplitCase& c : kSplitCases) {
    SCOPED_TRACE(c.sql);
    Sys::String got;
    for (const Data::TSqlStatementText& s : Data::SplitSqlStatements(S(c.sql)))
      got += (got.Length() ? u"|" : u"") + s.Text + u"#" + Sys::IntToStr(s.Placeholders);
    EXPECT_EQ(got, S(c.statements));
  }
}

}  // namespace
