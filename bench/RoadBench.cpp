// The library's main road against raw SQLite and the peer libraries users
// pick (SQLiteCpp, SOCI, Qt SQL), side by side in one process on one SQLite
// file in a temporary folder, over the demonstration's employees:
//   Load      100,000 rows: each side's statement stepped into plain rows,
//             the library's through a fresh data context (identity cache
//             and change tracking on);
//   Insert    100,000 new rows, one prepared statement (the library's one
//             submit) in one explicit transaction;
//   Query     a query-cache hit against a fresh compilation (the queries are
//             built beforehand, so only the compiler is timed);
//   Lookup    by primary key in a data context of 1e3 and 1e6 entities
//             against std::unordered_map of the same keys;
//   Memory    bytes held per cached entity after a load against a
//             hand-written tracked cache of the same rows (a key map of the
//             row and its copy for change tracking), glibc's allocator
//             counting, with the runs the small-block pool maps itself.
// Every side opens its own connection without SQLite's mutex, foreign keys
// on, default journal and synchronous modes, and has one untimed load and
// insert before the runs; the rows inserted are deleted through a further
// connection, so every side's page cache is dropped alike. Load and insert
// report the median of repetitions, and the program prints each side's
// ratio to raw SQLite and the library's to each side. With
// --road_warmup_only it runs the warm-up alone: scripts/road-instructions.sh
// counts each side's instructions a row over it.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "BenchRatio.h"
#include "EntityDataContext.h"
#include "Ferrin.Cache.h"
#include "Ferrin.Context.h"
#include "Ferrin.Entity.h"
#include "Ferrin.EntityAttributes.h"
#include "Ferrin.EntityConnection.h"
#include "Ferrin.Enumerable.h"
#include "Ferrin.Linq.Compiler.h"
#include "Ferrin.Linq.Expression.h"
#include "Ferrin.Linq.h"
#include "Ferrin.Keys.h"
#include "Ferrin.Startup.h"
#include "Ferrin.Values.h"
#include "RoadSides.h"
#include "SchemaModel.h"
#include "Sys.SmallBlocks.h"

namespace {

using namespace Ferrin;
using Road::InsertBase;
using Road::Rows;
using Road::TEmp;

// The data context of the demonstration's untyped entities.
using TRoadContext = DataContextSupport::TEntityDataContext;

void Check(int Rc, sqlite3* Db, int Want = SQLITE_OK) {
  if (Rc != Want) throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(Db));
}

void Exec(sqlite3* Db, const char* SQL) { Check(sqlite3_exec(Db, SQL, nullptr, nullptr, nullptr), Db); }

sqlite3* Open(const std::string& File) {
  sqlite3* db = nullptr;
  Check(sqlite3_open_v2(File.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr), db);
  Exec(db, "PRAGMA foreign_keys = ON");
  return db;
}

std::string Name(int I) {
  char text[16];
  return std::string(text, static_cast<std::size_t>(std::snprintf(text, sizeof text, "E%d", I)));
}

// One employee per name, keys from FirstKey, through one prepared insert in
// one transaction.
void RawInsertRows(sqlite3* Db, int FirstKey, const std::vector<std::string>& Names) {
  Exec(Db, "begin");
  sqlite3_stmt* st = nullptr;
  Check(sqlite3_prepare_v2(Db, Road::InsertSQL, -1, &st, nullptr), Db);
  for (int i = 0; i < static_cast<int>(Names.size()); ++i) {
    const std::string& name = Names[static_cast<std::size_t>(i)];
    sqlite3_bind_int(st, 1, FirstKey + i);
    sqlite3_bind_text(st, 2, name.c_str(), static_cast<int>(name.size()), SQLITE_STATIC);
    sqlite3_bind_double(st, 3, Road::SalaryOf(i));
    sqlite3_bind_int(st, 4, Road::DeptnoOf(i));
    Check(sqlite3_step(st), Db, SQLITE_DONE);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  Exec(Db, "commit");
}

void RawLoadRows(sqlite3* Db, std::vector<TEmp>& Out) {
  sqlite3_stmt* st = nullptr;
  Check(sqlite3_prepare_v2(Db, Road::SelectSQL, -1, &st, nullptr), Db);
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW)
    Out.push_back(TEmp{sqlite3_column_int(st, 0),
                       std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)),
                                   static_cast<std::size_t>(sqlite3_column_bytes(st, 1))),
                       sqlite3_column_double(st, 2), sqlite3_column_int(st, 3)});
  sqlite3_finalize(st);
  Check(rc, Db, SQLITE_DONE);
}

