// Seeded random sequences of operations on a memory data set (an integer ID,
// an integer key N, a string, a memo and a blob), each step compared with a
// plain model: the rows in the store's list order with their update status
// and old values, the view the filter, the key range and the status leave,
// the current record and the Bof and Eof flags. Refused operations must
// leave both unchanged, and so must Lookup and the settings and cached-update
// operations that find nothing to change; a delete goes on to the record
// that followed the deleted one in the view. A second shape runs a source and one or two clones
// over one model (below, at TCloneRun). FERRIN_RANDOM_SEED (the first seed),
// FERRIN_RANDOM_SEEDS and FERRIN_RANDOM_STEPS set the seeds and the steps of
// each for a longer run by hand (RunSeeds).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Data.DB.Fields.h"
#include "DataSetTestStore.h"
#include "Ferrin.Common.DataSet.h"
#include "Sys.Exceptions.h"
#include "Sys.Variants.h"
#include "TestSupport.h"

using namespace Ferrin;
using namespace Data;
using TestSupport::MessageOf;

namespace {

int EnvInt(const char* Name, int Default) {
  const char* text = std::getenv(Name);
  return text && *text ? std::atoi(text) : Default;
}

struct TVals {
  int N = 0;
  std::string S, M, B;
  bool operator==(const TVals&) const = default;
};

enum class TStatus { Unmodified, Updated, Appended, Deleted };

struct TRow {
  int Id = 0;
  TVals V;
  TStatus Status = TStatus::Unmodified;
  bool Applied = false;
  std::optional<TVals> Rollback;  // the values before the first change
  std::optional<TVals> Restore;   // the old values from before the last apply
  int SavedOrder = 0;
};

const char16_t* const IndexChoices[] = {u"", u"N", u"N DESC", u"S;N", u"S DESC;N"};
const char16_t* const FilterChoices[] = {u"N < 500", u"N >= 250 and N < 750", u"N > 800 or N < 100"};

// The model of the data set and its store.
struct TModel {
  std::vector<TRow> List;  // the store's list, hidden rows included
  std::vector<int> Log;    // the logged rows' IDs in the order of their first change
  bool Cached = false;
  bool ShowDeleted = false;  // UpdateRecordTypes with rtDeleted
  int Index = 0;
  int Filter = -1;  // -1: not filtered
  bool Ranged = false;
  int Lo = 0, Hi = 0;
  bool LoEx = false, HiEx = false;
  bool OrderSaved = false;
  int Current = 0;  // the ID of the record shown, 0 when empty
  bool Bof = true, Eof = true;

  int Find(int Id) const {
    for (std::size_t i = 0; i < List.size(); ++i)
      if (List[i].Id == Id) return static_cast<int>(i);
    return -1;
  }
  TRow& Row(int Id) { return List[static_cast<std::size_t>(Find(Id))]; }
  bool FilterOk(const TVals& v) const {
    switch (Filter) {
      case 0: return v.N < 500;
      case 1: return v.N >= 250 && v.N < 750;
      case 2: return v.N > 800 || v.N < 100;
      default: return true;
    }
  }
  bool RangeOk(const TVals& v) const {
    if (!Ranged) return true;
    // A descending column compares the other way round.
    const bool desc = Index == 2;
    const int lo = desc ? Hi : Lo, hi = desc ? Lo : Hi;
    const bool loEx = desc ? HiEx : LoEx, hiEx = desc ? LoEx : HiEx;
    return (loEx ? v.N > lo : v.N >= lo) && (hiEx ? v.N < hi : v.N <= hi);
  }
  bool Visible(const TRow& r) const {
    return !(Cached && r.Status == TStatus::Deleted && !ShowDeleted) && FilterOk(r.V) && RangeOk(r.V);
  }
  std::vector<int> View() const {
    std::vector<int> ids;
    for (const TRow& r : List)
      if (Visible(r)) ids.push_back(r.Id);
    return ids;
  }
  int Position(int Id) const {
    const std::vector<int> v = View();
    const auto it = std::find(v.begin(), v.end(), Id);
    return it == v.end() ? 0 : static_cast<int>(it - v.begin()) + 1;
  }
  static int CompareKey(int Index, const TVals& a, const TVals& b) {
    auto cmp = [](const auto& x, const auto& y) { return x < y ? -1 : (y < x ? 1 : 0); };
    switch (Index) {
      case 1: return cmp(a.N, b.N);
      case 2: return -cmp(a.N, b.N);
      case 3: return cmp(a.S, b.S) != 0 ? cmp(a.S, b.S) : cmp(a.N, b.N);
      case 4: return cmp(a.S, b.S) != 0 ? -cmp(a.S, b.S) : cmp(a.N, b.N);
      default: return 0;
    }
  }
  // The list in index order (N is unique, so the order is total).
  void Sort() {
    if (Index == 0) return;
    std::stable_sort(List.begin(), List.end(),
                     [&](const TRow& a, const TRow& b) { return CompareKey(Index, a.V, b.V) < 0; });
  }
  void SetIndex(int Value) {
    Index = Value;
    Ranged = false;
    // An empty store neither saves nor restores its natural order.
    if (List.empty()) return;
    if (Index != 0) {
      if (!OrderSaved)
        for (std::size_t i = 0; i < List.size(); ++i) List[i].SavedOrder = static_cast<int>(i) + 1;
      OrderSaved = true;
      Sort();
    } else if (OrderSaved) {
      // The natural order back; rows added since follow in their order.
      std::stable_sort(List.begin(), List.end(), [](const TRow& a, const TRow& b) {
        const int x = a.SavedOrder, y = b.SavedOrder;
        if (x == y) return false;
        return x < y ? x > 0 : y <= 0;
      });
      OrderSaved = false;
    }
  }
  // What a resync shows when the store's cursor stands on Cursor (0: no
  // record): that record when visible, else the next visible one in the
  // list, else the last visible one.
  void ResyncFrom(int Cursor) {
    const std::vector<int> view = View();
    if (view.empty()) {
      Current = 0;
      Bof = Eof = true;
      return;
    }
    Bof = Eof = false;
    const int at = Cursor ? Find(Cursor) : -1;
    if (at < 0) {
      Current = view.front();
      return;
    }
    for (std::size_t i = static_cast<std::size_t>(at); i < List.size(); ++i)
      if (Visible(List[i])) {
        Current = List[i].Id;
        return;
      }
    Current = view.back();
  }
  // Removes a row; a cursor on it moves to the next row, at the end to the
  // previous one.
  void Remove(int Id, int& Cursor) {
    const int at = Find(Id);
    if (Cursor == Id) {
      if (at + 1 < static_cast<int>(List.size()))
        Cursor = List[static_cast<std::size_t>(at) + 1].Id;
      else
        Cursor = at > 0 ? List[static_cast<std::size_t>(at) - 1].Id : 0;
    }
    List.erase(List.begin() + at);
    Log.erase(std::remove(Log.begin(), Log.end(), Id), Log.end());
  }
  void First() {
    const std::vector<int> v = View();
    Current = v.empty() ? 0 : v.front();
    Bof = true;
    Eof = v.empty();
  }
  void Last() {
    const std::vector<int> v = View();
    Current = v.empty() ? 0 : v.back();
    Eof = true;
    Bof = v.empty();
  }
  void MoveBy(int Distance) {
    if ((Distance > 0 && Eof) || (Distance < 0 && Bof) || Distance == 0) return;
    const std::vector<int> v = View();
    Bof = Eof = false;
    int pos = Position(Current) - 1;
    while (Distance > 0) {
      if (pos + 1 >= static_cast<int>(v.size())) {
        Eof = true;
        break;
      }
      ++pos;
      --Distance;
    }
    while (Distance < 0) {
      if (pos <= 0) {
        Bof = true;
        break;
      }
      --pos;
      ++Distance;
    }
    Current = v[static_cast<std::size_t>(pos)];
  }
  bool Pending() const {
    for (int id : Log)
      for (const TRow& r : List)
        if (r.Id == id && !r.Applied) return true;
    return false;
  }
  // A posted change of a stored row.
  void Update(int Id, const TVals& v) {
    TRow& r = Row(Id);
    if (Cached) {
      if (r.Status == TStatus::Unmodified) Log.push_back(Id);
      if (!(r.Status == TStatus::Appended && !r.Applied)) {
        r.Status = TStatus::Updated;
        if (!r.Rollback) r.Rollback = r.V;
      }
      r.Applied = false;
    }
    r.V = v;
    Sort();
  }
  void Revert(int Id, int& Cursor) {
    TRow& r = Row(Id);
    switch (r.Status) {
      case TStatus::Appended: Remove(Id, Cursor); return;
      case TStatus::Updated: r.V = *r.Rollback; break;
      default: break;
    }
    r.Rollback.reset();
    r.Status = TStatus::Unmodified;
    r.Applied = false;
    r.Restore.reset();
    Sort();
  }
  void Apply() {
    for (int id : Log) {
      TRow& r = Row(id);
      if (r.Applied) continue;
      r.Applied = true;
      if (r.Status == TStatus::Updated) {
        if (!r.Restore) r.Restore = r.Rollback;
        r.Rollback = r.V;
      }
    }
  }
  void Commit(int& Cursor) {
    Apply();
    for (int id : std::vector<int>(Log)) {
      TRow& r = Row(id);
      r.Rollback.reset();
      r.Restore.reset();
      if (r.Status == TStatus::Deleted) {
        Remove(id, Cursor);
      } else {
        r.Status = TStatus::Unmodified;
        r.Applied = false;
      }
    }
    Log.clear();
  }
};

// Makes the data set over a store filled from Source at every open.
struct TFixture {
  std::vector<TRow> Source;
  TestSupport::TFilledStore* Store = nullptr;
  TFRMemDataSet* Ds = nullptr;

