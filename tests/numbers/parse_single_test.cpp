#include "numbers/parse_single.h"
#include "numbers/short_decimal.h"

#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>

#include <bit>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "../support/missing_tool.h"

namespace tessaro {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

std::uint32_t Bits(float value) {
  return std::bit_cast<std::uint32_t>(value);
}

// The reference reading: C's strtof under the "C" locale, on a NUL-terminated copy.
float ReferenceStrtof(std::string_view text) {
#ifdef _WIN32
  // mingw-w64's own strtof (gdtoa, correctly rounded); the tests run in the "C" locale.
  const std::string copy(text);
  return std::strtof(copy.c_str(), nullptr);
#else
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  const std::string copy(text);
  return strtof_l(copy.c_str(), nullptr, c_locale);
#endif
}

struct ValueCase {
  std::string_view text;
  float expected;
};

// Compares bit for bit, so that -0.0 and 0.0 differ.
void ExpectReads(const std::vector<ValueCase>& cases) {
  for (const ValueCase& c : cases) {
    EXPECT_EQ(Bits(ParseSingle(c.text)), Bits(c.expected))
        << "'" << c.text << "' read as " << ParseSingle(c.text) << ", expected " << c.expected;
  }
}

TEST(ParseSingleTest, ReadsTheLongestDecimalBeginning) {
  ExpectReads({
      {"12.5", 12.5f},
      {"  12.5abc", 12.5f},
      {"\t\n\v\f\r 7", 7.0f},
      {"-0.5", -0.5f},
      {"+3", 3.0f},
      {".5", 0.5f},
      {"5.", 5.0f},
      {"-.5", -0.5f},
      {"1.5.3", 1.5f},
      {"1e3", 1000.0f},
      {"1E3", 1000.0f},
      {"2.5e+2", 250.0f},
      {"25E-1", 2.5f},
      {"10X", 10.0f},
      {"007", 7.0f},
      {"-0", -0.0f},
      {"-0.0e5", -0.0f},
      {"0e999999", 0.0f},
  });
}

TEST(ParseSingleTest, RoundsOnceToTheNearestFloat) {
  ExpectReads({
      {"0.1", 0.100000001490116119384765625f},
      {"1e-2", 0.00999999977648258209228515625f},
      {"16777217", 16777216.0f},  // 2^24 + 1: a tie, goes to even
      {"16777219", 16777220.0f},  // the other tie, also to even
      {"3.4028235e38", std::numeric_limits<float>::max()},
      {"1.1754942e-38", std::bit_cast<float>(0x007FFFFFu)},  // largest subnormal
      {"1e-45", std::numeric_limits<float>::denorm_min()},
  });
}

// Coordinates as CAM programs write them (six decimals), which the short
// paths of the line code leave to the full reading: nine digits, or digits
// at least 2^24 as an integer, and mantissas of 10 to 20 significant digits.
// The expected values are the compiler's own rounding of the same literals.
TEST(ParseSingleTest, ReadsCamCoordinatesAndLongMantissas) {
  ExpectReads({
      {"-248.999990", -248.999990f},
      {"-0.000010", -0.000010f},
      {"0.", 0.0f},
      {"-0.000000", -0.0f},
      {"131.250000", 131.25f},
      {"17.000001", 17.000001f},
      {"-95.123456", -95.123456f},
      {"299.999999", 299.999999f},
      {"1234.5678901", 1234.5678901f},
      {"123456.789012345678", 123456.789012345678f},
      {"9999999999999999999", 9999999999999999999.0f},
      {"0.00000000001234567891234", 0.00000000001234567891234f},
      {"12345678901234567890.5", 12345678901234567890.5f},
  });
}

// Decimals a hair above or below the midpoint between two neighbouring
// floats, with at most 19 significant digits. Rounded first to double they
// land exactly on the midpoint, and the tie then goes to the even float,
// the wrong one; read directly they round to the nearer float.
TEST(ParseSingleTest, RoundsNearHalfwayDirectlyNotThroughDouble) {
  ExpectReads({
      {"249.0000076293945313", std::bit_cast<float>(0x43790001u)},
      {"249.00000762939454", std::bit_cast<float>(0x43790001u)},
      {"248.99999237060546", std::bit_cast<float>(0x4378FFFFu)},
      {"-248.9999923706054687", -std::bit_cast<float>(0x4378FFFFu)},
      {"1.000000059604644776", std::bit_cast<float>(0x3F800001u)},
      {"1.0000001788139343", std::bit_cast<float>(0x3F800001u)},
      {"0.00001000000020212610253", std::bit_cast<float>(0x3727C5ADu)},
      {"0.000010000001111620804", std::bit_cast<float>(0x3727C5ADu)},
      {"1.0000016166037976e-40", std::bit_cast<float>(0x000116C3u)},  // a subnormal
      {"1.0000156295884408e-40", std::bit_cast<float>(0x000116C3u)},
  });
}

TEST(ParseSingleTest, TextWithoutNumberReadsAsZero) {
  ExpectReads({
      {"", 0.0f},
      {std::string_view{}, 0.0f},
      {"abc", 0.0f},
      {".", 0.0f},
      {"-", 0.0f},
      {"+", 0.0f},
      {"- 5", 0.0f},
      {"+ 5", 0.0f},
      {"Y3", 0.0f},
      {"   ", 0.0f},
      {",5", 0.0f},
      {"e5", 0.0f},
      {".e5", 0.0f},
  });
}

TEST(ParseSingleTest, CommaEndsTheNumber) {
  ExpectReads({{"0,5", 0.0f}, {"1,5", 1.0f}, {"1,000.5", 1.0f}});
}

TEST(ParseSingleTest, IncompleteExponentReadsTheNumberBeforeIt) {
  ExpectReads({{"1e", 1.0f}, {"2.5E+", 2.5f}, {"3e-", 3.0f}, {"4e+x", 4.0f}, {"5E 2", 5.0f}});
}

// A coordinate's number ends at an E: in "X1E1" the E is the extruder's word.
// Everything else is read as ParseSingle reads it.
TEST(ParseCoordinateTest, EndsTheNumberAtAnE) {
  struct Case {
    std::string_view text;
    float expected;
  };
  const Case cases[] = {{"1E1", 1.0f},        {"1e1", 1.0f},  {"-1.01e-05", ParseSingle("-1.01")},
                        {"2.5E+3 Y1", 2.5f},  {".5e2", 0.5f}, {" -3.25", -3.25f},
                        {"12.345678", ParseSingle("12.345678")}, {"e5", 0.0f},  {"1,5", 1.0f},
                        {"0x1A", 0.0f}};
  for (const Case& c : cases) {
    EXPECT_EQ(ParseCoordinate(c.text), c.expected) << c.text;
  }
  EXPECT_EQ(ParseCoordinate("+Infinity"), kInf);
  EXPECT_TRUE(std::isnan(ParseCoordinate("NaN")));
}

// A value that must be a number and nothing else: ParseSingle's reading of
// it when the whole text is one number, nothing when anything is left over.
TEST(ParseWholeSingleTest, TakesOneWholeNumberOnly) {
  struct Case {
    std::string_view text;
    std::optional<float> expected;
  };
  const Case cases[] = {
      {"0.05", ParseSingle("0.05")}, {"-1.5", -1.5f}, {"+2", 2.0f},   {".5", 0.5f},
      {"5.", 5.0f},                  {"1e3", 1e3f},   {"2.5E-1", 0.25f},
      {"", std::nullopt},            {"+", std::nullopt},     {".", std::nullopt},
      {"1,5", std::nullopt},         {"0.05mm", std::nullopt}, {" 1", std::nullopt},
      {"1 ", std::nullopt},          {"1e", std::nullopt},    {"1e+", std::nullopt},
      {"--1", std::nullopt},         {"0x1A", std::nullopt},  {"NaN", std::nullopt},
      {"+Infinity", std::nullopt},   {"inf", std::nullopt},   {"1.2.3", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseWholeSingle(c.text), c.expected) << "'" << c.text << "'";
  }
}

TEST(ParseSingleTest, SpecialWordsMatchTheWholeTextIgnoringCase) {
  for (std::string_view text : {"+Infinity", "+INFINITY", "+infinity", "+iNfInItY"}) {
    EXPECT_EQ(ParseSingle(text), kInf) << text;
  }
  for (std::string_view text : {"-Infinity", "-infinity", "-INFINITY"}) {
    EXPECT_EQ(ParseSingle(text), -kInf) << text;
  }
  for (std::string_view text : {"NaN", "nan", "NAN", "nAn"}) {
    EXPECT_TRUE(std::isnan(ParseSingle(text))) << text;
  }
}

TEST(ParseSingleTest, RefusesOtherInfinityNanAndHexSpellings) {
  ExpectReads({
      {"Infinity", 0.0f},
      {"inf", 0.0f},
      {"+inf", 0.0f},
      {"-INF", 0.0f},
      {" +Infinity", 0.0f},
      {"+Infinity ", 0.0f},
      {"NaN ", 0.0f},
      {"nan(1)", 0.0f},
      {"-nan", 0.0f},
      {"0x1A", 0.0f},
      {"0x1p3", 0.0f},
      {"-0X10", -0.0f},
      {"1x1", 1.0f},
  });
}

TEST(ParseSingleTest, OverflowAndUnderflowGiveInfinityAndZero) {
  ExpectReads({
      {"1e39", kInf},
      {"-1e39", -kInf},
      {"3.4028236e38", kInf},
      {"1e99999999999999999999", kInf},
      {"0.000001e45", kInf},
      {"1e-46", 0.0f},
      {"-1e-46", -0.0f},
      {"1e-99999999999999999999", 0.0f},
      {"100000e-51", 0.0f},
  });
}

// Inputs where a reader rounding through double, or one mishandling long
// mantissas, subnormals or range limits, would differ from strtof.
TEST(ParseSingleTest, AgreesWithCLocaleStrtofOnTrickyInputs) {
  const std::vector<std::string_view> texts = {
      "0.1",
      "1e-2",
      "16777217",
      "16777216.000000000000000000001",
      "1e39",
      "1e-46",
      "7e-46",
      "7.006492321624085e-46",  // just below half the smallest subnormal: 0
      "7.006492321624086e-46",  // just above it: the smallest subnormal
      "1.4e-45",
      "1e-40",
      "1.17549435e-38",
      "3.4028235677973366e38",                           // just below the overflow tie
      "3.40282356779733661637539395458142568448e38",     // exactly the tie: overflows
      "1.00000005960464477539062499999999999999999999",  // just below a float tie
      "1.000000059604644775390625",                      // exactly a tie: to even
      "1.00000005960464477539062500000000000000000001",  // just above it
      "0.000000000000000000000000000000000000000000000000000001e50",
      "123456789012345678901234567890",
      "9999999999999999999999999999999999999999",
      ".000000000000000000000000000000000000000000001",
      "  -42.125e-1xyz",
      "+0.0",
      "5e-324",
      "2.0000001",
      "0.30000001192092896",
  };
  for (std::string_view text : texts) {
    EXPECT_EQ(Bits(ParseSingle(text)), Bits(ReferenceStrtof(text))) << "'" << text << "'";
  }
}

// A fixed pseudo-random sweep over mantissa lengths and exponents, down into
// the subnormals and up to overflow, against the same reference.
TEST(ParseSingleTest, AgreesWithCLocaleStrtofOnGeneratedDecimals) {
  std::uint64_t seed = 0x9E3779B97F4A7C15u;
  auto next = [&seed](std::uint32_t bound) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    return static_cast<std::uint32_t>((seed >> 33) % bound);
  };
  int mismatches = 0;
  for (int i = 0; i < 20000 && mismatches < 10; ++i) {
    std::string text;
    if (next(2) == 0) text.push_back('-');
    const std::uint32_t digits = 1 + next(25);
    const std::uint32_t point = next(digits + 1);
    for (std::uint32_t d = 0; d < digits; ++d) {
      if (d == point) text.push_back('.');
      text.push_back(static_cast<char>('0' + next(10)));
    }
    text.push_back('e');
    text += std::to_string(static_cast<int>(next(100)) - 60);
    if (Bits(ParseSingle(text)) != Bits(ReferenceStrtof(text))) {
      ++mismatches;
      ADD_FAILURE() << "'" << text << "' read as " << ParseSingle(text) << ", strtof gives "
                    << ReferenceStrtof(text);
    }
  }
}

