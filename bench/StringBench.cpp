// Building a text by appending, as SQL text, scripts and messages are built:
// a million characters appended one piece at a time to Sys::String and to
// std::u16string, single characters and short pieces. Prints the time ratio
// of each pair at the end (goal: within 1.5x).
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "BenchRatio.h"
#include "Sys.Strings.h"

namespace {

constexpr int CharCount = 1'000'000;
// A view, so that neither side measures a terminator search per append.
constexpr std::u16string_view Piece = u"SELECT ";
constexpr int PieceLength = static_cast<int>(Piece.size());

template <class S>
void AppendChars(benchmark::State& state) {
  for (auto _ : state) {
    S s;
    for (int i = 0; i < CharCount; ++i) s += static_cast<char16_t>(u'a' + i % 26);
    benchmark::DoNotOptimize(s.data());
    if (static_cast<int>(s.size()) != CharCount) state.SkipWithError("wrong length");
  }
}

template <class S>
void AppendPieces(benchmark::State& state) {
  for (auto _ : state) {
    S s;
    for (int i = 0; i < CharCount / PieceLength; ++i) s += Piece;
    benchmark::DoNotOptimize(s.data());
  }
}

// Sys::String's data() is spelled Data().
struct TSysString : Sys::String {
  const char16_t* data() const noexcept { return Data(); }
  TSysString& operator+=(char16_t c) {
    Sys::String::operator+=(c);
    return *this;
  }
  TSysString& operator+=(std::u16string_view p) {
    Sys::String::operator+=(p);
    return *this;
  }
};

void SysAppendChars(benchmark::State& state) { AppendChars<TSysString>(state); }
void StdAppendChars(benchmark::State& state) { AppendChars<std::u16string>(state); }
void SysAppendPieces(benchmark::State& state) { AppendPieces<TSysString>(state); }
void StdAppendPieces(benchmark::State& state) { AppendPieces<std::u16string>(state); }

BENCHMARK(SysAppendChars)->Unit(benchmark::kMillisecond);
BENCHMARK(StdAppendChars)->Unit(benchmark::kMillisecond);
BENCHMARK(SysAppendPieces)->Unit(benchmark::kMillisecond);
BENCHMARK(StdAppendPieces)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Bench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios("Time ratio, Sys::String / std::u16string:", "Sys", "Std", {"AppendChars", "AppendPieces"});
  benchmark::Shutdown();
  return 0;
}
