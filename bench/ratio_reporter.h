// SPDX-License-Identifier: GPL-3.0-or-later
// For benchmark programs that print ratios of runs measured side by side:
// the console report as usual, with each benchmark's real time per iteration
// and its counters kept for the ratios printed after the run.
#pragma once
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace nibblewire {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // A single run by its name; of repeated runs, the median ("NAME_median").
      if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median") {
        times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        for (const auto& [counter, value] : run.counters) counters_[run.benchmark_name() + ":" + counter] = value;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // The time per iteration of the named benchmark; 0 when it did not run.
  double Time(const std::string& name) const {
    const auto found = times_.find(name);
    return found == times_.end() ? 0 : found->second;
  }
  // A counter of the named benchmark as it was reported; 0 when it did not run.
  double Counter(const std::string& name, const std::string& counter) const {
    const auto found = counters_.find(name + ":" + counter);
    return found == counters_.end() ? 0 : found->second.value;
  }

 private:
  std::map<std::string, double> times_;
  std::map<std::string, benchmark::Counter> counters_;
};

}  // namespace nibblewire
