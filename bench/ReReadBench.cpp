// What a re-read of a collection costs when it missed rows, on SQLite with
// 20,000 rows (ID, NAME, TXT; TXT NULL in every row unless a case makes it
// ''), against the Reload of the whole collection with nothing changed over
// the NULL rows, in the same mapping style:
// - a Reload after another program deleted 1,000 and 10,000 rows (the rows
//   missed are asked for together and their elements settled as gone);
// - plain objects (which show the NULL texts as '') and entities under
//   "Txt <> 'a'", reloaded twice (SQL selects no NULL: nothing is asked);
// - 1,000 rows another program moved out of "Name <> 'MOVED'", reloaded
//   twice (the first asks for them together and the elements take their
//   rows; the second asks nothing);
// - with the cache off, a first read of a condition after reading all:
//   of "Name <> 'MOVED'" after another program moved 1,000 rows out of it
//   (entities), of "Txt <> 'a'" (plain objects); nothing is asked for
//   elements with nothing pending;
// - rows whose TXT the database holds as '' (an element shows it as it
//   shows a NULL; the row cache remembers which): the Reload with nothing
//   changed (against the one over NULL rows, what remembering '' costs a
//   read of the rows), and "Txt = null" (selects none) and "Txt = ''"
//   (selects all), each reloaded twice (nothing is asked).
// Every iteration starts from a fresh context that has read every row; the
// change another program makes is not timed. Each case prints the
// statements its re-reads sent (counted by the provider) beside its time
// ratio to the Reload with nothing changed (per re-read; goal: at most 2).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "BenchRatio.h"
#include "EntityDataContext.h"
#include "Ferrin.Collections.h"
#include "CountingProvider.h"
#include "Ferrin.DataProvider.Registry.h"
#include "Ferrin.EntityConnection.h"
#include "Ferrin.Enumerable.h"
#include "Ferrin.Linq.Expression.h"
#include "Ferrin.Mapping.Attributes.h"
#include "Ferrin.MetaEntity.h"
#include "Ferrin.ObjectContext.h"
#include "Ferrin.Startup.h"
#include "SchemaModel.h"
#include "Sys.Rtti.h"
#include "Sys.Strings.h"

