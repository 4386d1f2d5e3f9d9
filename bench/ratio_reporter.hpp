#pragma once
// Keeps each benchmark's median real time (the machine may be busy) so main can print ratios.

#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace tw::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" && !run.error_occurred) {
        // "BM_Name", or "BM_Name/ARGS" for a benchmark run with arguments.
        std::string name = run.run_name.function_name;
        if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
        times[name] = run.GetAdjustedRealTime();
        cpu_times[name] = run.GetAdjustedCPUTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
  std::map<std::string, double> cpu_times;  // the benchmark thread's own
};

}  // namespace tw::bench