  TFixture() {
    Store = Sys::Make<TestSupport::TFilledStore>();
    Store->FieldList = {
        {u"ID", sdtInteger}, {u"N", sdtInteger}, {u"S", sdtString, 10}, {u"M", sdtMemo}, {u"B", sdtBlob}};
    Store->Fill = [this](TData* s, void* b, int i) {
      const TRow& r = Source[static_cast<std::size_t>(i)];
      s->PutFieldAsVariant(s->FieldByName(u"ID"), b, r.Id);
      s->PutFieldAsVariant(s->FieldByName(u"N"), b, r.V.N);
      s->PutFieldAsVariant(s->FieldByName(u"S"), b, Sys::Utf8ToString(r.V.S));
      if (!r.V.M.empty()) s->PutFieldAsVariant(s->FieldByName(u"M"), b, Sys::Utf8ToString(r.V.M));
      if (!r.V.B.empty()) s->PutFieldAsVariant(s->FieldByName(u"B"), b, Sys::Utf8ToString(r.V.B));
    };
    Ds = Sys::Make<TFRMemDataSet>();
    Ds->SetName(u"Mem");
    Ds->SetRecordSet(Store);
  }
  ~TFixture() { Ds->Free(); }
  TFixture(const TFixture&) = delete;
  TFixture& operator=(const TFixture&) = delete;
  void Open(const std::vector<TRow>& Rows) {
    Source = Rows;
    Store->Rows = static_cast<int>(Rows.size());
    Ds->Open();
  }
  TField* F(const char16_t* Name) const { return Ds->FieldByName(Name); }
};

std::string Text(TField* f) { return f->IsNull() ? std::string() : f->AsString().ToUtf8(); }

struct TBookmarkKept {
  TBookmark Mark;
  int Id;
  int Order;
};

// The seeded generator of both runs and the rows it makes: fresh IDs,
// distinct N values, short strings and memo or blob texts (some empty).
class TRowMaker {
 protected:
  explicit TRowMaker(uint32_t Seed) : Rng(Seed) {}

  std::mt19937 Rng;
  int NextId = 1;
  std::set<int> UsedN;

  int Pick(int Lo, int Hi) { return std::uniform_int_distribution<int>(Lo, Hi)(Rng); }
  int FreshN() {
    for (;;) {
      const int n = Pick(0, 999);
      if (UsedN.insert(n).second || UsedN.size() >= 1000) return n;
    }
  }
  std::string Word(int MaxLen, const char* Letters) {
    std::string s;
    const int len = Pick(1, MaxLen);
    for (int i = 0; i < len; ++i) s += Letters[Pick(0, static_cast<int>(std::char_traits<char>::length(Letters)) - 1)];
    return s;
  }
  std::string Lob() { return Pick(0, 3) == 0 ? std::string() : Word(40, "abcdefgh xyz"); }
  TRow NewRow() {
    TRow r;
    r.Id = NextId++;
    r.V = {FreshN(), Word(3, "abc"), Lob(), Lob()};
    return r;
  }
};

class TRandomRun : TRowMaker {
 public:
  explicit TRandomRun(uint32_t Seed) : TRowMaker(Seed), SeedNo(Seed) {}

  void Run(int Steps) {
    std::vector<TRow> rows;
    const int count = Pick(0, 6);
    for (int i = 0; i < count; ++i) rows.push_back(NewRow());
    M.Cached = Pick(0, 1) == 1;
    Fx.Ds->SetCachedUpdates(M.Cached);
    M.List = rows;
    Fx.Open(rows);
    M.First();
    Check("open");
    for (int step = 0; step < Steps && !::testing::Test::HasFailure(); ++step) Step(step);
  }

 private:
  uint32_t SeedNo;
  TFixture Fx;
  TModel M;
  std::vector<TBookmarkKept> Marks;
  std::vector<std::string> Trace;

  std::string Where() const {
    std::ostringstream out;
    out << "seed " << SeedNo << "; the model's view (ID:N):";
    for (int id : M.View()) {
      for (const TRow& r : M.List)
        if (r.Id == id) out << " " << id << ":" << r.V.N;
    }
    out << "; steps:";
    for (std::size_t i = Trace.size() > 40 ? Trace.size() - 40 : 0; i < Trace.size(); ++i) out << "\n  " << Trace[i];
    return out.str();
  }

  // Writes some of the values into the record being edited or inserted.
  void Write(TVals& v, bool All) {
    if (All || Pick(0, 2) == 0) {
      v.N = FreshN();
      Fx.F(u"N")->SetAsInteger(v.N);
    }
    if (All || Pick(0, 2) == 0) {
      v.S = Word(3, "abc");
      Fx.F(u"S")->SetAsString(Sys::Utf8ToString(v.S));
    }
    if (All || Pick(0, 2) == 0) {
      v.M = Lob();
      if (v.M.empty() && Pick(0, 1) == 0)
        Fx.F(u"M")->Clear();
      else
        Fx.F(u"M")->SetAsString(Sys::Utf8ToString(v.M));
    }
    if (All || Pick(0, 2) == 0) {
      v.B = Lob();
      if (Pick(0, 1) == 0) {
        Fx.F(u"B")->SetAsString(Sys::Utf8ToString(v.B));
      } else {
        // Through a blob stream, as a control writes it.
        Sys::TStream* s = Fx.Ds->CreateBlobStream(Fx.F(u"B"), TBlobStreamMode::bmWrite);
        if (!v.B.empty()) s->Write(v.B.data(), static_cast<int64_t>(v.B.size()));
        s->Free();
      }
    }
  }

  // A refusal leaves data set and model as they were.
  template <class Op>
  void Refused(const char* What, const char16_t* Message, Op&& op) {
    EXPECT_EQ(MessageOf<Sys::Exception>(op), Sys::String(Message)) << What << " refused\n" << Where();
  }

  // The current record deleted in the model. The cursor goes on from the
  // record's place in the view before the delete: to the record after it,
  // at the end to the one before it; only the one record shown stays
  // current while it is still shown (as deleted).
  void Delete() {
    const int id = M.Current;
    const std::vector<int> before = M.View();
    const auto pos = static_cast<std::size_t>(M.Position(id));
    const int goOn = pos < before.size() ? before[pos] : (pos > 1 ? before[pos - 2] : 0);
    int cursor = id;
    TRow& r = M.Row(id);
    if (M.Cached && r.Status == TStatus::Deleted) {
      // A deleted record shown: deleting it again changes no record.
    } else if (!M.Cached || (r.Status == TStatus::Appended && !r.Applied)) {
      M.Remove(id, cursor);
    } else {
      if (r.Status == TStatus::Unmodified) M.Log.push_back(id);
      if (r.Status == TStatus::Updated) {
        r.V = *r.Rollback;
        r.Rollback.reset();
      }
      r.Status = TStatus::Deleted;
      r.Applied = false;
      M.Sort();
    }
    M.ResyncFrom(goOn ? goOn : cursor);
  }

  // A search key by ID, N or S, often a value some row has, and which rows
  // match it.
  struct TKey {
    const char16_t* Field;
    Sys::Variant Value;
    std::string Shown;
    std::function<bool(const TRow&)> Match;
  };
  TKey PickKey() {
    const int field = Pick(0, 2);
    TKey k{field == 0 ? u"ID" : (field == 1 ? u"N" : u"S"), {}, {}, {}};
    const TRow* some = M.List.empty() || Pick(0, 3) == 0
                           ? nullptr
                           : &M.List[static_cast<std::size_t>(Pick(0, static_cast<int>(M.List.size()) - 1))];
    if (field == 0) {
      const int id = some ? some->Id : Pick(1, NextId);
      k.Value = id;
      k.Shown = std::to_string(id);
      k.Match = [id](const TRow& r) { return r.Id == id; };
    } else if (field == 1) {
      const int n = some ? some->V.N : Pick(0, 999);
      k.Value = n;
      k.Shown = std::to_string(n);
      k.Match = [n](const TRow& r) { return r.V.N == n; };
    } else {
      const std::string str = some ? some->V.S : Word(3, "abc");
      k.Value = Sys::Utf8ToString(str);
      k.Shown = str;
      k.Match = [str](const TRow& r) { return r.V.S == str; };
    }
    return k;
  }
  // The first record of the view the key matches, 0 when none.
  int FirstMatch(const TKey& Key) {
    for (int id : M.View())
      if (Key.Match(M.Row(id))) return id;
    return 0;
  }