namespace {

using namespace Ferrin;
using Sys::String;

constexpr int Rows = 20'000;

// ---- counted statements ----

using CountingProvider::OpenedQueries;
using CountingProvider::TCountingProvider;

// ---- the two mapping styles ----

class TBenchModel : public TMetaModel {
  SYS_CLASS(TBenchModel, TMetaModel)
 public:
  TBenchModel() : TMetaModel(u"ReReadBench") {
    Item = SchemaModel::TypeOf(this, u"ITEM", u"Item",
                               {{u"Id", u"ID", DataTypes::Integer, false},
                                {u"Name", u"NAME", DataTypes::String, true, 20},
                                {u"Txt", u"TXT", DataTypes::String, true, 20}});
  }
  SchemaModel::TRowType* Item = nullptr;
};

class TPlainItem : public Sys::TObject {
  SYS_CLASS_FACTORY(TPlainItem, Sys::TObject)
 public:
  int32_t FId = 0;
  String FName;
  String FTxt;
};

void RegisterPlainItem() {
  using enum TColumnAttributeOption;
  using Sys::operator""_S;
  Sys::Rtti::Register<TPlainItem>()
      .Attr<TableAttribute>(u"ITEM")
      .Attr<ModelAttribute>(u"ReReadBenchPlain")
      .Attr<KeyAttribute>(u"FId")
      .Field(u"FId", &TPlainItem::FId)
      .Attr<ColumnAttribute>(u"ID"_S, TColumnAttributeOptions{}, TAutoSync::asNever)
      .Field(u"FName", &TPlainItem::FName)
      .Attr<ColumnAttribute>(u"NAME"_S, 20, TColumnAttributeOptions{CanBeNull}, TAutoSync::asNever)
      .Field(u"FTxt", &TPlainItem::FTxt)
      .Attr<ColumnAttribute>(u"TXT"_S, 20, TColumnAttributeOptions{CanBeNull}, TAutoSync::asNever);
}

struct TWorld {
  TBenchModel* Model = nullptr;
  TMetaModel* PlainModel = nullptr;
  TEntityConnection* Conn = nullptr;
  TEntityConnection* Other = nullptr;
};
TWorld G;

// ---- one case ----

using TCollection = Sys::Ref<IObjectEnumerable<Sys::TObject>>;

struct TCase {
  explicit TCase(bool APlain, const char16_t* ACondition = nullptr, String AChange = {}, int AReReads = 1,
                 bool ACacheOff = false, bool AEmptyTexts = false)
      : Plain(APlain),
        Condition(ACondition),
        Change(std::move(AChange)),
        ReReads(AReReads),
        CacheOff(ACacheOff),
        EmptyTexts(AEmptyTexts) {}
  bool Plain;
  // The collection reloaded (nil: the whole type).
  const char16_t* Condition;
  // Another program's change before the re-reads (empty: none).
  String Change;
  int ReReads;
  // The re-read is a first read of the condition with the cache off.
  bool CacheOff;
  // The rows are made with TXT '' instead of NULL.
  bool EmptyTexts;
};

// The statements each case's re-reads sent, last iteration.
std::map<std::string, std::vector<int>> GStatements;

void Restore(bool EmptyTexts) {
  G.Other->ExecuteSQL(u"delete from ITEM", nullptr);
  G.Other->ExecuteSQL(u"insert into ITEM (ID, NAME, TXT) with recursive c(x) as (select 1 union all select x + 1 "
                      u"from c where x < " +
                          Sys::IntToStr(int64_t{Rows}) + u") select x, 'name ' || x, " +
                          (EmptyTexts ? u"''" : u"null") + u" from c",
                      nullptr);
}

void Run(benchmark::State& State, const char* Name, const TCase& Case) {
  for (auto _ : State) {
    State.PauseTiming();
    Restore(Case.EmptyTexts);
    DBContextManager()->FreeDBContexts(G.Conn);
    TDataContext* context =
        Case.Plain ? static_cast<TDataContext*>(Sys::Make<TCustomObjectContext>(G.PlainModel, G.Conn))
                   : Sys::Make<DataContextSupport::TEntityDataContext>(G.Model, G.Conn);
    TMetaType* type = Case.Plain ? GetMetaModelList()->GetMetaType(TPlainItem::StaticClass()) : G.Model->Item;
    {
      TCollection all = context->GetEntities(type, TExpression());
      if (all->Count() != Rows) State.SkipWithError("the rows were not read");
      TCollection reread =
          Case.Condition && !Case.CacheOff ? context->GetEntities(type, context->ParseCondition(type, Case.Condition))
                                           : all;
      benchmark::DoNotOptimize(reread->Count());
      if (!Case.Change.IsEmpty()) G.Other->ExecuteSQL(Case.Change, nullptr);
      std::vector<int> statements;
      State.ResumeTiming();
      for (int i = 0; i < Case.ReReads; ++i) {
        const int before = OpenedQueries;
        if (Case.CacheOff) {
          context->Options()->Cache()->SetEnabled(false);
          TCollection read = context->GetEntities(type, context->ParseCondition(type, Case.Condition));
          benchmark::DoNotOptimize(read->Count());
        } else {
          dynamic_cast<ICustomCollection<Sys::TObject>*>(reread.Get())->Reload();
          benchmark::DoNotOptimize(reread->Count());
        }
        statements.push_back(OpenedQueries - before);
      }
      State.PauseTiming();
      GStatements[Name] = statements;
    }
    Sys::Free(context);
    State.ResumeTiming();
  }
}

#define REREAD_CASE(Name, ...)                                                   \
  void Name(benchmark::State& State) { Run(State, #Name, TCase{__VA_ARGS__}); }      \
  BENCHMARK(Name)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);

REREAD_CASE(Entities_NothingChanged, false)
REREAD_CASE(Entities_Deleted1000, false, nullptr, u"delete from ITEM where ID <= 1000")
REREAD_CASE(Entities_Deleted10000, false, nullptr, u"delete from ITEM where ID <= 10000")
REREAD_CASE(Entities_NullTextTwice, false, u"Txt <> 'a'", String(), 2)
#define MOVE_1000 u"update ITEM set NAME = 'MOVED' where ID <= 1000"
REREAD_CASE(Entities_Moved1000Twice, false, u"Name <> 'MOVED'", MOVE_1000, 2)
REREAD_CASE(Entities_CacheOffFirstRead, false, u"Name <> 'MOVED'", MOVE_1000, 1, true)
#undef MOVE_1000
REREAD_CASE(Plain_NothingChanged, true)
REREAD_CASE(Plain_NullTextTwice, true, u"Txt <> 'a'", String(), 2)
REREAD_CASE(Plain_CacheOffFirstRead, true, u"Txt <> 'a'", String(), 1, true)
// TXT '' in every row.
REREAD_CASE(Entities_EmptyNothingChanged, false, nullptr, String(), 1, false, true)
REREAD_CASE(Entities_EmptyIsNullTwice, false, u"Txt = null", String(), 2, false, true)
REREAD_CASE(Entities_EmptyIsEmptyTwice, false, u"Txt = ''", String(), 2, false, true)
REREAD_CASE(Plain_EmptyNothingChanged, true, nullptr, String(), 1, false, true)
REREAD_CASE(Plain_EmptyIsNullTwice, true, u"Txt = null", String(), 2, false, true)
REREAD_CASE(Plain_EmptyIsEmptyTwice, true, u"Txt = ''", String(), 2, false, true)
#undef REREAD_CASE

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Ferrin::InitializeUnits();
  DataProviderManager()->RegisterDataProvider(TCountingProvider::StaticMeta());
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("ReReadBench_" + std::to_string(::getpid()) + ".db3");
  const String connection = u"Data Provider=" + TCountingProvider::ProviderName() +
                            u";SQL Dialect=SQLite;DriverName=Sqlite;Database=" +
                            Sys::Utf8ToString(file.string().c_str());
  {
    // The plain class joins the registered ones for this scope, and the
    // meta-entity managers build its model.
    Sys::Rtti::TRegistrationScope scope;
    FinalizeMetaEntityUnit();
    RegisterPlainItem();
    InitMetaEntityUnit();
    G.Model = Sys::Make<TBenchModel>();
    G.PlainModel = GetMetaModelList()->Get(u"ReReadBenchPlain");
    G.Conn = Sys::Make<TEntityConnection>(nullptr);
    G.Conn->Connect(connection);
    G.Conn->CreateDatabase(G.Model, {});
    G.Other = Sys::Make<TEntityConnection>(nullptr);
    G.Other->Connect(connection);

    Bench::TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nStatements of each re-read, and time ratio per re-read to the Reload with nothing changed "
                "over the NULL rows\n(goal: at most 2; of *_EmptyNothingChanged: what remembering '' costs a read "
                "of the rows):\n");
    const struct {
      const char* Name;
      const char* Baseline;
      int ReReads;
    } rows[] = {
        {"Entities_NothingChanged", "Entities_NothingChanged", 1},
        {"Entities_Deleted1000", "Entities_NothingChanged", 1},
        {"Entities_Deleted10000", "Entities_NothingChanged", 1},
        {"Entities_NullTextTwice", "Entities_NothingChanged", 2},
        {"Entities_Moved1000Twice", "Entities_NothingChanged", 2},
        {"Entities_CacheOffFirstRead", "Entities_NothingChanged", 1},
        {"Plain_NothingChanged", "Plain_NothingChanged", 1},
        {"Plain_NullTextTwice", "Plain_NothingChanged", 2},
        {"Plain_CacheOffFirstRead", "Plain_NothingChanged", 1},
        {"Entities_EmptyNothingChanged", "Entities_NothingChanged", 1},
        {"Entities_EmptyIsNullTwice", "Entities_NothingChanged", 2},
        {"Entities_EmptyIsEmptyTwice", "Entities_NothingChanged", 2},
        {"Plain_EmptyNothingChanged", "Plain_NothingChanged", 1},
        {"Plain_EmptyIsNullTwice", "Plain_NothingChanged", 2},
        {"Plain_EmptyIsEmptyTwice", "Plain_NothingChanged", 2},
    };
    for (const auto& row : rows) {
      const auto t = reporter.Times.find(row.Name);
      const auto b = reporter.Times.find(row.Baseline);
      std::string statements;
      for (int n : GStatements[row.Name]) statements += (statements.empty() ? "" : ", ") + std::to_string(n);
      if (t == reporter.Times.end() || b == reporter.Times.end() || b->second <= 0) continue;
      std::printf("  %-28s statements %-8s %.2f\n", row.Name, statements.c_str(),
                  t->second / row.ReReads / b->second);
    }
    Sys::Free(G.Other);
    DBContextManager()->FreeDBContexts(G.Conn);
    Sys::Free(G.Conn);
    Sys::Free(G.Model);
    FinalizeMetaEntityUnit();
    Sys::Free(G.PlainModel);
  }
  InitMetaEntityUnit();
  DataProviderManager()->UnRegisterDataProvider(TCountingProvider::StaticMeta());
  std::filesystem::remove(file);
  Ferrin::FinalizeUnits();
  benchmark::Shutdown();
  return 0;
}
