// The linked record store on a million records, each beside a baseline run
// in the same process with the same warm-up and repetitions (medians):
// - sorting through IndexFieldNames by an integer and by a 20-character
//   string, against std::stable_sort of a vector of the same record
//   pointers with the same key reads and the same collation (goals: 4x for
//   the integer, 1.5x for the string);
// - the filter "Sal > 1000 AND Deptno = 20" (setting it and counting the
//   visible records) against SQLite counting the same rows of an in-memory
//   table with the same condition (goal: 2x);
// - setting RecordNo at random once the record-number cache is filled,
//   against indexing a vector of the items (goal: 2x);
// - appending 10k and 100k records one by one into a store sorted by an
//   integer: the time per record of the larger run against the smaller
//   (goal: growth of at most 1.5x).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "Ferrin.Common.VexMemData.h"
#include "Ferrin.Startup.h"
#include "Sys.CodePages.h"
#include "Sys.Variants.h"

namespace {

using namespace Ferrin;

constexpr int RecordCount = 1'000'000;
constexpr uint16_t NameLength = 20;

class TBenchStore final : public TVexMemData {
  SYS_CLASS(TBenchStore, TVexMemData)
 protected:
  void InternalInitFields() override {
    const struct {
      const char16_t* Name;
      StoreDataType Type;
      uint16_t Length;
    } fieldTable[] = {{u"Num", sdtInteger, 0},
                      {u"Ename", sdtString, NameLength},
                      {u"Sal", sdtFloat, 0},
                      {u"Deptno", sdtInteger, 0}};
    for (const auto& s : fieldTable) {
      TFieldDesc* f = CreateFieldDesc();
      f->SetName(s.Name);
      f->SetDataType(s.Type);
      f->SetLength(s.Length);
      f->SetFieldNo(static_cast<uint16_t>(Fields()->Count() + 1));
      Fields()->Add(f);
    }
  }
};

struct TRow {
  int32_t Num;
  char Ename[NameLength + 1];
  double Sal;
  int32_t Deptno;
};
std::vector<TRow> GRows;

TBenchStore* NewStore() {
  auto* store = Sys::Make<TBenchStore>();
  store->InitFields();
  store->Open();
  return store;
}

void AppendRow(TBenchStore* Store, void* Buf, const TRow& Row) {
  Store->InitRecord(Buf);
  TFieldDescs* f = Store->Fields();
  Store->PutField(f->Items(0), Buf, &Row.Num, 0, false, false);
  Store->PutField(f->Items(1), Buf, Row.Ename, NameLength, false, false);
  Store->PutField(f->Items(2), Buf, &Row.Sal, 0, false, false);
  Store->PutField(f->Items(3), Buf, &Row.Deptno, 0, false, false);
  Store->AppendRecord(Buf);
}

TBenchStore* GStore = nullptr;
std::vector<uint8_t*> GNatural;  // the records in natural order

// ---- sorting ----

void Unsort() {
  GStore->SetIndexFieldNames(u"");
  benchmark::DoNotOptimize(GStore->GetFirstItem());
}

void Ours_SortInteger(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Unsort();
    state.ResumeTiming();
    GStore->SetIndexFieldNames(u"Num");
  }
}

void Ours_SortString(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Unsort();
    state.ResumeTiming();
    GStore->SetIndexFieldNames(u"Ename");
  }
}

// The same reads the store makes: the null bytes, then the value.
struct TKeyReads {
  int32_t Offset, Null1;
  bool Null(const uint8_t* r) const { return r[Null1] != 0; }
};

// std::stable_sort of the record pointers in natural order by one field;
// Less gets two non-null values.
template <class TLess>
void SortVector(benchmark::State& state, int Field, TLess Less) {
  const TFieldDesc* f = GStore->Fields()->Items(Field);
  const TKeyReads k{f->DataOffset(), GStore->DataSize() + f->FieldNo() - 1};
  std::vector<uint8_t*> v;
  for (auto _ : state) {
    state.PauseTiming();
    v = GNatural;
    state.ResumeTiming();
    std::stable_sort(v.begin(), v.end(), [&](const uint8_t* a, const uint8_t* b) {
      const bool na = k.Null(a), nb = k.Null(b);
      if (na || nb) return na && !nb;
      return Less(a + k.Offset, b + k.Offset);
    });
    benchmark::DoNotOptimize(v.data());
  }
}

void Vector_SortInteger(benchmark::State& state) {
  SortVector(state, 0, [](const uint8_t* a, const uint8_t* b) {
    int32_t x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    return x < y;
  });
}

// ANSI text widened to UTF-16 and compared with the process collation, as
// the store compares two text fields.
int CollateAnsi(const char* a, const char* b) {
  char16_t wa[NameLength + 1], wb[NameLength + 1];
  const std::size_t la = std::strlen(a), lb = std::strlen(b);
  for (std::size_t i = 0; i < la; ++i) wa[i] = static_cast<char16_t>(static_cast<uint8_t>(a[i]));
  for (std::size_t i = 0; i < lb; ++i) wb[i] = static_cast<char16_t>(static_cast<uint8_t>(b[i]));
  return Sys::LocaleCompare(std::u16string_view(wa, la), std::u16string_view(wb, lb),
                            Sys::TLocaleCompareOptions{Sys::TLocaleCompare::lcStringSort});
}

