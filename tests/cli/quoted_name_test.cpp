// How names and arguments are shown in the command line's messages.

#include "cli/quoted_name.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace tessaro::cli {
namespace {

TEST(EscapeForTerminal, ShowsControlsAndBrokenUtf8AsEscapesAndTextAsItIs) {
  struct Case {
    std::string name;
    std::string shown;
  };
  const Case cases[] = {
      // Text, including what is not ASCII, stays readable.
      {"part.nc", "part.nc"},
      {"", ""},
      {"Tasche Größe 5.nc", "Tasche Größe 5.nc"},
      {"部品.gcode", "部品.gcode"},
      {"\xF0\x9F\x94\xA7.nc", "\xF0\x9F\x94\xA7.nc"},  // U+1F527, four bytes
      {"\xC2\xA0", "\xC2\xA0"},                        // U+00A0, the first after the C1 range
      {"\xEF\xBF\xBF", "\xEF\xBF\xBF"},                // U+FFFF
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},        // U+10FFFF, the last code point
      {"C:\\Users\\Jürgen\\a.nc", "C:\\Users\\Jürgen\\a.nc"},
      {"it's ~/a b.nc", "it's ~/a b.nc"},
      // C0 controls and DEL: the C escapes where there is one, octal otherwise.
      {"a\x1b[2Jb.nc", "a\\033[2Jb.nc"},
      {"\a\b\t\n\v\f\r", "\\a\\b\\t\\n\\v\\f\\r"},
      {std::string("\x00", 1), "\\000"},
      {"\x01\x06\x0e\x1f", "\\001\\006\\016\\037"},
      {"\x7f", "\\177"},
      {"x\x1b]0;title\x07y", "x\\033]0;title\\ay"},
      // C1 controls, both bytes.
      {"\xC2\x80", "\\302\\200"},
      {"\xC2\x9B"
       "31m",
       "\\302\\23331m"},
      {"\xC2\x9F", "\\302\\237"},
      // Bytes that are not UTF-8, one escape each, the text around them kept.
      {"Gr\xF6\xDF"
       "e.nc",
       "Gr\\366\\337e.nc"},  // Latin-1
      {"\x80", "\\200"},     // a continuation with no lead
      {"\xC3", "\\303"},     // the name ends inside a character
      {"\xC3(", "\\303("},   // a lead without its continuation
      {"\xE4\xB8", "\\344\\270"},
      {"\xE4\xB8"
       "a",
       "\\344\\270a"},
      {"\xF0\x9F\x94", "\\360\\237\\224"},
      {"\xC0\xAF", "\\300\\257"},  // overlong '/'
      {"\xC1\xBF", "\\301\\277"},
      {"\xE0\x80\xAF", "\\340\\200\\257"},  // overlong, three bytes
      {"\xE0\x9F\xBF", "\\340\\237\\277"},
      {"\xF0\x8F\xBF\xBF", "\\360\\217\\277\\277"},  // overlong, four bytes
      {"\xED\xA0\x80", "\\355\\240\\200"},           // a surrogate, U+D800
      {"\xED\xBF\xBF", "\\355\\277\\277"},
      {"\xED\x9F\xBF", "\xED\x9F\xBF"},              // U+D7FF, just below the surrogates
      {"\xF4\x90\x80\x80", "\\364\\220\\200\\200"},  // above U+10FFFF
      {"\xF5\x80\x80\x80", "\\365\\200\\200\\200"},
      {"\xFE\xFF", "\\376\\377"},
      {"\xE4\x1b\xB8", "\\344\\033\\270"},  // a control inside a broken character
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapeForTerminal(c.name), c.shown) << ::testing::PrintToString(c.name);
  }
}

TEST(EscapeForTerminal, QuotedNameWrapsTheEscapedName) {
  EXPECT_EQ(QuotedName("a.nc"), "'a.nc'");
  EXPECT_EQ(QuotedName("\x1b[31mred.nc"), "'\\033[31mred.nc'");
}

// Whatever the bytes, what reaches the terminal holds no control and is
// well-formed UTF-8 (which the table's own walk does not check by itself).
bool IsTerminalSafe(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return false;
    if (byte < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
    if (byte < 0xC2 || byte > 0xF4 || i + length > text.size()) return false;
    char32_t c = byte & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      c = (c << 6) | (next & 0x3F);
    }
    const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < smallest[length] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return false;
    if (c <= 0x9F) return false;  // C1
    i += length;
  }
  return true;
}

TEST(EscapeForTerminal, RandomBytesComeOutTerminalSafe) {
  std::mt19937 random(21);
  // Bytes weighted towards the interesting ones: controls, leads, continuations.
  const std::string alphabet = std::string("\x00\x07\x1b\x7f", 4) +
                               "aZ\\ \x80\x8f\x9b\xbf\xc2\xc3\xe0\xe4\xed\xef\xf0\xf4\xf5\xff";
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> length(0, 12);
  for (int n = 0; n < 20000; ++n) {
    std::string name;
    for (int k = length(random); k > 0; --k) name += alphabet[pick(random)];
    const std::string shown = EscapeForTerminal(name);
    ASSERT_TRUE(IsTerminalSafe(shown))
        << ::testing::PrintToString(name) << " -> " << ::testing::PrintToString(shown);
  }
}

}  // namespace
}  // namespace tessaro::cli
