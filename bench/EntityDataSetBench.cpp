// The entity data set opened over 100,000 entities a data context loaded
// from SQLite, stepping through every record and reading five fields (two
// integers, a double and two texts) through the typed field getters, beside
// a baseline that iterates the same collection and reads the same five
// attributes of each entity directly through its attribute wrappers. Both
// sides run over the same loaded, warmed collection; the medians of the
// repetitions give the ratio printed at the end (goal: at most 3).
// A second pair sets Filtered with a condition text on the data set and
// counts its records, beside the collection's own Where with the same
// condition compiled the same way (goal: at most 1.2).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "BenchRatio.h"
#include "Data.DB.Fields.h"
#include "EntityDataContext.h"
#include "Ferrin.Collections.h"
#include "Ferrin.EntityAttributes.h"
#include "Ferrin.EntityConnection.h"
#include "Ferrin.EntityDataSet.h"
#include "Ferrin.Enumerable.h"
#include "Ferrin.Linq.Compiler.h"
#include "Ferrin.Linq.Expression.h"
#include "Ferrin.Startup.h"
#include "SchemaModel.h"
#include "Sys.Strings.h"

namespace {

using namespace Ferrin;
using Sys::String;

constexpr int Entities = 100'000;

class TBenchModel : public TMetaModel {
  SYS_CLASS(TBenchModel, TMetaModel)
 public:
  TBenchModel() : TMetaModel(u"EntityDataSetBench") {
    Item = SchemaModel::TypeOf(this, u"ITEM", u"Item",
                               {{u"Id", u"ID", DataTypes::Integer, false},
                                {u"Name", u"NAME", DataTypes::String, true, 20},
                                {u"Price", u"PRICE", DataTypes::Double},
                                {u"Qty", u"QTY", DataTypes::Integer},
                                {u"Code", u"CODE", DataTypes::String, true, 10}});
  }
  SchemaModel::TRowType* Item = nullptr;
};

TEntityDataSet* GDataSet = nullptr;
IObjectEnumerable<Sys::TObject>* GItems = nullptr;

int64_t Sum(int32_t Id, const String& Name, double Price, int32_t Qty, const String& Code) {
  return Id + Name.Length() + static_cast<int64_t>(Price) + Qty + Code.Length() + Name[0] + Code[0];
}

// ---- ours: the data set's field getters ----

int64_t DataSetRead() {
  Data::TFields* fields = GDataSet->Fields();
  Data::TField *id = fields->Fields(0), *name = fields->Fields(1), *price = fields->Fields(2),
               *qty = fields->Fields(3), *code = fields->Fields(4);
  int64_t sum = 0;
  for (GDataSet->First(); !GDataSet->Eof(); GDataSet->Next())
    sum += Sum(id->AsInteger(), name->AsString(), price->AsFloat(), qty->AsInteger(), code->AsString());
  return sum;
}

// ---- baseline: the collection's entities read directly ----

int64_t CollectionRead() {
  int64_t sum = 0;
  const int count = GItems->Count();
  for (int i = 0; i < count; ++i) {
    TEntityAttributes* a = static_cast<TEntity*>(GItems->GetItem(i))->Attributes();
    sum += Sum(a->Items(0)->AsInteger(), a->Items(1)->AsString(), a->Items(2)->AsDouble(), a->Items(3)->AsInteger(),
               a->Items(4)->AsString());
  }
  return sum;
}

// ---- the filter: Filtered on the data set against the collection's Where ----

const String FilterText = u"Qty = 3";

int DataSetFilter() {
  GDataSet->SetFiltered(true);
  const int count = GDataSet->RecordCount();
  GDataSet->SetFiltered(false);
  return count;
}

int CollectionFilter() {
  return GItems->Where(TExpressionCompiler::Compile(FilterText, GItems->MetaType()))->Count();
}

void DataSet_Filter(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(DataSetFilter());
}
void Collection_Filter(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(CollectionFilter());
}

void DataSet_Read(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(DataSetRead());
}
void Collection_Read(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(CollectionRead());
}

// The pair runs alternately, with the same repetitions.
#define ENTITY_BENCH(f) BENCHMARK(f)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true)
ENTITY_BENCH(Collection_Read);
ENTITY_BENCH(DataSet_Read);
ENTITY_BENCH(Collection_Filter);
ENTITY_BENCH(DataSet_Filter);
#undef ENTITY_BENCH

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Ferrin::InitializeUnits();
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("EntityDataSetBench_" + std::to_string(::getpid()) + ".db3");
  int result = 0;
  {
    auto* model = Sys::Make<TBenchModel>();
    auto* conn = Sys::Make<TEntityConnection>(nullptr);
    conn->Connect(u"Data Provider=dbExpress;SQL Dialect=SQLite;DriverName=Sqlite;Database=" +
                  Sys::Utf8ToString(file.string().c_str()));
    conn->CreateDatabase(model, {});
    conn->ExecuteSQL(u"insert into ITEM (ID, NAME, PRICE, QTY, CODE) with recursive c(x) as (select 1 union all "
                     u"select x + 1 from c where x < " +
                         Sys::IntToStr(int64_t{Entities}) +
                         u") select x, 'name ' || x, x * 0.5, x % 7, 'c' || (x % 13) from c",
                     nullptr);
    auto* context = Sys::Make<DataContextSupport::TEntityDataContext>(model, conn);
    {
      Sys::Ref<IObjectEnumerable<Sys::TObject>> items = context->GetEntities(model->Item, TExpression());
      GItems = items.Get();
      GDataSet = Sys::Make<TEntityDataSet>(nullptr);
      GDataSet->SetSourceCollection(items);
      GDataSet->SetFilterText(FilterText);
      GDataSet->Open();
      // One untimed pass of both sides over the same records.
      if (GItems->Count() != Entities || DataSetRead() != CollectionRead() ||
          DataSetFilter() != CollectionFilter()) {
        std::fprintf(stderr, "The two sides read different values\n");
        result = 1;
      } else {
        Bench::TRatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        reporter.PrintRatios(
            "Time ratio, entity data set field getters / the collection's attributes read directly (goal: at "
            "most 3):",
            "DataSet_", "Collection_", {"Read"});
        reporter.PrintRatios(
            "Time ratio, entity data set Filtered / the collection's Where with the same condition (goal: at most "
            "1.2):",
            "DataSet_", "Collection_", {"Filter"});
      }
      Sys::Free(GDataSet);
    }
    Sys::Free(context);
    DBContextManager()->FreeDBContexts(conn);
    Sys::Free(conn);
    Sys::Free(model);
  }
  std::filesystem::remove(file);
  Ferrin::FinalizeUnits();
  benchmark::Shutdown();
  return result;
}