// The database file, the model, the library's connection and a raw
// connection that fills the file and deletes what the sides insert.
struct TRoad {
  std::filesystem::path Folder;
  std::string File;
  SchemaModel::TSchemaModel* Model = nullptr;
  TEntityConnection* Conn = nullptr;
  sqlite3* Admin = nullptr;
  // The inserted rows' names, made once for every side.
  std::vector<std::string> RawNames;
  std::vector<Sys::String> Names;

  TRoad() {
    char pattern[] = "/tmp/ferrin-road-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    Folder = pattern;
    File = (Folder / "road.db3").string();
    Model = Sys::Make<SchemaModel::TSchemaModel>(SchemaModel::pDemo, std::vector<DataTypeCode>{}, u"Road");
    Conn = Sys::Make<TEntityConnection>(nullptr);
    Conn->Connect(u"Data Provider=dbExpress;SQL Dialect=SQLite;DriverName=Sqlite;Database=" +
                  Sys::String::FromUtf8(File));
    Conn->CreateDatabase(Model, {});
    Admin = Open(File);
    Exec(Admin, "insert into DEPT (DEPTNO, DNAME, LOC) values (10, 'ACCOUNTING', 'NEW YORK'), "
                "(20, 'RESEARCH', 'DALLAS'), (30, 'SALES', 'CHICAGO')");
    std::vector<std::string> loaded;
    for (int i = 1; i <= Rows; ++i) loaded.push_back(Name(i));
    RawInsertRows(Admin, 1, loaded);
    for (int i = 0; i < Rows; ++i) {
      RawNames.push_back(Name(InsertBase + i));
      Names.push_back(Sys::String::FromUtf8(RawNames.back()));
    }
  }
  ~TRoad() {
    sqlite3_close(Admin);
    DBContextManager()->FreeDBContexts(Conn);
    Sys::Free(Conn);
    Sys::Free(Model);
    std::error_code ec;
    std::filesystem::remove_all(Folder, ec);
  }
  TRoad(const TRoad&) = delete;
  TRoad& operator=(const TRoad&) = delete;

  TRoadContext* NewContext() { return Sys::Make<TRoadContext>(Model, Conn); }
  // Frees a context and the shared row cache behind it, so the next one
  // starts cold.
  void Drop(TRoadContext* Context) {
    Sys::Free(Context);
    DBContextManager()->FreeDBContexts(Conn);
  }
  void DeleteInserted() {
    char sql[64];
    std::snprintf(sql, sizeof sql, "delete from EMP where EMPNO >= %d", InsertBase);
    Exec(Admin, sql);
  }
};

TRoad* GRoad = nullptr;

// Every row of EMP into the context; answers the number of entities.
int LoadAll(TRoadContext* Context) {
  return Context->GetEntities(GRoad->Model->Emp, TExpression())->Count();
}

// Rows new entities with keys from InsertBase, saved by one submit in one
// explicit transaction of the connection.
void InsertAll(TRoadContext* Context) {
  TMetaType* emp = GRoad->Model->Emp;
  const int ename = emp->MetaAttributes()->Get(u"Ename")->Index();
  const int sal = emp->MetaAttributes()->Get(u"Sal")->Index();
  const int deptno = emp->MetaAttributes()->Get(u"Deptno")->Index();
  GRoad->Conn->StartTransaction();
  for (int i = 0; i < Rows; ++i) {
    auto* e = static_cast<TEntity*>(Context->CreateAttachedEntity(emp, Sys::Variant(InsertBase + i)));
    e->Attributes()->Items(ename)->SetAsString(GRoad->Names[static_cast<std::size_t>(i)]);
    e->Attributes()->Items(sal)->SetAsDouble(Road::SalaryOf(i));
    e->Attributes()->Items(deptno)->SetAsInteger(Road::DeptnoOf(i));
  }
  Context->SubmitChanges();
  GRoad->Conn->CommitTransaction();
}

