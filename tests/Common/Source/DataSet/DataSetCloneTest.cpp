// Clones of the memory data set: a clone and its source are two views of one
// set of records. Every change through either (append, insert, edit, post,
// cancel, close, delete) is seen at once by the other, which reads no freed
// memory and counts the same records; the heap texts are owned once (the
// string heap's count of buffers in use equals the values stored); a clone
// takes new records with memos and blobs; an edit open in one view keeps
// the others from changing the records; cached updates are refused; the
// source's close closes its clones first; clones of clones and several
// clones of one source are told of each change. Every way an edit or an
// insert is abandoned, through the source (cached updates off and on) or a
// clone, releases the edit buffer's heap texts exactly once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer allocator's count of bytes in use (its runtime exports it;
// the compiler here ships no header declaring it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "DataSetEditSupport.h"
#include "Sys.Exceptions.h"
#include "Sys.Variants.h"
#include "TestSupport.h"

using namespace Ferrin;
using namespace Data;
using TestSupport::MessageOf;
using TestSupport::TLogDataSet;
using TestSupport::TRowStore;

namespace {

// Records ID 1-3: S "s<ID>", L 2,500 times "a" (larger than the string
// heap's small buffers), Memo "m<ID>", B "b<ID>".
void FillCloneRows(TData* store, void* buf, int i) {
  auto put = [&](const char16_t* name, const Sys::Variant& v) { store->PutFieldAsVariant(store->FieldByName(name), buf, v); };
  const std::string id = std::to_string(i + 1);
  put(u"ID", i + 1);
  put(u"S", Sys::Utf8ToString("s" + id));
  put(u"L", Sys::Utf8ToString(std::string(2500, 'a')));
  put(u"Memo", Sys::Utf8ToString("m" + id));
  put(u"B", Sys::AnsiString(("b" + id).c_str()));
}

// The current record as "ID:S:<first character and length of L>:Memo:B".
std::string Row(TDataSet* ds) {
  if (ds->IsEmpty()) return "empty";
  const std::string l = ds->FieldByName(u"L")->AsString().ToUtf8();
  return ds->FieldByName(u"ID")->AsString().ToUtf8() + ":" + ds->FieldByName(u"S")->AsString().ToUtf8() + ":" +
         (l.empty() ? std::string("-") : l.substr(0, 1) + std::to_string(l.size())) + ":" +
         ds->FieldByName(u"Memo")->AsString().ToUtf8() + ":" + ds->FieldByName(u"B")->AsString().ToUtf8();
}

// Every record from First, then "|" and the record count.
std::string Rows(TDataSet* ds) {
  std::string out;
  ds->First();
  for (; !ds->Eof(); ds->Next()) out += (out.empty() ? "" : " ") + Row(ds);
  return out + "|" + std::to_string(ds->RecordCount());
}

// The rows of a grid's window on a data set, in order, without moving it.
struct TWindow {
  TDataSource* Source = Sys::Make<TDataSource>();
  TDataLink* Link = Sys::Make<TDataLink>();
  explicit TWindow(TDataSet* ds) {
    Source->SetDataSet(ds);
    Link->SetBufferCount(10);
    Link->SetDataSource(Source);
  }
  ~TWindow() {
    Link->Free();
    Source->Free();
  }
  std::string Rows(TDataSet* ds) const {
    std::string out;
    const int active = Link->ActiveRecord();
    for (int i = 0; i < Link->RecordCount(); ++i) {
      Link->SetActiveRecord(i);
      out += (out.empty() ? "" : " ") + Row(ds);
    }
    Link->SetActiveRecord(active);
    return out;
  }
};

// A new record's values, or new values of the current one.
void Write(TDataSet* ds, int id, const char* tag) {
  if (id) ds->FieldByName(u"ID")->SetAsInteger(id);
  ds->FieldByName(u"S")->SetAsString(Sys::Utf8ToString(std::string("s") + tag));
  ds->FieldByName(u"L")->SetAsString(Sys::Utf8ToString(std::string(2500, 'z')));
  ds->FieldByName(u"Memo")->SetAsString(Sys::Utf8ToString(std::string("m") + tag));
  ds->FieldByName(u"B")->SetAsString(Sys::Utf8ToString(std::string("b") + tag));
}

// A source of three records and the clones made of it.
struct TCloneGroup {
  TLogDataSet* Source = nullptr;
  TRowStore* Store = nullptr;
  std::vector<TLogDataSet*> Clones;

