// The UTF-8 <-> UTF-16 conversion every Windows path goes through: a path is
// converted exactly or refused, never guessed at.

#include "platform/wide_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessaro {
namespace {

TEST(WideTextTest, WellFormedUtf8RoundTripsThroughUtf16) {
  struct Case {
    std::string utf8;
    std::wstring utf16;
  };
  const std::vector<Case> cases = {
      {"", L""},
      {"C:\\cnc\\part.nc", L"C:\\cnc\\part.nc"},
      {"M\xC3\xBChle", L"M\u00FChle"},                        // two bytes
      {"\xE2\x82\xAC", L"\u20AC"},                            // three bytes
      {"\xEF\xBF\xBF", L"\uFFFF"},                            // the last of the BMP
      {"\xF0\x9F\x94\xA9", L"\U0001F529"},                    // a surrogate pair
      {"\xF4\x8F\xBF\xBF", std::wstring{wchar_t(0xDBFF), wchar_t(0xDFFF)}},  // U+10FFFF
  };
  for (const Case& c : cases) {
    std::wstring wide;
    EXPECT_TRUE(Utf8ToWide(c.utf8, wide)) << c.utf8;
    EXPECT_EQ(wide, c.utf16) << c.utf8;
    EXPECT_EQ(WideToUtf8(c.utf16), c.utf8);
  }
}

TEST(WideTextTest, IllFormedUtf8IsRefused) {
  const std::vector<std::string> refused = {
      std::string("a\0b", 3),    // a NUL would end the path early
      "\x80",                    // a stray continuation byte
      "\xC3",                    // cut short at the end
      "\xC3(",                   // cut short before ASCII
      "\xE2\x82",                // three bytes cut short
      "\xC0\xAF", "\xC1\xBF",    // overlong two-byte forms of ASCII
      "\xE0\x80\xAF",            // overlong three bytes
      "\xF0\x80\x80\xAF",        // overlong four bytes
      "\xED\xA0\x80",            // an encoded high surrogate
      "\xED\xBF\xBF",            // an encoded low surrogate
      "\xF4\x90\x80\x80",        // above U+10FFFF
      "\xF5\x80\x80\x80", "\xFF",  // bytes that never start a sequence
      "latin1 \xE4.nc",
  };
  for (const std::string& text : refused) {
    std::wstring wide;
    EXPECT_FALSE(Utf8ToWide(text, wide)) << testing::PrintToString(text);
  }
}

// Windows allows unpaired surrogates in names; UTF-8 cannot hold them, so
// each becomes U+FFFD and the text stays well-formed.
TEST(WideTextTest, UnpairedSurrogatesBecomeTheReplacementCharacter) {
  const std::string fffd = "\xEF\xBF\xBD";
  EXPECT_EQ(WideToUtf8(std::wstring{L'a', wchar_t(0xD800), L'b'}), "a" + fffd + "b");
  EXPECT_EQ(WideToUtf8(std::wstring{wchar_t(0xDC00)}), fffd);
  EXPECT_EQ(WideToUtf8(std::wstring{wchar_t(0xD83D)}), fffd);  // a high one at the end
  EXPECT_EQ(WideToUtf8(std::wstring{wchar_t(0xDC00), wchar_t(0xD800)}), fffd + fffd);
}

}  // namespace
}  // namespace tessaro