// --------------------------------------------------------------- the sides

// The SQLite C API, as a user who writes it by hand.
class TRawSide final : public Road::TRowsSide {
 public:
  TRawSide() : FDb(Open(GRoad->File)) {}
  ~TRawSide() override { sqlite3_close(FDb); }
  std::size_t Load() override {
    RawLoadRows(FDb, FRows);
    return FRows.size();
  }
  void Insert() override { RawInsertRows(FDb, InsertBase, GRoad->RawNames); }
  void* Handle() override { return FDb; }

 private:
  sqlite3* FDb;
};

// The library: a fresh data context of the demonstration's entities each
// time, dropped with the shared row cache behind it by Release.
class TFerrinSide final : public Road::TSide {
 public:
  ~TFerrinSide() override { Release(); }
  std::size_t Load() override {
    FContext = GRoad->NewContext();
    return static_cast<std::size_t>(LoadAll(FContext));
  }
  void Insert() override {
    FContext = GRoad->NewContext();
    InsertAll(FContext);
  }
  void Release() override {
    if (FContext) GRoad->Drop(FContext);
    FContext = nullptr;
  }
  // The driver opens its connection without SQLite's mutex and turns
  // foreign keys on (Dbx.Sqlite.cpp); its handle is not shown.
  void* Handle() override { return nullptr; }

 private:
  TRoadContext* FContext = nullptr;
};

struct TNamedSide {
  const char* Name;
  std::unique_ptr<Road::TSide> Side;
};

// In the order the program prints them; raw first, the library last.
std::vector<TNamedSide> GSides;

void MakeSides() {
  GSides.push_back({"Raw", std::make_unique<TRawSide>()});
  GSides.push_back({"SQLiteCpp", Road::MakeSQLiteCppSide(GRoad->File, GRoad->RawNames)});
  GSides.push_back({"SOCI", Road::MakeSociSide(GRoad->File, GRoad->RawNames)});
  GSides.push_back({"QtSQL", Road::MakeQtSide(GRoad->File, GRoad->RawNames)});
  GSides.push_back({"Ferrin", std::make_unique<TFerrinSide>()});
}

// A pragma's answer on a connection, as text.
std::string Pragma(sqlite3* Db, const char* Name) {
  std::string answer;
  auto keep = [](void* Out, int, char** Values, char**) {
    *static_cast<std::string*>(Out) = Values[0] ? Values[0] : "";
    return 0;
  };
  Check(sqlite3_exec(Db, (std::string("PRAGMA ") + Name).c_str(), keep, &answer, nullptr), Db);
  return answer;
}

// Throws unless every side that shows its handle runs in raw's modes.
void CheckModes() {
  auto modes = [](sqlite3* Db) {
    return "journal " + Pragma(Db, "journal_mode") + ", synchronous " + Pragma(Db, "synchronous") +
           ", foreign keys " + Pragma(Db, "foreign_keys") + (sqlite3_db_mutex(Db) ? ", mutex" : ", no mutex");
  };
  const std::string want = modes(static_cast<sqlite3*>(GSides.front().Side->Handle()));
  for (const TNamedSide& side : GSides)
    if (void* handle = side.Side->Handle(); handle && modes(static_cast<sqlite3*>(handle)) != want)
      throw std::runtime_error(std::string(side.Name) + " runs with " + modes(static_cast<sqlite3*>(handle)) +
                               ", raw with " + want);
  std::printf("Every side: %s, one transaction a batch.\n", want.c_str());
}

// One untimed load and insert of every side.
void WarmUp() {
  for (TNamedSide& side : GSides) {
    side.Side->Load();
    side.Side->Release();
    side.Side->Insert();
    side.Side->Release();
    GRoad->DeleteInserted();
  }
}

void LoadBench(benchmark::State& State, Road::TSide* Side) {
  for (auto _ : State) {
    benchmark::DoNotOptimize(Side->Load());
    State.PauseTiming();
    Side->Release();
    State.ResumeTiming();
  }
  State.SetItemsProcessed(State.iterations() * Rows);
}