  // An edit of the key N that moves the record in an index order (under
  // cached updates with a rollback copy), posted, and then what may follow
  // at once: a delete, a revert, cancelling or applying the updates, or an
  // edit dropped by a cancel.
  void MovingEdit(const std::function<void(const std::string&)>& note) {
    auto& ds = *Fx.Ds;
    const int id = M.Current;
    const int then = Pick(0, 5);
    static const char* thens[] = {"Delete", "RevertRecord", "CancelUpdates", "ApplyUpdates, Delete", "Edit Cancel",
                                  "nothing"};
    TVals v = M.Row(id).V;
    v.N = FreshN();
    note("Edit " + std::to_string(id) + " N " + std::to_string(v.N) + " Post, then " + thens[then]);
    ds.Edit();
    Fx.F(u"N")->SetAsInteger(v.N);
    ds.Post();
    M.Update(id, v);
    M.ResyncFrom(id);
    Check("the post of " + Trace.back());
    if (M.Current == 0 || ::testing::Test::HasFailure()) return;
    int cursor = M.Current;
    switch (then) {
      case 0:
        ds.Delete();
        Delete();
        return;
      case 1:
        if (!M.Cached) return;
        ds.RevertRecord();
        if (std::find(M.Log.begin(), M.Log.end(), M.Current) == M.Log.end()) return;
        M.Log.erase(std::remove(M.Log.begin(), M.Log.end(), M.Current), M.Log.end());
        M.Revert(M.Current, cursor);
        break;
      case 2:
        if (!M.Cached) return;
        ds.CancelUpdates();
        for (int logged : std::vector<int>(M.Log)) M.Revert(logged, cursor);
        M.Log.clear();
        break;
      case 3:
        if (M.Cached) {
          ds.ApplyUpdates();
          M.Apply();
          M.ResyncFrom(cursor);
        }
        ds.Delete();
        Delete();
        return;
      case 4:
        ds.Edit();
        Fx.F(u"N")->SetAsInteger(FreshN());
        ds.Cancel();
        break;
      default: return;
    }
    M.ResyncFrom(cursor);
  }

  // Settings and reads that change nothing: the record, Bof and Eof stay
  // (Check compares them after the step). Lookup, field values, a filter
  // text, options or handler while unfiltered, IndexFieldNames and
  // UpdateRecordTypes as they are.
  void NothingStep(const std::function<void(const std::string&)>& note) {
    auto& ds = *Fx.Ds;
    const int kind = Pick(0, 4);
    if (kind <= 1) {
      const TKey key = PickKey();
      note("Lookup " + Sys::String(key.Field).ToUtf8() + " " + key.Shown);
      const Sys::Variant found = ds.Lookup(key.Field, key.Value, u"ID");
      const int expected = FirstMatch(key);
      if (expected) {
        EXPECT_EQ(found.IsNull() ? 0 : found.AsInteger(), expected) << Where();
      } else {
        EXPECT_TRUE(found.IsNull()) << Where();
      }
    } else if (kind == 2) {
      note("FieldValues ID;N");
      if (M.Current != 0) {
        const Sys::Variant values = ds.FieldValues(u"ID;N");
        EXPECT_EQ(Sys::VarArrayGet(values, {0}).AsInteger(), M.Current) << Where();
        EXPECT_EQ(Sys::VarArrayGet(values, {1}).AsInteger(), M.Row(M.Current).V.N) << Where();
      }
    } else if (kind == 3) {
      if (M.Filter >= 0) {
        // Filtered, a handler that accepts every record still decides them
        // again: the data set starts at the first.
        note("OnFilterRecord (filtered)");
        ds.SetOnFilterRecord(Pick(0, 1) ? TFilterRecordEvent([](TDataSet*, bool&) {}) : TFilterRecordEvent());
        M.First();
      } else {
        // A handler that would hide every record, set and taken away again.
        note("OnFilterRecord and Filter (unfiltered)");
        ds.SetOnFilterRecord(TFilterRecordEvent([](TDataSet*, bool& accept) { accept = false; }));
        ds.SetFilterText(FilterChoices[Pick(0, 2)]);
        ds.SetOnFilterRecord(Pick(0, 1) ? TFilterRecordEvent([](TDataSet*, bool&) {}) : TFilterRecordEvent());
        ds.SetFilterOptions(Pick(0, 1) ? TFilterOptions{TFilterOption::foCaseInsensitive} : TFilterOptions{});
      }
    } else {
      note("IndexFieldNames (the same)");
      ds.SetIndexFieldNames(IndexChoices[M.Index]);
      if (M.Cached) {
        TUpdateRecordTypes types{TUpdateRecordType::rtModified, TUpdateRecordType::rtInserted,
                                 TUpdateRecordType::rtUnmodified};
        if (M.ShowDeleted) types.Include(TUpdateRecordType::rtDeleted);
        ds.SetUpdateRecordTypes(types);
      }
    }
  }