  TCloneGroup() {
    Source = Sys::Make<TLogDataSet>();
    Source->SetName(u"Src");
    Store = Sys::Make<TRowStore>();
    Store->FieldList = {
        {u"ID", sdtInteger}, {u"S", sdtHeapString, 20}, {u"L", sdtHeapString, 3000}, {u"Memo", sdtMemo}, {u"B", sdtBlob}};
    Store->Rows = 3;
    Store->Fill = FillCloneRows;
    Source->SetRecordSet(Store);
    Source->Open();
  }
  ~TCloneGroup() {
    for (auto it = Clones.rbegin(); it != Clones.rend(); ++it) (*it)->Free();
    Source->Free();
  }
  TLogDataSet* Clone(TFRMemDataSet* Of = nullptr) {
    auto* clone = Sys::Make<TLogDataSet>();
    clone->SetName(u"Clone");
    clone->CreateRecordSet();
    Clones.push_back(clone);
    clone->BindToDataSet(Of ? Of : Source);
    return clone;
  }
  // The string heap's buffers in use: two texts per stored record when
  // every heap value is owned exactly once.
  int HeapBuffers() const { return Store->StringHeap()->BuffersInUse(); }
};

// Each operation through the clone and through the source while the other
// is open, both on the first record, the other with and without a grid's
// window: the other's current record (and every row of its window) reads
// right without moving, both read the same records and counts from First,
// and the string heap holds exactly the stored texts.
TEST(DataSetCloneTest, EveryChangeThroughEitherViewIsSeenByTheOther) {
  const std::string r1 = "1:s1:a2500:m1:b1", r2 = "2:s2:a2500:m2:b2", r3 = "3:s3:a2500:m3:b3";
  const std::string n1 = "1:snew:z2500:mnew:bnew", r9 = "9:s9:z2500:m9:b9";
  struct TCase {
    const char* Name;
    std::function<void(TDataSet*)> Run;
    std::string OtherShows;
    std::string Rows;
    bool ThroughCloneOnly = false;
  };
  const std::vector<TCase> cases = {
      {"delete", [](TDataSet* ds) { ds->Delete(); }, r2, r2 + " " + r3 + "|2"},
      {"edit, post",
       [](TDataSet* ds) {
         ds->Edit();
         Write(ds, 0, "new");
         ds->Post();
       },
       n1, n1 + " " + r2 + " " + r3 + "|3"},
      {"edit, cancel",
       [](TDataSet* ds) {
         ds->Edit();
         Write(ds, 0, "new");
         ds->Cancel();
       },
       r1, r1 + " " + r2 + " " + r3 + "|3"},
      {"edit, close",
       [](TDataSet* ds) {
         ds->Edit();
         Write(ds, 0, "new");
         ds->Close();
       },
       r1, "", true},
      {"insert, post",
       [](TDataSet* ds) {
         ds->Insert();
         Write(ds, 9, "9");
         ds->Post();
       },
       r1, r9 + " " + r1 + " " + r2 + " " + r3 + "|4"},
      {"append, post",
       [](TDataSet* ds) {
         ds->Append();
         Write(ds, 9, "9");
         ds->Post();
       },
       r1, r1 + " " + r2 + " " + r3 + " " + r9 + "|4"},
      {"insert, cancel",
       [](TDataSet* ds) {
         ds->Insert();
         Write(ds, 9, "9");
         ds->Cancel();
       },
       r1, r1 + " " + r2 + " " + r3 + "|3"},
      {"append, close",
       [](TDataSet* ds) {
         ds->Append();
         Write(ds, 9, "9");
         ds->Close();
       },
       r1, "", true},
  };
  for (const TCase& c : cases)
    for (const bool throughClone : {true, false})
      for (const bool grid : {false, true}) {
        if (c.ThroughCloneOnly && !throughClone) continue;
        SCOPED_TRACE(std::string(c.Name) + (throughClone ? " through the clone" : " through the source") +
                     (grid ? ", the other in a grid" : ""));
        TCloneGroup group;
        TLogDataSet* clone = group.Clone();
        TDataSet* actor = throughClone ? static_cast<TDataSet*>(clone) : group.Source;
        TDataSet* other = throughClone ? static_cast<TDataSet*>(group.Source) : clone;
        std::optional<TWindow> window;
        if (grid) window.emplace(other);
        other->First();
        actor->First();
        ASSERT_EQ(Row(other), r1);
        c.Run(actor);
        EXPECT_EQ(Row(other), c.OtherShows);
        const std::string rows = c.Rows.empty() ? r1 + " " + r2 + " " + r3 + "|3" : c.Rows;
        if (window) {
          EXPECT_EQ(window->Rows(other) + "|" + std::to_string(other->RecordCount()), rows);
        }
        if (actor->Active()) {
          EXPECT_EQ(Rows(actor), rows);
        }
        EXPECT_EQ(Rows(other), rows);
        EXPECT_EQ(group.HeapBuffers(), 2 * other->RecordCount());
      }
}

// Rounds of edits through the clone (posted, cancelled, and dropped by a
// close) leave the string heap and the allocator where they were.
TEST(DataSetCloneTest, EditRoundsThroughTheCloneDoNotGrowTheHeap) {
  TCloneGroup group;
  TLogDataSet* clone = group.Clone();
  auto round = [&](int i) {
    const std::string tag = std::to_string(i);
    clone->Edit();
    Write(clone, 0, tag.c_str());
    clone->Post();
    clone->Edit();
    Write(clone, 0, "x");
    clone->Cancel();
    clone->Edit();
    Write(clone, 0, "y");
    clone->Close();
    clone->BindToDataSet(group.Source);
    // The updater's log is the test's (it keeps its capacity).
    clone->Log.clear();
  };
  for (int i = 0; i < 5; ++i) round(i);
#if defined(__SANITIZE_ADDRESS__)
  const std::size_t before = __sanitizer_get_current_allocated_bytes();
#endif
  for (int i = 0; i < 100; ++i) round(i % 5);
  EXPECT_EQ(group.HeapBuffers(), 6);
#if defined(__SANITIZE_ADDRESS__)
  EXPECT_EQ(__sanitizer_get_current_allocated_bytes(), before);
#endif
  EXPECT_EQ(Row(group.Source), "1:s4:z2500:m4:b4");
}

// While one view has an edit or insert open, the other may not edit,
// insert or delete; once it posts, the other may.
TEST(DataSetCloneTest, AnOpenEditKeepsTheOtherViewsFromChangingTheRecords) {
  TCloneGroup group;
  TLogDataSet* clone = group.Clone();
  const Sys::String refused = u"Src: A data set sharing these records is in edit or insert mode";
  for (const bool inserting : {false, true}) {
    SCOPED_TRACE(inserting ? "insert" : "edit");
    if (inserting)
      clone->Insert();
    else
      clone->Edit();
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { group.Source->Edit(); }), refused);
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { group.Source->Append(); }), refused);
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { group.Source->Delete(); }), refused);
    EXPECT_EQ(group.Source->State(), TDataSetState::dsBrowse);
    clone->Cancel();
  }
  group.Source->Edit();
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { clone->Delete(); }),
            u"Clone: A data set sharing these records is in edit or insert mode");
  group.Source->FieldByName(u"S")->SetAsString(u"s1b");
  group.Source->Post();
  clone->Edit();
  clone->FieldByName(u"S")->SetAsString(u"s1c");
  clone->Post();
  EXPECT_EQ(group.Source->FieldByName(u"S")->AsString(), u"s1c");
  EXPECT_EQ(Rows(clone), Rows(group.Source));
}

