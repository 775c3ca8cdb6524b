// The linked record store: the index field names grammar with its errors
// (the previous index stays in force), sorting with nulls and descending
// columns, a randomized run against a vector model through appends,
// inserts, deletes, edits, filters, sorts and unsorts, deletes under cached
// updates, bookmarks across re-sorts, refills and reused items, record
// numbers through the cache, and clones.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "Ferrin.Common.VexMemData.h"
#include "Sys.Exceptions.h"
#include "Sys.Variants.h"
#include "TestSupport.h"
#include "VexMemDataTestStore.h"

using namespace Ferrin;
using TestSupport::MessageOf;
using TestSupport::TRecBuf;
using TestSupport::TTestField;

namespace {

class TLinkedStore : public TVexMemData {
  SYS_CLASS(TLinkedStore, TVexMemData)
 public:
  std::vector<TTestField> FieldList;
  void OpenWith(std::vector<TTestField> fieldList) {
    FieldList = std::move(fieldList);
    InitFields();
    Open();
  }

 protected:
  void InternalInitFields() override { TestSupport::AddTestFields(this, FieldList); }
};

// ID and K integers, S a heap string, and names the grammar cases need.
const std::vector<TTestField> Fields = {{u"ID", sdtInteger},       {u"K", sdtInteger},
                                        {u"S", sdtHeapString, 10}, {u"Name", sdtString, 20},
                                        {u"Order Date", sdtDate},  {u"Date", sdtInteger}};

class VexMemDataLinkedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Store = Sys::Make<TLinkedStore>();
    Store->OpenWith(Fields);
  }
  void TearDown() override { Store->Free(); }

  TFieldDesc* F(const char16_t* name) const { return Store->FieldByName(name); }

  // A new record; a K of nullopt stays null.
  void Put(TRecBuf& buf, int id, std::optional<int> k, const std::u16string& s) {
    Store->PutFieldAsVariant(F(u"ID"), buf, id);
    if (k) Store->PutFieldAsVariant(F(u"K"), buf, *k);
    Store->PutFieldAsVariant(F(u"S"), buf, Sys::String(std::u16string_view(s)));
  }
  void Append(int id, std::optional<int> k, const std::u16string& s = u"x") {
    TRecBuf buf(Store);
    Put(buf, id, k, s);
    Store->AppendRecord(buf);
    buf.Forget();
  }
  // In front of record RecNo.
  void Insert(int recNo, int id, std::optional<int> k, const std::u16string& s = u"x") {
    Store->SetRecordNo(recNo);
    TRecBuf buf(Store);
    Put(buf, id, k, s);
    Store->InsertRecord(buf);
    buf.Forget();
  }
  void EditK(int recNo, int k) {
    Store->SetRecordNo(recNo);
    std::vector<uint8_t> buf(static_cast<std::size_t>(Store->RecordSize()));
    Store->GetRecord(buf.data());
    Store->EditRecord(buf.data());
    Store->PutFieldAsVariant(F(u"K"), buf.data(), k);
    Store->PostRecord(buf.data());
  }
  int IdOf(void* rec) {
    Sys::Variant v;
    Store->GetFieldAsVariant(F(u"ID"), rec, v);
    return v.AsInteger();
  }
  // A filter function keeping the records whose K Keep accepts.
  TFilterFunc KeepK(std::function<bool(int)> Keep) {
    return [this, Keep](void* rec) {
      Sys::Variant k;
      Store->GetFieldAsVariant(F(u"K"), rec, k);
      return Keep(k.AsInteger());
    };
  }
  void RunAgainstVectorModel(bool WithClone);
  // A clone of the store and a clone of that clone (the caller frees both,
  // the second first).
  std::pair<TLinkedStore*, TLinkedStore*> BindCloneAndNested() {
    auto* clone = Sys::Make<TLinkedStore>();
    auto* nested = Sys::Make<TLinkedStore>();
    clone->BindData(Store);
    nested->BindData(clone);
    return {clone, nested};
  }
  int CurrentId() {
    std::vector<uint8_t> buf(static_cast<std::size_t>(Store->RecordSize()));
    Store->GetRecord(buf.data());
    return Store->Eof() ? -1 : IdOf(buf.data());
  }
  // The records a store (the fixture's or a clone) shows, in order; each
  // must read its own record number.
  std::vector<int> VisibleIn(TVexMemData* View) {
    std::vector<int> ids;
    std::vector<uint8_t> buf(static_cast<std::size_t>(Store->RecordSize()));
    View->SetToBegin();
    for (;;) {
      View->GetNextRecord(buf.data());
      if (View->Eof()) break;
      ids.push_back(IdOf(buf.data()));
      EXPECT_EQ(View->RecordNo(), static_cast<int>(ids.size()));
    }
    return ids;
  }
  std::vector<int> Visible() { return VisibleIn(Store); }
  std::vector<std::string> Columns() {
    std::vector<std::string> out;
    for (int i = 0; i < Store->IndexFieldCount(); ++i) {
      const TSortColumn* c = Store->GetIndexField(i);
      out.push_back(c->FieldDesc->Name().ToUtf8() + (c->DescendingOrder ? " desc" : " asc") +
                    (c->SortType == TSortType::stCaseInsensitive ? " cis"
                     : c->SortType == TSortType::stBinary        ? " bin"
                                                                 : " cs"));
    }
    return out;
  }
  int CacheEntries() const {
    int n = 0;
    for (TCacheItem* e = Store->GetCacheHead(); e; e = e->Next) ++n;
    return n;
  }

  TLinkedStore* Store = nullptr;
};

