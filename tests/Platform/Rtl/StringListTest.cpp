// The string lists: name-value pairs, text and delimited text, sorting and
// duplicates, events, owned objects, assignment and stream encodings.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Sys.Classes.h"
#include "Sys.Exceptions.h"
#include "Sys.Streams.h"
#include "TestSupport.h"

using namespace Sys;
using TestSupport::MessageOf;
using TestSupport::S;

namespace StringListTestSupport {

// Drives the string list through its public calls and compares the resulting lines as a vector, so
// content, order and count are checked at once. Many tests are tables of input and expected result
// run against a single list, which therefore carries its settings from one row to the next. Event
// tests attach a counter to the list's two notifications, and error tests compare the exact
// message and then often check that the list is unchanged. Streams and files close the circle by
// saving a text and loading it into a fresh list.
std::vector<String> Lines(const TStrings& l) {
  std::vector<String> r;
  for (int i = 0; i < l.Count(); ++i) r.push_back(l.Strings(i));
  return r;
}

// Goes through Add, so on a sorted list the lines would land in sort order and not in the order
// given.
void Fill(TStrings& l, std::initializer_list<const char16_t*> lines) {
  l.Clear();
  for (const char16_t* s : lines) l.Add(s);
}

// Counts OnChanging and OnChange of a list.
struct TEventCounter {
  int Changing = 0;
  int Changed = 0;
  // Both handlers capture this, so the counter must stay where it was built and outlive any change
  // made to the list.
  explicit TEventCounter(TStringList& l) {
    l.SetOnChanging(TNotifyEvent([this](TObject*) { ++Changing; }, this));
    l.SetOnChange(TNotifyEvent([this](TObject*) { ++Changed; }, this));
  }
};

// A TPersistent that is no string list, used to make Assign fail in both directions; the error
// texts quote its class name.
class TNotStrings : public TPersistent {
  SYS_CLASS(TNotStrings, TPersistent)
};

}  // namespace StringListTestSupport

using namespace StringListTestSupport;

TEST(StringListTest, NamesAndValues) {
  TStringList l;
  Fill(l, {u"Host=db", u"PORT=5432", u"plain", u"Opt=a=b", u"=anon"});
  EXPECT_EQ(l.Values(u"port"), u"5432");  // names compare without case
  EXPECT_EQ(l.Values(u"Opt"), u"a=b");     // everything after the first separator
  EXPECT_EQ(l.Values(u"plain"), u"");      // a line without separator has no name
  // "=anon" has a name that is empty, while "plain" has none at all, so the search skips index 2
  // and finds 4. Names returns an empty string for "plain" and cannot tell the two apart.
  EXPECT_EQ(l.IndexOfName(u""), 4);
  EXPECT_EQ(l.Names(2), u"");
  EXPECT_EQ(l.Names(3), u"Opt");
  EXPECT_EQ(l.ValueFromIndex(2), u"");
  EXPECT_EQ(l.ValueFromIndex(3), u"a=b");
  // An index out of range gives an empty value here, whereas Names raises for one.
  EXPECT_EQ(l.ValueFromIndex(-1), u"");

  l.SetValues(u"host", u"srv");  // replaced in place, under the new spelling
  l.SetValues(u"User", u"me");   // appended
  l.SetValues(u"PORT", u"");     // empty deletes
  l.SetValues(u"Absent", u"");   // nothing to delete
  EXPECT_EQ(Lines(l), (std::vector<String>{u"host=srv", u"plain", u"Opt=a=b", u"=anon", u"User=me"}));

  l.SetNameValueSeparator(u':');
  l.Add(u"K:V");
  EXPECT_EQ(l.Values(u"K"), u"V");
}

