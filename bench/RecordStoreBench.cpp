// Field value access of the record store: an integer, a double and a
// 20-character string written into and read from a million record buffers,
// through GetField/PutField (the native forms a data set exchanges with its
// fields) and through the Variant forms, beside a baseline that copies the
// same bytes at the same offsets with memcpy. Both sides run over the same
// warmed buffers; the medians of the repetitions give the ratios printed at
// the end (goal: native access within 3x of the copy).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "BenchRatio.h"
#include "Ferrin.Common.VexMemData.h"
#include "Ferrin.Startup.h"
#include "Sys.Variants.h"

namespace {

using namespace Ferrin;

constexpr int RecordCount = 1'000'000;
constexpr uint16_t TextLength = 20;
constexpr char Text[TextLength + 1] = "abcdefghijklmnopqrst";

// A store that only lays out its records: the benchmark keeps the buffers.
class TBenchStore final : public TData {
  SYS_CLASS(TBenchStore, TData)
 public:
  void GetRecord(void*) override {}
  void GetNextRecord(void*) override {}
  void GetPriorRecord(void*) override {}
  void PutRecord(void*) override {}
  void AppendRecord(void*) override {}
  void InsertRecord(void*) override {}
  void UpdateRecord(void*) override {}
  void DeleteRecord() override {}