using Cols = std::vector<std::string>;

TEST_F(VexMemDataLinkedTest, IndexFieldNamesGrammar) {
  struct TCase {
    const char16_t* Text;
    Cols Expected;         // when it parses
    const char16_t* Error;  // else its message
  };
  const TCase cases[] = {
      {u"Name DESC CIS; [Order Date] BIN", {"Name desc cis", "Order Date asc bin"}, nullptr},
      {u";; ,Name;,", {"Name asc cs"}, nullptr},
      {u"'Name'", {"Name asc cs"}, nullptr},
      {u"\"K\" desc", {"K desc cs"}, nullptr},
      {u"bin K", {}, u"Field bin not found"},
      {u"K cs asc, ID", {"K asc cs", "ID asc cs"}, nullptr},
      {u"[Order Date", {"Order Date asc cs"}, nullptr},
      {u"[Date], 'Date' DESC", {"Date asc cs", "Date desc cs"}, nullptr},
      {u"Name ASC DESC", {}, u"Invalid IndexFieldNames format!"},
      {u"Name CIS BIN", {}, u"Invalid IndexFieldNames format!"},
      {u"Name = 1", {}, u"Invalid IndexFieldNames format!"},
      {u"Name Up", {}, u"Invalid IndexFieldNames format!"},
      {u"Date", {}, u"Invalid IndexFieldNames format!"},
      {u"K; (ID)", {}, u"Invalid IndexFieldNames format!"},
      {u"K, Nope DESC", {}, u"Field Nope not found"},
      {u"  ", {}, nullptr},
  };
  for (int id = 1; id <= 3; ++id) Append(id, 4 - id);
  Store->SetIndexFieldNames(u"K");
  ASSERT_EQ(Visible(), (std::vector<int>{3, 2, 1}));
  for (const TCase& c : cases) {
    SCOPED_TRACE(Sys::String(c.Text).ToUtf8());
    const Sys::String before = Store->IndexFieldNames();
    const Cols beforeCols = Columns();
    const Sys::String message = MessageOf<Sys::Exception>([&] { Store->SetIndexFieldNames(c.Text); });
    if (c.Error) {
      EXPECT_EQ(message, c.Error);
      // The previous index is still in force, text and columns, and a new
      // record goes where it says.
      EXPECT_EQ(Store->IndexFieldNames(), before);
      EXPECT_EQ(Columns(), beforeCols);
    } else {
      EXPECT_EQ(message, u"(no error)");
      EXPECT_EQ(Store->IndexFieldNames(), c.Text);
      EXPECT_EQ(Columns(), c.Expected);
    }
    Store->SetIndexFieldNames(u"K");
  }
  // After every failure the index still sorts by K: a new record with the
  // middle key goes in the middle.
  ASSERT_EQ(MessageOf<Sys::Exception>([&] { Store->SetIndexFieldNames(u"K DESC ASC"); }),
            u"Invalid IndexFieldNames format!");
  Append(9, 2);
  EXPECT_EQ(Visible(), (std::vector<int>{3, 2, 9, 1}));
}

