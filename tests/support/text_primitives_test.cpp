/*
 * Table-driven checks hold each text primitive to the rules in its header. Each table row names a
 * text, the arguments and the exact expected bytes, and a failure prints the row. The replace
 * table is shared by the copying and the in-place form, so both follow one rule. Edge rows cover
 * empty inputs, index limits, adjacent or partial separators, and int64 extremes.
 */
#include "tests/support/text_primitives.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro::testing {
namespace {

struct FieldCase {
  std::string_view text;
  std::int32_t index;
  std::string_view separator;
  std::string_view expected;
};

TEST(ExtractFieldTest, SplitsAtEveryOccurrenceOfTheSeparator) {
  // Two blanks in a row enclose an empty field, so "G1  X5" has "X5" as field 3, not field 2.
  const std::vector<FieldCase> cases = {
      {"G1 X5 Y7", 1, " ", "G1"},
      {"G1 X5 Y7", 2, " ", "X5"},
      {"G1 X5 Y7", 3, " ", "Y7"},
      {"G1 X5 Y7", 4, " ", ""},
      {"G1 X5 Y7", std::numeric_limits<std::int32_t>::max(), " ", ""},
      // Adjacent, leading and trailing separators enclose empty fields.
      {"G1  X5", 2, " ", ""},
      {"G1  X5", 3, " ", "X5"},
      {" G1", 1, " ", ""},
      {" G1", 2, " ", "G1"},
      {"G1 ", 2, " ", ""},
      {"G1 ", 3, " ", ""},
      {"", 1, " ", ""},
      {"", 2, " ", ""},
      // Tabs are ordinary characters for the blank separator.
      {"G1\tX5 Y7", 2, " ", "Y7"},
  };
  // Printing the text and index with each failure names the row, since one test runs the whole
  // table.
  for (const FieldCase& c : cases) {
    EXPECT_EQ(ExtractField(c.text, c.index, c.separator), c.expected)
        << "'" << c.text << "' index " << c.index;
  }
}

TEST(ExtractFieldTest, IndexBelowOneIsEmptyWhateverTheText) {
  // The check on the index runs before the separator is looked at, so even the int32 minimum gives
  // empty.
  for (std::int32_t index : {0, -1, std::numeric_limits<std::int32_t>::min()}) {
    EXPECT_EQ(ExtractField("G1 X5", index, " "), "") << index;
    // The index rule wins over the empty-separator rule, which would otherwise give the whole text
    // as field 1.
    EXPECT_EQ(ExtractField("G1 X5", index, ""), "") << index;
    EXPECT_EQ(ExtractField("xababz", index, "ab"), "") << index;
  }
}

TEST(ExtractFieldTest, EmptySeparatorNeverOccurs) {
  EXPECT_EQ(ExtractField("G1 X5", 1, ""), "G1 X5");
  EXPECT_EQ(ExtractField("G1 X5", 2, ""), "");
}

TEST(ExtractFieldTest, MultiByteSeparatorMatchesLeftmostWithoutOverlap) {
  // In "a---b" with "--", the first match is at offset 1, so field 2 is "-b": the match ends at 3,
  // and the last '-' cannot start another "--".
  const std::vector<FieldCase> cases = {
      {"xababz", 1, "ab", "x"},
      {"xababz", 2, "ab", ""},
      {"xababz", 3, "ab", "z"},
      {"xababz", 4, "ab", ""},
      {"a---b", 1, "--", "a"},
      {"a---b", 2, "--", "-b"},
      {"a---b", 3, "--", ""},
      {"xay", 1, "ab", "xay"},
      {"xay", 2, "ab", ""},
      // A partial separator at the end is no occurrence.
      {"xa", 1, "ab", "xa"},
      {"abab", 3, "ab", ""},
      {"ab", 2, "ab", ""},
  };
  for (const FieldCase& c : cases) {
    EXPECT_EQ(ExtractField(c.text, c.index, c.separator), c.expected)
        << "'" << c.text << "' index " << c.index << " separator '" << c.separator << "'";
  }
}

struct TrimCase {
  std::string_view text;
  std::string_view character;
  std::string_view expected;
};

TEST(TrimLeadingTest, RemovesOnlyTheLeadingRunOfTheFirstByte) {
  // "XY1" with "XY" keeps "Y1" because only the first byte of the character text is trimmed; tab
  // is not the blank.
  const std::vector<TrimCase> cases = {
      {"X12.5", "X", "12.5"}, {"XX12", "X", "12"},  {"12X", "X", "12X"}, {"XXX", "X", ""},
      {"x5", "X", "x5"},      {"Y3", "X", "Y3"},    {"XY1", "XY", "Y1"}, {"abc", "", "abc"},
      {"", "X", ""},          {" \ta", " ", "\ta"},
  };
  for (const TrimCase& c : cases) {
    EXPECT_EQ(TrimLeading(c.text, c.character), c.expected)
        << "'" << c.text << "' / '" << c.character << "'";
  }
}

TEST(TrimLeadingTest, AbsentCharacterMeansTheBlank) {
  EXPECT_EQ(TrimLeading("  a "), "a ");
  // A tab is no blank here; only the space byte is trimmed when no character text is given.
  EXPECT_EQ(TrimLeading("\ta"), "\ta");
  EXPECT_EQ(TrimLeading(""), "");
}

TEST(TrimBothTest, RemovesTheRunsAtBothEndsOnly) {
  // "XaXX" with "XY" trims the 'X' runs at both ends and keeps "a"; blanks inside "G1  X5" stay.
  const std::vector<TrimCase> cases = {
      {"  G1 X5  ", " ", "G1 X5"},
      {"G1  X5", " ", "G1  X5"},
      {"\tG1 ", " ", "\tG1"},
      {"   ", " ", ""},
      {"", " ", ""},
      {"XaXX", "XY", "a"},
      {" a ", "", " a "},
  };
  for (const TrimCase& c : cases) {
    EXPECT_EQ(TrimBoth(c.text, c.character), c.expected)
        << "'" << c.text << "' / '" << c.character << "'";
  }
}

TEST(TrimBothTest, AbsentCharacterMeansTheBlank) {
  EXPECT_EQ(TrimBoth("  G1 X5  "), "G1 X5");
  EXPECT_EQ(TrimBoth("   "), "");
  // Tabs at both ends stay, since the blank is the space byte alone.
  EXPECT_EQ(TrimBoth("\tG1\t"), "\tG1\t");
}

struct ReplaceCase {
  std::string_view text;
  std::string_view pattern;
  std::string_view replacement;
  std::string_view expected;
};

// A function-local static builds the table once and lets both replace tests share it.
const std::vector<ReplaceCase>& ReplaceCases() {
  static const std::vector<ReplaceCase> cases = {
      {"G02 X1 Y2", "G02 ", "G01 ", "G01 X1 Y2"},
      {"N10 G2 X1", "G2 ", "G1 ", "N10 G1 X1"},
      {"G02 G02 ", "G02 ", "G01 ", "G01 G02 "},
      {"g02 X1", "G02 ", "G01 ", "g02 X1"},
      {"G02", "G02 ", "G01 ", "G02"},
      {"a-b-c", "-", "", "ab-c"},
      {"abc", "", "x", "abc"},
      {"", "a", "x", ""},
      // The inserted replacement is not searched again.
      {"aa", "a", "aa", "aaa"},
      // Longer and shorter replacements keep the rest of the text.
      {"G2 X1", "G2 ", "G002 ", "G002 X1"},
      {"xyz", "xyz", "", ""},
  };
  return cases;
}

TEST(ReplaceOnceTest, ReplacesOnlyTheLeftmostOccurrence) {
  for (const ReplaceCase& c : ReplaceCases()) {
    EXPECT_EQ(ReplaceOnce(c.text, c.pattern, c.replacement), c.expected)
        << "'" << c.text << "' / '" << c.pattern << "' -> '" << c.replacement << "'";
  }
}

TEST(ReplaceOnceTest, InPlaceAgreesAndTellsWhetherItReplaced) {
  for (const ReplaceCase& c : ReplaceCases()) {
    std::string text(c.text);
    const bool replaced = ReplaceOnceInPlace(text, c.pattern, c.replacement);
    EXPECT_EQ(text, c.expected) << "'" << c.text << "' / '" << c.pattern << "'";
    // The expected flag is worked out apart from the code: a non-empty pattern found in the text;
    // the empty-text row gives false because "a" is not found.
    EXPECT_EQ(replaced, !c.pattern.empty() && c.text.find(c.pattern) != std::string_view::npos)
        << "'" << c.text << "' / '" << c.pattern << "'";
  }
}

TEST(TextEqualsTest, ComparesExactlyByteForByte) {
  // A default-constructed view holds no bytes and equals the literal "".
  EXPECT_TRUE(TextEquals("", std::string_view{}));
  EXPECT_TRUE(TextEquals("G1", "G1"));
  EXPECT_FALSE(TextEquals("a", "A"));
  EXPECT_FALSE(TextEquals("ab", "a"));
  EXPECT_FALSE(TextEquals("", " "));
}

TEST(IntegerToTextTest, RendersEveryInt64InPlainDecimal) {
  struct Case {
    std::int64_t value;
    std::string_view expected;
  };
  // The values on either side of the int32 limits check that nothing narrows, and the int64
  // minimum has no positive counterpart to negate.
  const std::vector<Case> cases = {
      {0, "0"},
      {-5, "-5"},
      {7, "7"},
      {-2147483648LL, "-2147483648"},
      {2147483648LL, "2147483648"},
      {1000000, "1000000"},
      {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
  };
  for (const Case& c : cases) EXPECT_EQ(IntegerToText(c.value), c.expected);
}

TEST(ConcatTextTest, JoinsPiecesInOrderWithoutSeparator) {
  // The empty view in the middle adds nothing, so no separator appears between "G1 " and "X5".
  EXPECT_EQ(ConcatText({"G1 ", std::string_view{}, "X5"}), "G1 X5");
  EXPECT_EQ(ConcatText({"(", "G1 X5", ")"}), "(G1 X5)");
  EXPECT_EQ(ConcatText({}), "");
}

TEST(ConcatTextTest, ResultMayReplaceOneOfItsPieces) {
  // The piece `line` is a view into the string being assigned; it stays valid because ConcatText
  // builds its result before the assignment.
  std::string line = "G1 X5";
  line = ConcatText({"(", line, ")"});
  EXPECT_EQ(line, "(G1 X5)");
}

}  // namespace
}  // namespace tessaro::testing
