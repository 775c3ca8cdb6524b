// The library's main road against raw SQLite, side by side in one process on
// one SQLite file in a temporary folder, over the demonstration's employees:
//   Load      100,000 rows through a fresh data context (identity cache on)
//             against the SQLite C API reading them into plain structs;
//   Insert    100,000 new entities, one submit in one explicit transaction,
//             against prepared inserts in one transaction;
//   Query     a query-cache hit against a fresh compilation (the queries are
//             built beforehand, so only the compiler is timed);
//   Lookup    by primary key in a data context of 1e3 and 1e6 entities
//             against std::unordered_map of the same keys;
//   Memory    bytes held per cached entity after a load against the bytes of
//             the raw structs of the same rows (glibc's allocator counts,
//             with the runs the small-block pool maps itself).
// Prints the ratio of each pair after the runs.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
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
#include "SchemaModel.h"
#include "Sys.SmallBlocks.h"

namespace {

using namespace Ferrin;

constexpr int Rows = 100'000;
// Keys of the inserted rows start here, above the loaded ones.
constexpr int InsertBase = 1'000'000;

// The data context of the demonstration's untyped entities.
using TRoadContext = DataContextSupport::TEntityDataContext;

// A row as a user of the C API holds it.
struct TRawEmp {
  int32_t Empno;
  std::string Ename;
  double Sal;
  int32_t Deptno;
};

void Check(int Rc, sqlite3* Db, int Want = SQLITE_OK) {
  if (Rc != Want) throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(Db));
}

void Exec(sqlite3* Db, const char* SQL) { Check(sqlite3_exec(Db, SQL, nullptr, nullptr, nullptr), Db); }

std::string Name(int I) {
  char text[16];
  return std::string(text, static_cast<std::size_t>(std::snprintf(text, sizeof text, "E%d", I)));
}

// One employee per name, keys from FirstKey, through one prepared insert in
// one transaction.
void RawInsertRows(sqlite3* Db, int FirstKey, const std::vector<std::string>& Names) {
  Exec(Db, "begin");
  sqlite3_stmt* st = nullptr;
  Check(sqlite3_prepare_v2(Db, "insert into EMP (EMPNO, ENAME, SAL, DEPTNO) values (?, ?, ?, ?)", -1, &st, nullptr),
        Db);
  for (int i = 0; i < static_cast<int>(Names.size()); ++i) {
    const std::string& name = Names[static_cast<std::size_t>(i)];
    sqlite3_bind_int(st, 1, FirstKey + i);
    sqlite3_bind_text(st, 2, name.c_str(), static_cast<int>(name.size()), SQLITE_STATIC);
    sqlite3_bind_double(st, 3, 1000.0 + i % 4000);
    sqlite3_bind_int(st, 4, 10 * (1 + i % 3));
    Check(sqlite3_step(st), Db, SQLITE_DONE);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  Exec(Db, "commit");
}

// The database file, the model, the library's connection and a raw
// connection to the same file.
struct TRoad {
  std::filesystem::path Folder;
  SchemaModel::TSchemaModel* Model = nullptr;
  TEntityConnection* Conn = nullptr;
  sqlite3* Raw = nullptr;
  // The inserted rows' names, made once for both sides.
  std::vector<std::string> RawNames;
  std::vector<Sys::String> Names;

  TRoad() {
    char pattern[] = "/tmp/ferrin-road-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    Folder = pattern;
    const std::string file = (Folder / "road.db3").string();
    Model = Sys::Make<SchemaModel::TSchemaModel>(SchemaModel::pDemo, std::vector<DataTypeCode>{}, u"Road");
    Conn = Sys::Make<TEntityConnection>(nullptr);
    Conn->Connect(u"Data Provider=dbExpress;SQL Dialect=SQLite;DriverName=Sqlite;Database=" +
                  Sys::String::FromUtf8(file));
    Conn->CreateDatabase(Model, {});
    Check(sqlite3_open_v2(file.c_str(), &Raw, SQLITE_OPEN_READWRITE, nullptr), Raw);
    // The library's SQLite driver enforces foreign keys on every connection;
    // the raw side does the same work, so each inserted row is checked
    // against its department on both sides.
    Exec(Raw, "PRAGMA foreign_keys = ON");
    Exec(Raw, "insert into DEPT (DEPTNO, DNAME, LOC) values (10, 'ACCOUNTING', 'NEW YORK'), "
              "(20, 'RESEARCH', 'DALLAS'), (30, 'SALES', 'CHICAGO')");
    std::vector<std::string> loaded;
    for (int i = 1; i <= Rows; ++i) loaded.push_back(Name(i));
    RawInsertRows(Raw, 1, loaded);
    for (int i = 0; i < Rows; ++i) {
      RawNames.push_back(Name(InsertBase + i));
      Names.push_back(Sys::String::FromUtf8(RawNames.back()));
    }
  }
  ~TRoad() {
    sqlite3_close(Raw);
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
};

TRoad* GRoad = nullptr;

// ------------------------------------------------------------------- load

// Every row of EMP into the context; answers the number of entities.
int LoadAll(TRoadContext* Context) {
  return Context->GetEntities(GRoad->Model->Emp, TExpression())->Count();
}

void RawLoadAll(std::vector<TRawEmp>& Out) {
  sqlite3* db = GRoad->Raw;
  sqlite3_stmt* st = nullptr;
  Check(sqlite3_prepare_v2(db, "select EMPNO, ENAME, SAL, DEPTNO from EMP", -1, &st, nullptr), db);
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW)
    Out.push_back(TRawEmp{sqlite3_column_int(st, 0),
                          std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)),
                                      static_cast<std::size_t>(sqlite3_column_bytes(st, 1))),
                          sqlite3_column_double(st, 2), sqlite3_column_int(st, 3)});
  sqlite3_finalize(st);
  Check(rc, db, SQLITE_DONE);
}