TEST_F(VexMemDataLinkedTest, SortsNullsAndRestoresNaturalOrder) {
  Append(1, 5);
  Append(2, std::nullopt);
  Append(3, 5);
  Append(4, 1);
  Append(5, std::nullopt);
  Store->SetIndexFieldNames(u"K");
  // Nulls first, equal keys in their natural order.
  EXPECT_EQ(Visible(), (std::vector<int>{2, 5, 4, 1, 3}));
  Store->SetIndexFieldNames(u"K DESC");
  EXPECT_EQ(Visible(), (std::vector<int>{1, 3, 4, 2, 5}));
  // Appended under the index, it goes after every record there before.
  Append(6, 3);
  EXPECT_EQ(Visible(), (std::vector<int>{1, 3, 6, 4, 2, 5}));
  Store->SetIndexFieldNames(u"");
  EXPECT_EQ(Visible(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(Store->IndexFieldCount(), 0);
}

// Sorts nulls last.
class TInvertedStore : public TLinkedStore {
  SYS_CLASS(TInvertedStore, TLinkedStore)
 public:
  TCompareOptions GetSortOptions(const TSortColumn* Column) override {
    TCompareOptions o = TLinkedStore::GetSortOptions(Column);
    o.Include(TCompareOption::coInvertNullOrder);
    return o;
  }
};

TEST_F(VexMemDataLinkedTest, NullOrderInvertedBySortOptions) {
  Store->Free();
  Store = Sys::Make<TInvertedStore>();
  Store->OpenWith(Fields);
  Append(1, std::nullopt);
  Append(2, 7);
  Append(3, 2);
  Store->SetIndexFieldNames(u"K");
  EXPECT_EQ(Visible(), (std::vector<int>{3, 2, 1}));
}

// The full filter pass reads numeric fields directly when it can; it keeps
// exactly the records the evaluation of each record keeps.
TEST_F(VexMemDataLinkedTest, FullFilterPassAgreesWithEvaluation) {
  const std::optional<int> ks[] = {3, std::nullopt, 1, 4, 2, std::nullopt, 3};
  for (int id = 1; id <= 7; ++id) Append(id, ks[id - 1]);
  const struct {
    const char16_t* Text;
    std::vector<int> Kept;
  } cases[] = {
      {u"K <> 3", {2, 3, 4, 5, 6}},
      {u"K = 3", {1, 7}},
      {u"K >= 2 OR ID < 3", {1, 2, 4, 5, 7}},
      {u"K < 2.5 AND ID > 1", {3, 5}},
      {u"K > 1 AND NOT (ID = 4)", {1, 5, 7}},
      {u"K <= 3 AND K <> 1 OR ID = 6", {1, 5, 6, 7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Sys::String(c.Text).ToUtf8());
    Store->SetFilterText(c.Text);
    Store->FilterUpdated();
    EXPECT_EQ(Visible(), c.Kept);
    // One record at a time, through the evaluation.
    Store->ClearItemsOmittedStatus();
    std::vector<int> kept;
    for (TItemHeader* i = Store->GetFirstItem(); i; i = TVexMemData::NextItem(i))
      if (!Store->OmitRecord(i)) kept.push_back(IdOf(Store->ItemRecord(i)));
    EXPECT_EQ(kept, c.Kept);
  }
}

// The store against a vector of rows, step by step, alone and with a clone
// bound once it holds records (its own layer of the position index, grown
// into chunks already split and merged), whose own filter function narrows
// what the store shows; writes through the store, hundreds of records, so
// that chunks split and merge under both layers.
TEST_F(VexMemDataLinkedTest, RandomizedAgainstVectorModel) {
  for (const bool withClone : {false, true}) {
    SCOPED_TRACE(withClone ? "with a clone" : "alone");
    TearDown();
    SetUp();
    RunAgainstVectorModel(withClone);
  }
}

void VexMemDataLinkedTest::RunAgainstVectorModel(bool WithClone) {
  struct TRow {
    int Id;
    int K;
    std::u16string S;
    int Saved = 0;
  };
  using TCmp = std::function<int(const TRow&, const TRow&)>;
  const std::vector<std::pair<const char16_t*, TCmp>> sorts = {
      {u"K", [](const TRow& a, const TRow& b) { return (a.K > b.K) - (a.K < b.K); }},
      {u"K DESC", [](const TRow& a, const TRow& b) { return (a.K < b.K) - (a.K > b.K); }},
      {u"S; K DESC",
       [](const TRow& a, const TRow& b) {
         const int c = a.S.compare(b.S);
         if (c != 0) return c < 0 ? -1 : 1;
         return (a.K < b.K) - (a.K > b.K);
       }},
  };
  const std::vector<std::pair<const char16_t*, std::function<bool(const TRow&)>>> filters = {
      {u"", [](const TRow&) { return true; }},
      {u"K > 1", [](const TRow& r) { return r.K > 1; }},
      {u"K <> 3 AND S > 'c'", [](const TRow& r) { return r.K != 3 && r.S > u"c"; }},
  };

  std::mt19937 rng(20261215);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::vector<TRow> list;  // every record in list order
  int sort = -1;           // index into sorts, -1 unsorted
  bool orderSaved = false;
  int filter = 0;
  int nextId = 1;
  auto visibleRows = [&] {
    std::vector<int> ids;
    for (const TRow& r : list)
      if (filters[static_cast<std::size_t>(filter)].second(r)) ids.push_back(r.Id);
    return ids;
  };
  auto cmp = [&](const TRow& a, const TRow& b) { return sorts[static_cast<std::size_t>(sort)].second(a, b); };
  // Where a written row goes in the sorted list (without it): behind the
  // last row not greater when it moves to the front, in front of the first
  // not smaller when it moves to the end.
  auto place = [&](const TRow& row, int direction, std::size_t stay) -> std::size_t {
    if (sort < 0 || direction == 0) return stay;
    const auto less = [&](const TRow& a, const TRow& b) { return cmp(a, b) < 0; };
    const auto at = direction < 0 ? std::upper_bound(list.begin(), list.end(), row, less)
                                  : std::lower_bound(list.begin(), list.end(), row, less);
    return static_cast<std::size_t>(at - list.begin());
  };
  auto randomS = [&] {
    std::u16string s;
    for (int i = 0; i < 2; ++i) s += static_cast<char16_t>(u'a' + pick(5));
    return s;
  };
  // The list position of the row shown as record recNo.
  auto positionOf = [&](int recNo) {
    int seen = 0;
    for (std::size_t i = 0; i < list.size(); ++i)
      if (filters[static_cast<std::size_t>(filter)].second(list[i]) && ++seen == recNo) return i;
    return list.size();
  };

  // The clone keeps an even K or an S below "c".
  TLinkedStore* clone = nullptr;
  auto cloneKeeps = [](int k, const std::u16string& s) { return k % 2 == 0 || s < u"c"; };
  auto cloneRows = [&] {
    std::vector<int> ids;
    for (const TRow& r : list)
      if (filters[static_cast<std::size_t>(filter)].second(r) && cloneKeeps(r.K, r.S)) ids.push_back(r.Id);
    return ids;
  };

  for (int step = 0; step < 2500; ++step) {
    if (WithClone && step == 300) {
      clone = Sys::Make<TLinkedStore>();
      clone->BindData(Store);
      clone->FilterFunc = [&](void* rec) {
        Sys::Variant k, s;
        Store->GetFieldAsVariant(F(u"K"), rec, k);
        Store->GetFieldAsVariant(F(u"S"), rec, s);
        return cloneKeeps(k.IsNull() ? 0 : k.AsInteger(), std::u16string(s.AsString().View()));
      };
      clone->FilterUpdated();
    }
    const int visible = static_cast<int>(visibleRows().size());
    // The last 500 steps only delete: the chunks empty and merge.
    const int op = list.size() < 30 ? 0 : step < 2000 ? pick(100) : 45 + pick(17);
    std::string what;
    // Inserts, deletes and edits pick a record shown: with none shown, an
    // append.
    if (op < 30 || (visible == 0 && op < 82)) {
      TRow row{nextId++, pick(6), randomS()};
      what = "append " + std::to_string(row.Id);
      Append(row.Id, row.K, row.S);
      const std::size_t at = sort < 0 ? list.size() : place(row, -1, list.size());
      list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), row);
    } else if (op < 45) {
      const int recNo = 1 + pick(visible);
      TRow row{nextId++, pick(6), randomS()};
      what = "insert " + std::to_string(row.Id) + " at " + std::to_string(recNo);
      Insert(recNo, row.Id, row.K, row.S);
      const std::size_t before = positionOf(recNo);
      const int direction = sort < 0 ? 0 : cmp(row, list[before]);
      const std::size_t at = place(row, direction < 0 ? -1 : direction, before);
      list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), row);
    } else if (op < 62) {
      const int recNo = 1 + pick(visible);
      what = "delete " + std::to_string(recNo);
      Store->SetRecordNo(recNo);
      Store->DeleteRecord();
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(positionOf(recNo)));
    } else if (op < 82) {
      const int recNo = 1 + pick(visible);
      const int k = pick(6);
      what = "edit " + std::to_string(recNo) + " K=" + std::to_string(k);
      EditK(recNo, k);
      const std::size_t pos = positionOf(recNo);
      TRow row = list[pos];
      const TRow old = row;
      row.K = k;
      const int direction = sort < 0 ? 0 : cmp(row, old);
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(pos));
      const std::size_t at = place(row, direction, pos);
      list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), row);
    } else if (op < 88) {
      filter = pick(static_cast<int>(filters.size()));
      what = "filter " + Sys::String(filters[static_cast<std::size_t>(filter)].first).ToUtf8();
      Store->SetFilterText(filters[static_cast<std::size_t>(filter)].first);
      Store->FilterUpdated();
    } else if (op < 95) {
      const int next = pick(static_cast<int>(sorts.size()));
      what = "sort " + Sys::String(sorts[static_cast<std::size_t>(next)].first).ToUtf8();
      Store->SetIndexFieldNames(sorts[static_cast<std::size_t>(next)].first);
      if (next != sort) {
        if (!orderSaved)
          for (std::size_t i = 0; i < list.size(); ++i) list[i].Saved = static_cast<int>(i + 1);
        orderSaved = true;
        sort = next;
        std::stable_sort(list.begin(), list.end(), [&](const TRow& a, const TRow& b) { return cmp(a, b) < 0; });
      }
    } else {
      what = "unsort";
      Store->SetIndexFieldNames(u"");
      if (orderSaved)
        std::stable_sort(list.begin(), list.end(), [](const TRow& a, const TRow& b) {
          if (a.Saved == b.Saved) return false;
          if (a.Saved < b.Saved) return a.Saved > 0;
          return b.Saved <= 0;
        });
      for (TRow& r : list) r.Saved = 0;
      orderSaved = false;
      sort = -1;
    }
    SCOPED_TRACE("step " + std::to_string(step) + ": " + what);
    const std::vector<int> expected = visibleRows();
    ASSERT_EQ(Visible(), expected);
    ASSERT_EQ(Store->RecordCount(), static_cast<int>(expected.size()));
    if (!expected.empty()) {
      const int recNo = 1 + pick(static_cast<int>(expected.size()));
      Store->SetRecordNo(recNo);
      ASSERT_EQ(CurrentId(), expected[static_cast<std::size_t>(recNo - 1)]);
      ASSERT_EQ(Store->RecordNo(), recNo);
    }
    if (clone) {
      const std::vector<int> cloneExpected = cloneRows();
      ASSERT_EQ(VisibleIn(clone), cloneExpected);
      ASSERT_EQ(clone->RecordCount(), static_cast<int>(cloneExpected.size()));
    }
  }
  if (clone) clone->Free();
  // Unsorted at the end, the natural order is back.
  Store->SetIndexFieldNames(u"");
  Store->SetFilterText(u"");
  Store->FilterUpdated();
  std::vector<int> natural;
  if (orderSaved)
    std::stable_sort(list.begin(), list.end(), [](const TRow& a, const TRow& b) {
      if (a.Saved == b.Saved) return false;
      if (a.Saved < b.Saved) return a.Saved > 0;
      return b.Saved <= 0;
    });
  for (const TRow& r : list) natural.push_back(r.Id);
  EXPECT_EQ(Visible(), natural);
}

