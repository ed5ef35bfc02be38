#pragma once

// A program of numbered lines for tests of where the -l run cuts its input:
// every line differs from every other, so a line out of place shows, and the
// batches are ended by their line count (never by the segment budget) at the
// command line's sizes.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tessaro::testing {

// Line `number` (from 1): the first sets the position; then, four lines at a
// time, a move, a half circle of radius 0.25 (12 segments estimated, so that
// 4096 lines stay far under the segment budget), a move and a comment. Each
// arc starts where the move before it ends, whatever the lines before that
// were. Some 19 bytes a line: 12000 lines fit in one 256 KiB block.
inline std::string CountedLine(std::int64_t number) {
  if (number == 1) return "G0 X0 Y0 Z1";
  const long long n = number, x = number / 4 % 50;
  char line[64];
  switch (number % 4) {
    case 0:
      std::snprintf(line, sizeof line, "N%lld G1 X%lld Y0", n, x);
      break;
    case 1:
      std::snprintf(line, sizeof line, "N%lld G2 X%lld.5 Y0 I0.25 J0 F1200", n, x);
      break;
    case 2:
      std::snprintf(line, sizeof line, "N%lld G1 Y0.5", n);
      break;
    default:
      std::snprintf(line, sizeof line, "; line %lld", n);
      break;
  }
  return line;
}

// CountedLine 1 to `lines`, with `inserted` put in as lines `at`, `at` + 1,
// ... (the counted lines from `at` on follow them). Lines end in LF.
inline std::string CountedProgram(std::int64_t lines, std::int64_t at = 0,
                                  const std::vector<std::string>& inserted = {}) {
  std::string text;
  for (std::int64_t number = 1; number <= lines; ++number) {
    if (number == at) {
      for (const std::string& line : inserted) text.append(line).push_back('\n');
    }
    text.append(CountedLine(number)).push_back('\n');
  }
  return text;
}

// A comment the reader hands out alone, never in a batch: it holds bytes >= 0x80.
inline const std::string kUmlautLine = "(Tasche Gr\xc3\xb6\xc3\x9f" "e 5)";

}  // namespace tessaro::testing