TEST(StringListTest, SettingAValueOnASortedListPlacesANewPair) {
  TStringList l;
  // SetValues adds a missing name by sort order on such a list, so "a=1" ends up before "b=2"
  // although it came later.
  l.SetSorted(true);
  l.SetValues(u"b", u"2");
  l.SetValues(u"a", u"1");
  EXPECT_EQ(Lines(l), (std::vector<String>{u"a=1", u"b=2"}));
  // Replacing in place would break the order: the sorted-list error, and
  // no stray line.
  EXPECT_EQ(MessageOf<EStringListError>([&] { l.SetValues(u"a", u"9"); }), u"Operation not allowed on sorted list");
  EXPECT_EQ(l.Count(), 2);
}

TEST(StringListTest, TextSplitsAtAnyLineBreakAndJoinsWithCrLf) {
  // CR LF counts as one break but LF CR as two: in "a\n\r" the LF ends "a" and the CR ends an
  // empty line. A break at the very end closes the last line and starts no new one, so "a" and
  // "a\r\n" give the same list.
  const struct {
    const char16_t* Text;
    std::vector<String> Lines;
  } cases[] = {
      {u"", {}},
      {u"a", {u"a"}},
      {u"a\r\n", {u"a"}},
      {u"\r\n", {u""}},
      {u"a\nb\rc\r\nd", {u"a", u"b", u"c", u"d"}},
      {u"a\n\nb\n", {u"a", u"", u"b"}},
      {u"a\n\r", {u"a", u""}},
      {u"a\r\rb", {u"a", u"", u"b"}},
  };
  TStringList l;
  for (const auto& c : cases) {
    l.SetText(c.Text);
    EXPECT_EQ(Lines(l), c.Lines) << String(c.Text);
  }
  Fill(l, {u"x", u"", u"y"});
  EXPECT_EQ(l.Text(), u"x\r\n\r\ny\r\n");
  l.SetText(l.Text());
  EXPECT_EQ(Lines(l), (std::vector<String>{u"x", u"", u"y"}));

  // A custom break replaces the usual ones in both directions: the text is joined with it, and a
  // CR LF inside the text then stays part of its line.
  l.SetLineBreak(u"|");
  EXPECT_EQ(l.Text(), u"x||y|");
  l.SetText(u"p|q\r\nr");
  EXPECT_EQ(Lines(l), (std::vector<String>{u"p", u"q\r\nr"}));
}

TEST(StringListTest, CommaTextQuotesWhatNeedsIt) {
  // Each row is checked both ways, lines to text and back. A list with one empty line must be
  // written as a quoted pair, as bare text would read back as an empty list; between other items
  // an empty line can stay bare. Blanks, tabs, commas and quotes force quoting, and an equals sign
  // does not.
  const struct {
    std::vector<const char16_t*> Lines;
    const char16_t* Text;
  } cases[] = {
      {{}, u""},
      {{u""}, u"\"\""},
      {{u"a", u"", u"b"}, u"a,,b"},
      {{u"a b", u"c,d", u"say \"hi\"", u"tab\there"}, u"\"a b\",\"c,d\",\"say \"\"hi\"\"\",\"tab\there\""},
      {{u"x=1", u"y=2"}, u"x=1,y=2"},
  };
  TStringList l;
  for (const auto& c : cases) {
    l.Clear();
    for (const char16_t* s : c.Lines) l.Add(s);
    EXPECT_EQ(l.CommaText(), c.Text);
    l.SetCommaText(c.Text);
    EXPECT_EQ(l.Count(), static_cast<int>(c.Lines.size())) << String(c.Text);
    for (int i = 0; i < l.Count(); ++i) EXPECT_EQ(l.Strings(i), c.Lines[static_cast<std::size_t>(i)]);
  }
}

