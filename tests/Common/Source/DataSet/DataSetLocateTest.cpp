// Locate, LocateEx and Lookup of the memory data set on sorted and unsorted
// stores (the binary search over the index prefix, the scan, null keys,
// text keys, the run edges and the direction options), VariantToBuffer's
// refusals, key entry and key ranges.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "DataSetTestStore.h"
#include "Ferrin.Common.DataSet.h"
#include "Ferrin.Common.VexClasses.h"
#include "Sys.Exceptions.h"
#include "Sys.Variants.h"
#include "TestSupport.h"

using namespace Ferrin;
using TestSupport::MessageOf;
using TestSupport::TFilledStore;
using TLx = TLocateExOption;

namespace {

// Ten animals: ID 1..10 in natural order, a group with duplicates and
// nulls, a name whose case differs between records, and a byte code.
struct TRow {
  int Grp;  // 0: Null
  const char16_t* Name;
};
const TRow Rows[] = {{3, u"cat"}, {1, u"ant"}, {5, u"Bee"}, {0, u"xen"}, {5, u"bee"},
                     {3, u"Cow"}, {1, u"ape"}, {5, u"bat"}, {0, u"yak"}, {7, u"dog"}};

class DataSetLocateTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (TFRMemDataSet* ds : Made) ds->Free();
  }
  template <class T = TFRMemDataSet>
  T* Make(const Sys::String& Index = Sys::String()) {
    auto* store = Sys::Make<TFilledStore>();
    store->FieldList = {{u"ID", sdtInteger}, {u"Grp", sdtInteger}, {u"Name", sdtString, 10}, {u"Code", sdtVarBytes, 8}};
    store->Rows = 10;
    store->Fill = [](TData* s, void* buf, int i) {
      s->PutFieldAsVariant(s->FieldByName(u"ID"), buf, i + 1);
      // A Null group still holds 9 in its buffer, as a field set Null
      // after it had a value does.
      s->PutFieldAsVariant(s->FieldByName(u"Grp"), buf, Rows[i].Grp ? Rows[i].Grp : 9);
      if (!Rows[i].Grp) s->SetNull(s->FieldByName(u"Grp"), buf, true);
      s->PutFieldAsVariant(s->FieldByName(u"Name"), buf, Sys::String(Rows[i].Name));
      s->PutFieldAsVariant(s->FieldByName(u"Code"), buf, Sys::VarByteArrayOf(Sys::TBytes{uint8_t(i), 1}));
    };
    auto* ds = Sys::Make<T>();
    ds->SetName(u"Animals");
    ds->SetRecordSet(store);
    ds->SetIndexFieldNames(Index);
    ds->Open();
    Made.push_back(ds);
    return ds;
  }
  static int Id(TFRMemDataSet* ds) { return ds->FieldByName(u"ID")->AsInteger(); }
  // The IDs the data set shows, in order.
  static std::vector<int> Ids(TFRMemDataSet* ds) {
    std::vector<int> ids;
    for (ds->First(); !ds->Eof(); ds->Next()) ids.push_back(Id(ds));
    return ids;
  }
  std::vector<TFRMemDataSet*> Made;
};

struct TLocateCase {
  const char* Name;
  const char16_t* Index;
  const char16_t* Fields;
  Sys::Variant Key;
  TLocateExOptions Options;
  int StartId;  // the record the search starts on; 0: the first, -1: the last
  bool Found;
  int Id;  // the record after the search
};