  void Step(int step) {
    const int op = Pick(0, 109);
    std::ostringstream t;
    t << step << ": ";
    Trace.push_back(t.str() + "nothing");
    auto note = [&](const std::string& s) { Trace.back() = t.str() + s; };
    auto& ds = *Fx.Ds;
    const std::vector<int> view = M.View();
    if (op < 8) {
      note("First");
      ds.First();
      M.First();
    } else if (op < 14) {
      note("Last");
      ds.Last();
      M.Last();
    } else if (op < 24) {
      const int d = Pick(0, 3) == 0 ? Pick(-3, 3) : (Pick(0, 1) ? 1 : -1);
      note("MoveBy " + std::to_string(d));
      ds.MoveBy(d);
      M.MoveBy(d);
    } else if (op < 27) {
      // A number past the end goes to the first record after a locate filled
      // the record-number cache and leaves the cursor otherwise: it is left
      // out.
      const int n = Pick(0, static_cast<int>(view.size()));
      note("RecNo " + std::to_string(n));
      ds.SetRecNo(n);
      if (n >= 1 && n <= static_cast<int>(view.size())) M.Current = view[static_cast<std::size_t>(n) - 1];
      M.ResyncFrom(M.Current);
    } else if (op < 38) {
      // Edit, then post, cancel or delete; an empty view refuses a delete.
      if (view.empty()) {
        note("Delete (empty)");
        Refused("Delete", u"Mem: Cannot perform this operation on an empty dataset", [&] { ds.Delete(); });
      } else {
        const int end = Pick(0, 9);  // 0: delete, 1, 2: cancel, else post
        const bool post = end > 2;
        note(std::string("Edit ") + std::to_string(M.Current) + (post ? " Post" : (end ? " Cancel" : " Delete")));
        ds.Edit();
        TVals v = M.Row(M.Current).V;
        Write(v, false);
        if (end == 0) {
          // The edit goes with the record, its values unposted.
          ds.Delete();
          Delete();
        } else if (post) {
          ds.Post();
          M.Update(M.Current, v);
          M.ResyncFrom(M.Current);
        } else {
          ds.Cancel();
          M.ResyncFrom(M.Current);
        }
      }
    } else if (op < 48) {
      // Insert or append, then post or cancel.
      const bool append = Pick(0, 1) == 1;
      const bool post = Pick(0, 5) != 0;
      TRow r;
      r.Id = NextId++;
      note(std::string(append ? "Append " : "Insert ") + std::to_string(r.Id) + (post ? " Post" : " Cancel"));
      const int before = M.Current;
      if (append)
        ds.Append();
      else
        ds.Insert();
      Fx.F(u"ID")->SetAsInteger(r.Id);
      Write(r.V, true);
      if (!post) {
        ds.Cancel();
        if (append)
          M.ResyncFrom(view.empty() ? 0 : view.back());
        else
          M.ResyncFrom(before);
      } else {
        ds.Post();
        if (M.Cached) {
          r.Status = TStatus::Appended;
          M.Log.push_back(r.Id);
        }
        int at = static_cast<int>(M.List.size());
        if (!append) at = before ? M.Find(before) : 0;
        M.List.insert(M.List.begin() + at, r);
        M.Sort();
        M.ResyncFrom(r.Id);
      }
    } else if (op < 54) {
      if (view.empty()) {
        note("Delete (empty)");
        Refused("Delete", u"Mem: Cannot perform this operation on an empty dataset", [&] { ds.Delete(); });
      } else {
        note("Delete " + std::to_string(M.Current));
        ds.Delete();
        Delete();
      }
    } else if (op < 58) {
      const int f = Pick(-1, 2);
      note("Filter " + std::to_string(f));
      if (f < 0) {
        ds.SetFiltered(false);
        if (M.Filter >= 0) {
          M.Filter = -1;
          M.First();
        }
      } else {
        const bool was = ds.Filtered();
        ds.SetFilterText(FilterChoices[f]);
        ds.SetFiltered(true);
        if (!was || M.Filter != f) {
          M.Filter = f;
          M.First();
        }
      }
    } else if (op < 63) {
      const int i = Pick(0, 4);
      note("IndexFieldNames " + Sys::String(IndexChoices[i]).ToUtf8());
      if (i == M.Index) {
        ds.SetIndexFieldNames(IndexChoices[i]);
      } else {
        const int cursor = M.Current;
        ds.SetIndexFieldNames(IndexChoices[i]);
        M.SetIndex(i);
        M.ResyncFrom(cursor);
      }
    } else if (op < 64) {
      note("IndexFieldNames Nope");
      Refused("IndexFieldNames", u"Field Nope not found", [&] { ds.SetIndexFieldNames(u"Nope"); });
      EXPECT_EQ(ds.IndexFieldNames(), Sys::String(IndexChoices[M.Index])) << Where();
    } else if (op < 69) {
      if (M.Index == 0) {
        note("SetRange (no index)");
        Refused("SetRange", u"Mem: No index currently active", [&] { ds.SetRange({1}, {2}); });
      } else if (M.Index <= 2) {
        int a = Pick(0, 999), b = Pick(0, 999);
        if (M.Index == 1 && a > b) std::swap(a, b);
        if (M.Index == 2 && a < b) std::swap(a, b);
        const bool ae = Pick(0, 3) == 0, be = Pick(0, 3) == 0;
        note("SetRange " + std::to_string(a) + (ae ? "x" : "") + ".." + std::to_string(b) + (be ? "x" : ""));
        ds.SetRange({a}, {b}, ae, be);
        M.Ranged = true;
        M.Lo = a;
        M.Hi = b;
        M.LoEx = ae;
        M.HiEx = be;
        M.First();
      }
    } else if (op < 71) {
      note("CancelRange");
      ds.CancelRange();
      if (M.Ranged) {
        M.Ranged = false;
        M.First();
      }
    } else if (op < 85) {
      CachedStep(note);
    } else if (op < 90) {
      if (!view.empty() && Pick(0, 1) == 0) {
        note("Mark " + std::to_string(M.Current));
        if (Marks.size() >= 5) Marks.erase(Marks.begin());
        Marks.push_back({ds.GetBookmark(), M.Current, M.Position(M.Current)});
      } else if (!Marks.empty()) {
        // Every bookmark kept is checked; one of the valid ones may be gone to.
        auto validOf = [&](const TBookmarkKept& mark) {
          return M.Find(mark.Id) >= 0 ? M.Visible(M.Row(mark.Id)) : mark.Order <= static_cast<int>(view.size());
        };
        note("BookmarkValid");
        for (const TBookmarkKept& mark : Marks)
          EXPECT_EQ(ds.BookmarkValid(mark.Mark), validOf(mark)) << "bookmark of " << mark.Id << "\n" << Where();
        const TBookmarkKept& mark = Marks[static_cast<std::size_t>(Pick(0, static_cast<int>(Marks.size()) - 1))];
        const bool live = M.Find(mark.Id) >= 0;
        if (validOf(mark) && Pick(0, 1) == 0) {
          note("GotoBookmark " + std::to_string(mark.Id));
          ds.GotoBookmark(mark.Mark);
          M.Current = live ? mark.Id : view[static_cast<std::size_t>(mark.Order) - 1];
          M.Bof = M.Eof = false;
        }
      }
    } else if (op < 95) {
      // Locate by ID, N or S, often a value some row has; one that finds
      // nothing leaves the record, Bof and Eof.
      const TKey key = PickKey();
      note("Locate " + Sys::String(key.Field).ToUtf8() + " " + key.Shown);
      const bool found = ds.Locate(key.Field, key.Value, TLocateOptions{});
      const int expected = FirstMatch(key);
      EXPECT_EQ(found, expected != 0) << Where();
      if (expected) {
        M.Current = expected;
        M.Bof = M.Eof = false;
      }
    } else if (op >= 100) {
      if (op < 105 || view.empty())
        NothingStep(note);
      else
        MovingEdit(note);
    } else {
      const bool forward = Pick(0, 1) == 0;
      note(forward ? "Walk forward" : "Walk back");
      std::vector<int> seen;
      if (forward) {
        for (ds.First(); !ds.Eof(); ds.Next()) seen.push_back(Fx.F(u"ID")->AsInteger());
        M.Current = view.empty() ? 0 : view.back();
        M.Bof = view.empty();
        M.Eof = true;
      } else {
        for (ds.Last(); !ds.Bof(); ds.Prior()) seen.push_back(Fx.F(u"ID")->AsInteger());
        std::reverse(seen.begin(), seen.end());
        M.Current = view.empty() ? 0 : view.front();
        M.Eof = view.empty();
        M.Bof = true;
      }
      EXPECT_EQ(seen, view) << Where();
    }
    Check(Trace.back());
  }

  template <class Note>
  void CachedStep(Note&& note) {
    auto& ds = *Fx.Ds;
    const int kind = Pick(0, 7);
    if (!M.Cached && kind == 7) {
      note("UpdateRecordTypes (not cached)");
      Refused("UpdateRecordTypes", u"Not in cached update mode",
              [&] { ds.SetUpdateRecordTypes(TUpdateRecordTypes{TUpdateRecordType::rtDeleted}); });
      return;
    }
    if (!M.Cached && kind < 5) {
      static const char* names[] = {"ApplyUpdates", "CommitUpdates", "CancelUpdates", "RevertRecord", "RestoreUpdates"};
      note(std::string(names[kind]) + " (not cached)");
      Refused(names[kind], u"Not in cached update mode", [&] {
        switch (kind) {
          case 0: ds.ApplyUpdates(); break;
          case 1: ds.CommitUpdates(); break;
          case 2: ds.CancelUpdates(); break;
          case 3: ds.RevertRecord(); break;
          default: ds.RestoreUpdates(); break;
        }
      });
      return;
    }
    int cursor = M.Current;
    // An operation that finds nothing to do leaves the record, Bof and Eof
    // as they were (the step returns before the model's resync).
    switch (kind) {
      case 0: {
        const bool pending = M.Pending();
        note(pending ? "ApplyUpdates" : "ApplyUpdates (nothing pending)");
        ds.ApplyUpdates();
        M.Apply();
        if (!pending) return;
        break;
      }
      case 1:
        note(M.Log.empty() ? "CommitUpdates (empty log)" : "CommitUpdates");
        if (M.Log.empty()) {
          ds.CommitUpdates();
          return;
        }
        ds.CommitUpdates();
        M.Commit(cursor);
        break;
      case 2:
        note(M.Log.empty() ? "CancelUpdates (empty log)" : "CancelUpdates");
        ds.CancelUpdates();
        if (M.Log.empty()) return;
        for (int id : std::vector<int>(M.Log)) M.Revert(id, cursor);
        M.Log.clear();
        break;
      case 3: {
        if (M.Current == 0) return;
        const int id = M.Current;
        const bool logged = std::find(M.Log.begin(), M.Log.end(), id) != M.Log.end();
        note("RevertRecord " + std::to_string(id) + (logged ? "" : " (unchanged)"));
        ds.RevertRecord();
        if (!logged) return;
        M.Log.erase(std::remove(M.Log.begin(), M.Log.end(), id), M.Log.end());
        M.Revert(id, cursor);
        break;
      }
      case 4:
        note(M.Log.empty() ? "RestoreUpdates (empty log)" : "RestoreUpdates");
        ds.RestoreUpdates();
        if (M.Log.empty()) return;
        for (int id : M.Log) {
          TRow& r = M.Row(id);
          if (r.Restore) {
            r.Rollback = r.Restore;
            r.Restore.reset();
          }
          r.Applied = false;
        }
        break;
      case 7: {
        if (Pick(0, 3) == 0) {
          // The types in force again: nothing changes.
          note("UpdateRecordTypes (the same)");
          TUpdateRecordTypes types{TUpdateRecordType::rtModified, TUpdateRecordType::rtInserted,
                                   TUpdateRecordType::rtUnmodified};
          if (M.ShowDeleted) types.Include(TUpdateRecordType::rtDeleted);
          ds.SetUpdateRecordTypes(types);
          return;
        }
        // Deleted records shown or hidden again.
        M.ShowDeleted = !M.ShowDeleted;
        note(std::string("UpdateRecordTypes ") + (M.ShowDeleted ? "with" : "without") + " deleted");
        TUpdateRecordTypes types{TUpdateRecordType::rtModified, TUpdateRecordType::rtInserted,
                                 TUpdateRecordType::rtUnmodified};
        if (M.ShowDeleted) types.Include(TUpdateRecordType::rtDeleted);
        ds.SetUpdateRecordTypes(types);
        break;
      }
      default: {
        // Cached updates switched: what is pending is written first, then
        // the data set opens again over the rows as they stand.
        note(std::string("CachedUpdates ") + (M.Cached ? "off" : "on"));
        if (M.Cached) {
          ds.ApplyUpdates();
          ds.CommitUpdates();
          M.Commit(cursor);
        }
        ds.Close();
        M.Cached = !M.Cached;
        M.ShowDeleted = false;
        ds.SetCachedUpdates(M.Cached);
        for (TRow& r : M.List) {
          const TRow fresh{r.Id, r.V, TStatus::Unmodified, false, std::nullopt, std::nullopt, 0};
          r = fresh;
        }
        M.OrderSaved = false;
        M.Ranged = false;
        Fx.Open(M.List);
        const int index = M.Index;
        M.Index = 0;
        M.SetIndex(index);
        M.First();
        Marks.clear();
        return;
      }
    }
    M.ResyncFrom(cursor);
  }