// Cached updates belong to one data set: a source or a clone in cached
// update mode is refused, and the data set asked to clone stays as it was.
TEST(DataSetCloneTest, CachedUpdatesAreRefusedOnSharedRecords) {
  TCloneGroup group;
  auto* other = Sys::Make<TLogDataSet>();
  other->CreateRecordSet();
  other->SetCachedUpdates(true);
  const Sys::String text = u"Cached updates cannot be used on records shared with a clone";
  EXPECT_EQ(MessageOf<Sys::Exception>([&] { other->BindToDataSet(group.Source); }), text);
  EXPECT_FALSE(other->Cloned());
  other->SetCachedUpdates(false);
  group.Source->Close();
  group.Source->SetCachedUpdates(true);
  group.Source->Open();
  EXPECT_EQ(MessageOf<Sys::Exception>([&] { other->BindToDataSet(group.Source); }), text);
  EXPECT_FALSE(other->Active());
  other->Free();
  // A store with a clone does not switch cached updates on.
  group.Source->Close();
  group.Source->SetCachedUpdates(false);
  group.Source->Open();
  TLogDataSet* clone = group.Clone();
  EXPECT_EQ(MessageOf<Sys::Exception>([&] { group.Store->SetCachedUpdates(true); }), text);
  EXPECT_EQ(Rows(clone), Rows(group.Source));
}

// The source's close closes its clones first: an edit open in a clone is
// dropped (its texts released), and the source freed while a clone is open
// leaves the clone closed and unbound.
TEST(DataSetCloneTest, TheSourcesCloseOrFreeClosesItsClonesFirst) {
  {
    TCloneGroup group;
    TLogDataSet* clone = group.Clone();
    clone->Edit();
    Write(clone, 0, "open");
    group.Source->Close();
    EXPECT_FALSE(clone->Active());
    EXPECT_FALSE(clone->Cloned());
    group.Source->Open();
    EXPECT_EQ(Row(group.Source), "1:s1:a2500:m1:b1");
  }
  TCloneGroup group;
  TLogDataSet* clone = group.Clone();
  clone->Last();
  group.Source->Free();
  group.Source = Sys::Make<TLogDataSet>();
  EXPECT_FALSE(clone->Active());
  EXPECT_FALSE(clone->Cloned());
}

// A clone of a clone and several clones of one source are all one group:
// a change through any of them reaches every other, and each keeps its own
// record; closing a clone closes the clones made of it.
TEST(DataSetCloneTest, ClonesOfClonesAndSiblingsAreToldOfEachChange) {
  TCloneGroup group;
  TLogDataSet* first = group.Clone();
  TLogDataSet* sibling = group.Clone();
  TLogDataSet* nested = group.Clone(first);
  EXPECT_TRUE(nested->Cloned());
  for (TDataSet* ds : std::vector<TDataSet*>{group.Source, first, sibling, nested}) ds->First();
  sibling->Last();
  nested->Delete();
  for (TDataSet* ds : std::vector<TDataSet*>{group.Source, first}) EXPECT_EQ(Row(ds), "2:s2:a2500:m2:b2");
  EXPECT_EQ(Row(sibling), "3:s3:a2500:m3:b3");
  sibling->Append();
  Write(sibling, 9, "9");
  sibling->Post();
  first->Next();
  first->Edit();
  Write(first, 0, "new");
  first->Post();
  const std::string rows = "2:s2:a2500:m2:b2 3:snew:z2500:mnew:bnew 9:s9:z2500:m9:b9|3";
  for (TDataSet* ds : std::vector<TDataSet*>{group.Source, first, sibling, nested}) EXPECT_EQ(Rows(ds), rows);
  EXPECT_EQ(group.HeapBuffers(), 6);
  first->Close();
  EXPECT_FALSE(nested->Active());
  EXPECT_TRUE(sibling->Active());
  EXPECT_EQ(Rows(sibling), rows);
}

// The order is the source's: a sort set on the source relinks the shared
// records and the clone shows it at once (with its own record still
// current); index field names set on a clone change nothing.
TEST(DataSetCloneTest, TheSourcesOrderIsTheClones) {
  TCloneGroup group;
  TLogDataSet* clone = group.Clone();
  clone->Last();
  group.Source->SetIndexFieldNames(u"ID DESC");
  EXPECT_EQ(Row(clone), "3:s3:a2500:m3:b3");
  EXPECT_EQ(clone->RecNo(), 1);
  const std::string rows = "3:s3:a2500:m3:b3 2:s2:a2500:m2:b2 1:s1:a2500:m1:b1|3";
  EXPECT_EQ(Rows(clone), rows);
  clone->SetIndexFieldNames(u"ID");
  EXPECT_EQ(Rows(clone), rows);
  EXPECT_EQ(Rows(group.Source), rows);
}

}  // namespace

// A view with a grid's window (its store's cursor left on another row of the
// window) whose current record another view deletes goes on to the next
// record, or, the last one deleted, to the record before it; from the
// first and the last scroll position of the window.
TEST(DataSetCloneTest, AViewWithAWindowGoesOnFromItsDeletedRecord) {
  const struct {
    int Deleted, Shown;
  } cases[] = {{1, 2}, {3, 4}, {5, 6}, {6, 5}};
  for (const auto& c : cases)
    for (const bool fromLast : {false, true}) {
      SCOPED_TRACE(std::to_string(c.Deleted) + (fromLast ? " from the last" : " from the first"));
      TCloneGroup group;
      for (int id = 4; id <= 6; ++id) {
        group.Source->Append();
        Write(group.Source, id, std::to_string(id).c_str());
        group.Source->Post();
      }
      TLogDataSet* clone = group.Clone();
      TWindow window(clone);
      window.Link->SetBufferCount(4);
      if (fromLast) clone->Last();
      ASSERT_TRUE(clone->Locate(u"ID", c.Deleted, TLocateOptions{}));
      ASSERT_TRUE(group.Source->Locate(u"ID", c.Deleted, TLocateOptions{}));
      group.Source->Delete();
      EXPECT_EQ(clone->FieldByName(u"ID")->AsInteger(), c.Shown);
      EXPECT_EQ(Rows(clone), Rows(group.Source));
    }
}