// Makes LC_NUMERIC a locale whose decimal point is ','. No such locale need be
// installed: a one-category locale is compiled into the build folder with
// localedef. Returns false when that is not possible here.
bool SwitchToDecimalCommaLocale() {
#ifdef _WIN32
  // Windows has German built in; it counts only if strtof then reads the comma.
  return std::setlocale(LC_NUMERIC, "German_Germany.1252") != nullptr &&
         std::strtof("1,5", nullptr) == 1.5f;
#else
  const std::string folder = std::string(TESSARO_BINARY_DIR) + "/test_locales";
  const std::string source = folder + "/comma.src";
  std::filesystem::create_directories(folder);
  std::ofstream(source) << "LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"<U002E>\"\n"
                           "grouping 3;3\nEND LC_NUMERIC\n";
  const std::string command =
      "localedef -c -i '" + source + "' -f UTF-8 '" + folder + "/comma' >/dev/null 2>&1";
  if (std::system(command.c_str()) == -1) return false;
  setenv("LOCPATH", folder.c_str(), 1);
  return std::setlocale(LC_NUMERIC, "comma") != nullptr;
#endif
}

// A user whose numeric locale uses ',' must still get '.' as the point, and
// reading must leave the process locale as it was.
TEST(ParseSingleTest, IgnoresAndKeepsTheProcessLocale) {
  const std::string before = std::setlocale(LC_NUMERIC, nullptr);
  if (!SwitchToDecimalCommaLocale()) {
    TESSARO_SKIP_WITHOUT_TOOL("cannot make a locale with a decimal comma (Linux: localedef and "
                              "the package locales; Windows: German_Germany.1252)");
  }
  ASSERT_EQ(std::strtof("1,5", nullptr), 1.5f) << "the comma locale is not in force";
  const std::string during = std::setlocale(LC_NUMERIC, nullptr);

  EXPECT_EQ(ParseSingle("1.5"), 1.5f);
  EXPECT_EQ(ParseSingle("1,5"), 1.0f);
  EXPECT_EQ(ParseSingle("1e39"), kInf);  // the rare overflow path too
  EXPECT_EQ(std::setlocale(LC_NUMERIC, nullptr), during);
  std::setlocale(LC_NUMERIC, before.c_str());
}

