// Benchmarks measure a subject beside its reference in the same run; this
// main runs them with repetitions and prints, for each pair, the ratio of
// the subject's median time to the reference's.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qavbench {

struct Pair {
  std::string subject;
  std::string reference;
  double goal;  // the subject should take at most goal times the reference
};

// The goal of a pair whose ratio is reported beside the others, not judged.
constexpr double kReportedOnly = 0;

// Collects the median real time of every benchmark while reporting as usual,
// in colour only when the output is a terminal.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  MedianReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
        medians[run.run_name.function_name] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> medians;
};

// Runs the registered benchmarks (5 repetitions unless the command line says
// otherwise) and prints "ratio <subject>/<reference> = R (goal <= G): met".
inline int RunWithRatios(int argc, char** argv, const std::vector<Pair>& pairs) {
  std::vector<char*> args(argv, argv + argc);
  bool repetitions = false;
  for (char* a : args) repetitions |= std::string(a).rfind("--benchmark_repetitions", 0) == 0;
  std::string defaultRepetitions = "--benchmark_repetitions=5";
  if (!repetitions) args.push_back(defaultRepetitions.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  int unmet = 0;
  for (const Pair& p : pairs) {
    const auto s = reporter.medians.find(p.subject);
    const auto r = reporter.medians.find(p.reference);
    if (s == reporter.medians.end() || r == reporter.medians.end() || r->second <= 0) continue;
    const double ratio = s->second / r->second;
    if (p.goal == kReportedOnly) {
      std::printf("ratio %s/%s = %.3f (reported beside)\n", p.subject.c_str(), p.reference.c_str(), ratio);
      continue;
    }
    const bool met = ratio <= p.goal;
    unmet += !met;
    std::printf("ratio %s/%s = %.3f (goal <= %.2f): %s\n", p.subject.c_str(), p.reference.c_str(), ratio, p.goal,
                met ? "met" : "NOT met");
  }
  benchmark::Shutdown();
  return unmet == 0 ? 0 : 1;
}

}  // namespace qavbench