// Every way an open edit or insert is abandoned (a delete, also of a record
// posted before, a close, a cancel, a refused post followed by a cancel, a
// delete, a close or a fixed post)
// releases the edit buffer's heap texts exactly once, with cached updates
// off and on and through a clone: afterwards the records read right and the
// string heap holds two texts per stored record. Under cached updates the
// pending changes are then both cancelled and applied.
TEST(DataSetHeapTest, EveryAbandonedEditReleasesItsHeapValues) {
  const std::string r1 = "1:s1:a2500:m1:b1", r2 = "2:s2:a2500:m2:b2", r3 = "3:s3:a2500:m3:b3";
  const std::string all = r1 + " " + r2 + " " + r3 + "|3";
  const Sys::String tooLarge = u"ID too large";
  auto refusedPost = [tooLarge](TDataSet* ds) {
    EXPECT_EQ(MessageOf<Sys::Exception>([&] { ds->Post(); }), tooLarge);
    EXPECT_TRUE(ds->State() == TDataSetState::dsEdit || ds->State() == TDataSetState::dsInsert);
  };
  auto edit = [](TDataSet* ds, int id) {
    ds->Edit();
    Write(ds, id, "new");
  };
  auto insert = [](TDataSet* ds, int id) {
    ds->Insert();
    Write(ds, id, "9");
  };
  struct TCase {
    const char* Name;
    std::function<void(TDataSet*)> Run;
    std::string Rows;  // empty: the actor is closed
    bool NotCached = false;
  };
  const std::vector<TCase> cases = {
      {"edit, delete", [&](TDataSet* ds) { edit(ds, 0); ds->Delete(); }, r2 + " " + r3 + "|2"},
      {"insert, delete", [&](TDataSet* ds) { insert(ds, 9); ds->Delete(); }, all},
      {"edit, post, edit, delete",
       [&](TDataSet* ds) {
         edit(ds, 0);
         ds->Post();
         edit(ds, 0);
         ds->Delete();
       },
       r2 + " " + r3 + "|2"},
      {"insert, post, edit, delete",
       [&](TDataSet* ds) {
         insert(ds, 9);
         ds->Post();
         edit(ds, 0);
         ds->Delete();
       },
       all},

      {"append, delete",
       [&](TDataSet* ds) {
         ds->Append();
         Write(ds, 9, "9");
         ds->Delete();
       },
       all},
      {"edit, cancel", [&](TDataSet* ds) { edit(ds, 0); ds->Cancel(); }, all},
      {"insert, cancel", [&](TDataSet* ds) { insert(ds, 9); ds->Cancel(); }, all},
      {"edit, close", [&](TDataSet* ds) { edit(ds, 0); ds->Close(); }, ""},
      {"insert, close", [&](TDataSet* ds) { insert(ds, 9); ds->Close(); }, ""},
      {"edit, refused post, cancel", [&](TDataSet* ds) { edit(ds, 200); refusedPost(ds); ds->Cancel(); }, all},
      {"edit, refused post, delete",
       [&](TDataSet* ds) { edit(ds, 200); refusedPost(ds); ds->Delete(); },
       r2 + " " + r3 + "|2"},
      {"edit, refused post, close", [&](TDataSet* ds) { edit(ds, 200); refusedPost(ds); ds->Close(); }, ""},
      {"edit, refused post, fixed post",
       [&](TDataSet* ds) {
         edit(ds, 200); refusedPost(ds);
         ds->FieldByName(u"ID")->SetAsInteger(1);
         ds->Post();
       },
       "1:snew:z2500:mnew:bnew " + r2 + " " + r3 + "|3"},
      {"insert, refused post, cancel", [&](TDataSet* ds) { insert(ds, 200); refusedPost(ds); ds->Cancel(); }, all},
      {"insert, refused post, delete", [&](TDataSet* ds) { insert(ds, 200); refusedPost(ds); ds->Delete(); }, all},
      {"edit, deferred post, delete",
       [&](TDataSet* ds) {
         edit(ds, 0);
         static_cast<TLogDataSet*>(ds)->DeferredPost();
         ds->Delete();
       },
       r2 + " " + r3 + "|2", true},
      {"edit, deferred post, cancel",
       [&](TDataSet* ds) {
         edit(ds, 0);
         static_cast<TLogDataSet*>(ds)->DeferredPost();
         ds->Cancel();
       },
       all, true},
      {"edit, post refused by the updater, cancel",
       [&](TDataSet* ds) {
         edit(ds, 0);
         static_cast<TLogDataSet*>(ds)->FailNext = "no";
         EXPECT_EQ(MessageOf<EDatabaseError>([&] { ds->Post(); }), u"no");
         ds->Cancel();
       },
       all, true},
      {"insert, post refused by the updater, cancel",
       [&](TDataSet* ds) {
         insert(ds, 9);
         static_cast<TLogDataSet*>(ds)->FailNext = "no";
         EXPECT_EQ(MessageOf<EDatabaseError>([&] { ds->Post(); }), u"no");
         ds->Cancel();
       },
       all, true},
      {"edit, delete refused by the updater, cancel",
       [&](TDataSet* ds) {
         edit(ds, 0);
         static_cast<TLogDataSet*>(ds)->FailNext = "no";
         EXPECT_EQ(MessageOf<EDatabaseError>([&] { ds->Delete(); }), u"no");
         ds->Cancel();
       },
       all, true},
  };
  enum class TActor { Source, CachedSource, Clone };
  for (const TCase& c : cases)
    for (const TActor actorKind : {TActor::Source, TActor::CachedSource, TActor::Clone})
      for (const bool apply : {false, true}) {
        const bool cached = actorKind == TActor::CachedSource;
        if ((cached && c.NotCached) || (!cached && apply)) continue;
        SCOPED_TRACE(std::string(c.Name) +
                     (actorKind == TActor::Clone ? " through a clone" : cached ? " with cached updates" : "") +
                     (cached ? (apply ? ", applied" : ", cancelled") : ""));
        TCloneGroup group;
        group.Source->Constraints().push_back({u"ID < 100", u"", u"ID too large", false});
        group.Source->CreateConstraints();
        TLogDataSet* actor = group.Source;
        if (cached) {
          group.Source->Close();
          group.Source->SetCachedUpdates(true);
          group.Source->Open();
        }
        if (actorKind == TActor::Clone) {
          actor = group.Clone();
          actor->Constraints().push_back({u"ID < 100", u"", u"ID too large", false});
          actor->CreateConstraints();
        }
        actor->First();
        c.Run(actor);
        if (c.Rows.empty()) {
          EXPECT_FALSE(actor->Active());
          if (actor != group.Source) {
            EXPECT_EQ(Rows(group.Source), all);
            EXPECT_EQ(group.HeapBuffers(), 6);
          } else {
            EXPECT_EQ(group.HeapBuffers(), 0);
            group.Source->Open();
            EXPECT_EQ(Rows(group.Source), all);
            EXPECT_EQ(group.HeapBuffers(), 6);
          }
          continue;
        }
        EXPECT_EQ(actor->State(), TDataSetState::dsBrowse);
        EXPECT_EQ(Rows(actor), c.Rows);
        EXPECT_EQ(Rows(group.Source), c.Rows);
        if (!cached) {
          EXPECT_EQ(group.HeapBuffers(), 2 * actor->RecordCount());
          continue;
        }
        if (apply) {
          actor->ApplyUpdates();
          actor->CommitUpdates();
          EXPECT_EQ(Rows(actor), c.Rows);
        } else {
          actor->CancelUpdates();
          EXPECT_EQ(Rows(actor), all);
        }
        EXPECT_EQ(group.HeapBuffers(), 2 * actor->RecordCount());
      }
}

