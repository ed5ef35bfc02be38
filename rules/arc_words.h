#pragma once

// What removing arcs looks at in one code word (line_code.h): the arc's
// centre words, its command, its other words, and words written packed.

#include <cstddef>
#include <string_view>

namespace tessaro {

// The words that go with an arc command once it is a straight move: the
// third centre offset (K), the radius (R) and the turn count (P).
inline bool IsRadiusWord(char first) {
  return first == 'K' || first == 'R' || first == 'P';
}

// Whether a code word holds an arc's centre offset letter, I or J.
inline bool HoldsArcLetter(std::string_view word) {
  for (const char c : word) {
    if (c == 'I' || c == 'J') return true;
  }
  return false;
}

// The arc commands that removing arcs turns into straight moves, in the order
// in which they are replaced.
enum ArcCommand { kG02, kG03, kG2, kG3, kNoArcCommand };

// Which arc command a code word ends with: "G2", "G3", "G02" or "G03" as its
// last bytes ("XG2" too, "G12" not).
inline ArcCommand ArcCommandAtEnd(std::string_view word) {
  const std::size_t n = word.size();
  if (n < 2 || (word[n - 1] != '2' && word[n - 1] != '3')) return kNoArcCommand;
  const bool three = word[n - 1] == '3';
  if (word[n - 2] == 'G') return three ? kG3 : kG2;
  if (n >= 3 && word[n - 2] == '0' && word[n - 3] == 'G') return three ? kG03 : kG02;
  return kNoArcCommand;
}

namespace packed_word_detail {

inline bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The end of the letter-number pair that starts at `at`: an upper-case
// letter, an optional sign, then digits with at most one point and at least
// one digit. `at` itself when no pair starts there.
inline std::size_t PairEnd(std::string_view word, std::size_t at) {
  if (at >= word.size() || word[at] < 'A' || word[at] > 'Z') return at;
  std::size_t end = at + 1;
  if (end < word.size() && (word[end] == '+' || word[end] == '-')) ++end;
  bool digit = false, point = false;
  for (; end < word.size(); ++end) {
    if (IsDigit(word[end])) {
      digit = true;
    } else if (word[end] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  return digit ? end : at;
}

}  // namespace packed_word_detail

// Whether a code word is several G-code words written together, as older CAM
// output and hand-written files do ("G3X1Y2I3J4", "N10G1X5"): two or more
// letter-number pairs (an upper-case letter, an optional sign, digits with at
// most one point) and nothing else. A word holding a parameter or an
// expression ("X#1", "X[1+2]") is none.
inline bool IsPackedWord(std::string_view word) {
  std::size_t pairs = 0;
  for (std::size_t at = 0; at < word.size(); ++pairs) {
    const std::size_t end = packed_word_detail::PairEnd(word, at);
    if (end == at) return false;
    at = end;
  }
  return pairs >= 2;
}

// Calls visit(begin, end) for each letter-number pair of a packed word, left
// to right: offsets into `word`. Does not allocate.
template <typename Visit>
void ForEachPair(std::string_view word, Visit visit) {
  for (std::size_t at = 0; at < word.size();) {
    const std::size_t end = packed_word_detail::PairEnd(word, at);
    if (end == at) return;
    visit(at, end);
    at = end;
  }
}

// Whether a pair of a packed word is an arc command: "G2", "G3", "G02" or "G03".
inline bool IsArcPair(std::string_view pair) {
  return pair == "G2" || pair == "G3" || pair == "G02" || pair == "G03";
}

}  // namespace tessaro