// ReadLongDecimal on `text`, followed by digits that must not matter.
bool ReadLong(std::string_view text, float& value) {
  std::string padded(text);
  padded.append(kLongDecimalLoad, '7');
  return ReadLongDecimal(padded.data(), text.size(), value);
}

TEST(ReadLongDecimalTest, TakesCamCoordinatesAndRefusesWhatItCannotRoundOnce) {
  struct Case {
    std::string_view text;
    bool taken;
  };
  const Case cases[] = {
      {"-248.999990", true},
      {"-0.000010", true},
      {"+78.818942", true},
      {"12345678.1234567", true},
      {"-0.000000", true},
      {"1.5", true},
      {"123456789.5", false},
      {"1.123456789", false},
      {"12345678.12345678", false},
      {"1234567812345678", false},
      {"1.2.3", false},
      {"1e5", false},
      {"12.5e1", false},
      {"12.5 ", false},
      {"-", false},
      {".", false},
      {"--1.5", false},
      {"0.000000001", false},
  };
  for (const Case& c : cases) {
    float value = 0.0f;
    ASSERT_EQ(ReadLong(c.text, value), c.taken) << c.text;
    if (c.taken) {
      EXPECT_EQ(std::bit_cast<std::uint32_t>(value),
                std::bit_cast<std::uint32_t>(ParseSingle(c.text)))
          << c.text;
    }
  }
}