// ----------------------------------------------------------- what each view shows

namespace {

// A source of four records (ID 1-4, N 10, 20, 30, 40) in the order of N
// whose key range or filter keeps N 15..35 (records 2 and 3), a clone of it
// and a clone of the clone, each view with a grid's window of Rows rows (0:
// none) taken before the bind. The range or filter is set before the clones
// are bound or after.
struct TViewGroup {
  enum TSetup { RangeBefore, RangeAfter, FilterBefore, FilterAfter };
  std::vector<TLogDataSet*> Views;  // the source, the clone, the clone's clone
  std::vector<std::unique_ptr<TWindow>> Windows;

  TViewGroup(TSetup Setup, int Rows) {
    auto* source = Sys::Make<TLogDataSet>();
    source->SetName(u"Src");
    auto* store = Sys::Make<TRowStore>();
    store->FieldList = {{u"ID", sdtInteger}, {u"N", sdtInteger}};
    store->Rows = 4;
    store->Fill = [](TData* s, void* b, int i) {
      s->PutFieldAsVariant(s->FieldByName(u"ID"), b, i + 1);
      s->PutFieldAsVariant(s->FieldByName(u"N"), b, (i + 1) * 10);
    };
    source->SetRecordSet(store);
    Views.push_back(source);
    for (const char16_t* name : {u"Clone", u"Nested"}) {
      auto* clone = Sys::Make<TLogDataSet>();
      clone->SetName(name);
      clone->CreateRecordSet();
      Views.push_back(clone);
    }
    if (Rows > 0)
      for (TLogDataSet* view : Views) {
        Windows.push_back(std::make_unique<TWindow>(view));
        Windows.back()->Link->SetBufferCount(Rows);
      }
    source->Open();
    source->SetIndexFieldNames(u"N");
    const bool before = Setup == RangeBefore || Setup == FilterBefore;
    if (before) Narrow(Setup);
    Views[1]->BindToDataSet(source);
    Views[2]->BindToDataSet(Views[1]);
    if (!before) Narrow(Setup);
    for (TLogDataSet* view : Views) view->First();
  }
  ~TViewGroup() {
    Windows.clear();
    for (auto it = Views.rbegin(); it != Views.rend(); ++it) (*it)->Free();
  }
  void Narrow(TSetup Setup) const {
    if (Setup == RangeBefore || Setup == RangeAfter) {
      Views[0]->SetRange({15}, {35});
    } else {
      Views[0]->SetFilter(u"N >= 15 and N <= 35");
      Views[0]->SetFiltered(true);
    }
  }
};

int Id(TDataSet* ds) { return ds->IsEmpty() ? 0 : ds->FieldByName(u"ID")->AsInteger(); }

// A new record with ID and N, or new N of the current one (ID 0).
void Put(TDataSet* ds, int id, int n) {
  if (id) ds->FieldByName(u"ID")->SetAsInteger(id);
  ds->FieldByName(u"N")->SetAsInteger(n);
  ds->Post();
}

// What a view shows, checked without moving first: its current record and
// its window (a run of its records holding the current one); then its
// records from First with the count, Bof and Eof at both ends.
void ExpectView(TDataSet* ds, TWindow* window, const std::vector<int>& rows, int current) {
  SCOPED_TRACE(ds->Name().ToUtf8());
  EXPECT_EQ(Id(ds), current);
  if (window) {
    std::vector<int> seen;
    const int active = window->Link->ActiveRecord();
    for (int i = 0; i < window->Link->RecordCount(); ++i) {
      window->Link->SetActiveRecord(i);
      seen.push_back(Id(ds));
    }
    window->Link->SetActiveRecord(active);
    const auto rowsShown = std::min<std::size_t>(rows.size(), static_cast<std::size_t>(window->Link->BufferCount()));
    EXPECT_EQ(seen.size(), rowsShown);
    const auto at = std::search(rows.begin(), rows.end(), seen.begin(), seen.end());
    EXPECT_TRUE(at != rows.end() || seen.empty()) << "the window is no run of the view's records";
    if (!seen.empty()) {
      EXPECT_EQ(seen[static_cast<std::size_t>(active)], current);
    }
  }
  std::vector<int> seen;
  ds->First();
  EXPECT_TRUE(ds->Bof());
  EXPECT_EQ(ds->Eof(), rows.empty());
  for (; !ds->Eof(); ds->Next()) seen.push_back(Id(ds));
  EXPECT_EQ(seen, rows);
  EXPECT_EQ(ds->RecordCount(), static_cast<int>(rows.size()));
  ds->Last();
  EXPECT_TRUE(ds->Eof());
  EXPECT_EQ(ds->Bof(), rows.empty());
  EXPECT_EQ(Id(ds), rows.empty() ? 0 : rows.back());
}

}  // namespace

