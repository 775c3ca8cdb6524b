// The memory data set's editing and its internally calculated fields, each
// beside a baseline measured in the same run:
// - Append, three field writes (integer, double, 20-character string) and
//   Post of 100,000 records through the data set, against the store's
//   AppendRecord of the same values put into a record buffer with PutField
//   (goal: at most 3);
// - the same appends with IndexFieldNames set on the integer field (keys
//   in a scattered order), the time per record of 100,000 records against
//   that of 10,000 (goal: at most 1.5: the place of a record is found in
//   logarithmic time);
// - stepping through 100,000 records reading the integer and the double,
//   with one internally calculated field ("I * 2", read too) against the
//   same data set without it (goal: at most 2; the expression is parsed
//   once per open).
// Both sides of a pair run the same number of repetitions; the medians give
// the ratios printed at the end.
#include <benchmark/benchmark.h>

#include <cstring>

#include "BenchRatio.h"
#include "Data.DB.Fields.h"
#include "Ferrin.Common.DataSet.h"
#include "Ferrin.Startup.h"

namespace {

using namespace Ferrin;

constexpr int Records = 100'000;
constexpr uint16_t TextLength = 20;
const char Text[TextLength + 1] = "abcdefghijklmnopqrst";

// The key of the i-th record: a scattered order of 0 .. n - 1.
int32_t Key(int i, int n) { return static_cast<int32_t>((static_cast<int64_t>(i) * 7919) % n); }

// A linked store of three fields, empty at its open or with Rows records.
class TBenchStore final : public TVexMemData {
  SYS_CLASS(TBenchStore, TVexMemData)
 public:
  int Rows = 0;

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
  void InternalOpen(bool Flag) override {
    inherited::InternalOpen(Flag);
    if (Fields()->Count() == 0) InitFields();
    void* buf = AllocRecBuf();
    for (int i = 0; i < Rows; ++i) {
      InitRecord(buf);
      const int32_t iv = i;
      const double dv = i * 0.5;
      PutField(Fields()->Items(0), buf, &iv, 0, false, false);
      PutField(Fields()->Items(1), buf, &dv, 0, false, false);
      PutField(Fields()->Items(2), buf, Text, TextLength, false, false);
      AddRecord(buf);
    }
    FreeRecBuf(buf);
    SetToBegin();
  }
};

TFRMemDataSet* NewDataSet(int Rows) {
  auto* store = Sys::Make<TBenchStore>();
  store->Rows = Rows;
  auto* ds = Sys::Make<TFRMemDataSet>();
  ds->SetRecordSet(store);
  return ds;
}

// ---- appending ----

int64_t DataSetAppend(TFRMemDataSet* Ds, int N) {
  Data::TField* fi = Ds->Fields()->Fields(0);
  Data::TField* fd = Ds->Fields()->Fields(1);
  Data::TField* fs = Ds->Fields()->Fields(2);
  const Sys::String text(u"abcdefghijklmnopqrst");
  for (int i = 0; i < N; ++i) {
    Ds->Append();
    fi->SetAsInteger(Key(i, N));
    fd->SetAsFloat(i * 0.5);
    fs->SetAsString(text);
    Ds->Post();
  }
  return Ds->RecordCount();
}

int64_t StoreAppend(TData* Store, int N) {
  void* buf = Store->AllocRecBuf();
  TFieldDesc* gi = Store->Fields()->Items(0);
  TFieldDesc* gd = Store->Fields()->Items(1);
  TFieldDesc* gs = Store->Fields()->Items(2);
  for (int i = 0; i < N; ++i) {
    Store->InitRecord(buf);
    const int32_t iv = Key(i, N);
    const double dv = i * 0.5;
    Store->PutField(gi, buf, &iv, 0, false, false);
    Store->PutField(gd, buf, &dv, 0, false, false);
    Store->PutField(gs, buf, Text, TextLength, false, false);
    Store->AppendRecord(buf);
  }
  Store->FreeRecBuf(buf);
  return Store->RecordCount();
}

// Each iteration starts from an empty store.
template <class Run>
void Appending(benchmark::State& state, const Sys::String& IndexFieldNames, Run&& Body) {
  TFRMemDataSet* ds = NewDataSet(0);
  ds->SetIndexFieldNames(IndexFieldNames);
  for (auto _ : state) {
    state.PauseTiming();
    ds->Close();
    ds->Open();
    state.ResumeTiming();
    benchmark::DoNotOptimize(Body(ds));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  ds->Free();
}

void DataSet_Append(benchmark::State& state) {
  Appending(state, Sys::String(), [&](TFRMemDataSet* ds) { return DataSetAppend(ds, static_cast<int>(state.range(0))); });
}
void Store_Append(benchmark::State& state) {
  Appending(state, Sys::String(),
            [&](TFRMemDataSet* ds) { return StoreAppend(ds->RecordSet(), static_cast<int>(state.range(0))); });
}
void Indexed_Append(benchmark::State& state) {
  Appending(state, Sys::String(u"I"),
            [&](TFRMemDataSet* ds) { return DataSetAppend(ds, static_cast<int>(state.range(0))); });
}

// ---- reading with an internally calculated field ----

TFRMemDataSet* GPlain = nullptr;
TFRMemDataSet* GCalc = nullptr;

int64_t Read(TFRMemDataSet* Ds, Data::TField* Calc) {
  Data::TField* fi = Ds->FieldByName(u"I");
  Data::TField* fd = Ds->FieldByName(u"D");
  int64_t sum = 0;
  for (Ds->First(); !Ds->Eof(); Ds->Next()) {
    sum += fi->AsInteger() + static_cast<int64_t>(fd->AsFloat());
    if (Calc) sum += Calc->AsInteger() - 2 * fi->AsInteger();
  }
  return sum;
}

void Calc_Read(benchmark::State& state) {
  Data::TField* calc = GCalc->FieldByName(u"C");
  for (auto _ : state) benchmark::DoNotOptimize(Read(GCalc, calc));
}
void Plain_Read(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Read(GPlain, nullptr));
}

#define EDIT_BENCH(f) BENCHMARK(f)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)
EDIT_BENCH(Store_Append)->Arg(Records);
EDIT_BENCH(DataSet_Append)->Arg(Records);
EDIT_BENCH(Indexed_Append)->Arg(Records / 10)->Arg(Records);
EDIT_BENCH(Plain_Read);
EDIT_BENCH(Calc_Read);
#undef EDIT_BENCH

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Ferrin::InitializeUnits();
  GPlain = NewDataSet(Records);
  GPlain->Open();
  GCalc = NewDataSet(Records);
  for (const char16_t* name : {u"I", u"D"}) {
    Data::TField* f = name[0] == u'I' ? static_cast<Data::TField*>(Sys::Make<Data::TIntegerField>())
                                      : static_cast<Data::TField*>(Sys::Make<Data::TFloatField>());
    f->SetFieldName(name);
    f->SetDataSet(GCalc);
  }
  auto* calc = Sys::Make<Data::TIntegerField>();
  calc->SetFieldName(u"C");
  calc->SetFieldKind(Data::TFieldKind::fkInternalCalc);
  calc->SetDefaultExpression(u"I * 2");
  calc->SetDataSet(GCalc);
  GCalc->Open();
  // The calculated side reads the same values, and C is twice I.
  if (Read(GCalc, calc) != Read(GPlain, nullptr)) {
    std::fprintf(stderr, "The two sides read different values\n");
    return 1;
  }

  Bench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios("Time ratio, Append, three writes and Post / the store's AppendRecord (goal: at most 3):",
                       "DataSet_", "Store_", {"Append/100000"});
  {
    // Per record: 100,000 records take ten times the records of 10,000.
    const auto& t = reporter.Times;
    const auto big = t.find("Indexed_Append/100000");
    const auto small = t.find("Indexed_Append/10000");
    if (big != t.end() && small != t.end() && small->second > 0)
      std::printf("\nTime per record with IndexFieldNames, 100,000 / 10,000 records (goal: at most 1.5):\n  %.2f\n",
                  big->second / 10 / small->second);
  }
  reporter.PrintRatios("Time ratio, reading with an internally calculated field / without (goal: at most 2):", "Calc_",
                       "Plain_", {"Read"});
  GCalc->Free();
  GPlain->Free();
  Ferrin::FinalizeUnits();
  benchmark::Shutdown();
  return 0;
}
