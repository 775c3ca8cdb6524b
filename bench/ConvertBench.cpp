// Time per call of the numeric converters on the value layer's road:
// integer to double, double to integer (whole values, and values that lose a
// fraction under IgnoreConvertErrors) and the decimal kinds to text. Each
// converter is called by name with its family header in view, as the value
// layer calls it; one case goes through the registry's function pointer, the
// road of the public by-name lookup. Inputs cycle through 1,024 values so
// that nothing folds away.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "Ferrin.Common.DataTypeMap.Bcd.h"
#include "Ferrin.Common.DataTypeMap.Float.h"
#include "Ferrin.Common.DataTypeMap.Integer.h"
#include "Ferrin.Startup.h"
#include "Sys.FmtBcd.h"

namespace {

using Ferrin::TConvertInfo;
using Ferrin::TDataConverters;

constexpr std::size_t InputCount = 1024;

template <class T, class F>
std::vector<T> Inputs(F make) {
  std::vector<T> v(InputCount);
  for (std::size_t i = 0; i < InputCount; ++i) v[i] = make(static_cast<int64_t>(i));
  return v;
}

// Runs proc on every input in turn into a target of type D.
template <class S, class D, class Proc>
void Run(benchmark::State& state, const std::vector<S>& inputs, Proc proc, bool ignore = false,
         int32_t destLen = -1) {
  D dest{};
  TConvertInfo ci;
  ci.IgnoreConvertErrors = ignore;
  std::size_t i = 0;
  for (auto _ : state) {
    ci.Source = &inputs[i++ & (InputCount - 1)];
    ci.Dest = &dest;
    ci.DestLen = destLen;
    benchmark::DoNotOptimize(proc(ci));
    benchmark::DoNotOptimize(dest);
  }
  state.SetItemsProcessed(state.iterations());
}

// ---- integer to double ----

void Int32ToFloat(benchmark::State& state) {
  const auto in = Inputs<int32_t>([](int64_t i) { return static_cast<int32_t>(i * 2654435761u); });
  Run<int32_t, double>(state, in, &TDataConverters::Int32ToFloat<>);
}
BENCHMARK(Int32ToFloat);

void Int64ToFloat(benchmark::State& state) {
  const auto in = Inputs<int64_t>([](int64_t i) { return i * 0x9E3779B97F4A7C15; });
  Run<int64_t, double>(state, in, &TDataConverters::Int64ToFloat<>);
}
BENCHMARK(Int64ToFloat);

void UInt64ToFloat(benchmark::State& state) {
  const auto in = Inputs<uint64_t>([](int64_t i) { return static_cast<uint64_t>(i) * 0x9E3779B97F4A7C15u; });
  Run<uint64_t, double>(state, in, &TDataConverters::UInt64ToFloat<>);
}
BENCHMARK(UInt64ToFloat);

void Int32ToFloatByRegistry(benchmark::State& state) {
  const auto in = Inputs<int32_t>([](int64_t i) { return static_cast<int32_t>(i * 2654435761u); });
  Run<int32_t, double>(state, in, Ferrin::TConverterRegistry::Find(u"Int32ToFloat"));
}
BENCHMARK(Int32ToFloatByRegistry);

// ---- double to integer ----

void FloatToInt32(benchmark::State& state) {
  const auto in = Inputs<double>([](int64_t i) { return static_cast<double>(i * 40000 - 20000000); });
  Run<double, int32_t>(state, in, &TDataConverters::FloatToInt32<>);
}
BENCHMARK(FloatToInt32);

void FloatToInt32Fraction(benchmark::State& state) {
  const auto in = Inputs<double>([](int64_t i) { return static_cast<double>(i) * 1234.567 - 600000.5; });
  Run<double, int32_t>(state, in, &TDataConverters::FloatToInt32<>, true);
}
BENCHMARK(FloatToInt32Fraction);

void FloatToInt64(benchmark::State& state) {
  const auto in = Inputs<double>([](int64_t i) { return static_cast<double>(i * 987654321987 - 500000000000000); });
  Run<double, int64_t>(state, in, &TDataConverters::FloatToInt64<>);
}
BENCHMARK(FloatToInt64);

void FloatToUInt64(benchmark::State& state) {
  const auto in = Inputs<double>([](int64_t i) { return static_cast<double>(i) * 1.5E16; });
  Run<double, uint64_t>(state, in, &TDataConverters::FloatToUInt64<>);
}
BENCHMARK(FloatToUInt64);

// ---- decimal to text ----

constexpr int32_t TextRoom = 40;

struct TWideText {
  char16_t Chars[TextRoom + 1];
};
struct TAnsiText {
  char Chars[TextRoom + 1];
};

std::vector<int64_t> CurrencyInputs() {
  return Inputs<int64_t>([](int64_t i) { return (i * 7919 - 4000000) * 1250 + (i % 3 == 0 ? 0 : i % 10000); });
}

void BCDToWStr(benchmark::State& state) {
  Run<int64_t, TWideText>(state, CurrencyInputs(), &TDataConverters::BCDToWStr<>, false, TextRoom);
}
BENCHMARK(BCDToWStr);

void BCDToAStr(benchmark::State& state) {
  Run<int64_t, TAnsiText>(state, CurrencyInputs(), &TDataConverters::BCDToAStr<>, false, TextRoom);
}
BENCHMARK(BCDToAStr);

void FMTBCDToWStr(benchmark::State& state) {
  const auto in = Inputs<Sys::TBcd>(
      [](int64_t i) { return Sys::CurrToBcd(Sys::Currency::FromRaw((i * 7919 - 4000000) * 1250 + i % 10000)); });
  Run<Sys::TBcd, TWideText>(state, in, &TDataConverters::FMTBCDToWStr<>, false, TextRoom);
}
BENCHMARK(FMTBCDToWStr);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Ferrin::InitializeUnits();
  benchmark::RunSpecifiedBenchmarks();
  Ferrin::FinalizeUnits();
  benchmark::Shutdown();
  return 0;
}