// Whatever a view does (its own OnFilterRecord and key range set and ended;
// edits, appends, inserts and deletes inside and outside what the source
// keeps), each view shows exactly the records its source's range and filter
// keep, in the source's order, narrowed by its own settings only: a clone's
// settings never change what its source shows. A clone's filter text is its
// source's: a Filter of its own decides nothing. With the source's range or
// filter set before or after the bind, and grids' windows of 1, 3, 4 and 10
// rows or none.
TEST(DataSetCloneTest, EachViewShowsWhatItsSourceKeepsWhateverAViewDoes) {
  using TGroup = TViewGroup;
  auto filter = [](TDataSet* ds, const char16_t* text) {
    ds->SetFilter(text);
    ds->SetFiltered(true);
  };
  // A view's own filter: OnFilterRecord keeping the records whose N Keep
  // accepts.
  auto keepN = [](TDataSet* ds, bool (*Keep)(int)) {
    ds->SetOnFilterRecord(
        TFilterRecordEvent([Keep](TDataSet* d, bool& accept) { accept = Keep(d->FieldByName(u"N")->AsInteger()); }));
    ds->SetFiltered(true);
  };
  auto above25 = [](int n) { return n > 25; };
  struct TCase {
    const char* Name;
    std::function<void(TGroup&)> Run;
    std::vector<int> Rows[3];  // the source's, the clone's, the nested clone's
    int Current[3];
  };
  const std::vector<int> kept = {2, 3};
  const std::vector<TCase> cases = {
      {"the clone's filter on and off",
       [&](TGroup& g) {
         keepN(g.Views[1], above25);
         g.Views[1]->SetFiltered(false);
       },
       {kept, kept, kept}, {2, 2, 3}},
      {"the clone's filter", [&](TGroup& g) { keepN(g.Views[1], above25); }, {kept, {3}, {3}}, {2, 3, 3}},
      {"the clone's filter that keeps what the source hides",
       [&](TGroup& g) { keepN(g.Views[1], [](int n) { return n < 15 || n > 35; }); }, {kept, {}, {}}, {2, 0, 0}},
      {"the clone's OnFilterRecord hiding one record",
       [&](TGroup& g) { keepN(g.Views[1], [](int n) { return n != 30; }); }, {kept, {2}, {2}}, {2, 2, 2}},
      {"the nested clone's filter", [&](TGroup& g) { keepN(g.Views[2], above25); }, {kept, kept, {3}}, {2, 2, 3}},
      {"the clone's filter text, which is its source's",
       [&](TGroup& g) {
         filter(g.Views[1], u"N > 25");
         EXPECT_EQ(g.Views[1]->RecordSet()->FilterText(), g.Views[0]->RecordSet()->FilterText());
       },
       {kept, kept, kept}, {2, 2, 2}},
      {"the nested clone's filter text", [&](TGroup& g) { filter(g.Views[2], u"N < 15"); }, {kept, kept, kept},
       {2, 2, 2}},
      {"the clone's range", [](TGroup& g) { g.Views[1]->SetRange({25}, {100}); }, {kept, {3}, {3}}, {2, 3, 3}},
      {"the clone's range cancelled",
       [](TGroup& g) {
         g.Views[1]->SetRange({25}, {100});
         g.Views[1]->CancelRange();
       },
       {kept, kept, kept}, {2, 2, 3}},
      {"the clone's edit outside",
       [](TGroup& g) {
         g.Views[1]->Edit();
         Put(g.Views[1], 0, 99);
       },
       {{3}, {3}, {3}}, {3, 3, 3}},
      {"the clone's edit inside",
       [](TGroup& g) {
         g.Views[1]->Edit();
         Put(g.Views[1], 0, 33);
       },
       {{3, 2}, {3, 2}, {3, 2}}, {2, 2, 2}},
      {"the clone's append outside",
       [](TGroup& g) {
         g.Views[1]->Append();
         Put(g.Views[1], 9, 99);
       },
       {kept, kept, kept}, {2, 3, 2}},
      {"the clone's append inside",
       [](TGroup& g) {
         g.Views[1]->Append();
         Put(g.Views[1], 9, 22);
       },
       {{2, 9, 3}, {2, 9, 3}, {2, 9, 3}}, {2, 9, 2}},
      {"the clone's insert outside",
       [](TGroup& g) {
         g.Views[1]->Insert();
         Put(g.Views[1], 9, 5);
       },
       {kept, kept, kept}, {2, 2, 2}},
      {"the clone's delete", [](TGroup& g) { g.Views[1]->Delete(); }, {{3}, {3}, {3}}, {3, 3, 3}},
      {"the source's edit outside",
       [](TGroup& g) {
         g.Views[0]->Edit();
         Put(g.Views[0], 0, 99);
       },
       {{3}, {3}, {3}}, {3, 3, 3}},
      {"the source's append outside",
       [](TGroup& g) {
         g.Views[0]->Append();
         Put(g.Views[0], 9, 99);
       },
       {kept, kept, kept}, {3, 2, 2}},
      {"the nested clone's append inside",
       [](TGroup& g) {
         g.Views[2]->Append();
         Put(g.Views[2], 9, 22);
       },
       {{2, 9, 3}, {2, 9, 3}, {2, 9, 3}}, {2, 2, 9}},
      {"the nested clone's insert inside",
       [](TGroup& g) {
         g.Views[2]->Insert();
         Put(g.Views[2], 9, 25);
       },
       {{2, 9, 3}, {2, 9, 3}, {2, 9, 3}}, {2, 2, 9}},
      {"the nested clone's delete", [](TGroup& g) { g.Views[2]->Delete(); }, {{3}, {3}, {3}}, {3, 3, 3}},
      {"the source's range or filter ended",
       [](TGroup& g) {
         g.Views[0]->CancelRange();
         g.Views[0]->SetFiltered(false);
       },
       {{1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}}, {1, 2, 2}},
      {"the source's edit under the clone's filter",
       [&](TGroup& g) {
         keepN(g.Views[1], above25);
         g.Views[0]->Edit();
         Put(g.Views[0], 0, 28);
       },
       {kept, kept, kept}, {2, 3, 3}},
      {"the clone's edit out of its own filter",
       [&](TGroup& g) {
         keepN(g.Views[1], above25);
         g.Views[1]->Edit();
         Put(g.Views[1], 0, 22);
       },
       {kept, {}, {}}, {2, 0, 0}},
  };
  for (const TCase& c : cases)
    for (const TGroup::TSetup setup : {TGroup::RangeBefore, TGroup::RangeAfter, TGroup::FilterBefore, TGroup::FilterAfter})
      for (const int rows : {0, 1, 3, 4, 10}) {
        static const char* const setups[] = {"range before the bind", "range after the bind", "filter before the bind",
                                             "filter after the bind"};
        SCOPED_TRACE(std::string(c.Name) + ", " + setups[setup] + ", window " + std::to_string(rows));
        TGroup group(setup, rows);
        c.Run(group);
        for (std::size_t v = 0; v < 3; ++v)
          ExpectView(group.Views[v], group.Windows.empty() ? nullptr : group.Windows[v].get(), c.Rows[v], c.Current[v]);
      }
}

