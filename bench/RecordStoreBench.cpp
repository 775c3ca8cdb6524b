// Field value access of the record store: an integer, a double and a
// 20-character string written into and read from a million record buffers,
// through GetField/PutField (the native forms a data set exchanges with its
// fields) and through the Variant forms, beside a baseline that copies the
// same bytes (values, text length word and terminator, null bytes) at the
// same offsets, read at run time from the same field descriptors for every
// field of every record. Both sides run over the same warmed buffers; the
// medians of the repetitions give the ratios printed at the end (goal:
// native access within 3x of the copy).
//
// Instructions a record, steadier than time on a busy machine: with no
// benchmark selected only the untimed pass of each side runs, once over the
// million records, so each side's inclusive count divided by 1,000,000 is
// its count a record (from the worktree, after a release build):
//   valgrind --tool=callgrind --callgrind-out-file=/tmp/rs.cg --toggle-collect='*::CopyWrite*'
//     --toggle-collect='*::CopyRead*' --toggle-collect='*::NativeWrite*' --toggle-collect='*::NativeRead*'
//     --toggle-collect='*::VariantWrite*' --toggle-collect='*::VariantRead*'
//     ../ferrin-release/bench/RecordStoreBench --benchmark_filter=none
//   callgrind_annotate --inclusive=yes --threshold=100 /tmp/rs.cg | grep -E 'namespace\)::(Copy|Native|Variant)'
// (the valgrind command is one line).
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
constexpr uint16_t TextFieldLength = 20;
constexpr char Text[TextFieldLength + 1] = "abcdefghijklmnopqrst";
// The text's length, known only at run time on both sides, as a caller's
// value is.
uint16_t GTextLength = 0;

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
    } fieldTable[] = {{u"I", sdtInteger, 0}, {u"D", sdtFloat, 0}, {u"S", sdtString, TextFieldLength}};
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
    GStore->PutField(GS, rec, Text, GTextLength, false, false);
  }
}

int64_t NativeRead() {
  int64_t sum = 0;
  int32_t iv;
  double dv;
  char sv[sizeof Text];
  uint16_t len;
  bool blank;
  for (int i = 0; i < RecordCount; ++i) {
    uint8_t* rec = Record(i);
    GStore->GetField(GI, rec, &iv, len, false, blank);
    GStore->GetField(GD, rec, &dv, len, false, blank);
    GStore->GetField(GS, rec, sv, len, false, blank);
    sum += iv + static_cast<int64_t>(dv) + len + sv[i % TextFieldLength];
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

// Where a field's null byte lies, as the store places it.
uint8_t* NullByte(const TFieldDesc* f, uint8_t* rec) { return rec + GStore->DataSize() + f->FieldNo() - 1; }

void CopyWrite() {
  for (int i = 0; i < RecordCount; ++i) {
    uint8_t* rec = Record(i);
    const int32_t iv = i;
    const double dv = i * 0.5;
    std::memcpy(rec + GI->DataOffset(), &iv, sizeof iv);
    *NullByte(GI, rec) = 0;
    std::memcpy(rec + GD->DataOffset(), &dv, sizeof dv);
    *NullByte(GD, rec) = 0;
    const uint16_t len = GTextLength;
    std::memcpy(rec + GS->DataOffset(), Text, len);
    rec[GS->DataOffset() + len] = 0;
    std::memcpy(rec + GS->Offset(), &len, sizeof len);
    *NullByte(GS, rec) = 0;
  }
}

int64_t CopyRead() {
  int64_t sum = 0;
  int32_t iv = 0;
  double dv = 0;
  char sv[sizeof Text];
  uint16_t len = 0;
  for (int i = 0; i < RecordCount; ++i) {
    uint8_t* rec = Record(i);
    if (*NullByte(GI, rec) != 1) std::memcpy(&iv, rec + GI->DataOffset(), sizeof iv);
    if (*NullByte(GD, rec) != 1) std::memcpy(&dv, rec + GD->DataOffset(), sizeof dv);
    if (*NullByte(GS, rec) != 1) {
      std::memcpy(&len, rec + GS->Offset(), sizeof len);
      std::memcpy(sv, rec + GS->DataOffset(), len);
      sv[len] = 0;
    }
    sum += iv + static_cast<int64_t>(dv) + len + sv[i % TextFieldLength];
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
  GTextLength = static_cast<uint16_t>(std::strlen(Text));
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