TEST_F(VexMemDataLinkedTest, RecordNumbersThroughTheCache) {
  for (int id = 1; id <= 600; ++id) Append(id, id % 7);
  Store->SetRecordNo(450);
  EXPECT_EQ(CurrentId(), 450);
  // Without the cache a number beyond the count leaves the cursor.
  Store->SetRecordNo(601);
  EXPECT_EQ(CurrentId(), 450);
  int count = 0;
  Store->PrepareRecNoCache(count);
  EXPECT_EQ(count, 600);
  Store->SetRecordNo(17);
  EXPECT_EQ(CurrentId(), 17);
  Store->SetRecordNo(600);
  EXPECT_EQ(CurrentId(), 600);
  // No record has a number below 1: the cursor stays.
  Store->SetRecordNo(0);
  EXPECT_EQ(CurrentId(), 600);
  Store->SetRecordNo(-5);
  EXPECT_EQ(CurrentId(), 600);
  // Through the cache a number beyond the count leaves no cursor item.
  Store->SetRecordNo(601);
  EXPECT_EQ(Store->GetCurrentItem(), nullptr);
  // A write empties the cache; inserting before record 3 renumbers.
  Insert(3, 1000, 1);
  Store->PrepareRecNoCache(count);
  EXPECT_EQ(count, 601);
  EXPECT_EQ(IdOf(Store->ItemRecord(Store->GetCachedItem(3))), 1000);
  EXPECT_EQ(IdOf(Store->ItemRecord(Store->GetCachedItem(4))), 3);
  EXPECT_EQ(Store->ItemRecordNo(Store->GetCachedItem(601)), 601);
}

