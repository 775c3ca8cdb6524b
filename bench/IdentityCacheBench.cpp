// The identity cache's lookup by primary key and by entity address against
// std::unordered_map keyed by the same integers, in caches of 1e3 to 1e6
// entities. Each iteration does the same number of random lookups, so the
// times per iteration compare across sizes. Prints the ratio to the
// baseline for each size and each size's lookup time relative to the
// smallest cache beside the baseline's (constant-time lookups grow only
// with the memory hierarchy, as the baseline does).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <unordered_map>
#include <vector>

#include "BenchRatio.h"
#include "Ferrin.Cache.h"
#include "Ferrin.DataProvider.Cursor.h"
#include "Ferrin.EntityAttributes.h"
#include "Ferrin.Keys.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.Startup.h"
#include "Ferrin.Values.h"

namespace {

using namespace Ferrin;

// Also the length of each Order vector. With 1'000 entities each one is looked up about 100 times
// per iteration; with 1'000'000 at most a tenth of them are touched.
constexpr int Lookups = 100'000;

class TBenchType : public TMappedMetaType {
  SYS_CLASS(TBenchType, TMappedMetaType)
 public:
  using TMappedMetaType::TMappedMetaType;

 protected:
  // The new attribute is not kept here: the key below and Fill both reach it as item 0, so Id has
  // to stay the first attribute created.
  void CreateMetaAttributes() override {
    Sys::Make<TMappedAttribute>(this, u"Id", DataTypes::Integer, TMetaAttributeArgs{.MappedName = u"Id"});
  }
  // Reads item 0, so the attributes must exist before the key is made.
  void CreateMetaKey() override { Sys::Make<TMetaKey>(this, u"", ToMetaAttributeArray(MetaAttributes()->Items(0))); }
};

// A data context without database context or connection: enough to attach.
class TBenchContext final : public ICacheContextPort {
 public:
  // Members are initialised in declaration order, so FModel is set before the manager is handed
  // this context. With the two fields swapped, GetModel could read an unset pointer during that
  // call.
  explicit TBenchContext(TMetaModel* AModel) : FModel(AModel), FManager(Sys::Make<TEntityCacheManager>(this)) {}
  // The context owns its manager but only borrows the model, which FreeFilled frees.
  ~TBenchContext() { Sys::Free(FManager); }
  // A copy would free the same manager a second time.
  TBenchContext(const TBenchContext&) = delete;
  TBenchContext& operator=(const TBenchContext&) = delete;
  TMetaModel* GetModel() override { return FModel; }
  ICacheContextPort* GetParentContext() override { return nullptr; }
  TCacheManager* GetCacheManager() override { return FManager; }
  Sys::TCriticalSection* GetConnectionLock() override { return nullptr; }
  void InsertItem(TCachedItem*, TWrittenRow&) override {}
  void UpdateItem(TCachedItem*, TWrittenRow&) override {}
  void DeleteItem(TCachedItem*) override {}
  void RefreshItem(TCachedItem*) override {}
  Sys::String GetDefaultValueSQL(const Sys::String& E) override { return E; }
  Sys::Ref<IFRCursor> ExecuteCursor(const Sys::String&) override { return {}; }
  bool GetCustomDefaultValue(Sys::TObject*, TMetaAttribute*, Sys::String&, bool&) override { return false; }
  bool NextGeneratorValue(TMetaAttribute*, TFRValue*) override { return false; }
  Sys::String QuoteName(const Sys::String& N) override { return N; }