namespace {

// A source of three records (ID 1-3, N 10, 20, 30) in the order of N.
TLogDataSet* MakeSource(const char16_t* Name = u"Src") {
  auto* source = Sys::Make<TLogDataSet>();
  source->SetName(Name);
  auto* store = Sys::Make<TRowStore>();
  store->FieldList = {{u"ID", sdtInteger}, {u"N", sdtInteger}};
  store->Rows = 3;
  store->Fill = [](TData* s, void* b, int i) {
    s->PutFieldAsVariant(s->FieldByName(u"ID"), b, i + 1);
    s->PutFieldAsVariant(s->FieldByName(u"N"), b, (i + 1) * 10);
  };
  source->SetRecordSet(store);
  source->Open();
  source->SetIndexFieldNames(u"N");
  return source;
}

TLogDataSet* MakeClone(const char16_t* Name) {
  auto* clone = Sys::Make<TLogDataSet>();
  clone->SetName(Name);
  clone->CreateRecordSet();
  return clone;
}

std::vector<int> Ids(TDataSet* ds) {
  std::vector<int> ids;
  for (ds->First(); !ds->Eof(); ds->Next()) ids.push_back(Id(ds));
  return ids;
}

}  // namespace

// A new clone opens on the first record its source shows, at Bof, whatever
// the source's own cursor and window (1, 3, 4 or 10 rows over three records,
// left after First or Last) and whether its own window is there; a clone of
// a source showing nothing is at both ends.
TEST(DataSetCloneTest, ANewCloneOpensOnItsFirstRecord) {
  const struct {
    const char* Name;
    std::vector<Sys::Variant> Lo, Hi;
    std::vector<int> Rows;
  } ranges[] = {{"no range", {}, {}, {1, 2, 3}}, {"a range", {15}, {35}, {2, 3}}, {"an empty range", {40}, {50}, {}}};
  for (const auto& range : ranges)
    for (const int rows : {1, 3, 4, 10})
      for (const bool last : {false, true})
        for (const bool ownWindow : {false, true}) {
          SCOPED_TRACE(std::string(range.Name) + ", the source's window " + std::to_string(rows) +
                       (last ? " after Last" : " after First") + (ownWindow ? ", the clone's window" : ""));
          TLogDataSet* source = MakeSource();
          TWindow window(source);
          window.Link->SetBufferCount(rows);
          if (!range.Lo.empty()) source->SetRange(range.Lo, range.Hi);
          if (last)
            source->Last();
          else
            source->First();
          TLogDataSet* clone = MakeClone(u"Clone");
          {
            std::optional<TWindow> own;
            if (ownWindow) own.emplace(clone);
            clone->BindToDataSet(source);
            EXPECT_EQ(Id(clone), range.Rows.empty() ? 0 : range.Rows.front());
            EXPECT_TRUE(clone->Bof());
            EXPECT_EQ(clone->Eof(), range.Rows.empty());
            EXPECT_EQ(Ids(clone), range.Rows);
          }
          clone->Free();
          source->Free();
        }
}

// A bind refused changes nothing: the data set asked to clone (its own
// records, or already a clone) stays open on its record, bound as it was,
// with its own clones open. Refused: cached updates on either side, the data
// set itself and a clone of its own (directly or not), a closed source, no
// source and a source of another class.
TEST(DataSetCloneTest, ARefusedBindChangesNothing) {
  const Sys::String cached = u"Cached updates cannot be used on records shared with a clone";
  const Sys::String itself = u"A clone cannot be bound to itself or to a clone of its own";
  const Sys::String incompatible = u"Incompatible source class";
  struct TParts {
    TLogDataSet* Ds;      // the data set asked to clone
    TLogDataSet* Own;     // a clone of it
    TLogDataSet* Nested;  // a clone of that clone
    TLogDataSet* Other;   // another source
  };
  const struct {
    const char* Name;
    std::function<TDataSet*(TParts&)> Source;  // also prepares the parts
    Sys::String Message;
    bool OwnRecordsOnly = false;
  } cases[] = {
      {"cached updates on the data set",
       [](TParts& p) -> TDataSet* {
         p.Own->Close();
         p.Ds->Close();
         p.Ds->SetCachedUpdates(true);
         p.Ds->Open();
         p.Ds->SetRecNo(2);
         return p.Other;
       },
       cached, true},
      {"cached updates on the source",
       [](TParts& p) -> TDataSet* {
         p.Other->Close();
         p.Other->SetCachedUpdates(true);
         p.Other->Open();
         return p.Other;
       },
       cached},
      {"itself", [](TParts& p) -> TDataSet* { return p.Ds; }, itself},
      {"its clone", [](TParts& p) -> TDataSet* { return p.Own; }, itself},
      {"its clone's clone", [](TParts& p) -> TDataSet* { return p.Nested; }, itself},
      {"a closed source",
       [](TParts& p) -> TDataSet* {
         p.Other->Close();
         return p.Other;
       },
       u"Other: Cannot perform this operation on a closed dataset"},
      {"no source", [](TParts&) -> TDataSet* { return nullptr; }, incompatible},
      {"a source of another class",
       [](TParts& p) -> TDataSet* {
         auto* plain = Sys::Make<TFRMemDataSet>(p.Other);
         plain->CreateRecordSet();
         return plain;
       },
       incompatible},
  };
  for (const auto& c : cases)
    for (const bool cloneFirst : {false, true}) {
      if (c.OwnRecordsOnly && cloneFirst) continue;
      SCOPED_TRACE(std::string(c.Name) + (cloneFirst ? ", the data set a clone already" : ""));
      TLogDataSet* first = MakeSource(u"First");
      TParts p{MakeSource(u"Ds"), MakeClone(u"Own"), MakeClone(u"Nested"), MakeSource(u"Other")};
      if (cloneFirst) p.Ds->BindToDataSet(first);
      p.Own->BindToDataSet(p.Ds);
      p.Nested->BindToDataSet(p.Own);
      p.Ds->SetRecNo(2);
      TDataSet* source = c.Source(p);
      const bool cloned = p.Ds->Cloned();
      const int own = p.Own->Active() ? Id(p.Own) : -1;
      EXPECT_EQ(MessageOf<Sys::Exception>([&] { p.Ds->BindToDataSet(source); }), c.Message);
      EXPECT_TRUE(p.Ds->Active());
      EXPECT_EQ(p.Ds->Cloned(), cloned);
      EXPECT_EQ(Id(p.Ds), 2);
      EXPECT_EQ(p.Own->Active() ? Id(p.Own) : -1, own);
      EXPECT_EQ(Ids(p.Ds), (std::vector<int>{1, 2, 3}));
      if (p.Nested->Active()) {
        EXPECT_EQ(Ids(p.Nested), (std::vector<int>{1, 2, 3}));
      }
      for (TLogDataSet* ds : {p.Nested, p.Own, p.Ds, p.Other, first}) ds->Free();
    }
}

