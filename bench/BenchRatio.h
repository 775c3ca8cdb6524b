// The console reporter of the benchmark programs that run a baseline side by
// side: it keeps each run's time per iteration so that the programs can
// print the ratio of each pair at the end.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace Bench {

class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> Times;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.iterations > 0) Times[r.benchmark_name()] = r.real_accumulated_time / static_cast<double>(r.iterations);
    ConsoleReporter::ReportRuns(runs);
  }
  // Prints Ours + pair against Baseline + pair for each pair that ran.
  void PrintRatios(const char* Title, const char* Ours, const char* Baseline,
                   std::initializer_list<const char*> Pairs) const {
    std::printf("\n%s\n", Title);
    for (const char* pair : Pairs) {
      const auto f = Times.find(std::string(Ours) + pair);
      const auto s = Times.find(std::string(Baseline) + pair);
      if (f != Times.end() && s != Times.end() && s->second > 0) std::printf("  %-12s %.2f\n", pair, f->second / s->second);
    }
  }
};

}  // namespace Bench