TEST_F(VexMemDataLinkedTest, DeleteUnderCachedUpdates) {
  // Five unmodified records, then cached updates on.
  Store->SetLocalUpdate(true);
  Store->SetCachedUpdates(true);
  for (int id = 1; id <= 5; ++id) Append(id, id);
  Store->SetLocalUpdate(false);
  ASSERT_EQ(CacheEntries(), 0);

  // Deleting record 3 keeps it in the list, hidden; the cursor goes on to
  // the record that followed it.
  Store->SetRecordNo(3);
  TItemHeader* third = Store->GetCurrentItem();
  Store->DeleteRecord();
  EXPECT_EQ(CurrentId(), 4);
  EXPECT_EQ(Store->RecordNo(), 3);
  EXPECT_EQ(Store->RecordCount(), 4);
  EXPECT_EQ(CacheEntries(), 1);
  EXPECT_EQ(Visible(), (std::vector<int>{1, 2, 4, 5}));

  // A second delete of the deleted record changes no record.
  ASSERT_TRUE(Store->SetToItem(third));
  EXPECT_EQ(Store->GetUpdateStatus(), TItemStatus::isDeleted);
  Store->DeleteRecord();
  EXPECT_EQ(Store->RecordCount(), 4);
  EXPECT_EQ(CacheEntries(), 1);
  EXPECT_EQ(CurrentId(), 4);

  // An appended record goes outright; the cursor takes its successor, at
  // the end its predecessor.
  Insert(2, 10, 10);
  EXPECT_EQ(CacheEntries(), 2);
  EXPECT_EQ(Store->GetUpdateStatus(), TItemStatus::isAppended);
  Store->DeleteRecord();
  EXPECT_EQ(CacheEntries(), 1);
  EXPECT_EQ(CurrentId(), 2);
  Append(11, 11);
  Store->DeleteRecord();
  EXPECT_EQ(CurrentId(), 5);
  EXPECT_EQ(Visible(), (std::vector<int>{1, 2, 4, 5}));

  // Deleted records shown: a deletion keeps the record counted and numbered
  // (the cursor goes on to the next one), and deleting it again still
  // changes no record.
  Store->SetFilterItemTypes(
      {TItemStatus::isUnmodified, TItemStatus::isUpdated, TItemStatus::isAppended, TItemStatus::isDeleted});
  EXPECT_EQ(Visible(), (std::vector<int>{1, 2, 3, 4, 5}));
  Store->SetRecordNo(2);
  Store->DeleteRecord();
  EXPECT_EQ(Store->RecordCount(), 5);
  EXPECT_EQ(Store->RecordNo(), 3);
  Store->SetRecordNo(2);
  Store->DeleteRecord();
  EXPECT_EQ(Store->RecordCount(), 5);
  EXPECT_EQ(Store->RecordNo(), 3);
  EXPECT_EQ(CacheEntries(), 2);
  EXPECT_TRUE(Store->UpdatesPending());
  EXPECT_TRUE(Store->HasUpdatedOrDeletedRecords());
}

