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
  // Wall and CPU seconds per iteration, by benchmark name; of a run with
  // repetitions, the median's also by the name without its counts (for
  // example "Raw_Load" beside "Raw_Load/repeats:9_median").
  std::map<std::string, double> Times, CpuTimes;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.iterations <= 0) continue;
      const double wall = r.real_accumulated_time / static_cast<double>(r.iterations);
      const double cpu = r.cpu_accumulated_time / static_cast<double>(r.iterations);
      Times[r.benchmark_name()] = wall;
      CpuTimes[r.benchmark_name()] = cpu;
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
        const std::string name = r.run_name.function_name + (r.run_name.args.empty() ? "" : "/" + r.run_name.args);
        Times[name] = wall;
        CpuTimes[name] = cpu;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Prints Ours + pair against Baseline + pair for each pair that ran, by
  // wall time, or by CPU time when Cpu (steadier on a shared machine, where
  // a side's wall time also counts the time it waited for a core).
  void PrintRatios(const char* Title, const char* Ours, const char* Baseline,
                   std::initializer_list<const char*> Pairs, bool Cpu = false) const {
    const std::map<std::string, double>& times = Cpu ? CpuTimes : Times;
    std::printf("\n%s\n", Title);
    for (const char* pair : Pairs) {
      const auto f = times.find(std::string(Ours) + pair);
      const auto s = times.find(std::string(Baseline) + pair);
      if (f != times.end() && s != times.end() && s->second > 0) std::printf("  %-12s %.2f\n", pair, f->second / s->second);
    }
  }
};

}  // namespace Bench