TEST(StringListTest, DelimitedTextParsing) {
  // In the quoted row the doubled quotes stand for one each and the comma inside does not split.
  // In "\"ab\"cd,e" the closing quote ends the item by itself, so cd starts a new one without a
  // delimiter. In " , " the comma ends an empty first item, and the blank after it keeps the comma
  // from being the last character, so no second item follows.
  const struct {
    const char16_t* Text;
    bool Strict;
    std::vector<String> Lines;
  } cases[] = {
      {u"  a , b  ,c", false, {u"a", u"b", u"c"}},
      {u"a b,c", false, {u"a", u"b", u"c"}},                  // blanks separate too
      {u"a b,c", true, {u"a b", u"c"}},
      {u"a,", false, {u"a", u""}},                            // trailing delimiter adds an empty item
      {u"a,,b", false, {u"a", u"", u"b"}},
      {u"\"x, \"\"y\"\"\" , z", false, {u"x, \"y\"", u"z"}},
      {u"\"ab\"cd,e", false, {u"ab", u"cd", u"e"}},
      {u"\"open", false, {u"open"}},                           // unterminated quote runs to the end
      {u" , ", false, {u""}},                                 // only a delimiter at the very end adds one
      {u"a, ", false, {u"a"}},
  };
  TStringList l;
  for (const auto& c : cases) {
    // Must come before SetDelimitedText, because the flag steers the parsing and otherwise still
    // holds the previous row's value.
    l.SetStrictDelimiter(c.Strict);
    l.SetDelimitedText(c.Text);
    EXPECT_EQ(Lines(l), c.Lines) << String(c.Text) << " strict " << c.Strict;
  }

  // A custom delimiter and quote; strict lists keep blanks unquoted.
  l.SetDelimiter(u';');
  l.SetQuoteChar(u'\'');
  l.SetStrictDelimiter(true);
  Fill(l, {u"a b", u"c;d", u"it's"});
  // Only lines with the delimiter or the quote character are quoted, and a quote inside is
  // doubled.
  EXPECT_EQ(l.DelimitedText(), u"a b;'c;d';'it''s'");
  l.SetDelimitedText(l.DelimitedText());
  EXPECT_EQ(Lines(l), (std::vector<String>{u"a b", u"c;d", u"it's"}));
  // CommaText ignores the list's own delimiter settings.
  EXPECT_EQ(l.CommaText(), u"\"a b\",c;d,it's");
}

TEST(StringListTest, SortedListsAndDuplicates) {
  // The lines compare without case, so "b" meets the "B" at index 1. With dupIgnore the list keeps
  // the old spelling and Add returns the index of the existing line; with dupAccept the new line
  // goes in before its equal, which also gives 1.
  const struct {
    TDuplicates Dup;
    std::vector<String> Lines;
    int SecondAddOfB;
  } cases[] = {
      {TDuplicates::dupIgnore, {u"a", u"B", u"c"}, 1},
      {TDuplicates::dupAccept, {u"a", u"b", u"B", u"c"}, 1},
  };
  for (const auto& c : cases) {
    TStringList l;
    l.SetDuplicates(c.Dup);
    l.SetSorted(true);
    l.Add(u"c");
    l.Add(u"B");
    l.Add(u"a");
    EXPECT_EQ(l.Add(u"b"), c.SecondAddOfB);
    EXPECT_EQ(Lines(l), c.Lines);
  }

  TStringList l;
  l.SetDuplicates(TDuplicates::dupError);
  l.SetSorted(true);
  l.Add(u"x");
  EXPECT_EQ(MessageOf<EStringListError>([&] { l.Add(u"X"); }), u"String list does not allow duplicates");
  // "w" at index 0 would even keep the order, but calls that choose a position are refused
  // whatever the value.
  EXPECT_EQ(MessageOf<EStringListError>([&] { l.Insert(0, u"w"); }), u"Operation not allowed on sorted list");
  EXPECT_EQ(MessageOf<EStringListError>([&] { l.SetStrings(0, u"w"); }), u"Operation not allowed on sorted list");
  EXPECT_EQ(Lines(l), (std::vector<String>{u"x"}));
}

