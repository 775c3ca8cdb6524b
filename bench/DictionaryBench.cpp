// The variant-keyed dictionary against std::unordered_map on the same keys:
// 1M inserts and 1M lookups of integer keys and of string keys. Prints the
// time ratio of each pair at the end (goal: lookups within 1.5x).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "BenchRatio.h"
#include "Ferrin.Dictionary.h"
#include "Ferrin.Startup.h"

namespace {

constexpr int KeyCount = 1'000'000;

using TIntegerDictionary =
    Ferrin::TTypedDictionary<Ferrin::DictionaryTraits::TIntegerKind, Ferrin::DictionaryTraits::TIntegerKind>;

// Distinct integer keys spread over the whole range, and a lookup order.
const std::vector<int32_t>& IntKeys() {
  // Built on the first call and kept until exit; main makes that call before the benchmarks run,
  // so the cost of building stays out of the timings.
  static const std::vector<int32_t> keys = [] {
    std::vector<int32_t> k(KeyCount);
    // The product is unsigned and wraps modulo 2^32. As the multiplier is odd, no two values of i
    // share a key: i = 1 gives 2654435761, stored as -1640531535, and i = 2 gives 1013904226.
    for (int i = 0; i < KeyCount; ++i) k[static_cast<std::size_t>(i)] = static_cast<int32_t>(i * 2654435761u);
    return k;
  }();
  return keys;
}

// Keys "customer/0", "customer/7919" and so on share a nine-character prefix, so a comparison must
// read past it to tell two apart. The 64-bit cast holds the largest number, 999,999 * 7919 =
// 7,918,992,081.
const std::vector<Sys::String>& StrKeys() {
  static const std::vector<Sys::String> keys = [] {
    std::vector<Sys::String> k;
    k.reserve(KeyCount);
    for (int i = 0; i < KeyCount; ++i)
      k.push_back(Sys::AsciiToString("customer/" + std::to_string(static_cast<uint64_t>(i) * 7919)));
    return k;
  }();
  return keys;
}

const std::vector<int>& LookupOrder() {
  static const std::vector<int> order = [] {
    std::vector<int> o(KeyCount);
    std::iota(o.begin(), o.end(), 0);
    // The fixed seed gives both sides of a pair the same permutation, which visits each key once,
    // out of insertion order.
    std::shuffle(o.begin(), o.end(), std::mt19937(42));
    return o;
  }();
  return order;
}

// Makes up a distinct, non-null address for a value: i = 0 gives 16, i = 1 gives 32. No object
// lives there, so the result may be stored, compared or summed but not dereferenced or freed.
Sys::TObject* ObjectFor(int i) { return reinterpret_cast<Sys::TObject*>(static_cast<uintptr_t>(i + 1) * 16); }

void FerrinIntInsert(benchmark::State& state) {
  for (auto _ : state) {
    // Constructed inside the loop, so each iteration starts empty, and growth and destruction
    // count towards the time, as they do for the map in StdIntInsert.
    TIntegerDictionary d;
    for (int i = 0; i < KeyCount; ++i) d.Add(IntKeys()[static_cast<std::size_t>(i)], i);
    benchmark::DoNotOptimize(d.Count());
  }
}

void StdIntInsert(benchmark::State& state) {
  for (auto _ : state) {
    std::unordered_map<int32_t, int32_t> m;
    for (int i = 0; i < KeyCount; ++i) m.emplace(IntKeys()[static_cast<std::size_t>(i)], i);
    benchmark::DoNotOptimize(m.size());
  }
}

void FerrinIntLookup(benchmark::State& state) {
  TIntegerDictionary d;
  // Filled before the state loop, so only the lookups are timed.
  for (int i = 0; i < KeyCount; ++i) d.Add(IntKeys()[static_cast<std::size_t>(i)], i);
  for (auto _ : state) {
    // 64 bits are needed: the values 0 to 999,999 add up to 499,999,500,000. The sum also gives
    // the found values a use, so the lookups can't be dropped.
    int64_t sum = 0;
    int32_t v = 0;
    for (int i : LookupOrder())
      if (d.TryGetValue(IntKeys()[static_cast<std::size_t>(i)], v)) sum += v;
    benchmark::DoNotOptimize(sum);
  }
}

void StdIntLookup(benchmark::State& state) {
  std::unordered_map<int32_t, int32_t> m;
  for (int i = 0; i < KeyCount; ++i) m.emplace(IntKeys()[static_cast<std::size_t>(i)], i);
  for (auto _ : state) {
    int64_t sum = 0;
    for (int i : LookupOrder()) {
      // One find serves both the test and the read, to match the single TryGetValue call of the
      // other side.
      auto it = m.find(IntKeys()[static_cast<std::size_t>(i)]);
      if (it != m.end()) sum += it->second;
    }
    benchmark::DoNotOptimize(sum);
  }
}

void FerrinStrInsert(benchmark::State& state) {
  for (auto _ : state) {
    Ferrin::TStrKeyDictionary d;
    for (int i = 0; i < KeyCount; ++i) d.Add(StrKeys()[static_cast<std::size_t>(i)], ObjectFor(i));
    benchmark::DoNotOptimize(d.Count());
  }
}

void StdStrInsert(benchmark::State& state) {
  for (auto _ : state) {
    // Hashes through std::hash of Sys::String, with the same keys and made-up addresses as
    // FerrinStrInsert.
    std::unordered_map<Sys::String, Sys::TObject*> m;
    for (int i = 0; i < KeyCount; ++i) m.emplace(StrKeys()[static_cast<std::size_t>(i)], ObjectFor(i));
    benchmark::DoNotOptimize(m.size());
  }
}

void FerrinStrLookup(benchmark::State& state) {
  Ferrin::TStrKeyDictionary d;
  for (int i = 0; i < KeyCount; ++i) d.Add(StrKeys()[static_cast<std::size_t>(i)], ObjectFor(i));
  for (auto _ : state) {
    uintptr_t sum = 0;
    Sys::TObject* v = nullptr;
    for (int i : LookupOrder())
      if (d.TryGetValue(StrKeys()[static_cast<std::size_t>(i)], v)) sum += reinterpret_cast<uintptr_t>(v);
    benchmark::DoNotOptimize(sum);
  }
}

void StdStrLookup(benchmark::State& state) {
  std::unordered_map<Sys::String, Sys::TObject*> m;
  for (int i = 0; i < KeyCount; ++i) m.emplace(StrKeys()[static_cast<std::size_t>(i)], ObjectFor(i));
  for (auto _ : state) {
    uintptr_t sum = 0;
    for (int i : LookupOrder()) {
      auto it = m.find(StrKeys()[static_cast<std::size_t>(i)]);
      if (it != m.end()) sum += reinterpret_cast<uintptr_t>(it->second);
    }
    benchmark::DoNotOptimize(sum);
  }
}

// The function names become the benchmark names, from which main's PrintRatios call forms its
// pairs; a renamed function needs its suffix changed there too.
BENCHMARK(FerrinIntInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(StdIntInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(FerrinIntLookup)->Unit(benchmark::kMillisecond);
BENCHMARK(StdIntLookup)->Unit(benchmark::kMillisecond);
BENCHMARK(FerrinStrInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(StdStrInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(FerrinStrLookup)->Unit(benchmark::kMillisecond);
BENCHMARK(StdStrLookup)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Ferrin::InitializeUnits();
  // These three calls discard the result; they only force the shared inputs into being before
  // anything is timed.
  IntKeys();
  StrKeys();
  LookupOrder();
  Bench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Must follow the run, which fills the reporter. Each suffix names a pair, such as
  // FerrinIntInsert over StdIntInsert; a ratio above 1 means the variant-keyed dictionary was
  // slower.
  reporter.PrintRatios("Time ratio, variant-keyed dictionary / std::unordered_map:", "Ferrin", "Std",
                       {"IntInsert", "IntLookup", "StrInsert", "StrLookup"});
  Ferrin::FinalizeUnits();
  benchmark::Shutdown();
  return 0;
}