TEST_F(DataSetLocateTest, LocateExOnSortedAndUnsortedStores) {
  const Sys::Variant null = Sys::Null();
  const TLocateCase cases[] = {
      // Sorted by Grp: 4 9 | 2 7 | 1 6 | 3 5 8 | 10.
      {"first of a run", u"Grp", u"Grp", 5, {}, 0, true, 3},
      {"lxUp finds the last of a run before the cursor", u"Grp", u"Grp", 5, {TLx::lxUp}, -1, true, 8},
      {"lxNext starts after the cursor", u"Grp", u"Grp", 5, {TLx::lxNext}, 3, true, 5},
      {"lxNext past the run", u"Grp", u"Grp", 5, {TLx::lxNext}, 8, false, 8},
      {"lxNext on the last record", u"Grp", u"Grp", 7, {TLx::lxNext}, -1, false, 10},
      {"absent key", u"Grp", u"Grp", 4, {}, 0, false, 4},
      {"lxNearest stops above an absent key", u"Grp", u"Grp", 4, {TLx::lxNearest}, 0, true, 3},
      {"null key", u"Grp", u"Grp", null, {}, -1, true, 4},
      {"number as text, parsed for the index", u"Grp", u"Grp", u"3", {}, 0, true, 1},
      // Before, an unparseable key became a null key and found record 4.
      {"text that is no number", u"Grp", u"Grp", u"three", {}, -1, false, 10},
      {"prefix, then a scan of the rest", u"Grp", u"Grp;Name", Sys::VarArrayOf({5, u"bee"}), {}, -1, true, 5},
      {"prefix run without a match", u"Grp", u"Grp;Name", Sys::VarArrayOf({5, u"cat"}), {}, 0, false, 4},
      // Sorted by Name (case-sensitive): ant ape bat bee Bee cat Cow dog xen yak.
      {"case-sensitive on the index", u"Name", u"Name", u"Bee", {}, 0, true, 3},
      {"case-insensitive scans past the index", u"Name", u"Name", u"BEE", {TLx::lxCaseInsensitive}, 0, true, 5},
      // Sorted by code units: Bee Cow ant ape bat bee cat dog xen yak. A
      // binary search ignoring case would miss "cow" between "bat" and "dog".
      {"case-insensitive on a binary index scans", u"Name BIN", u"Name", u"cow", {TLx::lxCaseInsensitive}, 0, true, 6},
      // Sorted ignoring case: ant ape bat Bee bee cat Cow dog xen yak. A
      // case-sensitive binary search over that order misses "Bee".
      {"case-sensitive on a case-insensitive index scans", u"Name CIS", u"Name", u"Bee", {}, 0, true, 3},
      {"case-sensitive on a case-insensitive index, the other case", u"Name CIS", u"Name", u"bee", {}, 0, true, 5},
      {"case-sensitive on a case-insensitive index, no such case", u"Name CIS", u"Name", u"BEE", {}, 0, false, 2},
      {"case-insensitive on a case-insensitive index", u"Name CIS", u"Name", u"BEE", {TLx::lxCaseInsensitive}, 0, true, 3},
      {"partial key", u"Name", u"Name", u"b", {TLx::lxPartialKey}, 0, true, 8},
      {"lxNearest on text", u"Name", u"Name", u"bz", {TLx::lxNearest}, 0, true, 1},
      // Unsorted: natural order.
      {"unsorted first", u"", u"Grp", 5, {}, 0, true, 3},
      {"unsorted number as text", u"", u"Grp", u"7", {}, 0, true, 10},
      {"unsorted null key", u"", u"Grp", null, {}, 0, true, 4},
      {"unsorted lxUp", u"", u"Grp", 5, {TLx::lxUp}, -1, true, 8},
      {"unsorted lxNext", u"", u"Grp", 5, {TLx::lxNext}, 3, true, 5},
      {"unsorted partial compare", u"", u"Name", u"o", {TLx::lxPartialCompare}, 0, true, 6},
      {"unsorted case-insensitive", u"", u"Name", u"COW", {TLx::lxCaseInsensitive}, 0, true, 6},
      {"a Null field sorts below every key", u"", u"Grp", 8, {TLx::lxNearest}, 0, true, 10},
      {"a Null field sorts below every text key", u"", u"Grp", u"8", {TLx::lxNearest}, 0, true, 10},
      {"byte key", u"", u"Code", Sys::VarByteArrayOf(Sys::TBytes{4, 1}), {}, 0, true, 5},
  };
  for (const TLocateCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFRMemDataSet* ds = Make(c.Index);
    if (c.StartId == -1) {
      ds->Last();
    } else if (c.StartId > 0) {
      ASSERT_TRUE(ds->Locate(u"ID", c.StartId, {}));
    }
    EXPECT_EQ(ds->LocateEx(c.Fields, c.Key, c.Options), c.Found);
    EXPECT_EQ(Id(ds), c.Id);
  }
}

TEST_F(DataSetLocateTest, NearestAtTheEndStopsAtTheEndPosition) {
  TFRMemDataSet* ds = Make(u"Grp");
  EXPECT_TRUE(ds->LocateEx(u"Grp", 9, {TLx::lxNearest}));
  EXPECT_EQ(Id(ds), 10);
}