 protected:
  void InternalInitFields() override {
    const struct {
      const char16_t* Name;
      StoreDataType Type;
      uint16_t Length;
    } fieldTable[] = {{u"I", sdtInteger, 0}, {u"D", sdtFloat, 0}, {u"S", sdtString, TextLength}};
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

TData* GStore = nullptr;
TFieldDesc *GI = nullptr, *GD = nullptr, *GS = nullptr;
std::vector<uint8_t> GRecords;

uint8_t* Record(int i) { return GRecords.data() + static_cast<std::size_t>(i) * GStore->RecordSize(); }

// ---- ours: native forms ----

void NativeWrite() {
  for (int i = 0; i < RecordCount; ++i) {
    uint8_t* rec = Record(i);
    const int32_t iv = i;
    const double dv = i * 0.5;
    GStore->PutField(GI, rec, &iv, 0, false, false);
    GStore->PutField(GD, rec, &dv, 0, false, false);
    GStore->PutField(GS, rec, Text, TextLength, false, false);
  }
}

int64_t NativeRead() {
  int64_t sum = 0;
  int32_t iv;
  double dv;
  char sv[TextLength + 1];
  uint16_t len;
  bool blank;
  for (int i = 0; i < RecordCount; ++i) {
    uint8_t* rec = Record(i);
    GStore->GetField(GI, rec, &iv, len, false, blank);
    GStore->GetField(GD, rec, &dv, len, false, blank);
    GStore->GetField(GS, rec, sv, len, false, blank);
    sum += iv + static_cast<int64_t>(dv) + len + sv[i % TextLength];
  }
  return sum;
}

// ---- ours: Variant forms ----

void VariantWrite() {
  const Sys::Variant sv = Sys::String(u"abcdefghijklmnopqrst");
  for (int i = 0; i < RecordCount; ++i) {
    uint8_t* rec = Record(i);
    GStore->PutFieldAsVariant(GI, rec, Sys::Variant(int32_t{i}));
    GStore->PutFieldAsVariant(GD, rec, Sys::Variant(i * 0.5));
    GStore->PutFieldAsVariant(GS, rec, sv);
  }
}

int64_t VariantRead() {
  int64_t sum = 0;
  Sys::Variant iv, dv, sv;
  for (int i = 0; i < RecordCount; ++i) {
    uint8_t* rec = Record(i);
    GStore->GetFieldAsVariant(GI, rec, iv);
    GStore->GetFieldAsVariant(GD, rec, dv);
    GStore->GetFieldAsVariant(GS, rec, sv);
    sum += iv.Data().VInteger + static_cast<int64_t>(dv.Data().VDouble) + (sv.Data().VString != nullptr);
  }
  return sum;
}

// ---- baseline: the same bytes at the same offsets ----

void CopyWrite() {
  const int32_t io = GI->DataOffset(), dof = GD->DataOffset(), so = GS->DataOffset(), lo = GS->Offset();
  const int32_t nulls = GStore->DataSize();
  for (int i = 0; i < RecordCount; ++i) {
    uint8_t* rec = Record(i);
    const int32_t iv = i;
    const double dv = i * 0.5;
    const uint16_t len = TextLength;
    std::memcpy(rec + io, &iv, sizeof iv);
    std::memcpy(rec + dof, &dv, sizeof dv);
    std::memcpy(rec + so, Text, TextLength + 1);
    std::memcpy(rec + lo, &len, sizeof len);
    std::memset(rec + nulls, 0, 3);
  }
}

int64_t CopyRead() {
  const int32_t io = GI->DataOffset(), dof = GD->DataOffset(), so = GS->DataOffset(), lo = GS->Offset();
  const int32_t nulls = GStore->DataSize();
  int64_t sum = 0;
  int32_t iv;
  double dv;
  char sv[TextLength + 1];
  uint16_t len;
  for (int i = 0; i < RecordCount; ++i) {
    const uint8_t* rec = Record(i);
    std::memcpy(&iv, rec + io, sizeof iv);
    std::memcpy(&dv, rec + dof, sizeof dv);
    std::memcpy(&len, rec + lo, sizeof len);
    std::memcpy(sv, rec + so, len + 1u);
    sum += iv + static_cast<int64_t>(dv) + len + sv[i % TextLength] + rec[nulls];
  }
  return sum;
}

void Native_Write(benchmark::State& state) {
  for (auto _ : state) {
    NativeWrite();
    benchmark::ClobberMemory();
  }
}
void Native_Read(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(NativeRead());
}
void Variant_Write(benchmark::State& state) {
  for (auto _ : state) {
    VariantWrite();
    benchmark::ClobberMemory();
  }
}
void Variant_Read(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(VariantRead());
}
void Copy_Write(benchmark::State& state) {
  for (auto _ : state) {
    CopyWrite();
    benchmark::ClobberMemory();
  }
}
void Copy_Read(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(CopyRead());
}

// Each pair runs alternately, with the same repetitions.
#define RECORD_BENCH(f) BENCHMARK(f)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true)
RECORD_BENCH(Copy_Write);
RECORD_BENCH(Native_Write);
RECORD_BENCH(Variant_Write);
RECORD_BENCH(Copy_Read);
RECORD_BENCH(Native_Read);
RECORD_BENCH(Variant_Read);
#undef RECORD_BENCH

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Ferrin::InitializeUnits();
  GStore = Sys::Make<TBenchStore>();
  GStore->InitFields();
  GStore->Open();
  GI = GStore->Fields()->Items(0);
  GD = GStore->Fields()->Items(1);
  GS = GStore->Fields()->Items(2);
  GRecords.assign(static_cast<std::size_t>(GStore->RecordSize()) * RecordCount, 0);
  for (int i = 0; i < RecordCount; ++i) GStore->InitRecord(Record(i));
  // One untimed pass of every side over the same buffers.
  CopyWrite();
  NativeWrite();
  VariantWrite();
  benchmark::DoNotOptimize(CopyRead() + NativeRead() + VariantRead());

  Bench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios("Time ratio, GetField/PutField / memcpy at the same offsets (goal: at most 3):", "Native_",
                       "Copy_", {"Write/repeats:7_median", "Read/repeats:7_median"});
  reporter.PrintRatios("Time ratio, Variant forms / memcpy at the same offsets:", "Variant_", "Copy_",
                       {"Write/repeats:7_median", "Read/repeats:7_median"});
  GStore->Free();
  Ferrin::FinalizeUnits();
  benchmark::Shutdown();
  return 0;
}