TEST_F(VexMemDataLinkedTest, UpdateUnderCachedUpdatesKeepsTheOldRecord) {
  Store->SetLocalUpdate(true);
  Store->SetCachedUpdates(true);
  Append(1, 1, u"old");
  Store->SetLocalUpdate(false);
  EditK(1, 42);
  EXPECT_EQ(Store->GetUpdateStatus(), TItemStatus::isUpdated);
  EXPECT_EQ(CacheEntries(), 1);
  std::vector<uint8_t> buf(static_cast<std::size_t>(Store->RecordSize()));
  Store->GetOldRecord(buf.data());
  Sys::Variant k, s;
  Store->GetFieldAsVariant(F(u"K"), buf.data(), k);
  Store->GetFieldAsVariant(F(u"S"), buf.data(), s);
  EXPECT_EQ(k.AsInteger(), 1);
  EXPECT_EQ(Sys::VarToStr(s), u"old");
  // A second edit keeps the first rollback and the one cache entry.
  EditK(1, 43);
  Store->GetOldRecord(buf.data());
  Store->GetFieldAsVariant(F(u"K"), buf.data(), k);
  EXPECT_EQ(k.AsInteger(), 1);
  EXPECT_EQ(CacheEntries(), 1);
  // Deleting the updated record brings its old values back.
  Store->DeleteRecord();
  EXPECT_EQ(Store->GetUpdateStatus(), TItemStatus::isDeleted);
  Store->GetOldRecord(buf.data());
  Store->GetFieldAsVariant(F(u"K"), buf.data(), k);
  EXPECT_EQ(k.AsInteger(), 1);
}

TEST_F(VexMemDataLinkedTest, Bookmarks) {
  for (int id = 1; id <= 8; ++id) Append(id, 9 - id);
  TRecBookmark none, b4, b6;
  EXPECT_EQ(Store->CompareBookmarks(nullptr, nullptr), 0);
  EXPECT_EQ(Store->CompareBookmarks(nullptr, &none), 1);
  EXPECT_EQ(Store->CompareBookmarks(&none, nullptr), -1);
  Store->SetRecordNo(4);
  Store->GetBookmark(&b4);
  Store->SetRecordNo(6);
  Store->GetBookmark(&b6);
  EXPECT_EQ(Store->CompareBookmarks(&b4, &b6), -1);

  // After a re-sort each lands on its record, now in the other order.
  Store->SetIndexFieldNames(u"K");
  Store->SetToBookmark(&b4);
  EXPECT_EQ(CurrentId(), 4);
  EXPECT_EQ(Store->RecordNo(), 5);
  EXPECT_EQ(Store->CompareBookmarks(&b4, &b6), 1);

  // A record hidden by the filter makes its bookmark invalid.
  Store->SetFilterText(u"K > 5");
  Store->FilterUpdated();
  EXPECT_FALSE(Store->BookmarkValid(&b4));
  EXPECT_FALSE(Store->BookmarkValid(&b6));
  Store->SetFilterText(u"");
  Store->FilterUpdated();
  EXPECT_TRUE(Store->BookmarkValid(&b4));

  // A deleted record's item is taken again by the next record: the
  // bookmark does not land there but on its record number.
  Store->SetIndexFieldNames(u"");
  Store->SetRecordNo(2);
  TRecBookmark b2;
  Store->GetBookmark(&b2);
  Store->DeleteRecord();
  Append(100, 0);
  Store->SetRecordNo(8);
  ASSERT_EQ(CurrentId(), 100);
  ASSERT_EQ(Store->GetCurrentItem(), b2.Item);  // the same memory
  Store->SetToBookmark(&b2);
  EXPECT_EQ(CurrentId(), 3);

  // Emptied and refilled, the bookmark falls back to its number.
  Store->Close();
  Store->OpenWith(Fields);
  for (int id = 11; id <= 18; ++id) Append(id, id);
  Store->SetToBookmark(&b6);
  EXPECT_EQ(CurrentId(), 16);
  EXPECT_TRUE(Store->BookmarkValid(&b6));

  // The last record of a block gone, its memory is freed: the bookmark is
  // checked without reading it.
  Store->Close();
  Store->OpenWith(Fields);
  Append(1, 1);
  TRecBookmark only;
  Store->SetRecordNo(1);
  Store->GetBookmark(&only);
  Store->DeleteRecord();
  EXPECT_FALSE(Store->BookmarkValid(&only));
  EXPECT_FALSE(Store->SetToItem(only.Item));
}