TEST_F(DataSetLocateTest, LocateMapsTheLayersOptionsAndFieldLists) {
  TFRMemDataSet* ds = Make(u"Name");
  EXPECT_TRUE(ds->Locate(u"Name", u"COW", {Data::TLocateOption::loCaseInsensitive}));
  EXPECT_EQ(Id(ds), 6);
  EXPECT_TRUE(ds->Locate(u"name", u"ap", {Data::TLocateOption::loPartialKey}));
  EXPECT_EQ(Id(ds), 7);
  EXPECT_TRUE(ds->Locate({ds->FieldByName(u"Grp"), ds->FieldByName(u"Name")}, Sys::VarArrayOf({3, u"cat"}), {}));
  EXPECT_EQ(Id(ds), 1);
  EXPECT_FALSE(ds->LocateEx({ds->FieldByName(u"Grp")}, 2, {}));
  EXPECT_EQ(Id(ds), 1);
}

TEST_F(DataSetLocateTest, LookupNeverMoves) {
  TFRMemDataSet* ds = Make(u"Grp");
  ASSERT_TRUE(ds->Locate(u"ID", 7, {}));
  const Sys::Variant both = ds->Lookup(u"Grp", 5, u"ID;Name");
  ASSERT_TRUE(Sys::VarIsArray(both));
  EXPECT_EQ(Sys::VarArrayGet(both, {0}).AsInteger(), 3);
  EXPECT_EQ(Sys::VarArrayGet(both, {1}).AsString(), u"Bee");
  EXPECT_EQ(ds->Lookup(u"Name", u"yak", u"ID").AsInteger(), 9);
  EXPECT_TRUE(ds->Lookup(u"Grp", 2, u"ID").IsNull());
  EXPECT_EQ(Id(ds), 7);
}

TEST_F(DataSetLocateTest, RefusedKeysAndUnknownFields) {
  TFRMemDataSet* ds = Make();
  ds->Last();
  // A byte key longer than its 16-bit length word would be compared by a
  // prefix.
  const Sys::Variant longKey = Sys::VarByteArrayOf(Sys::TBytes(70000));
  EXPECT_EQ(MessageOf<Sys::Exception>([&] { ds->Locate(u"Code", longKey, {}); }), u"Invalid data size");
  EXPECT_EQ(MessageOf<Sys::Exception>([&] { ds->Locate(u"Nope", 1, {}); }), u"Field Nope not found");
  EXPECT_EQ(Id(ds), 10);
}

// The native forms VariantToBuffer gives: text stays text for a typed code
// unless it is converted, Booleans take the 16-bit form.
TEST_F(DataSetLocateTest, VariantToBufferForms) {
  struct TProbe : TFRMemDataSet {
    using TFRMemDataSet::VariantToBuffer;
  };
  auto* ds = Make<TProbe>();
  struct TCase {
    const char* Name;
    Sys::Variant Value;
    bool Convert;
    StoreDataType Type, BufferType;
    uint16_t Length;
    std::vector<uint8_t> Bytes;
  };
  const TCase cases[] = {
      {"integer", 258, false, sdtInteger, sdtInteger, 0, {2, 1, 0, 0}},
      {"text for an integer stays text", u"12", false, sdtInteger, sdtWideString, 2, {'1', 0, '2', 0, 0, 0}},
      {"text parsed for an integer", u"12", true, sdtSmallInt, sdtSmallInt, 0, {12, 0, 0, 0}},
      {"Boolean in 16 bits", true, false, sdtBoolean, sdtBoolean, 0, {1, 0}},
      {"long word", -1, false, sdtLongWord, sdtLongWord, 0, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"date as a double", Sys::TDateTime(2.0), false, sdtDate, sdtFloat, 0, {0, 0, 0, 0, 0, 0, 0, 0x40}},
      {"ANSI text", u"ab", false, sdtHeapString, sdtString, 2, {'a', 'b', 0}},
      {"bytes from text", u"ab", false, sdtVarBytes, sdtBytes, 2, {'a', 'b'}},
      {"memo as ANSI text", u"m", false, sdtMemo, sdtString, 1, {'m', 0}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    void* value = nullptr;
    StoreDataType type = 0;
    uint16_t length = 99;
    ds->VariantToBuffer(c.Value, value, c.Convert, c.Type, type, length);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(type, c.BufferType);
    EXPECT_EQ(length, c.Length);
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(value), static_cast<uint8_t*>(value) + c.Bytes.size()),
              c.Bytes);
    Marshal::FreeHGlobal(value);
  }
  void* value = reinterpret_cast<void*>(1);
  StoreDataType type = 0;
  uint16_t length = 0;
  ds->VariantToBuffer(Sys::Null(), value, true, sdtInteger, type, length);
  EXPECT_EQ(value, nullptr);
  EXPECT_EQ(MessageOf<Sys::EConvertError>([&] { ds->VariantToBuffer(1, value, false, sdtCursor, type, length); }),
            u"Cannot convert type");
  EXPECT_THROW(ds->VariantToBuffer(u"x", value, true, sdtInteger, type, length), Sys::EConvertError);
}

