// `sorv eval`: recall at 1 and at 10 of a match output under a ground-truth
// rule and the matching speed, and on request an HTML report with charts.
#include <cstdio>

#include "tools/sorv/commands.h"
#include "tools/sorv/evaluation.h"
#include "tools/sorv/html_report.h"

namespace sorv {

void RunEval(const EvalOptions& options) {
  const Evaluation eval = EvaluateMatches(options.matches_path, options.rule);
  std::printf("queries: %zu\nrecall@1: %.4f\nrecall@10: %.4f\n", eval.queries.size(),
              eval.RecallAt(1), eval.RecallAt(10));
  if (eval.queries_per_second < 0)
    std::printf("queries/s: unknown (%s holds no search times)\n", options.matches_path.c_str());
  else if (eval.search_time_only)
    std::printf("queries/s: %.1f (searches alone; %s is missing)\n", eval.queries_per_second,
                MatchStatsPath(options.matches_path).c_str());
  else
    std::printf("queries/s: %.1f\n", eval.queries_per_second);
  if (!options.report_path.empty()) {
    WriteHtmlReport(options.report_path, eval);
    std::printf("report: %s\n", options.report_path.c_str());
  }
}

}  // namespace sorv