TEST_F(VexMemDataLinkedTest, CloneSharesTheRecords) {
  for (int id = 1; id <= 5; ++id) Append(id, id % 2);
  Store->SetIndexFieldNames(u"K");
  auto* clone = Sys::Make<TLinkedStore>();
  clone->BindData(Store);
  EXPECT_TRUE(clone->Active());
  EXPECT_EQ(clone->RecordCount(), 5);
  clone->SetRecordNo(2);
  std::vector<uint8_t> buf(static_cast<std::size_t>(Store->RecordSize()));
  clone->GetRecord(buf.data());
  EXPECT_EQ(IdOf(buf.data()), 4);
  clone->Free();
  EXPECT_EQ(Visible(), (std::vector<int>{2, 4, 1, 3, 5}));
}

// A clone writes the source's records: what it deletes moves the source's
// cursor on and is counted by both, what it appends or edits takes and
// frees heap values in the shared heap as the source would (one buffer per
// stored text), and the source is told of each change. Cached updates are
// refused on shared records.
TEST_F(VexMemDataLinkedTest, AClonesWritesAreTheSourcesRecords) {
  for (int id = 1; id <= 3; ++id) Append(id, id);
  auto* clone = Sys::Make<TLinkedStore>();
  clone->BindData(Store);
  int told = 0;
  Store->OnRecordsChanged = [&] { ++told; };
  Store->SetRecordNo(1);
  clone->SetRecordNo(1);
  clone->DeleteRecord();
  EXPECT_EQ(told, 1);
  EXPECT_EQ(CurrentId(), 2);
  EXPECT_EQ(Store->RecordCount(), 2);
  {
    TRecBuf buf(clone);
    Put(buf, 9, 9, u"new");
    clone->AppendRecord(buf);
    buf.Forget();
  }
  std::vector<uint8_t> rec(static_cast<std::size_t>(clone->RecordSize()));
  clone->SetRecordNo(1);
  clone->GetRecord(rec.data());
  clone->EditRecord(rec.data());
  clone->PutFieldAsVariant(F(u"S"), rec.data(), Sys::String(u"edited"));
  clone->PostRecord(rec.data());
  EXPECT_EQ(told, 4);
  EXPECT_EQ(Store->RecordCount(), 3);
  EXPECT_EQ(Visible(), (std::vector<int>{2, 3, 9}));
  EXPECT_EQ(Store->StringHeap()->BuffersInUse(), 3);
  EXPECT_EQ(MessageOf<Sys::Exception>([&] { clone->SetCachedUpdates(true); }),
            u"Cached updates cannot be used on records shared with a clone");
  clone->Free();
  EXPECT_EQ(Visible(), (std::vector<int>{2, 3, 9}));
}