// Random coordinates of 1 to 8 digits on either side of the point, and
// decimals of 1 to 8 places next to midpoints between two floats (the
// midpoint cut to its places and nudged by one in the last place), where a
// rounding through a double would go wrong first. Whenever ReadLongDecimal
// takes a text, it must give ParseSingle's float.
TEST(ReadLongDecimalTest, AgreesWithParseSingleWhereverItTakesTheText) {
  std::mt19937_64 random(7);
  std::size_t taken = 0;
  const auto check = [&](const std::string& text) {
    float value = 0.0f;
    if (!ReadLong(text, value)) return;
    ++taken;
    ASSERT_EQ(std::bit_cast<std::uint32_t>(value), std::bit_cast<std::uint32_t>(ParseSingle(text)))
        << text;
  };
  for (int i = 0; i < 200000; ++i) {
    std::string text = random() % 2 ? "-" : "";
    for (std::uint64_t n = 1 + random() % 8; n > 0; --n)
      text.push_back(static_cast<char>('0' + random() % 10));
    text.push_back('.');
    for (std::uint64_t n = 1 + random() % 8; n > 0; --n)
      text.push_back(static_cast<char>('0' + random() % 10));
    check(text);
  }
  EXPECT_GT(taken, 190000u) << "all but the 16-digit texts are its to take";
  taken = 0;
  char buffer[64];
  for (int i = 0; i < 100000; ++i) {
    // A float between 1e-5 and 1e8 and the midpoint to its upper neighbour.
    const float f =
        std::ldexp(static_cast<float>(1 + random() % ((1u << 23) - 1)) / (1u << 23) + 1.0f,
                   static_cast<int>(random() % 44) - 17);
    const double midpoint = (static_cast<double>(f) + std::nextafter(f, 2 * f)) / 2;
    for (int places = 1; places <= 8; ++places) {
      const double step = std::pow(10.0, -places);
      for (const double nudge : {-step, 0.0, step}) {
        std::snprintf(buffer, sizeof buffer, "%.*f", places, midpoint + nudge);
        check(buffer);
      }
    }
  }
  EXPECT_GT(taken, 1000000u) << "the cases next to midpoints must reach it";
}

}  // namespace
}  // namespace tessaro
