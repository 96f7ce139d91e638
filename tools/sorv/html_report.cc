/*
 * Turns an evaluation into one HTML string by appending fragments: small SVG helpers return
 * elements, the chart and table functions join them, and HtmlReport puts the sections in order.
 * The helpers share the geometry of a default Frame, so all charts have the same plot area.
 * Nothing is kept between calls, and the evaluation is only read. WriteHtmlReport renders the page
 * into a temporary file and then renames it over the target.
 */
#include "tools/sorv/html_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>

#include "tools/sorv/cli_error.h"

namespace sorv {
namespace {

constexpr int kScoreBins = 20;  // bins of 0.05
constexpr size_t kSlowest = 10;
constexpr const char* kRightColour = "#2a9d8f";
constexpr const char* kWrongColour = "#e76f51";

std::string Fixed(double value, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

// Keys, record names and paths pass through here before they enter the page: "R&D" becomes
// "R&amp;D". Other bytes are copied unchanged, so UTF-8 text survives.
std::string Escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// Plot area of every chart, in SVG user units.
struct Frame {
  // The margins hold the labels: 56 units on the left for the y axis, 48 below for the x axis.
  // With these defaults bottom() is 244 and the whole view is 680 by 292.
  double left = 56, top = 24, width = 600, height = 220;
  double bottom() const { return top + height; }
  double ViewWidth() const { return left + width + 24; }
  double ViewHeight() const { return bottom() + 48; }
};

// Width and height repeat the viewBox size, so one user unit is one CSS pixel.
std::string SvgOpen(const Frame& f, const std::string& title) {
  return "<svg class=\"chart\" role=\"img\" viewBox=\"0 0 " + Fixed(f.ViewWidth(), 0) + " " +
         Fixed(f.ViewHeight(), 0) + "\" width=\"" + Fixed(f.ViewWidth(), 0) + "\" height=\"" +
         Fixed(f.ViewHeight(), 0) + "\"><title>" + Escape(title) + "</title>\n";
}

// `text` is escaped but `extra` is inserted as it stands, so it must be ready-made attribute text
// that starts with a space.
std::string Text(double x, double y, const std::string& text, const char* anchor,
                 const char* extra = "") {
  return "<text x=\"" + Fixed(x, 1) + "\" y=\"" + Fixed(y, 1) + "\" text-anchor=\"" + anchor +
         "\"" + extra + ">" + Escape(text) + "</text>\n";
}

// A negative height is raised to 0 because SVG does not allow one. The nested title is what
// browsers show as a tooltip.
std::string Rect(double x, double y, double w, double h, const char* fill,
                 const std::string& tip) {
  return "<rect x=\"" + Fixed(x, 1) + "\" y=\"" + Fixed(y, 1) + "\" width=\"" + Fixed(w, 1) +
         "\" height=\"" + Fixed(std::max(h, 0.0), 1) + "\" fill=\"" + fill + "\"><title>" +
         Escape(tip) + "</title></rect>\n";
}

// Horizontal grid lines and labels of a y axis from 0 to `max`.
std::string YAxis(const Frame& f, double max, int ticks, int digits, const std::string& label) {
  std::string svg;
  for (int i = 0; i <= ticks; ++i) {
    const double value = max * i / ticks;
    // SVG's y grows downwards, so values are subtracted from the bottom: with max 50 and 5 ticks,
    // tick 2 is the value 20 at y = 244 - 88 = 156.
    const double y = f.bottom() - f.height * i / ticks;
    svg += "<line class=\"grid\" x1=\"" + Fixed(f.left, 1) + "\" x2=\"" +
           Fixed(f.left + f.width, 1) + "\" y1=\"" + Fixed(y, 1) + "\" y2=\"" + Fixed(y, 1) +
           "\"/>\n";
    svg += Text(f.left - 6, y + 4, Fixed(value, digits), "end");
  }
  // The rotation is centred on the text's own anchor point, so the label turns in place; both must
  // use the same coordinates.
  svg += Text(14, f.top + f.height / 2, label, "middle",
              (" transform=\"rotate(-90 14 " + Fixed(f.top + f.height / 2, 1) + ")\"").c_str());
  return svg;
}

std::string RecallChart(const Evaluation& eval) {
  const Frame f;
  std::string svg = SvgOpen(f, "Recall at k for k = 1 to 10");
  svg += YAxis(f, 1.0, 4, 2, "recall");
  // Each k gets a slot of 60 units, with a bar 42 wide after a gap of 9. The texts use x + slot *
  // 0.35, the middle of the bar.
  const double slot = f.width / 10;
  for (uint32_t k = 1; k <= 10; ++k) {
    const double recall = eval.RecallAt(k);
    const double x = f.left + slot * (k - 1) + slot * 0.15;
    // A recall of 0.5 gives a bar 110 units high; the bar's y is its top edge, hence bottom minus
    // height.
    const double h = f.height * recall;
    svg += Rect(x, f.bottom() - h, slot * 0.7, h, kRightColour,
                "recall at " + std::to_string(k) + ": " + Fixed(recall, 4));
    svg += Text(x + slot * 0.35, f.bottom() - h - 4, Fixed(recall, 3), "middle",
                " class=\"value\"");
    svg += Text(x + slot * 0.35, f.bottom() + 16, std::to_string(k), "middle");
  }
  svg += Text(f.left + f.width / 2, f.bottom() + 38, "k (results looked at)", "middle");
  return svg + "</svg>\n";
}

// Counts of right and wrong top results per score bin.
struct ScoreBins {
  int right[kScoreBins] = {};
  int wrong[kScoreBins] = {};
};

// Queries without results are left out, as they have no top score to place.
ScoreBins BinScores(const Evaluation& eval) {
  ScoreBins bins;
  for (const auto& q : eval.queries) {
    if (!q.has_results) continue;
    // A score of 0.37 gives 7.4 and lands in bin 7, which covers 0.35 to 0.40. A score of exactly
    // 1 would give bin 20, so the clamp puts it into the last one, 19.
    const int bin = std::clamp(static_cast<int>(q.top_score * kScoreBins), 0, kScoreBins - 1);
    ++(q.top_true ? bins.right : bins.wrong)[bin];
  }
  return bins;
}

std::string ScoreChart(const ScoreBins& bins) {
  const Frame f;
  std::string svg = SvgOpen(f, "Score of the top result, right and wrong");
  // Starting at 1 keeps log10 away from zero and the later divisions by `max` valid when no query
  // has results.
  int most = 1;
  for (int b = 0; b < kScoreBins; ++b) most = std::max({most, bins.right[b], bins.wrong[b]});
  // A round axis maximum: 1, 2 or 5 times a power of ten.
  const double magnitude = std::pow(10.0, std::floor(std::log10(most)));
  // With a largest count of 37 the magnitude is 10, and 50 is the first step that reaches it. A
  // count of 7 skips 1, 2 and 5 and takes 10.
  double max = magnitude;
  for (double step : {1.0, 2.0, 5.0, 10.0})
    if (step * magnitude >= most) {
      max = step * magnitude;
      break;
    }
  // Whole numbers of queries at every grid line.
  const int ticks = static_cast<int>(max) % 5 == 0 ? 5 : static_cast<int>(max);
  // A maximum of 1 or 2 gets one tick per query; larger ones are multiples of 5 and get five
  // ticks, so 20 is labelled in steps of 4.
  svg += YAxis(f, max, ticks, 0, "queries");
  const double slot = f.width / kScoreBins;
  for (int b = 0; b < kScoreBins; ++b) {
    const double x = f.left + slot * b;
    const std::string range = Fixed(b / double(kScoreBins), 2) + " to " +
                              Fixed((b + 1) / double(kScoreBins), 2);
    // Both bars of a bin share one scale and stand side by side in its 30 units, 12 units each.
    const double hr = f.height * bins.right[b] / max;
    const double hw = f.height * bins.wrong[b] / max;
    svg += Rect(x + slot * 0.1, f.bottom() - hr, slot * 0.4, hr, kRightColour,
                std::to_string(bins.right[b]) + " right top results scoring " + range);
    svg += Rect(x + slot * 0.5, f.bottom() - hw, slot * 0.4, hw, kWrongColour,
                std::to_string(bins.wrong[b]) + " wrong top results scoring " + range);
  }
  // Labels stand at every tenth, which is every second bin border.
  for (int t = 0; t <= 10; ++t)
    svg += Text(f.left + f.width * t / 10, f.bottom() + 16, Fixed(t / 10.0, 1), "middle");
  svg += Text(f.left + f.width / 2, f.bottom() + 38, "score of the top result", "middle");
  // The legend sits in the 24 units above the plot area, clear of the bars.
  svg += Rect(f.left + 8, f.top - 18, 12, 12, kRightColour, "right");
  svg += Text(f.left + 24, f.top - 8, "right: the top result is the original", "start");
  svg += Rect(f.left + 300, f.top - 18, 12, 12, kWrongColour, "wrong");
  svg += Text(f.left + 316, f.top - 8, "wrong: another record", "start");
  return svg + "</svg>\n";
}

// What a --threshold keeps: the share of right and of wrong top results
// scoring at least t, for t = 0.1 .. 0.9.
std::string ThresholdTable(const Evaluation& eval) {
  // The totals count only queries with results, so the shares are of top results, not of all
  // queries.
  uint64_t right = 0, wrong = 0;
  for (const auto& q : eval.queries)
    if (q.has_results) ++(q.top_true ? right : wrong);
  std::string html =
      "<table><tr><th>--threshold</th><th>right top results kept</th>"
      "<th>wrong top results kept</th></tr>\n";
  for (int t = 1; t <= 9; ++t) {
    const float threshold = t / 10.0f;
    uint64_t right_kept = 0, wrong_kept = 0;
    for (const auto& q : eval.queries)
      if (q.has_results && q.top_score >= threshold) ++(q.top_true ? right_kept : wrong_kept);
    auto share = [](uint64_t part, uint64_t whole) {
      // With no right (or no wrong) top results there is no share to give, so the cell shows a
      // dash instead of dividing by zero.
      return whole ? Fixed(100.0 * part / whole, 1) + " %" : std::string("-");
    };
    html += "<tr><td>" + Fixed(threshold, 1) + "</td><td>" + share(right_kept, right) +
            "</td><td>" + share(wrong_kept, wrong) + "</td></tr>\n";
  }
  return html + "</table>\n";
}

std::string SlowestTable(const Evaluation& eval) {
  // Sorts indices rather than outcomes, because the evaluation is const and its entries need not
  // be copied.
  std::vector<size_t> order(eval.queries.size());
  std::iota(order.begin(), order.end(), 0);
  // A negative time marks a query whose search time is not known.
  std::erase_if(order, [&](size_t i) { return eval.queries[i].ms < 0; });
  if (order.empty()) return "<p>The match output holds no search times.</p>\n";
  const size_t n = std::min(kSlowest, order.size());
  // Only the first n places need to be in order, slowest first; n never exceeds the number of
  // timed queries.
  std::partial_sort(order.begin(), order.begin() + n, order.end(),
                    [&](size_t a, size_t b) { return eval.queries[a].ms > eval.queries[b].ms; });
  std::string html =
      "<table><tr><th>query</th><th>ms</th><th>top result</th><th>score</th>"
      "<th>original at rank</th></tr>\n";
  for (size_t i = 0; i < n; ++i) {
    const QueryOutcome& q = eval.queries[order[i]];
    // A rank of 0 means the original was not among the results, since real ranks start at 1.
    html += "<tr><td>" + Escape(q.key) + "</td><td>" + Fixed(q.ms, 2) + "</td><td>" +
            (q.has_results ? Escape(q.top_record) : "none") + "</td><td>" +
            (q.has_results ? Fixed(q.top_score, 3) : "") + "</td><td>" +
            (q.true_rank ? std::to_string(q.true_rank) : "not found") + "</td></tr>\n";
  }
  return html + "</table>\n";
}

}  // namespace

std::string HtmlReport(const Evaluation& eval) {
  uint64_t without = 0;
  for (const auto& q : eval.queries) without += !q.has_results;
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
      "<title>sorv eval: " + Escape(eval.matches_path) + "</title>\n"
      "<style>\n"
      "body{font-family:sans-serif;margin:2em;color:#222;max-width:60em}\n"
      "h1{overflow-wrap:anywhere}\n"
      "svg.chart{display:block;margin:1em 0}\n"
      "svg.chart text{font-size:12px;fill:#333}\n"
      "svg.chart text.value{font-size:11px}\n"
      "svg.chart line.grid{stroke:#ddd;stroke-width:1}\n"
      "table{border-collapse:collapse;margin:1em 0}\n"
      "td,th{border:1px solid #ccc;padding:.25em .6em;text-align:right}\n"
      "th{background:#f4f4f4}\n"
      "</style></head><body>\n"
      "<h1>Evaluation of " +
      Escape(std::filesystem::path(eval.matches_path).filename().string()) + "</h1>\n<p>" +
      Escape(eval.matches_path) + ": " +
      std::to_string(eval.queries.size()) + " queries, ground truth " +
      (eval.rule == TruthRule::kFebrl ? "febrl" : "gen") + "; recall at 1 " +
      Fixed(eval.RecallAt(1), 4) + ", at 10 " + Fixed(eval.RecallAt(10), 4) + "; " +
      std::to_string(without) + " queries without results";
  // A negative rate means that none is known, and the sentence then ends without it.
  if (eval.queries_per_second >= 0)
    html += "; " + Fixed(eval.queries_per_second, 1) + " queries/s" +
            (eval.search_time_only ? " (searches alone)" : "");
  html += ".</p>\n<h2>Recall at k</h2>\n<p>The share of queries whose original is among the "
          "first k results.</p>\n" +
          RecallChart(eval) +
          "<h2>Score of the top result</h2>\n<p>Right top results should score high and wrong "
          "ones low; a <code>--threshold</code> between the two keeps most right results and "
          "drops the wrong ones (a query then returns nothing rather than a wrong record).</p>\n" +
          ScoreChart(BinScores(eval)) + ThresholdTable(eval) +
          "<h2>Slowest queries</h2>\n" + SlowestTable(eval) + "</body></html>\n";
  return html;
}

void WriteHtmlReport(const std::string& path, const Evaluation& eval) {
  const std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) throw CliError("cannot write " + temp);
    out << HtmlReport(eval);
    // Closed before the check, because buffered bytes may fail to reach the disk only at this
    // point. The rename below is reached only after a successful close, so a failed write leaves
    // an earlier report at `path` as it was.
    out.close();
    if (!out) throw CliError("cannot write " + temp);
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) throw CliError("cannot replace " + path);
}

}  // namespace sorv
