// Benchmarks measure a subject beside its reference in the same run; this
// main runs them with repetitions and prints, for each pair, the ratio of
// the subject's median time to the reference's, and beside it the median,
// mean, standard deviation and slowest repetition of both.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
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

// What the repetitions of one benchmark took (real time, in its unit).
struct Spread {
  double median = 0, mean = 0, stddev = 0, slowest = 0;
};

// Collects the median real time of every benchmark, and the spread of its
// repetitions, while reporting as usual, in colour only when the output is a
// terminal.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  MedianReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      Spread& s = spreads[run.run_name.function_name];
      const double t = run.GetAdjustedRealTime();
      if (run.run_type != Run::RT_Aggregate) s.slowest = std::max(s.slowest, t);
      else if (run.aggregate_name == "median") medians[run.run_name.function_name] = s.median = t;
      else if (run.aggregate_name == "mean") s.mean = t;
      else if (run.aggregate_name == "stddev") s.stddev = t;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> medians;
  std::map<std::string, Spread> spreads;
};

// "median M, mean A, sd S, slowest X" of one benchmark, for the lines under its ratio.
inline std::string SpreadText(const MedianReporter& reporter, const std::string& name) {
  const auto it = reporter.spreads.find(name);
  if (it == reporter.spreads.end()) return "";
  const Spread& s = it->second;
  char text[160];
  int n = std::snprintf(text, sizeof text, "median %.4g, mean %.4g, sd %.3g", s.median, s.mean, s.stddev);
  // Repetitions reach the reporter unless only aggregates are reported.
  if (s.slowest > 0) std::snprintf(text + n, sizeof text - std::size_t(n), ", slowest %.4g", s.slowest);
  return text;
}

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
    } else {
      const bool met = ratio <= p.goal;
      unmet += !met;
      std::printf("ratio %s/%s = %.3f (goal <= %.2f): %s\n", p.subject.c_str(), p.reference.c_str(), ratio, p.goal,
                  met ? "met" : "NOT met");
    }
    std::printf("  %s: %s\n  %s: %s\n", p.subject.c_str(), SpreadText(reporter, p.subject).c_str(),
                p.reference.c_str(), SpreadText(reporter, p.reference).c_str());
  }
  benchmark::Shutdown();
  return unmet == 0 ? 0 : 1;
}

}  // namespace qavbench