void Vector_SortString(benchmark::State& state) {
  SortVector(state, 1, [](const uint8_t* a, const uint8_t* b) {
    return CollateAnsi(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b)) < 0;
  });
}

// ---- filtering ----

sqlite3* GDb = nullptr;
sqlite3_stmt* GCount = nullptr;

void Check(int Rc, int Want = SQLITE_OK) {
  if (Rc != Want) throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(GDb));
}

void Ours_Filter(benchmark::State& state) {
  // In natural order, as SQLite's table is.
  Unsort();
  for (auto _ : state) {
    state.PauseTiming();
    GStore->SetFilterText(u"");
    GStore->FilterUpdated();
    state.ResumeTiming();
    GStore->SetFilterText(u"Sal > 1000 AND Deptno = 20");
    GStore->FilterUpdated();
    benchmark::DoNotOptimize(GStore->RecordCount());
  }
}

void SQLite_Filter(benchmark::State& state) {
  for (auto _ : state) {
    Check(sqlite3_step(GCount), SQLITE_ROW);
    benchmark::DoNotOptimize(sqlite3_column_int(GCount, 0));
    sqlite3_reset(GCount);
  }
}

// ---- record numbers ----

std::vector<int32_t> GRandomNos;
std::vector<TItemHeader*> GItems;

// One pass over the random record numbers, the cursor set to each.
[[gnu::noinline]] std::uintptr_t OursRecNoPass() {
  std::uintptr_t sum = 0;
  for (int32_t no : GRandomNos) {
    GStore->SetRecordNo(no);
    sum += reinterpret_cast<std::uintptr_t>(GStore->GetCurrentItem());
  }
  return sum;
}

// The same pass over a vector of the items.
[[gnu::noinline]] std::uintptr_t VectorRecNoPass() {
  std::uintptr_t sum = 0;
  for (int32_t no : GRandomNos) {
    benchmark::DoNotOptimize(no);
    sum += reinterpret_cast<std::uintptr_t>(GItems[static_cast<std::size_t>(no - 1)]);
  }
  return sum;
}

// The store in natural order, unfiltered, its record-number cache filled.
void PrepareRecNo() {
  Unsort();
  GStore->SetFilterText(u"");
  GStore->FilterUpdated();
  int32_t count = 0;
  GStore->PrepareRecNoCache(count);
}

void Ours_RecNo(benchmark::State& state) {
  PrepareRecNo();
  for (auto _ : state) benchmark::DoNotOptimize(OursRecNoPass());
}

void Vector_RecNo(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(VectorRecNoPass());
}

// ---- sorted appends ----

// A new store sorted by Num with a record buffer, freed after the run.
struct TSortedStore {
  TBenchStore* Store = NewStore();
  void* Buf;
  TSortedStore() {
    Store->SetIndexFieldNames(u"Num");
    Buf = Store->AllocRecBuf();
  }
  ~TSortedStore() {
    Store->FreeRecBuf(Buf);
    Store->Free();
  }
};

[[gnu::noinline]] void AppendSorted(TSortedStore& Target, std::size_t Count) {
  for (std::size_t i = 0; i < Count; ++i) AppendRow(Target.Store, Target.Buf, GRows[i]);
}

// The two sizes the growth compares, each its own function for callgrind.
constexpr std::size_t SmallAppends = 10'000, LargeAppends = 100'000;
[[gnu::noinline]] void AppendSortedSmall(TSortedStore& Target) { AppendSorted(Target, SmallAppends); }
[[gnu::noinline]] void AppendSortedLarge(TSortedStore& Target) { AppendSorted(Target, LargeAppends); }

void Ours_SortedAppend(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto* target = new TSortedStore;
    state.ResumeTiming();
    n == SmallAppends ? AppendSortedSmall(*target) : AppendSortedLarge(*target);
    state.PauseTiming();
    delete target;
    state.ResumeTiming();
  }
  state.counters["per record (ns)"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
}