// Each store of a group decides what it shows: what its source shows,
// narrowed by its own filter function. Counts, record numbers and bookmarks
// are each store's own; a write through any store is decided for every one;
// a store's filter change leaves its source as it was and untold, and
// reaches the stores bound to it, which are told only when what they show
// changed.
TEST_F(VexMemDataLinkedTest, EachStoreOfAGroupShowsItsOwnView) {
  for (int id = 1; id <= 6; ++id) Append(id, id);
  auto [clone, nested] = BindCloneAndNested();
  int sourceTold = 0, nestedTold = 0;
  Store->OnRecordsChanged = [&] { ++sourceTold; };
  nested->OnRecordsChanged = [&] { ++nestedTold; };
  auto visible = [&](TVexMemData* s) {
    std::vector<int> ids;
    std::vector<uint8_t> buf(static_cast<std::size_t>(Store->RecordSize()));
    s->SetToBegin();
    for (s->GetNextRecord(buf.data()); !s->Eof(); s->GetNextRecord(buf.data())) {
      ids.push_back(IdOf(buf.data()));
      EXPECT_EQ(s->RecordNo(), static_cast<int>(ids.size()));
    }
    EXPECT_EQ(s->RecordCount(), static_cast<int>(ids.size()));
    return ids;
  };
  Store->SetFilterText(u"K > 1");
  Store->FilterUpdated();
  clone->FilterFunc = KeepK([](int k) { return k < 5; });
  clone->FilterUpdated();
  EXPECT_EQ(sourceTold, 0);
  EXPECT_EQ(nestedTold, 2);
  // Decided again with nothing changed, the views bound to it are not told.
  Store->FilterUpdated();
  clone->FilterUpdated();
  EXPECT_EQ(nestedTold, 2);
  nested->FilterFunc = KeepK([](int k) { return k != 3; });
  nested->FilterUpdated();
  EXPECT_EQ(visible(Store), (std::vector<int>{2, 3, 4, 5, 6}));
  EXPECT_EQ(visible(clone), (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(visible(nested), (std::vector<int>{2, 4}));
  // A bookmark and a record number are the store's own.
  nested->SetRecordNo(2);
  TRecBookmark b4;
  nested->GetBookmark(&b4);
  EXPECT_EQ(b4.Order, 2);
  EXPECT_EQ(clone->BookmarkValid(&b4), true);
  clone->SetToBookmark(&b4);
  EXPECT_EQ(clone->RecordNo(), 3);
  // A write through the nested store out of the clone's filter: decided by
  // every store.
  std::vector<uint8_t> rec(static_cast<std::size_t>(Store->RecordSize()));
  nested->SetRecordNo(1);
  nested->GetRecord(rec.data());
  nested->EditRecord(rec.data());
  nested->PutFieldAsVariant(F(u"K"), rec.data(), 7);
  nested->PostRecord(rec.data());
  EXPECT_EQ(visible(Store), (std::vector<int>{2, 3, 4, 5, 6}));
  EXPECT_EQ(visible(clone), (std::vector<int>{3, 4}));
  EXPECT_EQ(visible(nested), (std::vector<int>{4}));
  // The source's filter reaches the stores bound to it.
  Store->SetFilterText(u"K > 3");
  Store->FilterUpdated();
  EXPECT_EQ(visible(clone), (std::vector<int>{4}));
  EXPECT_EQ(visible(nested), (std::vector<int>{4}));
  nested->Free();
  clone->Free();
  EXPECT_EQ(visible(Store), (std::vector<int>{2, 4, 5, 6}));
}

// A clone's filter text is its source's: setting it on a clone (or a clone
// of a clone) does nothing, reading it gives the source's condition, also
// one the source sets after the bind, and what the clone shows is what its
// source's condition keeps. A clone that leaves its source has no condition.
TEST_F(VexMemDataLinkedTest, AClonesFilterTextIsItsSources) {
  for (int id = 1; id <= 4; ++id) Append(id, id);
  auto [clone, nested] = BindCloneAndNested();
  const struct {
    const char16_t* SourceText;  // nullptr: the source's left as it is
    const char16_t* CloneText;
    std::vector<int> Shown;
  } steps[] = {
      {nullptr, u"ID = 1", {1, 2, 3, 4}},
      {u"K > 2", u"ID = 1", {3, 4}},
      {nullptr, u"", {3, 4}},
      {u"K < 2", u"K > 2", {1}},
      {u"", u"ID = 4", {1, 2, 3, 4}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(Sys::String(step.CloneText).ToUtf8());
    if (step.SourceText) {
      Store->SetFilterText(step.SourceText);
      Store->FilterUpdated();
    }
    for (TLinkedStore* s : {clone, nested}) {
      s->SetFilterText(step.CloneText);
      s->FilterUpdated();
    }
    for (TLinkedStore* s : {clone, nested}) {
      EXPECT_EQ(s->FilterText(), Store->FilterText());
      EXPECT_EQ(VisibleIn(s), step.Shown);
    }
    EXPECT_EQ(Visible(), step.Shown);
  }
  Store->SetFilterText(u"K > 1");
  Store->FilterUpdated();
  nested->BindData(nullptr);
  EXPECT_EQ(nested->FilterText(), u"");
  nested->Free();
  clone->Free();
  EXPECT_EQ(Store->FilterText(), u"K > 1");
  EXPECT_EQ(Visible(), (std::vector<int>{2, 3, 4}));
}

// A clone store at Bof or Eof (no cursor record) keeps it whatever its
// source does: appends, inserts, edits that move a record, deletes, a filter
// and a sort; reading on finds its first (last) record.
TEST_F(VexMemDataLinkedTest, ACloneStoreKeepsItsBofAndEof) {
  const struct {
    const char* Name;
    std::function<void()> Run;
  } cases[] = {
      {"append", [this] { Append(9, 9); }},
      {"insert", [this] { Insert(1, 9, 0); }},
      {"edit moving the record", [this] { EditK(1, 8); }},
      {"delete",
       [this] {
         Store->SetRecordNo(2);
         Store->DeleteRecord();
       }},
      {"filter",
       [this] {
         Store->SetFilterText(u"K > 1");
         Store->FilterUpdated();
       }},
      {"sort", [this] { Store->SetIndexFieldNames(u"K DESC"); }},
  };
  for (const auto& c : cases)
    for (const bool atEnd : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (atEnd ? " at Eof" : " at Bof"));
      TearDown();
      SetUp();
      for (int id = 1; id <= 3; ++id) Append(id, id);
      Store->SetIndexFieldNames(u"K");
      auto* clone = Sys::Make<TLinkedStore>();
      clone->BindData(Store);
      if (atEnd)
        clone->SetToEnd();
      else
        clone->SetToBegin();
      c.Run();
      EXPECT_EQ(clone->Bof(), !atEnd);
      EXPECT_EQ(clone->Eof(), atEnd);
      std::vector<uint8_t> buf(static_cast<std::size_t>(Store->RecordSize()));
      if (atEnd)
        clone->GetPriorRecord(buf.data());
      else
        clone->GetNextRecord(buf.data());
      const std::vector<int> all = Visible();
      EXPECT_EQ(IdOf(buf.data()), atEnd ? all.back() : all.front());
      clone->Free();
    }
}

}  // namespace