  void Check(const std::string& What) {
    auto& ds = *Fx.Ds;
    const std::vector<int> view = M.View();
    ASSERT_EQ(ds.RecordCount(), static_cast<int>(view.size())) << What << "\n" << Where();
    ASSERT_EQ(ds.IsEmpty(), view.empty()) << What << "\n" << Where();
    EXPECT_EQ(ds.Bof(), M.Bof) << What << "\n" << Where();
    EXPECT_EQ(ds.Eof(), M.Eof) << What << "\n" << Where();
    if (M.Cached) {
      EXPECT_EQ(ds.UpdatesPending(), M.Pending()) << What << "\n" << Where();
    }
    if (view.empty()) return;
    ASSERT_NE(M.Current, 0) << Where();
    const TRow& r = M.Row(M.Current);
    ASSERT_EQ(Fx.F(u"ID")->AsInteger(), r.Id) << What << "\n" << Where();
    EXPECT_EQ(ds.RecNo(), M.Position(r.Id)) << What << "\n" << Where();
    EXPECT_EQ(Fx.F(u"N")->AsInteger(), r.V.N) << What << "\n" << Where();
    EXPECT_EQ(Text(Fx.F(u"S")), r.V.S) << What << "\n" << Where();
    EXPECT_EQ(Text(Fx.F(u"M")), r.V.M) << What << "\n" << Where();
    EXPECT_EQ(Text(Fx.F(u"B")), r.V.B) << What << "\n" << Where();
    // The old values: those from before the first change while a change is
    // logged, else the record's own.
    const TVals& old = M.Cached && r.Rollback ? *r.Rollback : r.V;
    const Sys::Variant oldM = Fx.F(u"M")->OldValue();
    EXPECT_EQ(Sys::VarIsNull(oldM) ? std::string() : oldM.AsString().ToUtf8(), old.M) << What << "\n" << Where();
    EXPECT_EQ(Fx.F(u"N")->OldValue().AsInteger(), old.N) << What << "\n" << Where();
    if (M.Cached) {
      static const TUpdateStatus status[] = {TUpdateStatus::usUnmodified, TUpdateStatus::usModified,
                                             TUpdateStatus::usInserted, TUpdateStatus::usDeleted};
      EXPECT_EQ(ds.UpdateStatus(), status[static_cast<int>(r.Status)]) << What << "\n" << Where();
    }
  }
};

// A source and one or two clones open over the same records, cached updates
// off: each step picks a view and navigates, edits (field writes, post,
// cancel, delete), inserts or appends, deletes, sets or ends its own filter
// (the source's a filter text, a clone's its OnFilterRecord; the filter text
// a clone is given meanwhile decides nothing, as a clone's filter text is
// its source's) or key range (the source also its index order), reads
// without changing anything (Lookup, Locate, LocateEx and the source's find
// operations finding nothing, bookmark and field reads), or closes a clone
// (and a clone of it) and binds it again, to the source or to the other
// clone. The model keeps one list in the source's order and, for each view,
// its own filter and range, its cursor and an open edit: a view shows the
// records its source shows that its own filter and range keep (the source:
// those its filter and range keep). After every step each view's current
// record reads right without moving (an open edit or insert shows its
// written values), and each browsing view's Bof and Eof are those the model
// holds; it counts and reads its records from First; a grid's window (1, 3,
// 4 or 10 rows, or none, drawn per view) reads a run of them. A change of
// the stored records (an edit begun, posted, or cancelled or dropped by a
// close; a new record posted; a delete; a new order) is read again by every
// other browsing view; a view's filter or range reaches only the views bound
// to it (directly or not) whose records it changes, whose cursors go back to
// their records, and the others keep theirs with Bof and Eof; a read reaches
// none. The source's new order ends the clones' ranges. A view goes back to
// its record after the checks by its number, from First, which leaves a
// grid's store at the end of its window (where a clone bound to it then
// starts), or from Last, so that a view on its first or last record may
// start the next step at Bof or Eof. While one view has an edit or insert
// open, the others' edits, inserts and deletes are refused; filters, ranges
// and orders may change meanwhile.
class TCloneRun : TRowMaker {
 public:
  explicit TCloneRun(uint32_t Seed) : TRowMaker(Seed), SeedNo(Seed) {}
  ~TCloneRun() {
    for (TDataLink* link : Links)
      if (link) link->Free();
    for (TDataSource* source : Sources)
      if (source) source->Free();
    for (auto it = Clones.rbegin(); it != Clones.rend(); ++it) (*it)->Free();
  }
  TCloneRun(const TCloneRun&) = delete;
  TCloneRun& operator=(const TCloneRun&) = delete;

  void Run(int Steps) {
    std::vector<TRow> rows;
    const int count = Pick(0, 6);
    for (int i = 0; i < count; ++i) rows.push_back(NewRow());
    M.List = rows;
    Fx.Open(rows);
    const int clones = Pick(1, 2);
    for (int i = 0; i < clones; ++i) {
      auto* clone = Sys::Make<TFRMemDataSet>();
      clone->SetName(i == 0 ? u"C1" : u"C2");
      clone->CreateRecordSet();
      Clones.push_back(clone);
    }
    Views.assign(Clones.size() + 1, TView{});
    // A grid's window on each view, of a size of its own, or none.
    static const int sizes[] = {0, 1, 3, 4, 10};
    for (std::size_t v = 0; v < Views.size(); ++v) {
      Views[v].Window = sizes[Pick(0, 4)];
      Sources.push_back(nullptr);
      Links.push_back(nullptr);
      if (!Views[v].Window) continue;
      Sources.back() = Sys::Make<TDataSource>();
      Links.back() = Sys::Make<TDataLink>();
      Sources.back()->SetDataSet(Ds(static_cast<int>(v)));
      Links.back()->SetBufferCount(Views[v].Window);
      Links.back()->SetDataSource(Sources.back());
    }
    Trace.push_back("open: windows");
    for (const TView& w : Views) Trace.back() += " " + std::to_string(w.Window);
    for (std::size_t v = 1; v < Views.size(); ++v) Views[v].Open = false;
    First(0);
    // The source's order, filter and range may come before the binds.
    for (int i = Pick(0, 3); i > 0; --i) SourceSetting();
    for (int v = 1; v < static_cast<int>(Views.size()); ++v) Bind(v);
    Check("open");
    for (int step = 0; step < Steps && !::testing::Test::HasFailure(); ++step) {
      try {
        Step(step);
      } catch (const std::exception& e) {
        ADD_FAILURE() << "unexpected error: " << Sys::ExceptionMessage(e).ToUtf8() << "\n" << Where();
      }
    }
  }

 private:
  enum class TMode { Browse, Edit, Insert };
  // A view's own filter (an index into FilterChoices, -1 for none) and key
  // range on N, set under the order N or N DESC (Desc).
  struct TSettings {
    int Filter = -1;
    bool Ranged = false;
    int Lo = 0, Hi = 0;
    bool LoEx = false, HiEx = false;
    bool Desc = false;
  };
  struct TView {
    int Current = 0;
    bool Bof = true, Eof = true;
    bool Open = true;
    TMode Mode = TMode::Browse;
    TRow Pending;         // the values written in an open edit or insert
    int Before = 0;       // an insert's record it goes before (0: the end, -1: the front)
    bool Append = false;  // an insert opened by Append
    int Of = 0;           // the view a clone is bound to
    TSettings Own;
    int Window = 0;  // the rows of its grid's window, 0 for none
  };

  uint32_t SeedNo;
  TFixture Fx;
  std::vector<TFRMemDataSet*> Clones;
  std::vector<TDataSource*> Sources;
  std::vector<TDataLink*> Links;
  TModel M;  // the list in the source's order (M.Index); visibility is the views'
  std::vector<TView> Views;
  std::vector<std::string> Trace;

  TFRMemDataSet* Ds(int v) const { return v == 0 ? Fx.Ds : Clones[static_cast<std::size_t>(v) - 1]; }
  TView& View(int v) { return Views[static_cast<std::size_t>(v)]; }
  std::string Name(int v) const { return v == 0 ? "Mem" : "C" + std::to_string(v); }

  // ---- what a view shows

