#include "rules/strip_arcs.h"

#include <cstddef>
#include <cstring>

#include "rules/arc_words.h"
#include "rules/line_code.h"
#include "rules/masked_rules.h"

namespace tessaro {

using masked_rules::BeginsWithOWord;

void StripArcs(std::string_view line, std::string& out) {
  if (BeginsWithOWord(line)) {
    out.assign(line);
    return;
  }
  // First which words hold the arc commands to replace, then the words.
  constexpr std::size_t kNoWord = std::string_view::npos;
  std::size_t command_word[kNoArcCommand] = {kNoWord, kNoWord, kNoWord, kNoWord};
  bool replaced = false;
  std::size_t index = 0;
  ForEachWord(line, [&](const LineWord& word) {
    const std::size_t i = index++;
    if (word.comment) return;
    if (IsPackedWord(word.text)) {
      ForEachPair(word.text, [&](std::size_t begin, std::size_t end) {
        replaced = replaced || IsArcPair(word.text.substr(begin, end - begin));
      });
      return;
    }
    if (HoldsArcLetter(word.text)) return;
    const ArcCommand command = ArcCommandAtEnd(word.text);
    // Only the earliest word per kind counts: in "G2 X1 G2", only the first G2 becomes G1.
    if (command != kNoArcCommand && command_word[command] == kNoWord) {
      command_word[command] = i;
      replaced = true;
    }
  });
  out.clear();
  index = 0;
  const auto join = [&out](std::string_view text) {
    if (!out.empty()) out.push_back(' ');
    out.append(text);
  };
  ForEachWord(line, [&](const LineWord& word) {
    const std::size_t i = index++;
    if (word.comment) {
      join(word.text);
    } else if (IsPackedWord(word.text)) {
      bool first = true;
      ForEachPair(word.text, [&](std::size_t begin, std::size_t end) {
        const std::string_view pair = word.text.substr(begin, end - begin);
        // K, R and P pairs can only be dropped after the first pass has settled `replaced`, which
        // is why there are two passes.
        if (pair[0] == 'I' || pair[0] == 'J' || (replaced && IsRadiusWord(pair[0]))) return;
        if (first) {
          join(pair);
        } else {
          // Later pairs are appended without a blank, so the packed word stays one word.
          out.append(pair);
        }
        first = false;
        if (IsArcPair(pair)) out.back() = '1';
      });
    } else if (!HoldsArcLetter(word.text) && !(replaced && IsRadiusWord(word.text[0]))) {
      join(word.text);
      for (const std::size_t command : command_word) {
        // out.back() is the final digit of the word just joined, so "G03" becomes "G01".
        if (command == i) out.back() = '1';
      }
    }
  });
}

// The masked path's way out for the lines it leaves to the words (packed
// words, say): StripArcs into `out`, which has room for kScanWindow +
// kTransformSlack bytes.
std::size_t masked_rules::StripArcsByWords(const char* line, std::size_t size, char* out) {
  thread_local std::string result;
  StripArcs({line, size}, result);
  std::memcpy(out, result.data(), result.size());
  return result.size();
}

}  // namespace tessaro
