// The memory data set stepping through a million records of a linked store,
// reading an integer, a double and a 20-character string of each through
// the typed field getters (AsInteger, AsFloat, AsString), beside a baseline
// that steps the same store through the same records itself and reads the
// same three fields with the store's GetField into stack buffers, turning
// the text into the same String the getter returns. Both sides run over the
// same warmed store; the medians of the repetitions give the ratio printed
// at the end (goal: at most 3; an allocation of a value buffer per read
// would show here).
#include <benchmark/benchmark.h>

#include <cstring>

#include "BenchRatio.h"
#include "ThreeFieldStore.h"
#include "Data.DB.Fields.h"
#include "Ferrin.Common.DataSet.h"
#include "Ferrin.Startup.h"
#include "Sys.CodePages.h"

namespace {

using namespace Ferrin;

constexpr int Records = 1'000'000;
constexpr uint16_t TextLength = Bench::TThreeFieldStore::TextLength;

TFRMemDataSet* GDataSet = nullptr;
TData* GStore = nullptr;

// ---- ours: the field getters ----

int64_t GetterRead() {
  Data::TField* fi = GDataSet->Fields()->Fields(0);
  Data::TField* fd = GDataSet->Fields()->Fields(1);
  Data::TField* fs = GDataSet->Fields()->Fields(2);
  int64_t sum = 0;
  for (GDataSet->First(); !GDataSet->Eof(); GDataSet->Next()) {
    const Sys::String s = fs->AsString();
    sum += fi->AsInteger() + static_cast<int64_t>(fd->AsFloat()) + s.Length() + s[0];
  }
  return sum;
}

// ---- baseline: the store's GetField over the same records ----

int64_t StoreRead() {
  TFieldDesc* gi = GStore->Fields()->Items(0);
  TFieldDesc* gd = GStore->Fields()->Items(1);
  TFieldDesc* gs = GStore->Fields()->Items(2);
  std::vector<uint8_t> rec(static_cast<std::size_t>(GStore->RecordSize()));
  int64_t sum = 0;
  int32_t iv;
  double dv;
  char sv[TextLength + 1];
  uint16_t len;
  bool blank;
  GStore->SetToBegin();
  for (;;) {
    GStore->GetNextRecord(rec.data());
    if (GStore->Eof()) break;
    GStore->GetField(gi, rec.data(), &iv, len, false, blank);
    GStore->GetField(gd, rec.data(), &dv, len, false, blank);
    GStore->GetField(gs, rec.data(), sv, len, false, blank);
    const Sys::String s = Sys::AnsiToString(Sys::AnsiString(sv, len, Sys::AnsiCodePage()));
    sum += iv + static_cast<int64_t>(dv) + s.Length() + s[0];
  }
  return sum;
}

void Getter_Read(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(GetterRead());
}
void Store_Read(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(StoreRead());
}

// The pair runs alternately, with the same repetitions.
#define DATASET_BENCH(f) BENCHMARK(f)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true)
DATASET_BENCH(Store_Read);
DATASET_BENCH(Getter_Read);
#undef DATASET_BENCH

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Ferrin::InitializeUnits();
  GDataSet = Sys::Make<TFRMemDataSet>();
  auto* store = Sys::Make<Bench::TThreeFieldStore>();
  store->Rows = Records;
  GDataSet->SetRecordSet(store);
  GDataSet->Open();
  GStore = GDataSet->RecordSet();
  // One untimed pass of both sides over the same records.
  if (GetterRead() != StoreRead()) {
    std::fprintf(stderr, "The two sides read different values\n");
    return 1;
  }

  Bench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios("Time ratio, TField getters / the store's GetField over the same records (goal: at most 3):",
                       "Getter_", "Store_", {"Read/repeats:7_median"});
  GDataSet->Free();
  Ferrin::FinalizeUnits();
  benchmark::Shutdown();
  return 0;
}
