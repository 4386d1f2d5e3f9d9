#pragma once
// Keeps each benchmark's median real time (the machine may be busy) so main can print ratios.

#include <algorithm>
#include <cstdio>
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
  // One line for `what`: the two medians, their ratio against `target` with the verdict, and
  // the CPU times' ratio; nothing when either benchmark did not run.
  void print_ratio(const char* what, const std::string& measured, const std::string& baseline, double target) const {
    const auto m = times.find(measured);
    const auto b = times.find(baseline);
    if (m == times.end() || b == times.end() || b->second <= 0) return;
    const double ratio = m->second / b->second;
    std::printf("median: %s %.2f ms against %.2f ms, ratio %.2f (target <= %.2f): %s; CPU %.2f ms against %.2f ms, "
                "ratio %.2f\n",
                what, m->second, b->second, ratio, target, ratio <= target ? "PASS" : "FAIL", cpu_times.at(measured),
                cpu_times.at(baseline), cpu_times.at(measured) / std::max(cpu_times.at(baseline), 1e-9));
  }

  // The same against the sum of several baselines (work that must at least do all of them).
  void print_ratio(const char* what, const std::string& measured, const std::vector<std::string>& baselines,
                   double target) const {
    const auto m = times.find(measured);
    if (m == times.end()) return;
    double base = 0, base_cpu = 0;
    for (const auto& b : baselines) {
      const auto it = times.find(b);
      if (it == times.end()) return;
      base += it->second;
      base_cpu += cpu_times.at(b);
    }
    if (base <= 0) return;
    const double ratio = m->second / base;
    std::printf("median: %s %.2f ms against %.2f ms, ratio %.2f (target <= %.2f): %s; CPU %.2f ms against %.2f ms, "
                "ratio %.2f\n",
                what, m->second, base, ratio, target, ratio <= target ? "PASS" : "FAIL", cpu_times.at(measured),
                base_cpu, cpu_times.at(measured) / std::max(base_cpu, 1e-9));
  }

  std::map<std::string, double> times;
  std::map<std::string, double> cpu_times;  // the benchmark thread's own
};

}  // namespace tw::bench