// ---------------------------------------------------------------- ranges

TEST_F(DataSetLocateTest, RangesOnOneAndTwoColumns) {
  struct TCase {
    const char* Name;
    const char16_t* Index;
    std::vector<Sys::Variant> Start, End;
    bool StartExclusive, EndExclusive;
    std::vector<int> Ids;
  };
  const TCase cases[] = {
      {"inclusive", u"Grp", {3}, {5}, false, false, {1, 6, 3, 5, 8}},
      {"exclusive", u"Grp", {1}, {7}, true, true, {1, 6, 3, 5, 8}},
      {"open end", u"Grp", {5}, {}, false, false, {3, 5, 8, 10}},
      {"nulls sort first", u"Grp", {Sys::Null()}, {1}, false, false, {4, 9, 2, 7}},
      {"descending", u"Grp DESC", {5}, {3}, false, false, {3, 5, 8, 1, 6}},
      // An exclusive start whose first column equals the record's puts it
      // out, whatever its second column.
      {"exclusive start on two columns", u"Grp;Name", {3, u"a"}, {5, u"z"}, true, false, {8, 5, 3}},
      {"second column bounds", u"Grp;Name", {5, u"bb"}, {5, u"zz"}, false, false, {5, 3}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFRMemDataSet* ds = Make(c.Index);
    ds->SetRange(c.Start, c.End, c.StartExclusive, c.EndExclusive);
    EXPECT_TRUE(ds->Ranged());
    EXPECT_EQ(ds->State(), Data::TDataSetState::dsBrowse);
    EXPECT_EQ(Ids(ds), c.Ids);
    ds->CancelRange();
    EXPECT_FALSE(ds->Ranged());
    EXPECT_EQ(ds->RecordCount(), 10);
  }
}

// A bookmark is valid exactly when going to it finds its record: a key
// range hides records as a filter does. (The check once left the range out,
// and going to such a bookmark then failed.)
TEST_F(DataSetLocateTest, BookmarksOfHiddenRecordsAreNotValid) {
  struct TCase {
    const char* Name;
    bool Range, Filter;
  };
  const TCase cases[] = {
      {"nothing hides", false, false}, {"a range", true, false}, {"a filter", false, true}, {"both", true, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFRMemDataSet* ds = Make(u"ID");
    std::vector<Data::TBookmark> marks;
    for (ds->First(); !ds->Eof(); ds->Next()) marks.push_back(ds->GetBookmark());
    if (c.Range) ds->SetRange({3}, {6});
    if (c.Filter) {
      ds->SetFilterText(u"ID > 4");
      ds->SetFiltered(true);
    }
    for (int id = 1; id <= 10; ++id) {
      SCOPED_TRACE(id);
      const bool shown = (!c.Range || (id >= 3 && id <= 6)) && (!c.Filter || id > 4);
      const Data::TBookmark& mark = marks[static_cast<std::size_t>(id) - 1];
      EXPECT_EQ(ds->BookmarkValid(mark), shown);
      if (!shown) continue;
      ds->GotoBookmark(mark);
      EXPECT_EQ(Id(ds), id);
    }
  }
}

// Records that come back into a view that was empty are shown, however the
// cursor of the empty view was left and whatever ended the range or filter
// that hid nothing else. (A range ended by a new index left the empty
// view's cursor state behind: IsEmpty and Eof held with two records.)
TEST(DataSetEmptyViewTest, RecordsThatComeBackAreShown) {
  using Step = std::function<void(TFRMemDataSet*)>;
  struct TNamed {
    const char* Name;
    Step Run;
  };
  const std::vector<TNamed> hiders = {
      {"a range", [](TFRMemDataSet* ds) { ds->SetRange({39}, {86}); }},
      {"a filter",
       [](TFRMemDataSet* ds) {
         ds->SetFilterText(u"N > 0");
         ds->SetFiltered(true);
       }},
      {"a range and a filter",
       [](TFRMemDataSet* ds) {
         ds->SetRange({39}, {86});
         ds->SetFilterText(u"N > 0");
         ds->SetFiltered(true);
       }},
  };
  const std::vector<TNamed> moves = {{"First", [](TFRMemDataSet* ds) { ds->First(); }},
                                     {"Last", [](TFRMemDataSet* ds) { ds->Last(); }},
                                     {"no move", [](TFRMemDataSet*) {}}};
  const std::vector<TNamed> enders = {{"a new index", [](TFRMemDataSet* ds) { ds->SetIndexFieldNames(u"D"); }},
                                      {"CancelRange", [](TFRMemDataSet* ds) { ds->CancelRange(); }},
                                      {"Filtered off", [](TFRMemDataSet* ds) { ds->SetFiltered(false); }},
                                      {"nothing", [](TFRMemDataSet*) {}}};
  for (const TNamed& hider : hiders)
    for (const TNamed& move : moves)
      for (const TNamed& ender : enders) {
        SCOPED_TRACE(std::string(hider.Name) + " / " + move.Name + " / " + ender.Name);
        auto* store = Sys::Make<TFilledStore>();
        store->FieldList = {{u"ID", sdtInteger}, {u"N", sdtInteger}, {u"D", sdtInteger}};
        store->Rows = 2;
        store->Fill = [](TData* s, void* b, int i) {
          s->PutFieldAsVariant(s->FieldByName(u"ID"), b, i + 1);
          s->PutFieldAsVariant(s->FieldByName(u"N"), b, 50 + 10 * i);
          s->PutFieldAsVariant(s->FieldByName(u"D"), b, 2 - i);
        };
        auto* ds = Sys::Make<TFRMemDataSet>();
        ds->SetRecordSet(store);
        ds->SetCachedUpdates(true);
        ds->Open();
        ds->Delete();
        ds->Delete();
        ds->SetIndexFieldNames(u"N");
        hider.Run(ds);
        move.Run(ds);
        ender.Run(ds);
        ASSERT_TRUE(ds->IsEmpty());
        ds->CancelUpdates();
        EXPECT_EQ(ds->RecordCount(), 2);
        EXPECT_FALSE(ds->IsEmpty());
        EXPECT_FALSE(ds->Eof());
        EXPECT_FALSE(ds->Bof());
        // The first record of the order in force, then the other.
        const int first = ds->IndexFieldNames() == u"D" ? 2 : 1;
        EXPECT_EQ(ds->FieldByName(u"ID")->AsInteger(), first);
        ds->Next();
        EXPECT_EQ(ds->FieldByName(u"ID")->AsInteger(), 3 - first);
        ds->Free();
      }
}

TEST_F(DataSetLocateTest, KeyEntryThroughTheFields) {
  TFRMemDataSet* ds = Make(u"Grp");
  ds->SetRangeStart();
  EXPECT_EQ(ds->State(), Data::TDataSetState::dsSetKey);
  ds->FieldByName(u"Grp")->SetAsInteger(3);
  ds->SetKeyExclusive(true);
  EXPECT_TRUE(ds->KeyExclusive());
  ds->SetRangeEnd();
  EXPECT_FALSE(ds->KeyExclusive());
  ds->FieldByName(u"Grp")->SetAsInteger(7);
  ds->ApplyRange();
  EXPECT_EQ(Ids(ds), (std::vector<int>{3, 5, 8, 10}));
  // Editing a bound keeps the other.
  ds->EditRangeEnd();
  ds->FieldByName(u"Grp")->SetAsInteger(5);
  ds->ApplyRange();
  EXPECT_EQ(Ids(ds), (std::vector<int>{3, 5, 8}));
  // The range holds across a refresh, which makes the store's records and
  // index columns anew.
  ds->Refresh();
  EXPECT_TRUE(ds->Ranged());
  EXPECT_EQ(Ids(ds), (std::vector<int>{3, 5, 8}));
}

TEST_F(DataSetLocateTest, ApplyRangeWithoutKeysFiltersNothing) {
  TFRMemDataSet* ds = Make(u"Grp");
  ds->ApplyRange();
  EXPECT_FALSE(ds->Ranged());
  ds->SetRangeStart();
  ds->ApplyRange();
  EXPECT_TRUE(ds->Ranged());
  EXPECT_EQ(ds->RecordCount(), 10);
}

TEST_F(DataSetLocateTest, KeyEntryErrors) {
  TFRMemDataSet* ds = Make();
  EXPECT_EQ(MessageOf<Data::EDatabaseError>([&] { ds->SetRangeStart(); }), u"Animals: No index currently active");
  EXPECT_EQ(MessageOf<Data::EDatabaseError>([&] { ds->KeyExclusive(); }),
            u"Animals: Dataset not in edit or insert mode");
  EXPECT_EQ(MessageOf<Data::EDatabaseError>([&] { ds->SetKeyExclusive(true); }),
            u"Animals: Dataset not in edit or insert mode");
}

}  // namespace
