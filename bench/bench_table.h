// bench_table.h — a row of bench/run's one performance table. bench/run names a file in
// NF_BENCH_TABLE and each benchmark appends its comparisons there, one per line, as tab-separated
// columns: what is measured, Nightfold's figure, the peer, the peer's figure, and how many times
// as fast as the peer Nightfold is (empty where there is no peer). Without the variable, nothing
// is written.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace nf::bench {

inline void AppendTableRow(const std::string& measure, const std::string& nightfold,
                           const std::string& peer = "", const std::string& peer_figure = "",
                           const std::string& times_as_fast = "") {
  const char* table = std::getenv("NF_BENCH_TABLE");
  if (!table) return;
  if (FILE* rows = std::fopen(table, "a")) {
    std::fprintf(rows, "%s\t%s\t%s\t%s\t%s\n", measure.c_str(), nightfold.c_str(), peer.c_str(),
                 peer_figure.c_str(), times_as_fast.c_str());
    std::fclose(rows);
  }
}

// A number with `decimals` places, for the table.
inline std::string Figure(double value, int decimals = 0) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

}  // namespace nf::bench
