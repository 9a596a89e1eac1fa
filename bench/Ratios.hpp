#pragma once

// Benchmarks here are read as ratios against a floor measured in the same run, never as
// absolute times. `RatioReporter` prints the usual console table and then one line per
// registered pair: "subject / floor = ratio".

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vesk::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Both names as Google Benchmark reports them, arguments included ("BM_Runs/10000").
  void compare(std::string subject, std::string floor, std::string label) {
    pairs_.push_back({std::move(subject), std::move(floor), std::move(label)});
  }

  // A ratio a benchmark measured itself, from the two sides taken in turn in one run: printed
  // with the others.
  void note(std::string label, double ratio) { noted_.emplace_back(std::move(label), ratio); }

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && run.error_occurred == false) {
        times_[run.benchmark_name()] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Prints the ratios; returns the number of pairs whose two sides were both measured.
  int printRatios() const {
    int printed = 0;
    std::printf("\nRatios (time of the subject / time of its floor, same run):\n");
    for (const Pair& pair : pairs_) {
      auto subject = times_.find(pair.subject);
      auto floor = times_.find(pair.floor);
      if (subject == times_.end() || floor == times_.end() || floor->second <= 0) continue;
      std::printf("  %-60s %7.3fx\n", pair.label.c_str(), subject->second / floor->second);
      ++printed;
    }
    for (const auto& [label, ratio] : noted_) {
      std::printf("  %-60s %7.3fx\n", label.c_str(), ratio);
      ++printed;
    }
    return printed;
  }

 private:
  struct Pair {
    std::string subject;
    std::string floor;
    std::string label;
  };
  std::vector<Pair> pairs_;
  std::map<std::string, double> times_;
  std::vector<std::pair<std::string, double>> noted_;
};

}  // namespace vesk::bench