 private:
  TMetaModel* FModel;
  TCacheManager* FManager;
};

// One filled cache per size, with its keys, entities and a lookup order.
struct TFilled {
  // Of these pointers FreeFilled releases only Context and Model directly.
  TMetaModel* Model;
  TBenchType* Type;
  TBenchContext* Context;
  TCustomCache* Cache;
  // Keys[i] and Entities[i] belong to the same entity, and Order holds indexes into both.
  std::vector<int32_t> Keys;
  std::vector<TEntity*> Entities;
  std::vector<int> Order;
  // Both baselines map to the very items attached to the cache, so each side of a comparison
  // returns the same kind of pointer.
  std::unordered_map<int32_t, TCachedItem*> Baseline;
  std::unordered_map<const void*, TCachedItem*> PtrBaseline;
};

std::map<int, TFilled*>& Filled() {
  static std::map<int, TFilled*> filled;
  return filled;
}

// Builds the cache for a size on the first call and returns the same one afterwards. The four
// benchmarks share it, and the library may call a benchmark function several times while it
// settles the iteration count. Calls stay outside the timed loops. f refers to the map's slot, so
// assigning to it also registers the new entry.
TFilled& Fill(int Size) {
  TFilled*& f = Filled()[Size];
  if (f) return *f;
  f = new TFilled();
  f->Model = Sys::Make<TMetaModel>(Sys::Format(u"Bench%d", Size));
  TMetaTable* table = Sys::Make<TMetaTable>(f->Model, u"T");
  Sys::Make<TMetaColumn>(table, DataTypes::Integer, u"Id");
  f->Type = Sys::Make<TBenchType>(f->Model, table, u"T", TDesignTimeEntity::StaticClass());
  f->Context = new TBenchContext(f->Model);
  f->Cache = f->Context->GetCacheManager()->GetCache(f->Type);
  // The fixed seed gives the same lookup order in every run.
  std::mt19937 rng(7);
  for (int i = 0; i < Size; ++i) {
    // Multiplying by an odd number modulo 2^32 is one-to-one, so the keys are scattered but never
    // repeat: i = 0, 1, 2 give 0, -1640531535 and 1013904226. The unsigned type makes the
    // wrap-around well defined.
    const int32_t key = static_cast<int32_t>(static_cast<uint32_t>(i) * 2654435761u);
    auto* e = static_cast<TEntity*>(f->Cache->CreateNewEntity(f->Type));
    // The key is written before the item is attached, so at Attach the entity already carries the
    // value that FerrinKeyLookup searches for.
    e->Attributes()->Items(0)->SetAsInteger(key);
    TCachedItem* item = f->Cache->CreateCachedItem(f->Type, nullptr);
    item->SetEntity(e);
    item->Attach();
    f->Keys.push_back(key);
    f->Entities.push_back(e);
    f->Baseline.emplace(key, item);
    f->PtrBaseline.emplace(e, item);
  }
  // Both bounds are inclusive, hence Size - 1; Size must be at least 1. An index may be drawn more
  // than once.
  std::uniform_int_distribution<int> pick(0, Size - 1);
  for (int i = 0; i < Lookups; ++i) f->Order.push_back(pick(rng));
  return *f;
}

void FreeFilled() {
  for (auto& [size, f] : Filled()) {
    // The context goes before the model, because it and its manager were built over that model.
    delete f->Context;
    Sys::Free(f->Model);
    delete f;
  }
  Filled().clear();
}

void FerrinKeyLookup(benchmark::State& state) {
  TFilled& f = Fill(static_cast<int>(state.range(0)));
  // One key object serves all lookups, so the loop times setting its value and searching, not
  // building a key.
  TPrimaryKey key(f.Type);
  TFRValue* value = key.Values()->GetValue(0);
  for (auto _ : state) {
    uintptr_t sum = 0;
    for (int i : f.Order) {
      value->SetAsInteger(f.Keys[static_cast<std::size_t>(i)]);
      // Adding up the returned addresses and passing the sum to DoNotOptimize keeps the compiler
      // from dropping the lookups.
      sum += reinterpret_cast<uintptr_t>(f.Cache->FindByPrimaryKey(&key));
    }
    benchmark::DoNotOptimize(sum);
  }
}

void StdKeyLookup(benchmark::State& state) {
  TFilled& f = Fill(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    uintptr_t sum = 0;
    for (int i : f.Order) {
      auto it = f.Baseline.find(f.Keys[static_cast<std::size_t>(i)]);
      // Every key in Order was inserted, so the lookup hits; the test still belongs to the time
      // measured.
      if (it != f.Baseline.end()) sum += reinterpret_cast<uintptr_t>(it->second);
    }
    benchmark::DoNotOptimize(sum);
  }
}

void FerrinPtrLookup(benchmark::State& state) {
  TFilled& f = Fill(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    uintptr_t sum = 0;
    for (int i : f.Order) sum += reinterpret_cast<uintptr_t>(f.Cache->FindByPtr(f.Entities[static_cast<std::size_t>(i)]));
    benchmark::DoNotOptimize(sum);
  }
}

void StdPtrLookup(benchmark::State& state) {
  TFilled& f = Fill(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    uintptr_t sum = 0;
    for (int i : f.Order) {
      auto it = f.PtrBaseline.find(f.Entities[static_cast<std::size_t>(i)]);
      if (it != f.PtrBaseline.end()) sum += reinterpret_cast<uintptr_t>(it->second);
    }
    benchmark::DoNotOptimize(sum);
  }
}

// The sizes become part of the benchmark names, such as FerrinKeyLookup/1000. PrintGrowth and main
// look results up by these names, so a changed size must be changed there too.
#define IDENTITY_CACHE_SIZES ->Arg(1'000)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond)
BENCHMARK(FerrinKeyLookup) IDENTITY_CACHE_SIZES;
BENCHMARK(StdKeyLookup) IDENTITY_CACHE_SIZES;
BENCHMARK(FerrinPtrLookup) IDENTITY_CACHE_SIZES;
BENCHMARK(StdPtrLookup) IDENTITY_CACHE_SIZES;
#undef IDENTITY_CACHE_SIZES

// Each size's time relative to the smallest cache, ours beside the
// baseline's: both grow alike with the memory hierarchy (cache misses),
// while a lookup that is not constant time would grow far faster.
void PrintGrowth(const Bench::TRatioReporter& Reporter, const char* Ours, const char* Baseline) {
  const auto ours = Reporter.Times.find(std::string(Ours) + "/1000");
  const auto base = Reporter.Times.find(std::string(Baseline) + "/1000");
  // Without a time for the smallest size, for instance when a benchmark filter left it out, there
  // is nothing to divide by and no table is printed.
  if (ours == Reporter.Times.end() || base == Reporter.Times.end()) return;
  std::printf("\n%s and %s, time relative to 1e3 entities:\n", Ours, Baseline);
  for (const char* size : {"/1000", "/10000", "/100000", "/1000000"}) {
    const auto o = Reporter.Times.find(std::string(Ours) + size);
    const auto b = Reporter.Times.find(std::string(Baseline) + size);
    // A size missing on either side loses only its own row. A lookup pass taking 2'000 at 1e3
    // entities and 5'000 at 1e6 prints 2.50.
    if (o != Reporter.Times.end() && b != Reporter.Times.end())
      std::printf("  %-12s %6.2f %6.2f\n", size, o->second / ours->second, b->second / base->second);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Has to precede the run, since the benchmarks create their models and caches through Fill.
  Ferrin::InitializeUnits();
  Bench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const std::initializer_list<const char*> sizes = {"/1000", "/10000", "/100000", "/1000000"};
  reporter.PrintRatios("Time ratio, identity cache key lookup / std::unordered_map:", "FerrinKeyLookup",
                       "StdKeyLookup", sizes);
  reporter.PrintRatios("Time ratio, identity cache address lookup / std::unordered_map:", "FerrinPtrLookup",
                       "StdPtrLookup", sizes);
  PrintGrowth(reporter, "FerrinKeyLookup", "StdKeyLookup");
  PrintGrowth(reporter, "FerrinPtrLookup", "StdPtrLookup");
  // The caches are freed while the units are still initialised; the static map itself would not
  // delete what its pointers refer to.
  FreeFilled();
  Ferrin::FinalizeUnits();
  benchmark::Shutdown();
  return 0;
}