TEST(StringListTest, FindAndIndexOfFollowCaseSensitivity) {
  TStringList l;
  Fill(l, {u"b", u"a", u"B", u"c"});
  EXPECT_EQ(l.IndexOf(u"A"), 1);  // unsorted: linear, case-insensitive
  l.SetSorted(true);              // stable: "b" stays before "B"
  EXPECT_EQ(Lines(l), (std::vector<String>{u"a", u"b", u"B", u"c"}));
  int index = -1;
  EXPECT_TRUE(l.Find(u"C", index));
  EXPECT_EQ(index, 3);
  // The index is written even when nothing is found, so only the return value tells a match from a
  // place to insert: "bb" belongs after "B" and before "c".
  EXPECT_FALSE(l.Find(u"bb", index));
  EXPECT_EQ(index, 3);  // the insertion position
  EXPECT_EQ(l.IndexOf(u"bb"), -1);

  // Ordinal order puts capitals ahead of small letters, so "B" moves in front of "a".
  l.SetCaseSensitive(true);  // sorts again, ordinal
  EXPECT_EQ(Lines(l), (std::vector<String>{u"B", u"a", u"b", u"c"}));
  EXPECT_EQ(l.IndexOf(u"A"), -1);
  EXPECT_EQ(l.IndexOf(u"b"), 2);
  // Case folding covers the ASCII letters only.
  l.SetCaseSensitive(false);
  l.Add(S("\xC3\xA9"));  // é
  EXPECT_EQ(l.IndexOf(S("\xC3\x89")), -1);  // É
}

TEST(StringListTest, CustomSortSeesTheListUnchangedAndMayFail) {
  TStringList l;
  Fill(l, {u"ccc", u"a", u"bb", u"dd"});
  bool consistent = true;
  // Checks on each call that the list still has its original order. The comparison gets indices,
  // so lines moved during the sort would make i and j point at the wrong strings.
  const auto byLength = [&](TStringList* list, int i, int j) {
    consistent = consistent && Lines(*list) == std::vector<String>{u"ccc", u"a", u"bb", u"dd"};
    return list->Strings(i).Length() - list->Strings(j).Length();
  };
  EXPECT_THROW(l.CustomSort([&](TStringList* list, int i, int j) -> int {
    // Certain to be reached: "bb" (2) and "dd" (3) have equal length and end up side by side, so
    // any sort must compare them, and 2 + 3 is above 3. The abort must then leave the lines as
    // they were.
    if (i + j > 3) throw EAbort(u"stop");
    return byLength(list, i, j);
  }),
               EAbort);
  EXPECT_EQ(Lines(l), (std::vector<String>{u"ccc", u"a", u"bb", u"dd"}));
  l.CustomSort(byLength);
  EXPECT_TRUE(consistent);
  // "bb" stays before "dd", as lines that compare equal keep their order.
  EXPECT_EQ(Lines(l), (std::vector<String>{u"a", u"bb", u"dd", u"ccc"}));
}

TEST(StringListTest, EventsFireOncePerChangeOrUpdate) {
  TStringList l;
  TEventCounter n(l);
  // The steps share one list and run in this order. Each builds on what the ones before left
  // behind, as the two on an empty list do on Clear, so a new step must not upset the later ones.
  const struct {
    const char* What;
    std::function<void()> Call;
    int Events;
  } steps[] = {
      {"Add", [&] { l.Add(u"b"); }, 1},
      {"AddObject", [&] { l.AddObject(u"a", nullptr); }, 1},
      {"Insert", [&] { l.Insert(0, u"c"); }, 1},
      {"Put", [&] { l.SetStrings(0, u"d"); }, 1},
      {"PutObject", [&] { l.SetObjects(0, nullptr); }, 1},
      {"Sort", [&] { l.Sort(); }, 1},
      {"Delete", [&] { l.Delete(0); }, 1},
      {"Text", [&] { l.SetText(u"x\r\ny\r\nz"); }, 1},
      {"CommaText", [&] { l.SetCommaText(u"p,q"); }, 1},
      {"Values", [&] { l.SetValues(u"k", u"v"); }, 1},
      {"bulk", [&] {
         // Updates nest: after the inner EndUpdate the list is still updating, so the second Add
         // is silent too and both share one pair of events.
         l.BeginUpdate();
         l.BeginUpdate();
         l.Add(u"1");
         l.EndUpdate();
         l.Add(u"2");
         l.EndUpdate();
       }, 1},
      {"Clear", [&] { l.Clear(); }, 1},
      {"Clear of an empty list", [&] { l.Clear(); }, 0},
      {"Sort of an empty list", [&] { l.Sort(); }, 0},
  };
  for (const auto& s : steps) {
    // Reset before each step, so Events is the number for that step alone.
    n.Changing = n.Changed = 0;
    s.Call();
    EXPECT_EQ(n.Changing, s.Events) << s.What;
    EXPECT_EQ(n.Changed, s.Events) << s.What;
  }
  // The bulk step closed both its levels, so no update is open and one more end must raise.
  EXPECT_THROW(l.EndUpdate(), EAssertionFailed);
}