  static bool FilterOk(int Filter, int N) {
    switch (Filter) {
      case 0: return N < 500;
      case 1: return N >= 250 && N < 750;
      case 2: return N > 800 || N < 100;
      default: return true;
    }
  }
  // A range holds until the order it was set under changes (the records
  // keep the decisions they had until then).
  static bool RangeOk(const TSettings& s, const TVals& v) {
    if (!s.Ranged) return true;
    // A descending column compares the other way round.
    const bool desc = s.Desc;
    const int lo = desc ? s.Hi : s.Lo, hi = desc ? s.Lo : s.Hi;
    const bool loEx = desc ? s.HiEx : s.LoEx, hiEx = desc ? s.LoEx : s.HiEx;
    return (loEx ? v.N > lo : v.N >= lo) && (hiEx ? v.N < hi : v.N <= hi);
  }
  bool Shows(int v, const TRow& r) const {
    const TView& w = Views[static_cast<std::size_t>(v)];
    if (v > 0 && !Shows(w.Of, r)) return false;
    return FilterOk(w.Own.Filter, r.V.N) && RangeOk(w.Own, r.V);
  }
  std::vector<int> Ids(int v) const {
    std::vector<int> ids;
    for (const TRow& r : M.List)
      if (Shows(v, r)) ids.push_back(r.Id);
    return ids;
  }
  // Whether view u is v or bound to it, directly or not.
  bool Under(int u, int v) const {
    for (; u != v; u = Views[static_cast<std::size_t>(u)].Of)
      if (u == 0) return false;
    return true;
  }

  // ---- a view's cursor, as the model's (TModel) over the view's records

  void First(int v) {
    TView& w = View(v);
    const std::vector<int> ids = Ids(v);
    w.Current = ids.empty() ? 0 : ids.front();
    w.Bof = true;
    w.Eof = ids.empty();
  }
  void Last(int v) {
    TView& w = View(v);
    const std::vector<int> ids = Ids(v);
    w.Current = ids.empty() ? 0 : ids.back();
    w.Eof = true;
    w.Bof = ids.empty();
  }
  void MoveBy(int v, int Distance) {
    TView& w = View(v);
    if ((Distance > 0 && w.Eof) || (Distance < 0 && w.Bof) || Distance == 0) return;
    const std::vector<int> ids = Ids(v);
    w.Bof = w.Eof = false;
    int pos = static_cast<int>(std::find(ids.begin(), ids.end(), w.Current) - ids.begin());
    for (; Distance > 0; --Distance) {
      if (pos + 1 >= static_cast<int>(ids.size())) {
        w.Eof = true;
        break;
      }
      ++pos;
    }
    for (; Distance < 0; ++Distance) {
      if (pos <= 0) {
        w.Bof = true;
        break;
      }
      --pos;
    }
    w.Current = ids[static_cast<std::size_t>(pos)];
  }
  // What a resync shows when the store's cursor stands on Cursor (0: no
  // record): that record when the view shows it, else the next one it shows
  // in the list, else its last one.
  void ResyncFrom(int v, int Cursor) {
    TView& w = View(v);
    const std::vector<int> ids = Ids(v);
    w.Bof = w.Eof = ids.empty();
    if (ids.empty()) {
      w.Current = 0;
      return;
    }
    const int at = Cursor ? M.Find(Cursor) : -1;
    w.Current = at < 0 ? ids.front() : ids.back();
    if (at < 0) return;
    for (std::size_t i = static_cast<std::size_t>(at); i < M.List.size(); ++i)
      if (Shows(v, M.List[i])) {
        w.Current = M.List[i].Id;
        return;
      }
  }
  // The browsing views for which Told holds read their records again.
  void Resync(const std::function<bool(int)>& Told) {
    for (int v = 0; v < static_cast<int>(Views.size()); ++v)
      if (View(v).Open && View(v).Mode == TMode::Browse && Told(v)) ResyncFrom(v, View(v).Current);
  }
  // Every view's records, to tell afterwards which ones a change reached.
  std::vector<std::vector<int>> AllIds() const {
    std::vector<std::vector<int>> all;
    for (int u = 0; u < static_cast<int>(Views.size()); ++u) all.push_back(Ids(u));
    return all;
  }
  // The views bound to v, directly or not, whose records are no longer
  // Before's read them again; the others were not told and keep their
  // record, Bof and Eof.
  void ResyncChangedUnder(int v, const std::vector<std::vector<int>>& Before) {
    Resync([&](int u) { return u != v && Under(u, v) && Ids(u) != Before[static_cast<std::size_t>(u)]; });
  }

  // Binds clone v to the source or, now and then, to the other clone (a
  // clone of a clone). Its own filter, a property of the data set, stays;
  // its range ended with its close.
  void Bind(int v) {
    const int other = 3 - v;
    const int of = other < static_cast<int>(Views.size()) && View(other).Open && View(other).Of == 0 &&
                           Pick(0, 2) == 0
                       ? other
                       : 0;
    Ds(v)->BindToDataSet(Ds(of));
    TView& w = View(v);
    const TSettings own{w.Own.Filter};
    const int window = w.Window;
    w = TView{};
    w.Of = of;
    w.Own = own;
    w.Window = window;
    First(v);
  }
  // Closes view v and the clones bound to it, first; an open edit or
  // insert is dropped.
  void CloseView(int v) {
    for (int c = 1; c < static_cast<int>(Views.size()); ++c)
      if (c != v && View(c).Open && View(c).Of == v) CloseView(c);
    View(v).Open = false;
    View(v).Mode = TMode::Browse;
  }
  // The view with an edit or insert open, -1 when none.
  int Editing() const {
    for (std::size_t v = 0; v < Views.size(); ++v)
      if (Views[v].Open && Views[v].Mode != TMode::Browse) return static_cast<int>(v);
    return -1;
  }
  std::string Where() const {
    std::ostringstream out;
    out << "seed " << SeedNo << "; index " << Sys::String(IndexChoices[M.Index]).ToUtf8()
        << "; the model's list (ID:N):";
    for (const TRow& r : M.List) out << " " << r.Id << ":" << r.V.N;
    out << "; views:";
    for (std::size_t v = 0; v < Views.size(); ++v) {
      const TView& w = Views[v];
      out << " " << Name(static_cast<int>(v)) << "=";
      if (!w.Open) {
        out << "closed";
        continue;
      }
      out << w.Current << (v > 0 ? " of " + Name(w.Of) : "") << " filter " << w.Own.Filter;
      if (w.Own.Ranged)
        out << " range " << w.Own.Lo << (w.Own.LoEx ? "x" : "") << ".." << w.Own.Hi << (w.Own.HiEx ? "x" : "");
    }
    out << "; steps:";
    for (std::size_t i = Trace.size() > 40 ? Trace.size() - 40 : 0; i < Trace.size(); ++i) out << "\n  " << Trace[i];
    return out.str();
  }
  void Write(TDataSet* ds, TVals& v, bool All) {
    if (All || Pick(0, 2) == 0) {
      v.N = FreshN();
      ds->FieldByName(u"N")->SetAsInteger(v.N);
    }
    if (All || Pick(0, 2) == 0) {
      v.S = Word(3, "abc");
      ds->FieldByName(u"S")->SetAsString(Sys::Utf8ToString(v.S));
    }
    if (All || Pick(0, 2) == 0) {
      v.M = Lob();
      if (v.M.empty() && Pick(0, 1) == 0)
        ds->FieldByName(u"M")->Clear();
      else
        ds->FieldByName(u"M")->SetAsString(Sys::Utf8ToString(v.M));
    }
    if (All || Pick(0, 2) == 0) {
      v.B = Lob();
      ds->FieldByName(u"B")->SetAsString(Sys::Utf8ToString(v.B));
    }
  }
  // Every other view stays on its record; one on a removed record moves to
  // the next one, at the end to the previous one.
  void Removed(int Id) {
    const int at = M.Find(Id);
    const int next = at + 1 < static_cast<int>(M.List.size()) ? M.List[static_cast<std::size_t>(at) + 1].Id
                     : at > 0                                 ? M.List[static_cast<std::size_t>(at) - 1].Id
                                                              : 0;
    for (TView& w : Views)
      if (w.Current == Id) w.Current = next;
    int ignored = 0;
    M.Remove(Id, ignored);
  }

  // ---- a view's own settings

