// Where the memory data set's cursor goes: a delete goes on from the deleted
// record's place in the order shown, whatever the delete does with the
// record (cached updates give an edited one its old place back or show it as
// deleted); reads, searches that find nothing and settings that change
// nothing leave the record, Bof and Eof as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Data.DB.Fields.h"
#include "DataSetEditSupport.h"
#include "Ferrin.Common.DataSet.h"
#include "Sys.Exceptions.h"
#include "Sys.Variants.h"

using namespace Ferrin;
using namespace Data;
using TestSupport::TLogDataSet;
using TestSupport::TRowStore;

namespace {

// A source over records ID 1..Count with N = 10 * ID, and a clone of it
// when asked for; both freed with the fixture.
struct TCursorFixture {
  TLogDataSet* Source = nullptr;
  TLogDataSet* Clone = nullptr;

  explicit TCursorFixture(int Count, bool Cached) {
    Source = Sys::Make<TLogDataSet>();
    Source->SetName(u"Mem");
    auto* store = Sys::Make<TRowStore>();
    store->FieldList = {{u"ID", sdtInteger}, {u"N", sdtInteger}};
    store->Rows = Count;
    store->Fill = [](TData* s, void* b, int i) {
      s->PutFieldAsVariant(s->FieldByName(u"ID"), b, i + 1);
      s->PutFieldAsVariant(s->FieldByName(u"N"), b, 10 * (i + 1));
    };
    Source->SetRecordSet(store);
    Source->SetCachedUpdates(Cached);
  }
  ~TCursorFixture() {
    if (Clone) Clone->Free();
    Source->Free();
  }
  TCursorFixture(const TCursorFixture&) = delete;
  TCursorFixture& operator=(const TCursorFixture&) = delete;
  void MakeClone() {
    Clone = Sys::Make<TLogDataSet>();
    Clone->SetName(u"Clone");
    Clone->CreateRecordSet();
    Clone->BindToDataSet(Source);
  }
};

int Id(TDataSet* Ds) { return Ds->FieldByName(u"ID")->AsInteger(); }

// "ID:N" of every record from First.
std::string Rows(TDataSet* Ds) {
  std::string out;
  for (Ds->First(); !Ds->Eof(); Ds->Next())
    out += std::to_string(Id(Ds)) + ":" + Ds->FieldByName(u"N")->AsString().ToUtf8() + " ";
  return out;
}

// ----------------------------------------------------------------- delete

enum class TPlace { First, Middle, Last };
enum class TMove { None, Earlier, Later };
enum class TShown { Plain, Filtered, Ranged, DeletedShown, Clone };

struct TRowModel {
  int Id, N, OldN;
  bool Deleted = false;
};

// Every place of the record in the order shown, an edit of its key that
// moves it earlier, later or not, with and without an index order, cached
// updates off and on, and the records shown as they are, filtered, within a
// key range, with the deleted ones shown by their status, or through a
// clone. The record after the delete is the one that followed the deleted
// record in the order shown after its edit (the one before it when it was
// the last), and the records read from First are the model's.
TEST(DataSetCursorTest, ADeleteGoesOnFromTheRecordsPlaceInTheOrderShown) {
  const TPlace places[] = {TPlace::First, TPlace::Middle, TPlace::Last};
  const TMove moves[] = {TMove::None, TMove::Earlier, TMove::Later};
  const TShown shown[] = {TShown::Plain, TShown::Filtered, TShown::Ranged, TShown::DeletedShown, TShown::Clone};
  for (const bool indexed : {false, true})
    for (const bool cached : {false, true})
      for (const TShown how : shown)
        for (const TPlace place : places)
          for (const TMove move : moves) {
            if ((how == TShown::DeletedShown && !cached) || (how == TShown::Clone && cached) ||
                (how == TShown::Ranged && !indexed))
              continue;
            SCOPED_TRACE(::testing::Message()
                         << "indexed " << indexed << ", cached " << cached << ", shown " << static_cast<int>(how)
                         << ", place " << static_cast<int>(place) << ", move " << static_cast<int>(move));
            TCursorFixture fx(6, cached);
            TLogDataSet* src = fx.Source;
            if (indexed) src->SetIndexFieldNames(u"N");
            if (how == TShown::Filtered) {
              src->SetFilter(u"ID <> 2 and ID <> 4");
              src->SetFiltered(true);
            }
            src->Open();
            if (how == TShown::Ranged) src->SetRange({15}, {1000});
            if (how == TShown::DeletedShown)
              src->SetUpdateRecordTypes(TUpdateRecordTypes{TUpdateRecordType::rtModified, TUpdateRecordType::rtInserted,
                                                           TUpdateRecordType::rtUnmodified,
                                                           TUpdateRecordType::rtDeleted});
            if (how == TShown::Clone) fx.MakeClone();
            TLogDataSet* ds = how == TShown::Clone ? fx.Clone : src;

            // The model: the list in natural order, ordered by N with the index.
            std::vector<TRowModel> list;
            for (int i = 1; i <= 6; ++i) list.push_back({i, 10 * i, 10 * i});
            auto visible = [&](const TRowModel& r) {
              if (r.Deleted && how != TShown::DeletedShown) return false;
              if (how == TShown::Filtered && (r.Id == 2 || r.Id == 4)) return false;
              if (how == TShown::Ranged && r.N < 15) return false;
              return true;
            };
            auto view = [&] {
              std::vector<TRowModel> v;
              for (const TRowModel& r : list)
                if (visible(r)) v.push_back(r);
              if (indexed) std::stable_sort(v.begin(), v.end(), [](auto& a, auto& b) { return a.N < b.N; });
              return v;
            };
            auto ids = [](const std::vector<TRowModel>& v) {
              std::string out;
              for (const TRowModel& r : v) out += std::to_string(r.Id) + ":" + std::to_string(r.N) + " ";
              return out;
            };
            std::vector<TRowModel> before = view();
            ASSERT_EQ(Rows(ds), ids(before));
            const TRowModel target = place == TPlace::First    ? before.front()
                                     : place == TPlace::Last   ? before.back()
                                                               : before[before.size() / 2];
            ASSERT_TRUE(ds->Locate(u"ID", target.Id, TLocateOptions{}));

            // The edit, posted: N below or above every record shown.
            auto& row = *std::find_if(list.begin(), list.end(), [&](auto& r) { return r.Id == target.Id; });
            if (move != TMove::None) {
              row.N = move == TMove::Earlier ? before.front().N - 1 : before.back().N + 1;
              ds->Edit();
              ds->FieldByName(u"N")->SetAsInteger(row.N);
              ds->Post();
              ASSERT_EQ(Id(ds), target.Id);
            }
            std::vector<TRowModel> edited = view();
            const auto at = static_cast<std::size_t>(
                std::find_if(edited.begin(), edited.end(), [&](auto& r) { return r.Id == target.Id; }) -
                edited.begin());
            const int goOn = at + 1 < edited.size() ? edited[at + 1].Id : (at > 0 ? edited[at - 1].Id : 0);

            ds->Delete();
            if (cached) {
              row.Deleted = true;
              row.N = row.OldN;
            } else {
              list.erase(std::find_if(list.begin(), list.end(), [&](auto& r) { return r.Id == target.Id; }));
            }
            const std::vector<TRowModel> after = view();
            if (goOn) {
              EXPECT_EQ(Id(ds), goOn);
              EXPECT_FALSE(ds->Bof());
              EXPECT_FALSE(ds->Eof());
            }
            EXPECT_EQ(ds->RecordCount(), static_cast<int>(after.size()));
            EXPECT_EQ(Rows(ds), ids(after));
            if (how == TShown::Clone) {
              EXPECT_EQ(Rows(src), ids(after));
            }
          }
}

// A record shown as deleted, deleted again: no record changes, and the
// cursor goes on as after any delete.
TEST(DataSetCursorTest, ADeleteOfARecordShownAsDeletedChangesNoRecord) {
  TCursorFixture fx(3, true);
  TLogDataSet* ds = fx.Source;
  ds->Open();
  ds->SetUpdateRecordTypes(TUpdateRecordTypes{TUpdateRecordType::rtModified, TUpdateRecordType::rtInserted,
                                              TUpdateRecordType::rtUnmodified, TUpdateRecordType::rtDeleted});
  ds->SetRecNo(2);
  ds->Delete();
  EXPECT_EQ(Id(ds), 3);
  ds->SetRecNo(2);
  ASSERT_EQ(ds->UpdateStatus(), TUpdateStatus::usDeleted);
  ds->Delete();
  EXPECT_EQ(Id(ds), 3);
  EXPECT_EQ(Rows(ds), "1:10 2:20 3:30 ");
  ds->SetUpdateRecordTypes(TUpdateRecordTypes{TUpdateRecordType::rtUnmodified});
  EXPECT_EQ(Rows(ds), "1:10 3:30 ");
}

// ------------------------------------------------- operations doing nothing

// Where the cursor stands before the operation, with its Bof and Eof.
enum class TStand { FirstBof, First, Middle, Last, LastEof };

void StandAt(TDataSet* Ds, TStand Stand) {
  switch (Stand) {
    case TStand::FirstBof: Ds->First(); break;
    case TStand::First:
      Ds->First();
      Ds->Next();
      Ds->Prior();
      break;
    case TStand::Middle:
      Ds->First();
      Ds->Next();
      break;
    case TStand::Last:
      Ds->Last();
      Ds->Prior();
      Ds->Next();
      break;
    case TStand::LastEof: Ds->Last(); break;
  }
}

enum class TMode { Plain, Cached, Clone };

struct TNothing {
  const char* Name;
  // Whether it applies: by mode and whether the data set is filtered.
  std::function<bool(TMode, bool)> Applies;
  std::function<void(TFRMemDataSet*)> Run;
};

// The operations that read or find nothing to change.
std::vector<TNothing> NothingOps() {
  auto any = [](TMode, bool) { return true; };
  auto cachedOnly = [](TMode m, bool) { return m == TMode::Cached; };
  auto unfiltered = [](TMode, bool f) { return !f; };
  // A clone's filter text is its source's: its own would not narrow a
  // search.
  auto searchesOwnText = [](TMode m, bool f) { return !f && m != TMode::Clone; };
  auto bookmark = [](TFRMemDataSet* ds) {
    const TBookmark mark = ds->GetBookmark();
    EXPECT_TRUE(ds->BookmarkValid(mark));
    EXPECT_EQ(ds->CompareBookmarks(mark, ds->GetBookmark()), 0);
  };
  std::vector<TNothing> ops = {
      {"Lookup found", any,
       [](TFRMemDataSet* ds) { EXPECT_EQ(ds->Lookup(u"ID", 3, u"N").AsInteger(), 30); }},
      {"Lookup not found", any, [](TFRMemDataSet* ds) { EXPECT_TRUE(ds->Lookup(u"ID", 9, u"N").IsNull()); }},
      {"Locate not found", any, [](TFRMemDataSet* ds) { EXPECT_FALSE(ds->Locate(u"N", 15, TLocateOptions{})); }},
      {"LocateEx not found", any,
       [](TFRMemDataSet* ds) { EXPECT_FALSE(ds->LocateEx(u"ID", 9, TLocateExOptions{TLocateExOption::lxNext})); }},
      {"FindFirst .. FindLast not found", searchesOwnText,
       [](TFRMemDataSet* ds) {
         ds->SetFilter(u"ID > 100");
         EXPECT_FALSE(ds->FindNext());
         EXPECT_FALSE(ds->FindPrior());
         EXPECT_FALSE(ds->FindFirst());
         EXPECT_FALSE(ds->FindLast());
       }},
      {"bookmark reads", any, bookmark},
      {"field reads", any,
       [](TFRMemDataSet* ds) {
         const Sys::Variant v = ds->FieldValues(u"ID;N");
         EXPECT_EQ(Sys::VarArrayGet(v, {1}).AsInteger(), 10 * Sys::VarArrayGet(v, {0}).AsInteger());
         EXPECT_EQ(ds->FieldByName(u"N")->OldValue().AsInteger(), ds->FieldByName(u"N")->AsInteger());
         (void)ds->RecordCount();
         (void)ds->UpdateStatus();
       }},
      {"IndexFieldNames as they are", any, [](TFRMemDataSet* ds) { ds->SetIndexFieldNames(ds->IndexFieldNames()); }},
      {"a clone's IndexFieldNames", [](TMode m, bool) { return m == TMode::Clone; },
       [](TFRMemDataSet* ds) {
         ds->SetIndexFieldNames(u"ID");
         ds->SetIndexFieldNames(u"");
       }},
      {"filter settings while unfiltered", unfiltered,
       [](TFRMemDataSet* ds) {
         ds->SetFilter(u"ID = 1");
         ds->SetFilterOptions(TFilterOptions{TFilterOption::foCaseInsensitive});
         ds->SetOnFilterRecord(TFilterRecordEvent([](TDataSet*, bool& accept) { accept = false; }));
         ds->SetOnFilterRecord(TFilterRecordEvent());
         ds->SetFiltered(false);
       }},
      {"filter settings as they are", [](TMode, bool f) { return f; },
       [](TFRMemDataSet* ds) {
         ds->SetFilter(ds->Filter());
         ds->SetFiltered(true);
       }},
      {"CancelRange without a range", any, [](TFRMemDataSet* ds) { ds->CancelRange(); }},
      {"Cancel and CheckBrowseMode in browse state", any,
       [](TFRMemDataSet* ds) {
         ds->Cancel();
         ds->CheckBrowseMode();
       }},
      {"UpdateRecordTypes as they are", cachedOnly,
       [](TFRMemDataSet* ds) { ds->SetUpdateRecordTypes(ds->UpdateRecordTypes()); }},
      {"cached updates with nothing to do", cachedOnly,
       [](TFRMemDataSet* ds) {
         ds->ApplyUpdates();
         ds->CommitUpdates();
         ds->CancelUpdates();
         ds->RestoreUpdates();
         ds->RevertRecord();
         EXPECT_EQ(ds->UpdateResult(), TUpdateAction::uaApplied);
       }},
  };
  return ops;
}

const TStand Stands[] = {TStand::FirstBof, TStand::First, TStand::Middle, TStand::Last, TStand::LastEof};

// Where a data set stands: its record, RecNo, Bof and Eof.
struct TPlaceShown {
  int Id, RecNo;
  bool Bof, Eof;
  bool operator==(const TPlaceShown&) const = default;
};
TPlaceShown PlaceOf(TDataSet* Ds) { return {Id(Ds), Ds->RecNo(), Ds->Bof(), Ds->Eof()}; }
void PrintTo(const TPlaceShown& p, std::ostream* os) {
  *os << "ID " << p.Id << ", RecNo " << p.RecNo << (p.Bof ? ", Bof" : "") << (p.Eof ? ", Eof" : "");
}

// The next step from a stand reads as it would have.
void ExpectStepFrom(TDataSet* Ds, TStand Stand) {
  EXPECT_EQ(Ds->MoveBy(1), Stand == TStand::Last || Stand == TStand::LastEof ? 0 : 1);
  EXPECT_TRUE(Ds->Eof() || Stand != TStand::Last);
}

// Each operation that reads or finds nothing to change, at the first record
// (with Bof and without), in the middle, at the last (with Eof and without),
// filtered and not, with cached updates on and off (the source in the order
// N DESC): the record, RecNo, Bof and Eof stay, and the next step from there
// reads as it would have.
TEST(DataSetCursorTest, ReadsAndOperationsThatChangeNothingLeaveTheRecordBofAndEof) {
  for (const TMode mode : {TMode::Plain, TMode::Cached})
    for (const bool filtered : {false, true})
      for (const TNothing& op : NothingOps())
        for (const TStand stand : Stands) {
          if (!op.Applies(mode, filtered)) continue;
          SCOPED_TRACE(::testing::Message() << op.Name << ", mode " << static_cast<int>(mode) << ", filtered "
                                            << filtered << ", stand " << static_cast<int>(stand));
          TCursorFixture fx(4, mode == TMode::Cached);
          fx.Source->SetIndexFieldNames(u"N DESC");
          if (filtered) {
            fx.Source->SetFilter(u"ID <> 2");
            fx.Source->SetFiltered(true);
          }
          fx.Source->Open();
          StandAt(fx.Source, stand);
          const TPlaceShown place = PlaceOf(fx.Source);
          op.Run(fx.Source);
          EXPECT_EQ(PlaceOf(fx.Source), place);
          ExpectStepFrom(fx.Source, stand);
        }
}

// The same operations through one view of shared records (the source, its
// clone, or a clone of that clone) leave every view where it stood: the
// record, RecNo, Bof and Eof of each, and the next step of each from there.
// With the source filtered by a filter text or not, the clone by its own
// OnFilterRecord or not, every view at the first record (with Bof and
// without), in the middle or at the last (with Eof and without).
TEST(DataSetCursorTest, ReadsThroughOneViewLeaveEveryViewWhereItStood) {
  const char* const actors[] = {"the source", "the clone", "the nested clone"};
  for (const bool sourceFiltered : {false, true})
    for (const bool cloneFiltered : {false, true})
      for (int actor = 0; actor < 3; ++actor)
        for (const TNothing& op : NothingOps())
          for (const TStand stand : Stands) {
            const bool actorFiltered = actor == 0 ? sourceFiltered : actor == 1 && cloneFiltered;
            if (!op.Applies(actor == 0 ? TMode::Plain : TMode::Clone, actorFiltered)) continue;
            SCOPED_TRACE(::testing::Message() << op.Name << " through " << actors[actor] << ", source filtered "
                                              << sourceFiltered << ", clone filtered " << cloneFiltered << ", stand "
                                              << static_cast<int>(stand));
            // ID 1..5 in the order N DESC: the source shows 5 4 3 1 when
            // filtered, the clone leaves out 4 with its own filter.
            TCursorFixture fx(5, false);
            fx.Source->SetIndexFieldNames(u"N DESC");
            if (sourceFiltered) {
              fx.Source->SetFilter(u"ID <> 2");
              fx.Source->SetFiltered(true);
            }
            fx.Source->Open();
            fx.MakeClone();
            if (cloneFiltered) {
              fx.Clone->SetOnFilterRecord(
                  TFilterRecordEvent([](TDataSet* ds, bool& accept) { accept = Id(ds) != 4; }));
              fx.Clone->SetFiltered(true);
            }
            TLogDataSet* nested = Sys::Make<TLogDataSet>();
            nested->SetName(u"Nested");
            nested->CreateRecordSet();
            nested->BindToDataSet(fx.Clone);
            const std::vector<TDataSet*> views = {fx.Source, fx.Clone, nested};
            std::vector<TPlaceShown> places;
            for (TDataSet* view : views) {
              StandAt(view, stand);
              places.push_back(PlaceOf(view));
            }
            op.Run(static_cast<TFRMemDataSet*>(views[static_cast<std::size_t>(actor)]));
            for (std::size_t v = 0; v < views.size(); ++v) {
              SCOPED_TRACE(actors[v]);
              EXPECT_EQ(PlaceOf(views[v]), places[v]);
            }
            for (TDataSet* view : views) ExpectStepFrom(view, stand);
            nested->Free();
          }
}

}  // namespace
