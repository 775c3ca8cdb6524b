// Locate of the memory data set, each measure beside its baseline run in
// the same process with the same warm-up and repetitions (medians):
// - an indexed Locate of an integer key (IndexFieldNames on the field): a
//   thousand random keys per iteration on 10,000 and on 1,000,000 records;
//   the time per Locate on the larger set against the smaller one (goal:
//   growth of at most 2x, the binary search over the record-number cache);
// - an unindexed Locate of an integer key that only the last record holds,
//   on a million records, against a hand-written loop over the same
//   records of the store that reads the field and its null byte in place
//   (goal: at most 3x).
// Both figures compare CPU times, steadier than wall time on a shared
// machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "BenchRatio.h"
#include "Ferrin.Common.DataSet.h"
#include "Ferrin.Startup.h"

namespace {

using namespace Ferrin;

constexpr int Small = 10'000;
constexpr int Large = 1'000'000;
constexpr int Searches = 1'000;

// A linked store of an integer ID (the records in a shuffled order) and an
// integer Val (ascending), filled at its open.
class TBenchStore final : public TVexMemData {
  SYS_CLASS(TBenchStore, TVexMemData)
 public:
  int Records = 0;

 protected:
  void InternalInitFields() override {
    for (const char16_t* name : {u"ID", u"Val"}) {
      TFieldDesc* f = CreateFieldDesc();
      f->SetName(name);
      f->SetDataType(sdtInteger);
      f->SetFieldNo(static_cast<uint16_t>(Fields()->Count() + 1));
      Fields()->Add(f);
    }
  }
  void InternalOpen(bool Flag) override {
    inherited::InternalOpen(Flag);
    if (Fields()->Count() == 0) InitFields();
    std::vector<int32_t> ids(static_cast<std::size_t>(Records));
    for (int i = 0; i < Records; ++i) ids[static_cast<std::size_t>(i)] = i;
    std::shuffle(ids.begin(), ids.end(), std::mt19937(7));
    void* buf = AllocRecBuf();
    for (int i = 0; i < Records; ++i) {
      InitRecord(buf);
      PutField(Fields()->Items(0), buf, &ids[static_cast<std::size_t>(i)], 0, false, false);
      PutField(Fields()->Items(1), buf, &i, 0, false, false);
      SetToEnd();
      AddRecord(buf);
    }
    FreeRecBuf(buf);
    SetToBegin();
  }
};

TFRMemDataSet* MakeDataSet(int Records, const Sys::String& Index) {
  auto* store = Sys::Make<TBenchStore>();
  store->Records = Records;
  auto* ds = Sys::Make<TFRMemDataSet>();
  ds->SetRecordSet(store);
  ds->SetIndexFieldNames(Index);
  ds->Open();
  return ds;
}

TFRMemDataSet* GSmall = nullptr;
TFRMemDataSet* GLarge = nullptr;
TFRMemDataSet* GScan = nullptr;

// ---- indexed: the same random keys on both sizes ----

int64_t LocateKeys(TFRMemDataSet* DataSet, int Records) {
  std::mt19937 keys(11);
  std::uniform_int_distribution<int32_t> any(0, Records - 1);
  Data::TField* id = DataSet->Fields()->Fields(0);
  int64_t sum = 0;
  for (int i = 0; i < Searches; ++i) {
    const int32_t key = any(keys);
    if (DataSet->Locate(u"ID", key, {})) sum += id->AsInteger();
  }
  return sum;
}

void Indexed_Locate(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  TFRMemDataSet* ds = records == Small ? GSmall : GLarge;
  for (auto _ : state) benchmark::DoNotOptimize(LocateKeys(ds, records));
}

// ---- unindexed: the key only the last record holds ----

int32_t ScanLocate() {
  GScan->First();
  return GScan->Locate(u"Val", Large - 1, {}) ? GScan->Fields()->Fields(1)->AsInteger() : -1;
}

// The baseline: the items walked in list order, the field read in place.
int32_t ScanLoop() {
  auto* store = static_cast<TVexMemData*>(GScan->RecordSet());
  const TFieldDesc* val = store->Fields()->Items(1);
  const int32_t offset = val->DataOffset(), nullAt = store->DataSize() + val->FieldNo() - 1;
  for (TItemHeader* item = store->GetFirstItem(); item; item = TVexMemData::NextItem(item)) {
    const auto* rec = static_cast<const uint8_t*>(store->ItemRecord(item));
    int32_t v;
    std::memcpy(&v, rec + offset, sizeof v);
    if (rec[nullAt] != 1 && v == Large - 1) return v;
  }
  return -1;
}

void Ours_Scan(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ScanLocate());
}
void Loop_Scan(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ScanLoop());
}

BENCHMARK(Indexed_Locate)
    ->Arg(Small)
    ->Arg(Large)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK(Loop_Scan)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(Ours_Scan)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Ferrin::InitializeUnits();
  GSmall = MakeDataSet(Small, u"ID");
  GLarge = MakeDataSet(Large, u"ID");
  GScan = MakeDataSet(Large, u"");
  // One untimed pass of every side; the two scans find the same value.
  LocateKeys(GSmall, Small);
  LocateKeys(GLarge, Large);
  if (ScanLocate() != ScanLoop()) {
    std::fprintf(stderr, "The two scans found different records\n");
    return 1;
  }

  Bench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto small = reporter.CpuTimes.find("Indexed_Locate/10000");
  const auto large = reporter.CpuTimes.find("Indexed_Locate/1000000");
  if (small != reporter.CpuTimes.end() && large != reporter.CpuTimes.end())
    std::printf("\nGrowth of the time per indexed Locate, 1M / 10k records (goal: at most 2):\n  %-12s %.2f\n",
                "Locate", large->second / small->second);
  reporter.PrintRatios("Time ratio, unindexed Locate / a hand-written loop over the same records (goal: at most 3):",
                       "Ours_", "Loop_", {"Scan"}, true);
  for (TFRMemDataSet* ds : {GSmall, GLarge, GScan}) ds->Free();
  Ferrin::FinalizeUnits();
  benchmark::Shutdown();
  return 0;
}