  // View v's filter set (F >= 0) or ended (F < 0): the source's a filter
  // text, a clone's its own OnFilterRecord (a clone's filter text is its
  // source's: the one it is given meanwhile decides nothing). A change
  // decides its records again and puts it on its first record; the views
  // bound to it whose records changed read theirs again.
  void FilterStep(int v, int F, const std::function<void(const std::string&)>& note) {
    TFRMemDataSet* ds = Ds(v);
    TView& w = View(v);
    const std::vector<std::vector<int>> before = AllIds();
    bool refiltered = false;
    if (v == 0) {
      note(Name(v) + " Filter " + std::to_string(F));
      if (F < 0) {
        ds->SetFiltered(false);
        refiltered = w.Own.Filter >= 0;
      } else {
        const bool was = ds->Filtered();
        ds->SetFilterText(FilterChoices[F]);
        ds->SetFiltered(true);
        refiltered = !was || w.Own.Filter != F;
      }
    } else {
      const int text = Pick(-1, 2);
      note(Name(v) + " OnFilterRecord " + std::to_string(F) + ", Filter text " + std::to_string(text));
      const Sys::String t = text < 0 ? Sys::String() : Sys::String(FilterChoices[text]);
      if (ds->Filter() != t) {
        // Filtered, a new text decides the records again (to the same).
        refiltered = ds->Filtered();
        ds->SetFilterText(t);
      }
      if (F < 0) {
        refiltered = refiltered || ds->Filtered();
        ds->SetFiltered(false);
      } else if (!ds->Filtered() || w.Own.Filter != F) {
        ds->SetOnFilterRecord(TFilterRecordEvent(
            [F](TDataSet* d, bool& accept) { accept = FilterOk(F, d->FieldByName(u"N")->AsInteger()); }));
        ds->SetFiltered(true);
        refiltered = true;
      }
    }
    w.Own.Filter = F;
    if (!refiltered) return;
    First(v);
    ResyncChangedUnder(v, before);
  }
  // View v's key range on N set (under the source's order N or N DESC) or
  // cancelled.
  void RangeStep(int v, bool Set, const std::function<void(const std::string&)>& note) {
    TFRMemDataSet* ds = Ds(v);
    TView& w = View(v);
    const std::vector<std::vector<int>> before = AllIds();
    if (!Set) {
      note(Name(v) + " CancelRange");
      ds->CancelRange();
      if (!w.Own.Ranged) return;
      w.Own.Ranged = false;
    } else {
      int a = Pick(0, 999), b = Pick(0, 999);
      if (M.Index == 1 && a > b) std::swap(a, b);
      if (M.Index == 2 && a < b) std::swap(a, b);
      const bool ae = Pick(0, 3) == 0, be = Pick(0, 3) == 0;
      note(Name(v) + " SetRange " + std::to_string(a) + (ae ? "x" : "") + ".." + std::to_string(b) + (be ? "x" : ""));
      ds->SetRange({a}, {b}, ae, be);
      w.Own = TSettings{w.Own.Filter, true, a, b, ae, be, M.Index == 2};
    }
    First(v);
    ResyncChangedUnder(v, before);
  }
  // The source's order: the records sorted and every range ended (it was
  // set on the old order), every other view reads its records again, the
  // source stays on its record.
  void IndexStep(int I, const std::function<void(const std::string&)>& note) {
    note("Mem IndexFieldNames " + Sys::String(IndexChoices[I]).ToUtf8());
    Fx.Ds->SetIndexFieldNames(IndexChoices[I]);
    if (I == M.Index) return;
    const int cursor = View(0).Current;
    M.SetIndex(I);
    for (TView& w : Views) w.Own.Ranged = false;
    Resync([](int u) { return u != 0; });
    ResyncFrom(0, cursor);
  }
  // A read through view v, which changes nothing: every view keeps its
  // record, Bof and Eof (Check compares them after the step). Lookup (a
  // filtered view decides its records again first), Locate and LocateEx
  // that find nothing, the source's search by a filter text that keeps
  // nothing while it is unfiltered, bookmark and field reads.
  void ReadStep(int v, const std::function<void(const std::string&)>& note) {
    TFRMemDataSet* ds = Ds(v);
    const std::vector<int> ids = Ids(v);
    const std::string who = Name(v) + " ";
    const bool shows = !ids.empty();
    const int kind = Pick(0, 5);
    if (kind == 0) {
      // By an ID the view shows, now and then by one it does not.
      const int id = shows && Pick(0, 3) > 0 ? ids[static_cast<std::size_t>(Pick(0, static_cast<int>(ids.size()) - 1))]
                                             : Pick(1, NextId);
      note(who + "Lookup ID " + std::to_string(id));
      const Sys::Variant n = ds->Lookup(u"ID", id, u"N");
      if (std::find(ids.begin(), ids.end(), id) != ids.end()) {
        EXPECT_EQ(n.IsNull() ? -1 : n.AsInteger(), M.Row(id).V.N) << Where();
      } else {
        EXPECT_TRUE(n.IsNull()) << Where();
      }
    } else if (kind == 1) {
      note(who + "Locate N 1000 (none)");
      EXPECT_FALSE(ds->Locate(u"N", 1000, TLocateOptions{})) << Where();
    } else if (kind == 2) {
      note(who + "LocateEx next ID " + std::to_string(NextId) + " (none)");
      EXPECT_FALSE(ds->LocateEx(u"ID", NextId, TLocateExOptions{TLocateExOption::lxNext})) << Where();
    } else if (kind == 3 && v == 0 && !ds->Filtered()) {
      note(who + "FindFirst .. FindLast by N > 1000 (none)");
      ds->SetFilterText(u"N > 1000");
      EXPECT_FALSE(ds->FindNext()) << Where();
      EXPECT_FALSE(ds->FindPrior()) << Where();
      EXPECT_FALSE(ds->FindFirst()) << Where();
      EXPECT_FALSE(ds->FindLast()) << Where();
    } else if (kind == 4 && shows) {
      note(who + "bookmark reads");
      const TBookmark mark = ds->GetBookmark();
      EXPECT_TRUE(ds->BookmarkValid(mark)) << Where();
      EXPECT_EQ(ds->CompareBookmarks(mark, ds->GetBookmark()), 0) << Where();
    } else if (shows) {
      note(who + "FieldValues ID;N");
      const Sys::Variant values = ds->FieldValues(u"ID;N");
      EXPECT_EQ(Sys::VarArrayGet(values, {0}).AsInteger(), View(v).Current) << Where();
      EXPECT_EQ(Sys::VarArrayGet(values, {1}).AsInteger(), M.Row(View(v).Current).V.N) << Where();
    } else {
      note(who + "nothing (no record to read)");
    }
  }

  // A filter, range or order of the source before the clones are bound.
  void SourceSetting() {
    auto note = [&](const std::string& s) { Trace.push_back("before the binds: " + s); };
    const int kind = Pick(0, 2);
    if (kind == 0) {
      FilterStep(0, Pick(0, 2), note);
    } else if (kind == 1 && (M.Index == 1 || M.Index == 2)) {
      RangeStep(0, true, note);
    } else {
      IndexStep(Pick(0, 4), note);
    }
    Check(Trace.back());
  }

  void Step(int step) {
    std::ostringstream t;
    t << step << ": ";
    Trace.push_back(t.str() + "nothing");
    auto note = [&](const std::string& s) { Trace.back() = t.str() + s; };
    int v = Pick(0, static_cast<int>(Views.size()) - 1);
    TView& w = View(v);
    TFRMemDataSet* ds = Ds(v);
    const std::string who = Name(v) + " ";
    const int editing = Editing();
    const int op = Pick(0, 99);
    const bool empty = w.Open && Ids(v).empty();
    if (!w.Open) {
      // A closed clone is bound again.
      Bind(v);
      note(who + "BindToDataSet " + Name(w.Of));
    } else if (v > 0 && op < 5) {
      note(who + "Close");
      // An open edit (of this view or of a clone bound to it, which closes
      // first) is dropped as a cancel drops it, which the others read.
      bool edited = false;
      for (int u = 0; u < static_cast<int>(Views.size()); ++u)
        edited = edited || (View(u).Open && View(u).Mode == TMode::Edit && Under(u, v));
      ds->Close();
      CloseView(v);
      if (edited) Resync([](int) { return true; });
    } else if (w.Mode != TMode::Browse) {
      const int end = Pick(0, 9);  // 0-3: write, 4-7: post, 8: cancel, 9: delete (an edit)
      if (end < 4) {
        note(who + "Write");
        Write(ds, w.Pending.V, false);
      } else if (end < 8) {
        note(who + "Post");
        ds->Post();
        if (w.Mode == TMode::Edit) {
          M.Row(w.Current).V = w.Pending.V;
        } else {
          const int at = w.Append || !w.Before ? static_cast<int>(M.List.size()) : w.Before < 0 ? 0 : M.Find(w.Before);
          M.List.insert(M.List.begin() + at, w.Pending);
          w.Current = w.Pending.Id;
        }
        M.Sort();
        w.Mode = TMode::Browse;
        ResyncFrom(v, w.Current);
        Resync([&](int u) { return u != v; });
      } else if (end == 8 || w.Mode == TMode::Insert) {
        note(who + "Cancel");
        ds->Cancel();
        // A cancelled edit gives the stored record its values back, which
        // the others read; a new record never reached the records.
        const bool edited = w.Mode == TMode::Edit;
        if (w.Mode == TMode::Insert)
          w.Current = w.Append ? (M.List.empty() ? 0 : M.List.back().Id) : std::max(w.Before, 0);
        w.Mode = TMode::Browse;
        ResyncFrom(v, w.Current);
        if (edited) Resync([&](int u) { return u != v; });
      } else {
        note(who + "Delete (editing " + std::to_string(w.Current) + ")");
        ds->Delete();
        w.Mode = TMode::Browse;
        Removed(w.Current);
        Resync([](int) { return true; });
      }
    } else if (op < 30) {
      const int kind = Pick(0, 3);
      const int d = Pick(-3, 3);
      note(who + (kind == 0 ? "First" : kind == 1 ? "Last" : "MoveBy " + std::to_string(d)));
      if (kind == 0) {
        ds->First();
        First(v);
      } else if (kind == 1) {
        ds->Last();
        Last(v);
      } else {
        ds->MoveBy(d);
        MoveBy(v, d);
      }
    } else if (op < 37) {
      FilterStep(v, Pick(-1, 2), note);
    } else if (op < 42) {
      if (M.Index == 1 || M.Index == 2)
        RangeStep(v, Pick(0, 2) > 0, note);
      else
        note(who + "nothing (no order on N for a range)");
    } else if (op < 45) {
      if (v == 0)
        IndexStep(Pick(0, 4), note);
      else
        note(who + "nothing (a clone's order is its source's)");
    } else if (op < 52) {
      ReadStep(v, note);
    } else if (editing >= 0) {
      // Another view has an edit or insert open: this one may not change the
      // records.
      const int kind = empty ? Pick(1, 2) : Pick(0, 3);
      static const char* const names[] = {"Edit", "Insert", "Append", "Delete"};
      note(who + names[kind] + " (refused, " + Name(editing) + " editing)");
      const Sys::String text = Sys::Utf8ToString(Name(v) + ": A data set sharing these records is in edit or insert mode");
      EXPECT_EQ(MessageOf<Sys::Exception>([&] {
                  switch (kind) {
                    case 0: ds->Edit(); break;
                    case 1: ds->Insert(); break;
                    case 2: ds->Append(); break;
                    default: ds->Delete(); break;
                  }
                }),
                text)
          << Where();
      EXPECT_EQ(ds->State(), TDataSetState::dsBrowse) << Where();
    } else if (op < 62 && !empty) {
      note(who + "Edit " + std::to_string(w.Current));
      ds->Edit();
      // The stored record takes copies of its values for the edit: the
      // others read it again.
      Resync([&](int u) { return u != v; });
      w.Mode = TMode::Edit;
      w.Pending = M.Row(w.Current);
      Write(ds, w.Pending.V, false);
    } else if (op < 80 || empty) {
      w.Append = Pick(0, 1) == 1;
      w.Pending = TRow{};
      w.Pending.Id = NextId++;
      // Into a view that shows nothing an insert goes in front of the
      // list's first record when it is posted (the store's cursor stands
      // before it).
      w.Before = empty ? -1 : w.Current;
      note(who + (w.Append ? "Append " : "Insert ") + std::to_string(w.Pending.Id));
      if (w.Append)
        ds->Append();
      else
        ds->Insert();
      w.Mode = TMode::Insert;
      ds->FieldByName(u"ID")->SetAsInteger(w.Pending.Id);
      Write(ds, w.Pending.V, true);
    } else {
      note(who + "Delete " + std::to_string(w.Current));
      ds->Delete();
      Removed(w.Current);
      Resync([](int) { return true; });
    }
    Check(Trace.back());
  }

