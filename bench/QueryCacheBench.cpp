// A query prepared from the compiler's query cache against the same query
// compiled afresh (conversion, passes, parameters and SQL text), for a
// filtered query and a paged projection over one mapped type, on SQLite's
// dialect. Both sides build the query expression in each iteration; the
// cached side hashes it and binds the new constants. Prints the ratio of
// the two times per query.
#include <benchmark/benchmark.h>

#include "BenchRatio.h"
#include "Ferrin.Linq.Compiler.h"
#include "Ferrin.Linq.Expression.h"
#include "Ferrin.Linq.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.SQLDialect.h"
#include "Ferrin.Startup.h"

namespace {

using namespace Ferrin;

class TBenchEntity : public Sys::TObject {
  SYS_CLASS(TBenchEntity, Sys::TObject)
};

class TBenchEmp : public TMappedMetaType {
  SYS_CLASS(TBenchEmp, TMappedMetaType)
 public:
  using TMappedMetaType::TMappedMetaType;

 protected:
  void CreateMetaAttributes() override {
    Sys::Make<TMappedAttribute>(this, u"Empno", DataTypes::Integer,
                                TMetaAttributeArgs{.MappedName = u"EMPNO", .CanBeNull = false});
    Sys::Make<TMappedAttribute>(this, u"Ename", DataTypes::String, TMetaAttributeArgs{.MappedName = u"ENAME", .Length = 10});
    Sys::Make<TMappedAttribute>(this, u"Sal", DataTypes::Double, TMetaAttributeArgs{.MappedName = u"SAL"});
  }
  void CreateMetaKey() override { Sys::Make<TMetaKey>(this, u"", ToMetaAttributeArray(MetaAttributes()->Items(0))); }
};

// Compiles for SQLite without a connection.
class TBenchCompiler final : public TQueryCompiler {
 public:
  explicit TBenchCompiler(TMetaModel* AModel)
      : TQueryCompiler(nullptr), FDialect(SQLDialectManager()->GetSQLDialectByName(u"SQLite")) {
    SetModel(AModel);
  }

 protected:
  TSQLDialect* Dialect() override { return FDialect; }
  void CheckConnection() override {}

 private:
  TSQLDialect* FDialect;
};

TMetaModel* GModel = nullptr;
TBenchEmp* GEmp = nullptr;

void MakeModel() {
  GModel = Sys::Make<TMetaModel>(u"QueryCacheBench");
  TMetaTable* table = Sys::Make<TMetaTable>(GModel, u"EMP");
  Sys::Make<TMetaColumn>(table, DataTypes::Integer, u"EMPNO");
  Sys::Make<TMetaColumn>(table, DataTypes::String, u"ENAME");
  Sys::Make<TMetaColumn>(table, DataTypes::Double, u"SAL");
  GEmp = Sys::Make<TBenchEmp>(GModel, table, u"Emp", TBenchEntity::StaticClass());
}

// The query of shape Shape with constants that vary with I but keep their
// text lengths, so every query after the first is a cache hit.
TExpression Query(int64_t Shape, int I) {
  const Sys::Ref<IMetaType> emp = Sys::Make<TMetaTypeExpression>(GModel, GEmp);
  if (Shape == 0)
    return Linq()
        .From(emp)
        .Where(emp->AttributeByName(u"Sal") > 1000 + I % 1000 && emp->AttributeByName(u"Ename") != Sys::String(u"KING"))
        .OrderBy(emp->AttributeByName(u"Ename"))
        .Select()
        .Expression();
  return Linq()
      .From(emp)
      .Select({emp->AttributeByName(u"Ename"), emp->AttributeByName(u"Sal") + (100 + I % 900)})
      .Skip(10 + I % 90)
      .Take(5)
      .Expression();
}

void QueryCacheHit(benchmark::State& State) {
  TBenchCompiler compiler(GModel);
  compiler.Prepare(Query(State.range(0), 0));
  int i = 0;
  for (auto _ : State) benchmark::DoNotOptimize(compiler.Prepare(Query(State.range(0), ++i)));
}

void FreshCompilation(benchmark::State& State) {
  TBenchCompiler compiler(GModel);
  int i = 0;
  for (auto _ : State) {
    compiler.QueryCache()->Clear();
    benchmark::DoNotOptimize(compiler.Prepare(Query(State.range(0), ++i)));
  }
}

BENCHMARK(QueryCacheHit)->Arg(0)->Arg(1);
BENCHMARK(FreshCompilation)->Arg(0)->Arg(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Ferrin::InitializeUnits();
  MakeModel();
  Bench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios("Time ratio, query-cache hit / fresh compilation (0: filtered, 1: paged projection):",
                       "QueryCacheHit", "FreshCompilation", {"/0", "/1"});
  Sys::Free(GModel);
  Ferrin::FinalizeUnits();
  benchmark::Shutdown();
  return 0;
}