void InsertBench(benchmark::State& State, Road::TSide* Side) {
  for (auto _ : State) {
    Side->Insert();
    State.PauseTiming();
    Side->Release();
    GRoad->DeleteInserted();
    State.ResumeTiming();
  }
  State.SetItemsProcessed(State.iterations() * Rows);
}

constexpr int Repetitions = 9;

void RegisterSides() {
  using TBench = void (*)(benchmark::State&, Road::TSide*);
  for (const auto& [part, bench] : {std::pair<const char*, TBench>{"_Load", LoadBench}, {"_Insert", InsertBench}})
    for (TNamedSide& side : GSides)
      benchmark::RegisterBenchmark((std::string(side.Name) + part).c_str(), bench, side.Side.get())
          ->Iterations(1)
          ->Repetitions(Repetitions)
          ->ReportAggregatesOnly(true)
          ->Unit(benchmark::kMillisecond);
}

// Each side's median against raw's, by wall and by CPU time (the steadier
// where the commit's flush waits on the disk), then the library's against
// each side.
void PrintSides(const Bench::TRatioReporter& Reporter) {
  auto time = [&](const TNamedSide& Side, const char* Pair, bool Cpu) {
    const auto& times = Cpu ? Reporter.CpuTimes : Reporter.Times;
    const auto it = times.find(std::string(Side.Name) + "_" + Pair);
    return it == times.end() ? 0.0 : it->second;
  };
  const TNamedSide& raw = GSides.front();
  const TNamedSide& ours = GSides.back();
  std::printf("\nMedians of %d runs a side; ratio to raw SQLite by wall and CPU time:\n", Repetitions);
  std::printf("  %-10s %24s %24s\n", "", "load", "insert");
  for (const TNamedSide& side : GSides) {
    std::printf("  %-10s", side.Name);
    for (const char* pair : {"Load", "Insert"})
      if (time(raw, pair, false) > 0 && time(side, pair, false) > 0)
        std::printf(" %8.1f ms %5.2f %5.2f", time(side, pair, false) * 1e3,
                    time(side, pair, false) / time(raw, pair, false), time(side, pair, true) / time(raw, pair, true));
      else
        std::printf(" %24s", "-");
    std::printf("\n");
  }
  std::printf("\nFerrin / each side, wall and CPU (goals against raw: load within 1.3, insert within 1.5):\n");
  std::printf("  %-10s %12s %12s\n", "", "load", "insert");
  for (const TNamedSide& side : GSides) {
    if (&side == &ours) continue;
    std::printf("  %-10s", side.Name);
    for (const char* pair : {"Load", "Insert"})
      if (time(side, pair, false) > 0 && time(ours, pair, false) > 0)
        std::printf("  %5.2f %5.2f", time(ours, pair, false) / time(side, pair, false),
                    time(ours, pair, true) / time(side, pair, true));
      else
        std::printf(" %12s", "-");
    std::printf("\n");
  }
}

// ------------------------------------------------------------ query cache

// Queries of one shape whose constants vary but keep their text lengths, so
// that every one after the first is a cache hit.
constexpr int QueryRing = 1024;

std::vector<TExpression> MakeQueries(TRoadContext* Context) {
  const Sys::Ref<IMetaType> emp = Context->Types(u"Emp");
  std::vector<TExpression> queries;
  for (int i = 0; i < QueryRing; ++i)
    queries.push_back(Linq()
                          .From(emp)
                          .Where(emp->AttributeByName(u"Sal") > 1000 + i % 1000 &&
                                 emp->AttributeByName(u"Ename") != Sys::String(u"KING"))
                          .OrderBy(emp->AttributeByName(u"Ename"))
                          .Select()
                          .Expression());
  return queries;
}

void Ferrin_Query(benchmark::State& State) {
  TRoadContext* context = GRoad->NewContext();
  {
    const std::vector<TExpression> queries = MakeQueries(context);
    TQueryCompiler* compiler = context->GetQueryCompiler();
    compiler->Prepare(queries[0]);
    std::size_t i = 0;
    for (auto _ : State) benchmark::DoNotOptimize(compiler->Prepare(queries[++i % QueryRing]));
  }
  GRoad->Drop(context);
}