  std::string Read(TDataSet* ds) const {
    std::ostringstream out;
    out << ds->FieldByName(u"ID")->AsInteger() << ":" << ds->FieldByName(u"N")->AsInteger() << ":"
        << Text(ds->FieldByName(u"S")) << ":" << Text(ds->FieldByName(u"M")) << ":" << Text(ds->FieldByName(u"B"));
    return out.str();
  }
  static std::string Expected(const TRow& r) {
    return std::to_string(r.Id) + ":" + std::to_string(r.V.N) + ":" + r.V.S + ":" + r.V.M + ":" + r.V.B;
  }

  // A stored record as the other views read it: an edit writes memos and
  // blobs into the record's own blob objects (a cancel brings the stored
  // values back), so they show what an open edit wrote.
  TRow Shown(const TRow& r) const {
    TRow shown = r;
    const int editing = Editing();
    if (editing >= 0) {
      const TView& e = Views[static_cast<std::size_t>(editing)];
      if (e.Mode == TMode::Edit && e.Current == r.Id) {
        shown.V.M = e.Pending.V.M;
        shown.V.B = e.Pending.V.B;
      }
    }
    return shown;
  }

  void Check(const std::string& What) {
    {
      // The store's list, hidden records included, in the model's order:
      // every view's order comes from it.
      std::vector<int> got, want;
      TestSupport::TFilledStore* store = Fx.Store;
      for (TItemHeader* item = store->GetFirstItem(); item; item = TVexMemData::NextItem(item)) {
        Sys::Variant id;
        store->GetFieldAsVariant(store->FieldByName(u"ID"), store->ItemRecord(item), id);
        got.push_back(id.AsInteger());
      }
      for (const TRow& r : M.List) want.push_back(r.Id);
      EXPECT_EQ(got, want) << "the list after " << What << "\n" << Where();
    }
    for (std::size_t i = 0; i < Views.size(); ++i) {
      const int v = static_cast<int>(i);
      TView& w = Views[i];
      if (!w.Open) continue;
      TFRMemDataSet* ds = Ds(v);
      const std::string who = Name(v) + " after " + What + "\n" + Where();
      // The current record first, without moving.
      if (w.Mode != TMode::Browse) {
        EXPECT_EQ(Read(ds), Expected(w.Pending)) << who;
        continue;
      }
      const std::vector<int> ids = Ids(v);
      ASSERT_EQ(ds->RecordCount(), static_cast<int>(ids.size())) << who;
      ASSERT_EQ(ds->IsEmpty(), ids.empty()) << who;
      if (ids.empty()) continue;
      ASSERT_NE(std::find(ids.begin(), ids.end(), w.Current), ids.end()) << who;
      EXPECT_EQ(Read(ds), Expected(Shown(M.Row(w.Current)))) << who;
      EXPECT_EQ(ds->Bof(), w.Bof) << who;
      EXPECT_EQ(ds->Eof(), w.Eof) << who;
      if (TDataLink* link = Links[i]) {
        // The window's rows, read without moving: a run of the view's
        // records in order, the current record among them.
        const int active = link->ActiveRecord();
        std::vector<std::string> rows;
        std::size_t first = ids.size();
        for (int r = 0; r < link->RecordCount(); ++r) {
          link->SetActiveRecord(r);
          const int id = ds->FieldByName(u"ID")->AsInteger();
          if (r == 0) first = static_cast<std::size_t>(std::find(ids.begin(), ids.end(), id) - ids.begin());
          rows.push_back(Read(ds));
        }
        link->SetActiveRecord(active);
        ASSERT_LT(first, ids.size()) << who;
        std::vector<std::string> want;
        for (std::size_t k = first; k < ids.size() && want.size() < rows.size(); ++k)
          want.push_back(Expected(Shown(M.Row(ids[k]))));
        EXPECT_EQ(rows, want) << "window of " << who;
        EXPECT_EQ(static_cast<std::size_t>(link->RecordCount()), std::min<std::size_t>(w.Window, ids.size())) << who;
        EXPECT_EQ(Read(ds), Expected(Shown(M.Row(w.Current)))) << who;
      }
      std::vector<std::string> seen, want;
      for (ds->First(); !ds->Eof(); ds->Next()) seen.push_back(Read(ds));
      for (const int id : ids) want.push_back(Expected(Shown(M.Row(id))));
      EXPECT_EQ(seen, want) << who;
      // Back on its record for the next step: by its number, or from the
      // first record (which leaves a window's store at its last row read)
      // or the last one, so that the next step finds it at Bof or Eof when
      // it is the first or the last.
      const int pos = static_cast<int>(std::find(ids.begin(), ids.end(), w.Current) - ids.begin());
      const int last = static_cast<int>(ids.size()) - 1;
      switch (Pick(0, 2)) {
        case 0:
          ds->SetRecNo(pos + 1);
          w.Bof = w.Eof = false;
          break;
        case 1:
          ds->First();
          ds->MoveBy(pos);
          w.Bof = pos == 0;
          w.Eof = false;
          break;
        default:
          ds->Last();
          ds->MoveBy(pos - last);
          w.Bof = false;
          w.Eof = pos == last;
          break;
      }
      ASSERT_EQ(ds->FieldByName(u"ID")->AsInteger(), w.Current) << who;
    }
  }
};

// The seeds of a run: from FERRIN_RANDOM_SEED (the suite's: 1), as many as
// FERRIN_RANDOM_SEEDS (50; one when only the first seed is given), each of
// FERRIN_RANDOM_STEPS steps (200), until one fails.
template <class TRun>
void RunSeeds() {
  const int given = EnvInt("FERRIN_RANDOM_SEED", 0);
  const int first = given ? given : 1;
  const int seeds = EnvInt("FERRIN_RANDOM_SEEDS", given ? 1 : 50);
  const int steps = EnvInt("FERRIN_RANDOM_STEPS", 200);
  for (int seed = first; seed < first + seeds && !::testing::Test::HasFailure(); ++seed)
    TRun(static_cast<uint32_t>(seed)).Run(steps);
}

TEST(DataSetRandomTest, SequencesMatchAPlainModel) { RunSeeds<TRandomRun>(); }

TEST(DataSetRandomTest, SourceAndClonesMatchAPlainModel) { RunSeeds<TCloneRun>(); }

}  // namespace