// A clone's key range is its own: entered on fewer columns than the source's
// range, it leaves the source's bounds as they were; it ends when the
// source's index order changes, and the clone then shows what its source
// shows.
TEST(DataSetCloneTest, ACloneRangeIsItsOwn) {
  TLogDataSet* source = MakeSource();
  source->SetIndexFieldNames(u"N;ID");
  // (20, 2) .. (30, 2): record 3 (30, 3) lies beyond the second column's
  // bound.
  source->SetRange({20, 2}, {30, 2});
  TLogDataSet* clone = MakeClone(u"Clone");
  clone->BindToDataSet(source);
  clone->SetRange({5}, {40});
  EXPECT_TRUE(clone->Ranged());
  EXPECT_EQ(Ids(clone), std::vector<int>{2});
  // The source decides its records again with its own bounds.
  source->SetFiltered(true);
  EXPECT_EQ(Ids(source), std::vector<int>{2});
  clone->SetRange({25}, {40});
  EXPECT_EQ(Ids(clone), std::vector<int>{});
  source->SetIndexFieldNames(u"N DESC");
  EXPECT_FALSE(source->Ranged());
  EXPECT_FALSE(clone->Ranged());
  EXPECT_EQ(Ids(source), (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(Ids(clone), (std::vector<int>{3, 2, 1}));
  clone->Free();
  source->Free();
}

// A view whose source comes to hide the record it edits (a range or filter
// set meanwhile on its source, or on its source's source) posts into that
// record and no other; afterwards every view shows what it keeps.
TEST(DataSetCloneTest, AnEditPostsToItsRecordWhateverItsSourceHidesMeanwhile) {
  const struct {
    const char* Name;
    bool Nested;  // the clone of the clone edits
    std::function<void(TFRMemDataSet* Source, TFRMemDataSet* Clone)> Hide;
    std::vector<int> Rows;  // what the editor shows after the post
  } cases[] = {
      {"the source's range", false, [](TFRMemDataSet* s, TFRMemDataSet*) { s->SetRange({21}, {100}); }, {2, 3}},
      {"the source's filter", false,
       [](TFRMemDataSet* s, TFRMemDataSet*) {
         s->SetFilter(u"N <> 20");
         s->SetFiltered(true);
       },
       {1, 2, 3}},
      {"the source's source's filter", true,
       [](TFRMemDataSet* s, TFRMemDataSet*) {
         s->SetFilter(u"N <> 20");
         s->SetFiltered(true);
       },
       {1, 2, 3}},
      {"its source's filter", true,
       [](TFRMemDataSet*, TFRMemDataSet* c) {
         c->SetOnFilterRecord(
             TFilterRecordEvent([](TDataSet* ds, bool& accept) { accept = ds->FieldByName(u"N")->AsInteger() != 20; }));
         c->SetFiltered(true);
       },
       {1, 2, 3}},
  };
  for (const auto& c : cases)
    for (const int rows : {0, 3}) {
      SCOPED_TRACE(std::string(c.Name) + ", window " + std::to_string(rows));
      TLogDataSet* source = MakeSource();
      TLogDataSet* clone = MakeClone(u"Clone");
      TLogDataSet* nested = MakeClone(u"Nested");
      clone->BindToDataSet(source);
      nested->BindToDataSet(clone);
      TLogDataSet* editor = c.Nested ? nested : clone;
      std::optional<TWindow> window;
      if (rows) {
        window.emplace(editor);
        window->Link->SetBufferCount(rows);
      }
      ASSERT_TRUE(editor->Locate(u"ID", 2, TLocateOptions{}));
      editor->Edit();
      editor->FieldByName(u"N")->SetAsInteger(25);
      c.Hide(source, clone);
      editor->Post();
      EXPECT_EQ(Id(editor), 2);
      EXPECT_EQ(Ids(editor), c.Rows);
      window.reset();
      nested->Free();
      clone->Free();
      source->CancelRange();
      source->SetFiltered(false);
      std::vector<int> n;
      for (source->First(); !source->Eof(); source->Next()) n.push_back(source->FieldByName(u"N")->AsInteger());
      EXPECT_EQ(n, (std::vector<int>{10, 25, 30}));
      source->Free();
    }
}

// A new order of the source ends its key range (and its clones') before the
// other views read the records again: a clone stays on its record, also
// when another view edits that record meanwhile, and every view shows all
// the records in the new order.
TEST(DataSetCloneTest, ANewOrderEndsTheRangesBeforeTheOthersReadIt) {
  for (const bool editing : {false, true}) {
    SCOPED_TRACE(editing ? "the record edited by another view" : "no edit");
    TViewGroup group(TViewGroup::RangeBefore, 0);
    TLogDataSet* source = group.Views[0];
    TLogDataSet* clone = group.Views[1];
    TLogDataSet* nested = group.Views[2];
    clone->SetRange({25}, {100});
    clone->First();
    nested->Next();
    ASSERT_EQ(Id(clone), 3);
    if (editing) {
      nested->Edit();
      nested->FieldByName(u"N")->SetAsInteger(31);
    }
    source->SetIndexFieldNames(u"N DESC");
    EXPECT_FALSE(source->Ranged());
    EXPECT_FALSE(clone->Ranged());
    EXPECT_EQ(Id(clone), 3);
    EXPECT_EQ(Id(source), 2);
    if (editing) nested->Cancel();
    for (TLogDataSet* view : group.Views) EXPECT_EQ(Ids(view), (std::vector<int>{4, 3, 2, 1}));
  }
}