void Fresh_Query(benchmark::State& State) {
  TRoadContext* context = GRoad->NewContext();
  {
    const std::vector<TExpression> queries = MakeQueries(context);
    TQueryCompiler* compiler = context->GetQueryCompiler();
    std::size_t i = 0;
    for (auto _ : State) {
      compiler->QueryCache()->Clear();
      benchmark::DoNotOptimize(compiler->Prepare(queries[++i % QueryRing]));
    }
  }
  GRoad->Drop(context);
}

// ----------------------------------------------------------------- lookup

constexpr int Lookups = 100'000;

// A context holding Size new entities of keys 1..Size, a map of the same
// keys and a random lookup order.
struct TLookupFill {
  TRoadContext* Context = nullptr;
  std::unordered_map<int32_t, TEmp*> Map;
  std::vector<TEmp> Rows;
  std::vector<int32_t> Order;
};

std::unordered_map<int, TLookupFill*> GFills;

TLookupFill* Filled(int Size) {
  TLookupFill*& f = GFills[Size];
  if (f) return f;
  f = new TLookupFill();
  f->Context = GRoad->NewContext();
  f->Rows.resize(static_cast<std::size_t>(Size));
  for (int k = 1; k <= Size; ++k) {
    f->Context->CreateAttachedEntity(GRoad->Model->Emp, Sys::Variant(k));
    f->Map.emplace(k, &f->Rows[static_cast<std::size_t>(k - 1)]);
  }
  std::mt19937 rng(7);
  std::uniform_int_distribution<int32_t> pick(1, Size);
  for (int i = 0; i < Lookups; ++i) f->Order.push_back(pick(rng));
  // Both sides warmed alike, one lookup of every key: the timed lookups
  // see what repeated lookups see (the context's first lookup of a key
  // compares its entity, later ones trust the marked item).
  TPrimaryKey key(GRoad->Model->Emp);
  uintptr_t sum = 0;
  for (int k = 1; k <= Size; ++k) {
    key.Values()->GetValue(0)->SetAsInteger(k);
    sum += reinterpret_cast<uintptr_t>(f->Context->GetEntity(&key));
    sum += reinterpret_cast<uintptr_t>(f->Map.find(k)->second);
  }
  benchmark::DoNotOptimize(sum);
  return f;
}

void FreeFills() {
  for (auto& [size, f] : GFills) {
    GRoad->Drop(f->Context);
    delete f;
  }
  GFills.clear();
}

void Ferrin_Lookup(benchmark::State& State) {
  TLookupFill* f = Filled(static_cast<int>(State.range(0)));
  // The caller's key, as an application that looks up many keys holds it.
  TPrimaryKey key(GRoad->Model->Emp);
  TFRValue* value = key.Values()->GetValue(0);
  for (auto _ : State) {
    uintptr_t sum = 0;
    for (int32_t k : f->Order) {
      value->SetAsInteger(k);
      sum += reinterpret_cast<uintptr_t>(f->Context->GetEntity(&key));
    }
    benchmark::DoNotOptimize(sum);
  }
  State.SetItemsProcessed(State.iterations() * Lookups);
}

void Std_Lookup(benchmark::State& State) {
  TLookupFill* f = Filled(static_cast<int>(State.range(0)));
  for (auto _ : State) {
    uintptr_t sum = 0;
    for (int32_t k : f->Order) sum += reinterpret_cast<uintptr_t>(f->Map.find(k)->second);
    benchmark::DoNotOptimize(sum);
  }
  State.SetItemsProcessed(State.iterations() * Lookups);
}