#define PAIR_BENCH(f) BENCHMARK(f)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)
PAIR_BENCH(Vector_SortInteger)->Iterations(1);
PAIR_BENCH(Ours_SortInteger)->Iterations(1);
PAIR_BENCH(Vector_SortString)->Iterations(1);
PAIR_BENCH(Ours_SortString)->Iterations(1);
PAIR_BENCH(SQLite_Filter)->Iterations(2);
PAIR_BENCH(Ours_Filter)->Iterations(2);
PAIR_BENCH(Vector_RecNo);
PAIR_BENCH(Ours_RecNo);
PAIR_BENCH(Ours_SortedAppend)->Arg(10'000)->Iterations(20);
PAIR_BENCH(Ours_SortedAppend)->Arg(100'000)->Iterations(2);
#undef PAIR_BENCH

void Setup() {
  std::mt19937 rng(42);
  GRows.resize(RecordCount);
  const char letters[] = "abcdefghijklmnopqrstuvwxyz";
  for (TRow& r : GRows) {
    r.Num = static_cast<int32_t>(rng() % 100'000'000);
    for (int i = 0; i < NameLength; ++i) r.Ename[i] = letters[rng() % 26];
    r.Ename[NameLength] = 0;
    r.Sal = static_cast<double>(rng() % 400'000) / 100.0;
    r.Deptno = 10 * static_cast<int32_t>(1 + rng() % 4);
  }
  GStore = NewStore();
  void* buf = GStore->AllocRecBuf();
  for (const TRow& r : GRows) AppendRow(GStore, buf, r);
  GStore->FreeRecBuf(buf);
  for (TItemHeader* i = GStore->GetFirstItem(); i; i = TVexMemData::NextItem(i)) {
    GNatural.push_back(static_cast<uint8_t*>(GStore->ItemRecord(i)));
    GItems.push_back(i);
  }
  GRandomNos.resize(RecordCount);
  for (int32_t& no : GRandomNos) no = 1 + static_cast<int32_t>(rng() % RecordCount);
}

void SetupSQLite() {
  Check(sqlite3_open(":memory:", &GDb));
  Check(sqlite3_exec(GDb, "create table T (Num integer, Ename text, Sal double, Deptno integer)", nullptr, nullptr,
                     nullptr));
  Check(sqlite3_exec(GDb, "begin", nullptr, nullptr, nullptr));
  sqlite3_stmt* insert = nullptr;
  Check(sqlite3_prepare_v2(GDb, "insert into T values (?, ?, ?, ?)", -1, &insert, nullptr));
  for (const TRow& r : GRows) {
    sqlite3_bind_int(insert, 1, r.Num);
    sqlite3_bind_text(insert, 2, r.Ename, NameLength, SQLITE_STATIC);
    sqlite3_bind_double(insert, 3, r.Sal);
    sqlite3_bind_int(insert, 4, r.Deptno);
    Check(sqlite3_step(insert), SQLITE_DONE);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  Check(sqlite3_exec(GDb, "commit", nullptr, nullptr, nullptr));
  Check(sqlite3_prepare_v2(GDb, "select count(*) from T where Sal > 1000 and Deptno = 20", -1, &GCount, nullptr));
}

// One untimed run of the sorted appends at both sizes and of both sides of
// the record numbers: the benchmarks start warm, and callgrind counts these
// (scripts/linked-instructions.sh).
void WarmUp() {
  {
    TSortedStore small;
    AppendSortedSmall(small);
  }
  {
    TSortedStore large;
    AppendSortedLarge(large);
  }
  PrepareRecNo();
  if (OursRecNoPass() != VectorRecNoPass()) throw std::runtime_error("record numbers differ");
}

}  // namespace

int main(int argc, char** argv) {
  bool warmUpOnly = false;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--linked_warmup_only") == 0) {
      warmUpOnly = true;
      std::copy(argv + i + 1, argv + argc, argv + i);
      --argc;
      break;
    }
  benchmark::Initialize(&argc, argv);
  Ferrin::InitializeUnits();
  Setup();
  WarmUp();
  if (warmUpOnly) {
    GStore->Free();
    Ferrin::FinalizeUnits();
    return 0;
  }
  SetupSQLite();
  // Both sides count the same rows.
  GStore->SetFilterText(u"Sal > 1000 AND Deptno = 20");
  GStore->FilterUpdated();
  Check(sqlite3_step(GCount), SQLITE_ROW);
  if (sqlite3_column_int(GCount, 0) != GStore->RecordCount()) throw std::runtime_error("filter counts differ");
  sqlite3_reset(GCount);
  GStore->SetFilterText(u"");
  GStore->FilterUpdated();

  Bench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios("Time ratio, sort through IndexFieldNames / std::stable_sort of the record pointers "
                       "(goals: at most 4 for the integer, 1.5 for the string):",
                       "Ours_", "Vector_",
                       {"SortInteger", "SortString"});
  reporter.PrintRatios("Time ratio, FilterText / SQLite count of an in-memory table (goal: at most 2):", "Ours_",
                       "SQLite_", {"Filter"});
  reporter.PrintRatios("Time ratio, RecordNo through the filled cache / vector index (goal: at most 2):", "Ours_",
                       "Vector_", {"RecNo"});
  const auto small = reporter.Times.find("Ours_SortedAppend/10000");
  const auto large = reporter.Times.find("Ours_SortedAppend/100000");
  if (small != reporter.Times.end() && large != reporter.Times.end())
    std::printf("\nGrowth of the time per record, sorted appends 100k / 10k (goal: at most 1.5):\n  %-12s %.2f\n",
                "SortedAppend", (large->second / 100'000) / (small->second / 10'000));
  sqlite3_finalize(GCount);
  sqlite3_close(GDb);
  GStore->Free();
  Ferrin::FinalizeUnits();
  benchmark::Shutdown();
  return 0;
}
