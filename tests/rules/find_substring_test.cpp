/*
 * Checks that FindSubstring gives the 1-based position of the leftmost match, case-sensitively,
 * and 0 when there is no match, including when the pattern is empty or longer than the text.
 */
#include "rules/find_substring.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace tessaro {
namespace {

TEST(FindSubstringTest, GivesOneBasedPositionOfLeftmostMatchOrZero) {
  struct Case {
    std::string_view text;
    std::string_view pattern;
    std::int32_t expected;
  };
  // In "N5 G1 X" the pattern "1 X" starts at index 4 counted from zero, so 5 is expected. "abab"
  // with "b" gives 2, the leftmost of two matches.
  const std::vector<Case> cases = {
      {"G1 X5 Y7", "1 X", 2},
      {"g1 x5", "1 X", 0},
      {"abab", "b", 2},
      {"I", "I", 1},
      {"", "I", 0},
      {"abc", "", 0},
      {"", "", 0},
      {"ab", "abc", 0},
      {"abc", "bc", 2},
      {"aab", "ab", 2},
      {"N5 G1 X", "1 X", 5},
      // A match that would run past the end is none.
      {"G1 ", "1 X", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindSubstring(c.text, c.pattern), c.expected)
        << "'" << c.text << "' / '" << c.pattern << "'";
  }
}

}  // namespace
}  // namespace tessaro