BENCHMARK(Ferrin_Query);
BENCHMARK(Fresh_Query);
BENCHMARK(Ferrin_Lookup)->Arg(1'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(Std_Lookup)->Arg(1'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// ----------------------------------------------------------------- memory

// malloc's bytes in use and the small-block pool's runs, which the pool
// maps itself.
std::size_t HeapInUse() { return mallinfo2().uordblks + Sys::PoolMappedBytes(); }

// Returns the memory kept free by malloc and the pool, so that the next
// count starts from what is in use.
void TrimHeap() {
  malloc_trim(0);
  Sys::PoolFreeSpares();
}

// The cache a user writes by hand to find rows by key and tell what
// changed: each row and the copy it had when read, by key.
struct TTracked {
  TEmp Row, Read;
};

// Bytes per entity that a loaded context holds (its items, entities and
// values, and the shared row cache behind it) against the bytes per row of
// the tracked cache; allocator overhead counts on both sides. Kept for the
// summary.
double GOursBytes = 0, GTrackedBytes = 0;

void Memory(benchmark::State& State) {
  for (auto _ : State) {
    TrimHeap();
    std::size_t before = HeapInUse();
    TRoadContext* context = GRoad->NewContext();
    const int count = LoadAll(context);
    GOursBytes = static_cast<double>(HeapInUse() - before) / count;
    GRoad->Drop(context);
    TrimHeap();
    std::vector<TEmp> rows;
    rows.reserve(Rows);
    RawLoadRows(GRoad->Admin, rows);
    before = HeapInUse();
    {
      std::unordered_map<int32_t, TTracked> cache;
      for (const TEmp& row : rows) cache.emplace(row.Empno, TTracked{row, row});
      GTrackedBytes = static_cast<double>(HeapInUse() - before) / static_cast<double>(cache.size());
    }
  }
  State.counters["entity_bytes"] = GOursBytes;
  State.counters["tracked_row_bytes"] = GTrackedBytes;
}

BENCHMARK(Memory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Every connection of the process, whichever side opens it, without
  // SQLite's connection mutex, as the library's driver and raw side open
  // theirs (SOCI's backend takes no flag for it).
  if (sqlite3_config(SQLITE_CONFIG_MULTITHREAD) != SQLITE_OK) throw std::runtime_error("sqlite3_config failed");
  bool warmupOnly = false;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--road_warmup_only") == 0) {
      warmupOnly = true;
      std::copy(argv + i + 1, argv + argc, argv + i);
      --argc;
      break;
    }
  benchmark::Initialize(&argc, argv);
  // Freed memory stays in the process, and every side has one untimed load
  // and insert first, so all run on a warm heap and a grown file: the first
  // touch of fresh pages (costly on a virtual machine) would otherwise
  // swing a side's time with the heap the previous run left behind.
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  Ferrin::InitializeUnits();
  GRoad = new TRoad();
  MakeSides();
  CheckModes();
  WarmUp();
  if (!warmupOnly) {
    RegisterSides();
    Bench::TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintSides(reporter);
    reporter.PrintRatios("Time ratio, query-cache hit / fresh compilation:", "Ferrin_", "Fresh_", {"Query"});
    if (const auto hit = reporter.Times.find("Ferrin_Query"); hit != reporter.Times.end())
      std::printf("  cache hit    %.2f us (goal: under 2)\n", hit->second * 1e6);
    reporter.PrintRatios("Time ratio, data context key lookup / std::unordered_map (goal: within 5):", "Ferrin_",
                         "Std_", {"Lookup/1000", "Lookup/1000000"});
    const auto& t = reporter.Times;
    if (t.count("Ferrin_Lookup/1000") && t.count("Ferrin_Lookup/1000000") && t.count("Std_Lookup/1000") &&
        t.count("Std_Lookup/1000000"))
      std::printf("Lookup growth from 1e3 to 1e6 entities: Ferrin %.2f, std::unordered_map %.2f (goal: flat, "
                  "no more than the map's)\n",
                  t.at("Ferrin_Lookup/1000000") / t.at("Ferrin_Lookup/1000"),
                  t.at("Std_Lookup/1000000") / t.at("Std_Lookup/1000"));
    if (GTrackedBytes > 0)
      std::printf("\nMemory per cached entity: %.0f bytes; tracked hand-written cache per row: %.0f bytes; ratio "
                  "%.2f (goal: at most 2)\n",
                  GOursBytes, GTrackedBytes, GOursBytes / GTrackedBytes);
  }
  FreeFills();
  GSides.clear();
  delete GRoad;
  Ferrin::FinalizeUnits();
  benchmark::Shutdown();
  return 0;
}