void Ferrin_Load(benchmark::State& State) {
  for (auto _ : State) {
    TRoadContext* context = GRoad->NewContext();
    benchmark::DoNotOptimize(LoadAll(context));
    State.PauseTiming();
    GRoad->Drop(context);
    State.ResumeTiming();
  }
  State.SetItemsProcessed(State.iterations() * Rows);
}

void Raw_Load(benchmark::State& State) {
  for (auto _ : State) {
    std::vector<TRawEmp> rows;
    RawLoadAll(rows);
    benchmark::DoNotOptimize(rows.data());
    State.PauseTiming();
    rows = {};
    State.ResumeTiming();
  }
  State.SetItemsProcessed(State.iterations() * Rows);
}

// ----------------------------------------------------------------- insert

void DeleteInserted() {
  char sql[64];
  std::snprintf(sql, sizeof sql, "delete from EMP where EMPNO >= %d", InsertBase);
  Exec(GRoad->Raw, sql);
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
    e->Attributes()->Items(sal)->SetAsDouble(1000.0 + i % 4000);
    e->Attributes()->Items(deptno)->SetAsInteger(10 * (1 + i % 3));
  }
  Context->SubmitChanges();
  GRoad->Conn->CommitTransaction();
}

// The same rows through one prepared insert in one transaction.
void RawInsertAll() { RawInsertRows(GRoad->Raw, InsertBase, GRoad->RawNames); }

void Ferrin_Insert(benchmark::State& State) {
  for (auto _ : State) {
    TRoadContext* context = GRoad->NewContext();
    InsertAll(context);
    State.PauseTiming();
    GRoad->Drop(context);
    DeleteInserted();
    State.ResumeTiming();
  }
  State.SetItemsProcessed(State.iterations() * Rows);
}

void Raw_Insert(benchmark::State& State) {
  for (auto _ : State) {
    RawInsertAll();
    State.PauseTiming();
    DeleteInserted();
    State.ResumeTiming();
  }
  State.SetItemsProcessed(State.iterations() * Rows);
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
  std::unordered_map<int32_t, TRawEmp*> Map;
  std::vector<TRawEmp> Rows;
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

BENCHMARK(Raw_Load)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Ferrin_Load)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Raw_Insert)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Ferrin_Insert)->Unit(benchmark::kMillisecond)->Iterations(3);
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

