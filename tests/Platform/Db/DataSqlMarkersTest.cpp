// The ":name" marker scanner: what counts as a marker, what it skips, and
// the text it hands to positional drivers.
#include <gtest/gtest.h>

#include "Data.SqlMarkers.h"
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
}

}  // namespace