TEST(StringListTest, OwnedObjectsAreFreedWhenTheyLeave) {
  // Declared outside the block so the counters can still be read after the list is destroyed.
  int freed[5] = {};
  {
    TStringList l(true);
    for (int i = 0; i < 5; ++i) l.AddObject(u"x", new TestSupport::TCounted(&freed[i]));
    l.Delete(0);
    EXPECT_EQ(freed[0], 1);
    // Setting nil takes an object back: it is not freed.
    TObject* kept = l.Objects(0);
    // Object 1 has moved to index 0 after the first Delete. Once its slot is empty, deleting the
    // line cannot free it, and the test does so itself.
    l.SetObjects(0, nullptr);
    l.Delete(0);
    EXPECT_EQ(freed[1], 0);
    delete kept;
    // Ownership is looked at when a line leaves and not when it was added: object 2 leaves while
    // it is off and survives, and turning it on again below makes the destructor free objects 3
    // and 4.
    l.SetOwnsObjects(false);
    TObject* notOwned = l.Objects(0);
    l.Delete(0);
    EXPECT_EQ(freed[2], 0);
    delete notOwned;
    l.SetOwnsObjects(true);
  }
  EXPECT_TRUE(freed[3] == 1 && freed[4] == 1);  // destruction frees the rest
}

TEST(StringListTest, IndexErrorsCarryThePlatformText) {
  TStringList l;
  Fill(l, {u"a", u"b"});
  // The message carries the index as passed, -1 included. The calls run on one list of two lines,
  // and the check after the loop shows that none of them changed it.
  const std::pair<std::function<void()>, const char16_t*> cases[] = {
      {[&] { l.Strings(2); }, u"List index out of bounds (2)"},
      {[&] { l.Objects(-1); }, u"List index out of bounds (-1)"},
      {[&] { l.Delete(2); }, u"List index out of bounds (2)"},
      {[&] { l.Insert(3, u"x"); }, u"List index out of bounds (3)"},
      {[&] { l.SetStrings(5, u"x"); }, u"List index out of bounds (5)"},
      {[&] { l.SetObjects(2, nullptr); }, u"List index out of bounds (2)"},
      {[&] { l.Names(2); }, u"List index out of bounds (2)"},
  };
  for (const auto& [call, text] : cases) EXPECT_EQ(MessageOf<EStringListError>(call), text);
  EXPECT_EQ(Lines(l), (std::vector<String>{u"a", u"b"}));
}