// Bytes per entity that a loaded context holds (its items, entities and
// values, and the shared row cache behind it) against the bytes per row of
// the raw structs; allocator overhead counts on both sides. Kept for the
// summary.
double GOursBytes = 0, GRawBytes = 0;

void Memory(benchmark::State& State) {
  for (auto _ : State) {
    TrimHeap();
    std::size_t before = HeapInUse();
    TRoadContext* context = GRoad->NewContext();
    const int count = LoadAll(context);
    GOursBytes = static_cast<double>(HeapInUse() - before) / count;
    GRoad->Drop(context);
    TrimHeap();
    before = HeapInUse();
    std::vector<TRawEmp> rows;
    rows.reserve(Rows);
    RawLoadAll(rows);
    GRawBytes = static_cast<double>(HeapInUse() - before) / static_cast<double>(rows.size());
  }
  State.counters["entity_bytes"] = GOursBytes;
  State.counters["raw_row_bytes"] = GRawBytes;
}

BENCHMARK(Memory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Freed memory stays in the process and one load and one insert warm the
  // heap, so both sides run on a warm heap: the first touch of fresh pages (costly on a
  // virtual machine) would otherwise swing either side's time with the
  // heap the previous run left behind.
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  Ferrin::InitializeUnits();
  GRoad = new TRoad();
  {
    TRoadContext* context = GRoad->NewContext();
    LoadAll(context);
    GRoad->Drop(context);
    // An insert holds more at once than a load (every new entity, its
    // wrappers and the stored rows' copies), and the database file grows
    // on the first one: one untimed insert of each side warms both.
    RawInsertAll();
    DeleteInserted();
    context = GRoad->NewContext();
    InsertAll(context);
    GRoad->Drop(context);
    DeleteInserted();
  }
  Bench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios("Time ratio, Ferrin / raw SQLite (goal: within 1.3):", "Ferrin_", "Raw_",
                       {"Load/iterations:5", "Insert/iterations:3"});
  reporter.PrintRatios("CPU-time ratio, Ferrin / raw SQLite (the same pairs):", "Ferrin_", "Raw_",
                       {"Load/iterations:5", "Insert/iterations:3"}, true);
  reporter.PrintRatios("Time ratio, query-cache hit / fresh compilation:", "Ferrin_", "Fresh_", {"Query"});
  if (const auto hit = reporter.Times.find("Ferrin_Query"); hit != reporter.Times.end())
    std::printf("  cache hit    %.2f us (goal: under 2)\n", hit->second * 1e6);
  reporter.PrintRatios("Time ratio, data context key lookup / std::unordered_map:", "Ferrin_", "Std_",
                       {"Lookup/1000", "Lookup/1000000"});
  const auto& t = reporter.Times;
  if (t.count("Ferrin_Lookup/1000") && t.count("Ferrin_Lookup/1000000") && t.count("Std_Lookup/1000") &&
      t.count("Std_Lookup/1000000"))
    std::printf("Lookup growth from 1e3 to 1e6 entities: Ferrin %.2f, std::unordered_map %.2f (goal: flat, "
                "no more than the map's)\n",
                t.at("Ferrin_Lookup/1000000") / t.at("Ferrin_Lookup/1000"),
                t.at("Std_Lookup/1000000") / t.at("Std_Lookup/1000"));
  if (GRawBytes > 0)
    std::printf("\nMemory per cached entity: %.0f bytes; raw struct per row: %.0f bytes; ratio %.2f (goal: at most 2)\n",
                GOursBytes, GRawBytes, GOursBytes / GRawBytes);
  FreeFills();
  delete GRoad;
  Ferrin::FinalizeUnits();
  benchmark::Shutdown();
  return 0;
}