TEST(StringListTest, AssignCopiesStringsObjectsAndSettings) {
  TStringList source;
  TObject marker;
  // The marker is a local object, so neither list may own its objects; Assign hands over the same
  // pointer and makes no copy.
  source.AddObject(u"a;b", &marker);
  source.Add(u"c");
  source.SetDelimiter(u';');
  source.SetQuoteChar(u'\'');

  TStringList target;
  target.Add(u"old");
  TEventCounter n(target);
  target.Assign(&source);
  EXPECT_EQ(Lines(target), Lines(source));
  EXPECT_EQ(target.Objects(0), &marker);
  // Shows that the delimiter and the quote character came along with the lines: "a;b" needs
  // quoting only because the delimiter is now a semicolon.
  EXPECT_EQ(target.DelimitedText(), u"'a;b';c");
  // Dropping the old line and taking two new ones counts as a single change.
  EXPECT_EQ(n.Changed, 1);

  // Assigning a list to itself must not clear the lines before they are copied.
  target.Assign(&target);
  EXPECT_EQ(Lines(target), Lines(source));

  // With two lines at the start the result is four; a loop that followed the growing count would
  // never end.
  target.AddStrings(&target);  // the count is taken at the start
  EXPECT_EQ(target.Count(), 4);

  TNotStrings other;
  EXPECT_EQ(MessageOf<EConvertError>([&] { target.Assign(&other); }), u"Cannot assign a TNotStrings to a TStringList");
  EXPECT_EQ(MessageOf<EConvertError>([&] { target.Assign(nullptr); }), u"Cannot assign a nil to a TStringList");
  EXPECT_EQ(MessageOf<EConvertError>([&] { other.Assign(&target); }), u"Cannot assign a TStringList to a TNotStrings");
}

TEST(StringListTest, StreamsInEachEncodingReadBack) {
  // The literal is split before the e because a hex escape takes in as many hex digits as follow,
  // and e is one. The clef lies outside the 16-bit range, so UTF-16 needs a surrogate pair for it.
  const String text = S("Gr\xC3\xBC\xC3\x9F" "e\r\n\xF0\x9D\x84\x9E clef\r\n");  // Grüße, 𝄞 clef
  // Head holds the first bytes after the prefix. teDefault writes UTF-8 without a mark even when
  // WriteBOM is set: the row starts with G, r and 0xC3, the first byte of ü.
  const struct {
    TTextEncoding Encoding;
    bool WriteBOM;
    std::vector<uint8_t> Head;
  } cases[] = {
      {TTextEncoding::teDefault, true, {'G', 'r', 0xC3}},
      {TTextEncoding::teUTF8, true, {0xEF, 0xBB, 0xBF, 'G'}},
      {TTextEncoding::teUTF8, false, {'G', 'r', 0xC3}},
      {TTextEncoding::teUTF16LE, true, {0xFF, 0xFE, 'G', 0, 'r', 0}},
  };
  for (const auto& c : cases) {
    TStringList l;
    l.SetText(text);
    l.SetWriteBOM(c.WriteBOM);
    TBytesStream stream;
    stream.WriteBuffer("xy", 2);  // reading starts at the stream's position
    l.SaveToStream(&stream, c.Encoding);
    // Skips the two prefix bytes, which are not part of the saved text.
    const std::vector<uint8_t> head(stream.Bytes().begin() + 2, stream.Bytes().begin() + 2 + c.Head.size());
    EXPECT_EQ(head, c.Head);

    TStringList back;
    // Back to just behind the prefix, so that a byte order mark is the first thing the load meets.
    // No encoding is passed, so the load has to tell UTF-16 by that mark and reads unmarked bytes
    // as UTF-8.
    stream.SetPosition(2);
    back.LoadFromStream(&stream);
    EXPECT_EQ(back.Text(), text);
  }

  // A final odd byte of UTF-16 text forms no unit: it reads as U+FFFD.
  TBytesStream odd(TBytes{0xFF, 0xFE, 'A', 0, 'B'});
  TStringList oddBack;
  oddBack.LoadFromStream(&odd);
  EXPECT_EQ(oddBack.Text(), u"A\uFFFD\r\n");

  TestSupport::TTempFolder folder;
  TStringList l;
  l.SetText(text);
  l.SaveToFile(folder.File("lines.txt"), TTextEncoding::teUTF16LE);
  TStringList back;
  // As with streams, the encoding is not named here, so the file itself has to show that it is
  // UTF-16.
  back.LoadFromFile(folder.File("lines.txt"));
  EXPECT_EQ(back.Text(), text);
}
