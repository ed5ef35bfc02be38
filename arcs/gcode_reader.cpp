#include "arcs/gcode_reader.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "numbers/nearest_integer.h"
#include "numbers/short_decimal.h"
#include "numbers/units.h"

namespace tessaro {
namespace {

// The letter of an arc's centre offset along X, Y and Z.
constexpr char kCentreLetters[] = "IJK";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::size_t SkipBlanks(std::string_view line, std::size_t at) {
  while (at < line.size() && IsBlank(line[at])) ++at;
  return at;
}

// Past the ']' that closes the '[' at `at` (or the end of the line).
std::size_t SkipBracket(std::string_view line, std::size_t at) {
  int depth = 0;
  for (; at < line.size(); ++at) {
    if (line[at] == '[') ++depth;
    if (line[at] == ']' && --depth == 0) return at + 1;
  }
  return at;
}

// Past a parameter reference starting with the '#' at `at`: #5, #<name>,
// #[expression], ##5.
std::size_t SkipParameter(std::string_view line, std::size_t at) {
  at = SkipBlanks(line, at + 1);
  if (at >= line.size()) return at;
  if (line[at] == '#') return SkipParameter(line, at);
  if (line[at] == '[') return SkipBracket(line, at);
  if (line[at] == '<') {
    const std::size_t close = line.find('>', at);
    return close == std::string_view::npos ? line.size() : close + 1;
  }
  while (at < line.size() && (IsDigit(line[at]) || IsBlank(line[at]) || line[at] == '.')) ++at;
  return at;
}

// Past a value that is not a plain number: a parameter or an expression,
// possibly signed.
std::size_t SkipComputedValue(std::string_view line, std::size_t at) {
  at = SkipBlanks(line, at);
  if (at < line.size() && (line[at] == '+' || line[at] == '-')) at = SkipBlanks(line, at + 1);
  if (at < line.size() && line[at] == '#') return SkipParameter(line, at);
  if (at < line.size() && line[at] == '[') return SkipBracket(line, at);
  while (at < line.size() && (IsDigit(line[at]) || IsBlank(line[at]) || line[at] == '.')) ++at;
  return at;
}

// ReadNumber for the shape nearly every number has: an optional sign and at
// most 18 digits with at most one point, straight after the letter and not
// continued after a blank. False, with `word` untouched, for anything else,
// which ReadNumber then reads; when true, `word` is what ReadNumber gives.
// Tokenize was 20% of a -l run's instructions (callgrind, 1 MB arc-heavy
// file), about 1900 per line, from the blank skipping and copying per byte.
bool ReadPlainNumber(std::string_view line, std::size_t at, GcodeWord& word) {
  const char* p = line.data() + at;
  const char* const stop = line.data() + line.size();
  bool negative = false;
  if (p < stop && (*p == '-' || *p == '+')) negative = *p++ == '-';
  // The digits before and after the point in two tight loops, counted from
  // the pointers afterwards; unsigned, so a 19th digit wraps harmlessly
  // before the count refuses it.
  std::uint64_t digits = 0;
  const char* const first = p;
  const auto take_digits = [&] {
    for (unsigned d; p < stop && (d = static_cast<unsigned char>(*p) - unsigned{'0'}) < 10; ++p) {
      digits = digits * 10 + d;
    }
  };
  take_digits();
  const bool point = p < stop && *p == '.';
  const char* fraction = p;  // the first digit after the point
  if (point) {
    fraction = ++p;
    take_digits();
  }
  const std::ptrdiff_t count = (p - first) - (point ? 1 : 0);
  if (count == 0 || count > kMaxDecimalPlaces) return false;
  if (p < stop && IsBlank(*p)) {  // "X1 5" is X15 to rs274
    const char* next = p;
    while (next < stop && IsBlank(*next)) ++next;
    if (next < stop && (IsDigit(*next) || (*next == '.' && !point))) return false;
  }
  const auto magnitude = static_cast<std::int64_t>(digits);
  word.literal = true;
  word.end = static_cast<std::uint32_t>(p - line.data());
  word.exact = true;
  word.decimal = {negative ? -magnitude : magnitude, point ? static_cast<int>(p - fraction) : 0};
  word.value = DecimalValue(word.decimal);
  return true;
}

// Reads a plain number at `at` (blanks allowed anywhere inside, as rs274
// drops them before parsing). Fills value, exactness and end; false when
// there is no digit.
bool ReadNumber(std::string_view line, std::size_t at, GcodeWord& word) {
  char text[64];
  std::size_t length = 0;
  bool negative = false;
  at = SkipBlanks(line, at);
  if (at < line.size() && (line[at] == '+' || line[at] == '-')) {
    negative = line[at] == '-';
    at = SkipBlanks(line, at + 1);
  }
  std::int64_t digits = 0;
  int significant = 0, places = 0;
  bool point = false, any_digit = false, exact = true;
  std::size_t end = at;
  for (;;) {
    const std::size_t next = SkipBlanks(line, at);
    if (next >= line.size()) break;
    const char c = line[next];
    if (c == '.' && !point) {
      point = true;
    } else if (IsDigit(c)) {
      any_digit = true;
      if (significant > 0 || c != '0') ++significant;
      if (significant > kMaxDecimalPlaces || (point && places >= kMaxDecimalPlaces)) exact = false;
      if (exact) {
        digits = digits * 10 + (c - '0');
        if (point) ++places;
      }
    } else {
      break;
    }
    if (length + 1 < sizeof text) text[length++] = c;
    at = next + 1;
    end = at;
  }
  if (!any_digit) return false;
  word.literal = true;
  word.end = static_cast<std::uint32_t>(end);
  word.exact = exact;
  if (exact) {
    word.decimal = {negative ? -digits : digits, places};
    word.value = DecimalValue(word.decimal);
  } else {
    double value = 0.0;
    std::from_chars(text, text + length, value);
    word.value = negative ? -value : value;
  }
  return true;
}

// The first eight bytes at `p` as one word, the first byte lowest.
std::uint64_t LoadEight(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}

// `bytes` (the first lowest) with those at or past `live` (at least 1) set
// to zero, which is no digit, sign or point.
std::uint64_t KeepLive(std::uint64_t bytes, std::ptrdiff_t live) {
  return live < 8 ? bytes & ((std::uint64_t{1} << (8 * live)) - 1) : bytes;
}

// The bytes of `bytes` (the first lowest) that are no decimal digit, each
// marked by its top bit.
std::uint64_t NonDigitMarks(std::uint64_t bytes) {
  // XOR takes '0'..'9' to 0..9 byte by byte, with no borrow between bytes
  // as a subtraction has, so every mark is exact, not only the first; 0x76
  // added to the low seven bits reaches the top bit from 10 up, and carries
  // into no other byte.
  const std::uint64_t values = bytes ^ 0x3030303030303030;
  return (((values & 0x7F7F7F7F7F7F7F7F) + 0x7676767676767676) | values) & 0x8080808080808080;
}

// The byte index of the lowest mark of marks != 0.
int FirstMark(std::uint64_t marks) { return __builtin_ctzll(marks) / 8; }

// ReadPlainNumber for a number at `p` (before `stop`, with 16 readable bytes
// after it) of at most 7 digits: false for anything else, else `word`'s
// number and end as ReadPlainNumber gives them (what follows the number is
// the caller's to check). The digits after a point are moved down over it,
// so the number is one run of digits, counted and valued once. The bytes
// past the line are zeroed rather than marked, so the point is looked for
// in the loaded bytes, without a bound check, and the mask below it is one
// shift (-l 0.01 over 10 MB arc-heavy: 1475.1 -> 1471.4 M instructions,
// callgrind).
[[gnu::always_inline]] inline bool ReadShortNumber(const char* line, const char* p, const char* stop,
                                                GcodeWord& word) {
  const bool negative = *p == '-';
  p += negative || *p == '+';
  if (p >= stop) return false;
  const std::ptrdiff_t live = stop - p;
  std::uint64_t bytes = KeepLive(LoadEight(p), live);
  std::uint64_t marks = NonDigitMarks(bytes);
  if (marks == 0) return false;  // eight digits or more
  const int whole = FirstMark(marks);
  int count = whole, places = 0;
  const char* end = p + whole;
  if (((bytes >> (8 * whole)) & 0xFF) == '.') {
    const std::uint64_t below = (std::uint64_t{1} << (8 * whole)) - 1;
    marks &= marks - 1;  // the point's mark taken off: the next is the fraction's end
    if (marks != 0) {
      count = FirstMark(marks) - 1;
      bytes = (bytes & below) | ((bytes >> 8) & ~below);
    } else {  // the fraction reaches the eighth byte: read on past it
      bytes = (bytes & below) | (KeepLive(LoadEight(p + 1), live - 1) & ~below);
      marks = NonDigitMarks(bytes);
      if (marks == 0) return false;
      count = FirstMark(marks);
    }
    places = count - whole;
    end = p + count + 1;
  }
  if (count == 0) return false;
  // The low four bits of an ASCII digit are its value.
  const auto magnitude = static_cast<std::int64_t>(
      DigitsValue(bytes & 0x0F0F0F0F0F0F0F0F, static_cast<std::size_t>(count)));
  word.literal = true;
  word.exact = true;
  word.end = static_cast<std::uint32_t>(end - line);
  word.decimal = {negative ? -magnitude : magnitude, places};
  word.value = DecimalValue(word.decimal);
  return true;
}

// Letters as bits of a mask, bit n for 'A' + n, as ReadPlainLine notes
// them.
constexpr std::uint32_t LetterBit(char letter) { return std::uint32_t{1} << (letter - 'A'); }
constexpr std::uint32_t kAxisLetterBits = [] {
  std::uint32_t bits = 0;
  for (const char* axis = kAxisLetters; *axis != 0; ++axis) bits |= LetterBit(*axis);
  return bits;
}();
constexpr std::uint32_t kArcLetterBits =
    LetterBit('I') | LetterBit('J') | LetterBit('K') | LetterBit('R');
// The axis of the letter of each bit of kAxisLetterBits.
constexpr auto kAxisOfLetterBit = [] {
  std::array<signed char, 26> axes{};
  for (int axis = 0; axis < kAxisCount; ++axis) {
    axes[static_cast<std::size_t>(kAxisLetters[axis] - 'A')] = static_cast<signed char>(axis);
  }
  return axes;
}();
int LowestBit(std::uint32_t bits) { return __builtin_ctz(bits); }
int LowestBit64(std::uint64_t bits) { return __builtin_ctzll(bits); }

// The longest line UpperCaseBits takes.
constexpr std::size_t kLetterBitsLimit = 64;

// The upper-case letters among the first `size` (at most kLetterBitsLimit)
// bytes at `text`, bit i for byte i; it reads up to 15 bytes past them.
std::uint64_t UpperCaseBits(const char* text, std::size_t size) {
  std::uint64_t bits = 0;
#if defined(__SSE2__)
  // Sixteen bytes a step (every x86-64 has SSE2): compared as signed bytes,
  // those from 0x80 up are below 'A'.
  const __m128i before_a = _mm_set1_epi8('A' - 1), after_z = _mm_set1_epi8('Z' + 1);
  for (std::size_t at = 0; at < size; at += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
    const __m128i letters =
        _mm_and_si128(_mm_cmpgt_epi8(bytes, before_a), _mm_cmplt_epi8(bytes, after_z));
    bits |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(letters))} << at;
  }
#else
  for (std::size_t at = 0; at < size; at += 8) {
    const std::uint64_t bytes = LoadEight(text + at);
    // Within the low seven bits, adding 0x3F reaches the top bit from 'A'
    // up and adding 0x25 from '[' up, with no carry into the next byte; a
    // byte with its own top bit set is no letter.
    const std::uint64_t low = bytes & 0x7F7F7F7F7F7F7F7F;
    const std::uint64_t marks = (low + 0x3F3F3F3F3F3F3F3F) & ~(low + 0x2525252525252525) &
                                ~bytes & 0x8080808080808080;
    // The eight marks gathered into the top byte, mark i to bit 56 + i, by
    // one multiplication whose partial products never overlap.
    bits |= (((marks >> 7) * 0x0102040810204080) >> 56) << at;
  }
#endif
  return size < 64 ? bits & ((std::uint64_t{1} << size) - 1) : bits;
}

// LetterBit of the letters a plain line's word may start with (upper case,
// no M or O), 0 for every other byte: one look-up for ReadPlainLine's three
// checks of a word's first byte, with the checks for a comment and for the
// end of the line moved to where that look-up fails (-l 0.01 over 10 MB
// arc-heavy: 1505.3 -> 1477.4 M instructions, callgrind).
constexpr auto kPlainLetterBit = [] {
  std::array<std::uint32_t, 256> bits{};
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if (letter == 'M' || letter == 'O') continue;
    bits[static_cast<unsigned char>(letter)] = LetterBit(letter);
  }
  return bits;
}();

// The code of a G or M word times ten (G90.1 -> 901), or -1 when it is not a
// literal with at most one decimal place.
int CodeTimesTen(const GcodeWord& word) {
  if (!word.literal || !(word.value >= 0.0) || word.value > 1000.0) return -1;
  const double scaled = word.value * 10.0;
  const double code = NearestInteger(scaled);  // |scaled| <= 10^4
  if (std::fabs(scaled - code) > 1e-6) return -1;
  return static_cast<int>(code);
}

bool IsOtherMotion(int code) {
  switch (code) {
    case 50: case 51: case 52: case 330: case 331: case 382: case 383: case 384: case 385:
    case 730: case 760:
      return true;
    default:
      return code >= 810 && code <= 890 && code % 10 == 0;
  }
}

}  // namespace

int AxisOfLetter(char letter) {
  // A table, not a search of kAxisLetters: the reader asks for every word
  // several times per line.
  static constexpr auto kTable = [] {
    std::array<signed char, 256> table{};
    for (signed char& entry : table) entry = -1;
    for (int axis = 0; axis < kAxisCount; ++axis) {
      table[static_cast<unsigned char>(kAxisLetters[axis])] = static_cast<signed char>(axis);
    }
    return table;
  }();
  return kTable[static_cast<unsigned char>(letter)];
}

bool IsLinearAxis(int axis) { return axis < 3 || axis > 5; }

// Follows "o<name> sub" and "o<name> endsub": the text between is run only
// when called, with the caller's modal state.
void GcodeReader::NoteSubroutine(std::string_view rest) {
  std::size_t at = 0;
  if (at < rest.size() && rest[at] == '<') {
    const std::size_t close = rest.find('>');
    at = close == std::string_view::npos ? rest.size() : close + 1;
  }
  while (at < rest.size() && (IsDigit(rest[at]) || IsBlank(rest[at]))) ++at;
  std::string keyword;
  while (at < rest.size() && IsLetter(rest[at])) keyword.push_back(Upper(rest[at++]));
  if (keyword == "SUB") ++subroutine_depth_;
  if (keyword == "ENDSUB" && subroutine_depth_ > 0) --subroutine_depth_;
}

namespace {

// Whether a message may quote `c` as part of a word: printable ASCII, no
// blank, and no start of a comment.
bool IsQuotable(char c) {
  return c > ' ' && c < 0x7F && c != '(' && c != ';';
}

// Past the quotable bytes from `at` on.
std::size_t SkipQuotable(std::string_view line, std::size_t at) {
  while (at < line.size() && IsQuotable(line[at])) ++at;
  return at;
}

// What a line holds besides its words, as the first walk over it finds.
struct LineFacts {
  // The first thing on the line that is no plain word; [quote_begin,
  // quote_end) is the text a message quotes, `stray` the character of kStray.
  GcodeReader::Unreadable unreadable = GcodeReader::Unreadable::kNone;
  std::size_t quote_begin = 0, quote_end = 0;
  char stray = 0;
  std::string_view unread;  // the rest of the line after a byte no word begins with, or after an O word
  bool o_word = false;

  // Notes the first reason the line is not plain words; later ones are ignored.
  void Note(GcodeReader::Unreadable why, std::size_t begin, std::size_t end, char c = 0) {
    if (unreadable != GcodeReader::Unreadable::kNone) return;
    unreadable = why;
    quote_begin = begin;
    quote_end = end;
    stray = c;
  }
};

// Notes the character at `at`, where a word should begin; `before` is the
// word read last on the line, or null. '[' opens an expression where a word
// should be; '=' assigns to the word before it; a point right after a number
// ("I10.0.0", blanks between or not) makes that word no number, as rs274
// reads it; anything else is a stray character, quoted with the word before
// it to say where it stands.
void NoteUnreadableCharacter(std::string_view line, std::size_t at, const GcodeWord* before,
                             LineFacts& facts) {
  using Unreadable = GcodeReader::Unreadable;
  const char c = line[at];
  if (c == '[') {
    facts.Note(Unreadable::kComputed, at, at);
  } else if (c == '=') {
    facts.Note(Unreadable::kAssignment, before != nullptr ? before->begin : at,
               SkipQuotable(line, SkipBlanks(line, at + 1)));
  } else if (c == '.' && before != nullptr && before->literal) {
    std::size_t end = at;
    while (end < line.size() && (IsDigit(line[end]) || line[end] == '.' || IsBlank(line[end]))) {
      ++end;
    }
    while (IsBlank(line[end - 1])) --end;
    facts.Note(Unreadable::kNotANumber, before->begin, end);
  } else if (before != nullptr) {
    facts.Note(Unreadable::kStray, before->begin, before->end, c);
  } else {
    facts.Note(Unreadable::kStray, at, at, c);
  }
}

// NextGcodeWord, noting in `facts` (when given) what else the line holds;
// `before` is the word read last on the line (null: none), which a message
// about what follows it quotes.
bool ReadWord(std::string_view line, std::size_t& at, GcodeWord& word, const GcodeWord* before,
              LineFacts* facts) {
  using Unreadable = GcodeReader::Unreadable;
  while ((at = SkipBlanks(line, at)) < line.size()) {
    const char c = line[at];
    if (c == ';') break;
    if (c == '(') {
      const std::size_t close = line.find(')', at);
      if (close == std::string_view::npos) break;
      at = close + 1;
      continue;
    }
    if (c == '#') {  // a parameter assignment: #1 = 5
      if (facts != nullptr) facts->Note(Unreadable::kComputed, at, at);
      at = SkipBlanks(line, SkipParameter(line, at));
      if (at < line.size() && line[at] == '=') at = SkipComputedValue(line, at + 1);
      continue;
    }
    if (!IsLetter(c)) {  // nothing rs274 would read: no arc can be trusted on it
      if (facts != nullptr) {
        NoteUnreadableCharacter(line, at, before, *facts);
        facts->unread = line.substr(at);
      }
      break;
    }
    if (Upper(c) == 'O') {  // O-word flow control: the rest is its own syntax
      if (facts != nullptr) {
        facts->o_word = true;
        facts->unread = line.substr(at + 1);
      }
      break;
    }
    word = GcodeWord{};
    word.letter = Upper(c);
    word.begin = static_cast<std::uint32_t>(at);
    if (!ReadPlainNumber(line, at + 1, word) && !ReadNumber(line, at + 1, word)) {
      std::size_t value = SkipBlanks(line, at + 1);
      if (value < line.size() && (line[value] == '+' || line[value] == '-')) {
        value = SkipBlanks(line, value + 1);
      }
      word.expression = value < line.size() && (line[value] == '#' || line[value] == '[');
      word.end = static_cast<std::uint32_t>(SkipComputedValue(line, at + 1));
      if (facts != nullptr) {
        if (word.expression) {
          facts->Note(Unreadable::kComputed, at, at);
        } else {  // "Inan", "Xinf", "I-", or the letter alone
          facts->Note(Unreadable::kNotANumber, at, SkipQuotable(line, at + 1));
        }
      }
    }
    at = word.end;
    // Marlin's M117/M118 take the rest of the line as a message.
    if (word.letter == 'M' && word.literal && (word.value == 117.0 || word.value == 118.0)) {
      at = line.size();
    }
    return true;
  }
  at = line.size();
  return false;
}

}  // namespace

std::size_t FirstWordAt(std::string_view line) {
  std::size_t at = SkipBlanks(line, 0);
  if (at < line.size() && line[at] == '/') ++at;
  if (at < line.size() && line[at] == '%') return line.size();  // a program delimiter line
  return at;
}

bool NextGcodeWord(std::string_view line, std::size_t& at, GcodeWord& word) {
  return ReadWord(line, at, word, nullptr, nullptr);
}

std::size_t GcodeWords::size() const {
  if (stored_ != nullptr) return stored_->size();
  std::size_t count = 0;
  for (auto it = begin(); it != end(); ++it) ++count;
  return count;
}

GcodeWord GcodeWords::operator[](std::size_t index) const {
  if (stored_ != nullptr) return (*stored_)[index];
  auto it = begin();
  for (std::size_t i = 0; i < index; ++i) ++it;
  return *it;
}

void GcodeReader::Tokenize(std::string_view line) {
  words_.clear();
  long_line_ = {};
  block_delete_ = o_word_ = false;
  unread_axes_ = 0;
  const std::size_t first = SkipBlanks(line, 0);
  block_delete_ = first < line.size() && line[first] == '/';
  std::size_t at = FirstWordAt(line);
  LineFacts facts;
  if (line.size() > kWordListLimit) {
    // One walk for the facts; the words are read again where they are used.
    long_line_ = line;
    GcodeWord word, before;
    for (bool any = false; ReadWord(line, at, word, any ? &before : nullptr, &facts); any = true) {
      before = word;
    }
  } else {
    // Read in place at the end of the list, not copied there: -l 0.01 over
    // 1 MB arc-heavy went from 203.3 to 201.1 million instructions (callgrind).
    for (;;) {
      GcodeWord& word = words_.emplace_back();
      const GcodeWord* before = words_.size() > 1 ? &words_[words_.size() - 2] : nullptr;
      if (!ReadWord(line, at, word, before, &facts)) break;
    }
    words_.pop_back();
  }
  unreadable_ = facts.unreadable;
  o_word_ = facts.o_word;
  if (facts.o_word) {
    NoteSubroutine(facts.unread);
  } else if (facts.unread.data() != nullptr) {
    NoteUnreadAxes(facts.unread);
  }
  if (unreadable_ != Unreadable::kNone) {
    unreadable_char_ = facts.stray;
    // Cut short, and with every byte that is no printable ASCII as '?', so a
    // message shows no control byte and no piece of a UTF-8 sequence.
    constexpr std::size_t kQuoteLimit = 24;
    const std::string_view text = line.substr(facts.quote_begin, facts.quote_end - facts.quote_begin);
    unreadable_text_.clear();
    for (const char c : text.substr(0, kQuoteLimit)) {
      unreadable_text_.push_back(c >= ' ' && c < 0x7F ? c : '?');
    }
    if (text.size() > kQuoteLimit) unreadable_text_ += "...";
  }
}

LineKind GcodeReader::Refuse(std::string reason) {
  refusal_ = std::move(reason);
  return LineKind::kRefused;
}

GcodeReader::GcodeReader() {
  for (AxisState& offset : offsets_) offset = {true, true, 0.0, {}};
}

void GcodeReader::ForgetAll(std::string_view why) {
  for (int axis = 0; axis < kAxisCount; ++axis) Forget(axis, why);
}

[[gnu::cold]] void GcodeReader::Forget(int axis, std::string_view why) {
  positions_[axis] = {};
  unknown_after_[axis] = why;
}

void GcodeReader::SetUnits(bool inch) {
  if (inch == inch_) return;
  inch_ = inch;
  // The interpreter converts the current position and the G92/G52 offset,
  // so the numbers that follow continue from the same physical point.
  for (int axis = 0; axis < kAxisCount; ++axis) {
    if (!IsLinearAxis(axis)) continue;
    for (AxisState* length : {&positions_[axis], &offsets_[axis]}) {
      if (length->exact && length->decimal.digits == 0) continue;  // zero stays exact
      length->value =
          inch ? length->value / kMillimetresPerInch : length->value * kMillimetresPerInch;
      length->exact = false;
    }
  }
}

GcodeReader::AxisState GcodeReader::Shifted(const AxisState& a, const AxisState& b,
                                            const AxisState& c) {
  if (!a.known || !b.known || !c.known) return {};
  AxisState sum{true, false, a.value + b.value - c.value, {}};
  Decimal a_plus_b;
  const Decimal minus_c{-c.decimal.digits, c.decimal.places};
  sum.exact = a.exact && b.exact && c.exact && AddDecimals(a.decimal, b.decimal, a_plus_b) &&
              AddDecimals(a_plus_b, minus_c, sum.decimal);
  if (sum.exact) sum.value = DecimalValue(sum.decimal);
  return sum;
}

// rs274 keeps one offset for both: G92 names where the axes are now,
// whatever G90/G91 say, and the offset follows (position + offset - value);
// G52 names the offset, and the position follows (position + old offset -
// value), so that the tool stays where it is in either case.
void GcodeReader::ApplyAxisOffsets(bool g92) {
  for (const GcodeWord& word : words()) {
    const int axis = AxisOfLetter(word.letter);
    if (axis < 0) continue;
    const AxisState value =
        word.literal ? AxisState{true, word.exact, word.value, word.decimal} : AxisState{};
    AxisState& position = positions_[axis];
    AxisState& offset = offsets_[axis];
    const bool was_known = position.known;
    if (g92) {
      offset = Shifted(position, offset, value);
      position = value;
    } else {
      position = Shifted(position, offset, value);
      offset = value;
    }
    // An axis unknown before stays unknown for the reason it had.
    if (!position.known && (was_known || g92)) unknown_after_[axis] = g92 ? "G92" : "G52";
  }
}

namespace {

// A G or M word as a message names it: "G43.1", "M98".
std::string CodeName(const GcodeWord& word) {
  std::string name(1, word.letter);
  if (word.exact) {
    AppendDecimal(word.decimal.digits, word.decimal.places, name);
  } else {
    char text[32];
    std::snprintf(text, sizeof text, "%g", word.value);
    name += text;
  }
  return name;
}

}  // namespace

// Applies every modal code of the line that acts before its motion, in
// rs274's order of execution (plane, units, offsets, distance modes, then the
// non-modal group that may take the axis words). False: refused.
bool GcodeReader::ApplyModes() {
  motion_code_ = -1;
  axes_taken_ = forget_after_ = g53_ = false;
  not_followed_.clear();
  int units = -1, distance = -1, centre = -1, extrusion = -1;
  bool g92 = false, g52 = false;
  // Codes that make the position unknown after the line: it is named in the
  // refusal of an arc that needs it.
  const auto forget_after = [&](const GcodeWord& word) {
    forget_after_ = true;
    forget_why_ = CodeName(word);
  };
  for (const GcodeWord& word : words()) {
    if (word.letter != 'G' && word.letter != 'M') continue;
    const int code = CodeTimesTen(word);
    if (code < 0) {
      if (word.expression) {
        Refuse(std::string(1, word.letter) + " code given by a parameter or expression");
        return false;
      }
      // A G word that is no code rs274 knows ("G1.23", "G-1", "G2000");
      // a letter with no number is the line's unreadable part.
      if (word.letter == 'G' && word.literal && not_followed_.empty()) {
        not_followed_ = CodeName(word);
      }
      continue;
    }
    if (word.letter == 'M') {
      if (code == 820) extrusion = 0;
      if (code == 830) extrusion = 1;
      if (code == 980 || code == 990) forget_after(word);  // subprogram flow
      continue;
    }
    switch (code) {
      case 0: case 10: case 20: case 30: case 800:
        motion_code_ = code;
        break;
      case 40: case 110: case 281: case 301: case 610: case 611: case 640: case 960: case 970:
      case 980: case 990:
        // Codes that leave the position as it is: a dwell (G4), Marlin's
        // unretract (G11), a home stored (G28.1, G30.1), path blending (G61,
        // G61.1, G64), spindle speed modes (G96, G97), canned cycle
        // retracts (G98, G99).
        break;
      case 170: plane_ = ArcPlane::kXY; in_uvw_plane_ = false; break;
      case 180: plane_ = ArcPlane::kZX; in_uvw_plane_ = false; break;
      case 190: plane_ = ArcPlane::kYZ; in_uvw_plane_ = false; break;
      case 171: case 181: case 191: in_uvw_plane_ = true; uvw_plane_ = CodeName(word); break;
      case 200: units = 1; break;
      case 210: units = 0; break;
      case 900: distance = 1; break;
      case 910: distance = 0; break;
      case 901: centre = 1; break;
      case 911: centre = 0; break;
      case 930: inverse_time_ = true; break;
      case 940: case 950: inverse_time_ = false; break;
      case 700: case 710: case 711: case 712: case 720: case 721: case 722:
        // Lathe profile cycles: the moves, and arcs, they make are not in the text.
        Refuse("lathe profile cycle (G70-G72): the arcs it makes are not in the program");
        return false;
      case 70: diameter_mode_ = true; break;
      case 400: compensation_ = false; break;
      case 410: case 411: case 420: case 421: compensation_ = true; break;
      case 80: diameter_mode_ = false; break;
      case 920: g92 = true; axes_taken_ = true; break;
      case 520: g52 = true; axes_taken_ = true; break;
      case 100: case 280: case 300: axes_taken_ = true; forget_after(word); break;
      case 530: g53_ = true; forget_after(word); break;
      // Codes that move the program's origin before the motion of their
      // line: tool length (G43, G49: Z; G43.1, G43.2: any axis), the G92
      // offset cleared (G92.1, G92.2: to zero) or restored from where
      // rs274 stores it (G92.3).
      case 430: case 490: Forget(kAxisZ, CodeName(word)); break;
      case 431: case 432: ForgetAll(CodeName(word)); break;
      case 921: case 922: case 923:
        ForgetAll(CodeName(word));
        for (AxisState& offset : offsets_) offset = {code != 923, code != 923, 0.0, {}};
        break;
      default:
        if (IsOtherMotion(code)) {
          motion_code_ = code;
          other_motion_ = CodeName(word);
        } else if (code >= 540 && code <= 593) {  // a work offset: G54-G59.3
          ForgetAll(CodeName(word));
        } else if (not_followed_.empty()) {
          not_followed_ = CodeName(word);
        }
        break;
    }
  }
  if (!not_followed_.empty()) {
    // Whatever it does, it may take the axis words (G52, G65's arguments,
    // G31's skip target) and move the tool or the origin.
    axes_taken_ = true;
    forget_after_ = true;
    forget_why_ = not_followed_;
  }
  if (units >= 0) SetUnits(units == 1);
  if (distance >= 0) {
    absolute_ = distance == 1;
    e_relative_ = !absolute_;  // Marlin: G90/G91 set E too, M82/M83 only E
  }
  if (extrusion >= 0) e_relative_ = extrusion == 1;  // after G90/G91 of the same line
  if (centre >= 0) centre_absolute_ = centre == 1;
  if (g92) ApplyAxisOffsets(true);
  if (g52) ApplyAxisOffsets(false);
  switch (motion_code_) {
    case -1: break;
    case 0: motion_ = Motion::kRapid; break;
    case 10: motion_ = Motion::kLinear; break;
    case 20: motion_ = Motion::kClockwise; break;
    case 30: motion_ = Motion::kCounterclockwise; break;
    case 800: motion_ = Motion::kNone; break;
    default: motion_ = Motion::kOther; break;
  }
  return true;
}

// Forced inline where it is used (-l 0.01 over 10 MB arc-heavy: 1463.0 ->
// 1461.1 M instructions, callgrind).
[[gnu::always_inline]] inline void GcodeReader::MoveAxis(int axis, const GcodeWord& word,
                                                         bool relative) {
  AxisState& position = positions_[axis];
  if (!word.literal) {
    Forget(axis, "a position given by a parameter or expression");
    return;
  }
  if (!relative) {
    position = {true, word.exact, word.value, word.decimal};
    return;
  }
  if (!position.known) return;
  position.value += word.value;
  Decimal sum;
  position.exact = position.exact && word.exact && AddDecimals(position.decimal, word.decimal, sum);
  if (position.exact) position.decimal = sum;
}

LineKind GcodeReader::ApplyMove() {
  bool axis_words = false, arc_words = false, m_word = false;
  for (const GcodeWord& word : words()) {
    m_word = m_word || word.letter == 'M';
    axis_words = axis_words || AxisOfLetter(word.letter) >= 0;
    arc_words = arc_words || word.letter == 'I' || word.letter == 'J' || word.letter == 'K' ||
                word.letter == 'R';
  }
  const bool arc_motion = motion_ == Motion::kClockwise || motion_ == Motion::kCounterclockwise;
  if (!not_followed_.empty() && arc_motion && (axis_words || arc_words)) {
    // The words may be an arc's that the code changes (G16's polar
    // coordinates, G68's rotation) or the code's own (G65's arguments).
    return Refuse("arc on a line with " + not_followed_ +
                  ", a G code whose effect is not followed");
  }
  LineKind kind = LineKind::kOther;
  if (axes_taken_) {
    // G10, G28, G30, G52, G92 and the codes not followed use the axis words;
    // G52 and G92 were applied with the modes.
  } else if (arc_motion && (axis_words || (arc_words && (motion_code_ >= 0 || !m_word)))) {
    // A centre or radius word alone repeats the arc (rs274 runs "I5" after a
    // G2), but not beside an M code that takes such words (Marlin's
    // "M73 P4 R70" progress report).
    kind = ReadArc();
  } else if (motion_ == Motion::kOther && axis_words) {
    ForgetAll(other_motion_);  // canned cycles, probing, threads, splines: not followed
  } else if (axis_words) {
    for (const GcodeWord& word : words()) {
      const int axis = AxisOfLetter(word.letter);
      if (axis >= 0) MoveAxis(axis, word, axis == kAxisE ? e_relative_ : !absolute_);
    }
  }
  if (forget_after_) {
    ForgetAll(forget_why_);
  } else if (o_word_) {
    ForgetAll("O-word flow");
  }
  if (unread_axes_ != 0) {
    for (int axis = 0; axis < kAxisCount; ++axis) {
      if ((unread_axes_ >> axis) & 1) Forget(axis, "a line not read to its end");
    }
  }
  return kind;
}

// ApplyMove's cases without the words it cannot meet on a plain line, and
// with the axis words found from the letters noted rather than by a loop
// over the words, here and in ReadPlainArc (-l 0.01 over 10 MB arc-heavy:
// 1515.7 -> 1505.3 M instructions, callgrind).
[[gnu::always_inline]] inline LineKind GcodeReader::ApplyPlainMove() {
  const std::uint32_t axis_letters = letters_ & kAxisLetterBits;
  if ((motion_ == Motion::kClockwise || motion_ == Motion::kCounterclockwise) &&
      (axis_letters != 0 || (letters_ & kArcLetterBits) != 0)) {
    return ReadPlainArc();
  }
  if (axis_letters == 0) return LineKind::kOther;
  if (motion_ == Motion::kOther) {
    ForgetAll(other_motion_);
  } else {
    for (std::uint32_t left = axis_letters; left != 0; left &= left - 1) {
      const int bit = LowestBit(left);
      const int axis = kAxisOfLetterBit[static_cast<std::size_t>(bit)];
      MoveAxis(axis, words_[word_of_letter_[bit]], axis == kAxisE ? e_relative_ : !absolute_);
    }
  }
  return LineKind::kOther;
}

void GcodeReader::NoteUnreadAxes(std::string_view rest) {
  for (const char c : rest) {
    const int axis = IsLetter(c) ? AxisOfLetter(Upper(c)) : -1;
    if (axis >= 0) unread_axes_ |= std::uint32_t{1} << axis;
  }
}

// The centre offset along one plane axis from `value`, its I, J or K word's
// number (0 when absent). False when G90.1 needs a start that is unknown.
bool GcodeReader::CentreOffset(double value, int plane_axis, double& offset) const {
  if (!centre_absolute_) {
    offset = value;
    return true;
  }
  if (!positions_[plane_axis].known) return false;
  offset = value - positions_[plane_axis].value;
  return true;
}

LineKind GcodeReader::RefuseUnreadable() {
  const std::string& text = unreadable_text_;
  switch (unreadable_) {
    case Unreadable::kNone:
    case Unreadable::kComputed:
      break;
    case Unreadable::kNotANumber: {
      const std::string letter = "word '" + std::string(1, Upper(text[0])) + "'";
      if (text.size() == 1) return Refuse(letter + " has no number");
      return Refuse(letter + " is not a number ('" + text + "')");
    }
    case Unreadable::kAssignment:
      return Refuse("arc line holds an assignment ('" + text + "')");
    case Unreadable::kStray: {
      const unsigned char c = static_cast<unsigned char>(unreadable_char_);
      static constexpr char kHex[] = "0123456789ABCDEF";
      const std::string what = c > ' ' && c < 0x7F
                                   ? "character '" + std::string(1, unreadable_char_) + "'"
                                   : std::string("byte 0x") + kHex[c >> 4] + kHex[c & 15];
      const std::string where = text.empty() ? "" : " (after '" + text + "')";
      return Refuse(what + " where a word should begin" + where);
    }
  }
  return Refuse("arc uses parameters or expressions ('#', '[')");
}

std::string GcodeReader::WhyUnknown(int first, int second) const {
  const auto why = [&](int axis) {
    std::string text = unknown_after_[axis].empty() ? "not set yet" : "after ";
    return text.append(unknown_after_[axis]);
  };
  const auto named = [&](int axis) {
    std::string text(1, kAxisLetters[axis]);
    return text.append(" ").append(why(axis));
  };
  if (second < 0) return why(first);
  const bool first_unknown = !positions_[first].known;
  const bool second_unknown = !positions_[second].known;
  if (first_unknown && second_unknown) {
    if (unknown_after_[first] == unknown_after_[second]) return why(first);
    return named(first) + ", " + named(second);
  }
  return named(first_unknown ? first : second);
}

LineKind GcodeReader::ReadArc() {
  if (unreadable_ != Unreadable::kNone) return RefuseUnreadable();
  if (o_word_) return Refuse("arc on a line with an O word (flow control)");
  if (inverse_time_) return Refuse("arc in inverse-time feed mode (G93)");
  if (diameter_mode_) return Refuse("arc in lathe diameter mode (G7)");
  if (in_uvw_plane_) return Refuse("arc in a plane of U, V and W (" + uvw_plane_ + ")");
  if (g53_) return Refuse("arc with G53 (machine coordinates)");
  // The machine cuts the path offset by the tool radius r, whose error from
  // chords of an arc of radius R grows by (R + r) / R, and short segments
  // change how compensation enters and joins moves.
  if (compensation_) return Refuse("arc under cutter radius compensation (G41/G42)");
  if (subroutine_depth_ > 0) {
    return Refuse("arc inside an O-word subroutine (it runs with its caller's modes and start)");
  }
  const PlaneAxes axes = AxesOf(plane_);
  const char first_letter = kCentreLetters[axes.first];
  const char second_letter = kCentreLetters[axes.second];
  static constexpr const char* kPlaneName[] = {"XY", "XZ", "YZ"};
  // Built in place: a local copy cost two passes over its 400 bytes per arc.
  ArcMove& arc = arc_;
  // Copied from a constant, which the compiler does in wide moves; built
  // member by member it was 119 instructions an arc (-l 0.01 over 10 MB
  // arc-heavy: 1607 -> 1596 M instructions, callgrind).
  static constexpr ArcMove kNoArc{};
  arc = kNoArc;
  arc_axes_set_ = (std::uint32_t{1} << kAxisCount) - 1;  // whatever this arc sets or leaves
  arc.plane = plane_;
  arc.clockwise = motion_ == Motion::kClockwise;
  arc.inch = inch_;
  arc.block_delete = block_delete_;
  bool centre_word = false;
  // The centre words' numbers, the last of each letter, taken in this pass
  // rather than in one more per letter.
  double first_centre = 0.0, second_centre = 0.0;
  for (const GcodeWord& word : words()) {
    const char l = word.letter;
    if (l == 'I' || l == 'J' || l == 'K') {
      if (l == first_letter) first_centre = word.value;
      if (l == second_letter) second_centre = word.value;
      // A zero centre offset along the axis square to the plane (K0 in G17,
      // as some CAM programs write) changes nothing; rs274 refuses it, grbl
      // and Marlin ignore it, and so does this reader. Any other value is an
      // error.
      if (l != first_letter && l != second_letter && !(word.literal && word.value == 0.0)) {
        return Refuse(std::string(1, l) + " word given for an arc in the " +
                      kPlaneName[static_cast<int>(plane_)] + " plane");
      }
      centre_word = centre_word || l == first_letter || l == second_letter;
    } else if (l == 'R') {
      arc.radius_form = true;
      arc.radius = word.value;
    } else if (l == 'P') {
      if (!(word.value >= 1.0) || word.value != std::floor(word.value) || word.value > 1e6) {
        return Refuse("arc turns P must be a whole number of at least 1");
      }
      arc.turns = static_cast<int>(word.value);
    }
  }
  if (arc.radius_form && centre_word) return Refuse("arc with both R and a centre (I, J, K)");
  if (!arc.radius_form && !centre_word) return Refuse("arc without R, I, J or K");
  for (const GcodeWord& word : words()) {
    const int axis = AxisOfLetter(word.letter);
    if (axis < 0) continue;
    arc.named[axis] = true;
    arc.relative[axis] = axis == kAxisE ? e_relative_ : !absolute_;
    arc.end[axis] = word.decimal;
    arc.end_exact[axis] = word.exact;
    if (arc.relative[axis]) {
      arc.delta[axis] = word.value;
    } else if (positions_[axis].known) {
      arc.delta[axis] = word.value - positions_[axis].value;
    } else if (axis != axes.first && axis != axes.second) {
      return Refuse(std::string("start of ") + word.letter + " unknown (" + WhyUnknown(axis, -1) +
                    ") for an arc that moves it (set it absolutely first)");
    }
  }
  for (int axis : {axes.first, axes.second}) {
    if (!arc.named[axis]) {  // stays where it is: an absolute end of its own start
      arc.relative[axis] = !absolute_;
      arc.end[axis] = arc.relative[axis] ? Decimal{} : positions_[axis].decimal;
      arc.end_exact[axis] = arc.relative[axis] || positions_[axis].exact;
    }
    if (!arc.relative[axis] && !positions_[axis].known) {
      return Refuse("arc start unknown (" + WhyUnknown(axes.first, axes.second) + "): set " +
                    kAxisLetters[axes.first] + " and " + kAxisLetters[axes.second] +
                    " absolutely first");
    }
  }
  if (!arc.radius_form && (!CentreOffset(first_centre, axes.first, arc.centre[0]) ||
                           !CentreOffset(second_centre, axes.second, arc.centre[1]))) {
    return Refuse("arc centre in G90.1 needs a known start (" +
                  WhyUnknown(axes.first, axes.second) + ")");
  }
  for (int axis = 0; axis < kAxisCount; ++axis) arc.start[axis] = positions_[axis].value;
  for (const GcodeWord& word : words()) {
    const int axis = AxisOfLetter(word.letter);
    if (axis >= 0) MoveAxis(axis, word, arc.relative[axis]);
  }
  return LineKind::kArc;
}

[[gnu::always_inline]] inline LineKind GcodeReader::ReadPlainArc() {
  // A plain line has no expression, O word or G53; the modal refusals are
  // ReadArc's to word.
  if (inverse_time_ || diameter_mode_ || compensation_ || in_uvw_plane_ ||
      subroutine_depth_ > 0) {
    return ReadArc();
  }
  const std::uint32_t letters = letters_;
  const auto word_of = [&](char letter) -> const GcodeWord& {
    return words_[word_of_letter_[letter - 'A']];
  };
  const PlaneAxes axes = AxesOf(plane_);
  const char first_letter = kCentreLetters[axes.first];
  const char second_letter = kCentreLetters[axes.second];
  const char normal_letter = kCentreLetters[axes.normal];
  const bool radius_form = (letters & LetterBit('R')) != 0;
  const bool centre_word = (letters & (LetterBit(first_letter) | LetterBit(second_letter))) != 0;
  // Both R and a centre, neither, a centre offset square to the plane other
  // than 0, or a P that is no whole number of turns: refused by ReadArc.
  if (radius_form == centre_word) return ReadArc();
  if ((letters & LetterBit(normal_letter)) != 0 && word_of(normal_letter).value != 0.0) {
    return ReadArc();
  }
  int turns = 1;
  if ((letters & LetterBit('P')) != 0) {
    const double p = word_of('P').value;
    if (!(p >= 1.0) || p != std::floor(p) || p > 1e6) return ReadArc();
    turns = static_cast<int>(p);
  }
  ArcMove& arc = arc_;
  // Only the axes the last arc set go back to their defaults: copying a
  // fresh ArcMove over all ten cost about 60 instructions an arc.
  for (std::uint32_t left = arc_axes_set_; left != 0; left &= left - 1) {
    const int axis = LowestBit(left);
    arc.named[axis] = arc.relative[axis] = arc.end_exact[axis] = false;
    arc.delta[axis] = 0.0;
    arc.end[axis] = {};
  }
  arc_axes_set_ = 0;
  arc.plane = plane_;
  arc.clockwise = motion_ == Motion::kClockwise;
  arc.turns = turns;
  arc.radius_form = radius_form;
  arc.radius = radius_form ? word_of('R').value : 0.0;
  arc.centre[0] = arc.centre[1] = 0.0;
  arc.inch = inch_;
  arc.block_delete = false;
  // The axes as bits, the masks kept in registers rather than in members
  // the stores into arc_ might alias, and an absolute axis moved in place
  // below (-l 0.01 over 10 MB arc-heavy: 1477.4 -> 1475.1 M instructions).
  const std::uint32_t axis_letters = letters & kAxisLetterBits;
  std::uint32_t axes_set = (std::uint32_t{1} << axes.first) | (std::uint32_t{1} << axes.second);
  const bool absolute = absolute_;
  for (std::uint32_t left = axis_letters; left != 0; left &= left - 1) {
    const int bit = LowestBit(left);
    const int axis = kAxisOfLetterBit[static_cast<std::size_t>(bit)];
    const GcodeWord& word = words_[word_of_letter_[bit]];
    const AxisState& position = positions_[axis];
    const bool relative = axis == kAxisE ? e_relative_ : !absolute;
    axes_set |= std::uint32_t{1} << axis;
    arc.named[axis] = true;
    arc.relative[axis] = relative;
    arc.end[axis] = word.decimal;
    arc.end_exact[axis] = word.exact;
    if (relative) {
      arc.delta[axis] = word.value;
    } else if (position.known) {
      arc.delta[axis] = word.value - position.value;
    } else {
      return ReadArc();  // refused: the start of an axis it moves is unknown
    }
  }
  arc_axes_set_ = axes_set;
  for (int axis : {axes.first, axes.second}) {
    const AxisState& position = positions_[axis];
    if (!arc.named[axis]) {
      arc.relative[axis] = !absolute;
      arc.end[axis] = absolute ? position.decimal : Decimal{};
      arc.end_exact[axis] = !absolute || position.exact;
    }
    if (absolute && !position.known) return ReadArc();
  }
  if (centre_word) {
    const bool has_first = (letters & LetterBit(first_letter)) != 0;
    const bool has_second = (letters & LetterBit(second_letter)) != 0;
    const double first = has_first ? word_of(first_letter).value : 0.0;
    const double second = has_second ? word_of(second_letter).value : 0.0;
    if (!CentreOffset(first, axes.first, arc.centre[0]) ||
        !CentreOffset(second, axes.second, arc.centre[1])) {
      return ReadArc();
    }
  }
  for (int axis = 0; axis < kAxisCount; ++axis) arc.start[axis] = positions_[axis].value;
  for (std::uint32_t left = axis_letters; left != 0; left &= left - 1) {
    const int bit = LowestBit(left);
    const int axis = kAxisOfLetterBit[static_cast<std::size_t>(bit)];
    const GcodeWord& word = words_[word_of_letter_[bit]];
    if (arc.relative[axis]) {
      MoveAxis(axis, word, true);
    } else {  // MoveAxis's absolute case, in place: the word is a plain number
      positions_[axis] = {true, word.exact, word.value, word.decimal};
    }
  }
  return LineKind::kArc;
}

[[gnu::always_inline]] inline const char* GcodeReader::ReadPlainWord(const char* text,
                                                                    const char* p,
                                                                    const char* stop,
                                                                    PlainLine& plain) {
  const char letter = *p;
  const std::uint32_t bit = kPlainLetterBit[static_cast<unsigned char>(letter)];
  if (bit == 0 || (plain.letters & bit) != 0) return nullptr;
  plain.letters |= bit;
  word_of_letter_[letter - 'A'] = plain.count++;
  GcodeWord& word = words_.emplace_back();
  word.letter = letter;
  word.begin = static_cast<std::uint32_t>(p - text);
  if (!ReadShortNumber(text, p + 1, stop, word)) return nullptr;
  const char* const end = text + word.end;
  if (letter == 'G') {
    const bool plain_code = p[1] >= '0' && p[1] <= '9' && word.decimal.places == 0 &&
                            word.decimal.digits <= 3 && end[-1] != '.';
    if (!plain_code) return nullptr;
    plain.motion = static_cast<int>(word.decimal.digits) * 10;
  }
  return end;
}

// The fast path of ReadPadded: Tokenize and ApplyModes fused for a line of
// upper-case words, no letter twice, with plain numbers of at most 7 digits,
// each after the previous number or one blank, at most one G word (G0 to G3,
// written without a point) and no M or O word, optionally ended by a ';'
// comment or a '(' comment that closes at the end of the line (a line of
// only a comment, or empty, is taken too). False for any other line, with
// nothing but words_ and word_of_letter_ changed; the general reader then
// reads it.
// Tokenize and ApplyModes took about 1050 instructions a line (callgrind,
// 10 MB arc-heavy file, -l 0.01), most of it blank skipping, case folding,
// the checks for comments, parameters and expressions before every word and
// the digit loops; this path takes about 750 (the run: 1829 -> 1753 M).
[[gnu::always_inline]] inline bool GcodeReader::ReadPlainLine(std::string_view line) {
  words_.clear();
  const char* const text = line.data();
  const char* const stop = text + line.size();
  PlainLine plain;
  // Whether the line from `p` on is a comment this path takes.
  const auto comment = [&](const char* p) {
    if (p >= stop) return false;
    if (*p == ';') return true;
    return *p == '(' && stop[-1] == ')' &&
           std::memchr(p, ')', static_cast<std::size_t>(stop - p)) == stop - 1;
  };
  if (line.size() <= kLetterBitsLimit) {
    // The words' letters are found first, so that each number is read
    // knowing where it starts, not after the one before it: reading the
    // line word by word made one chain of dependent loads and bit scans
    // through the whole line. ReadPadded alone over the lines of 10 MB
    // arc-heavy, best of 9: 84 -> 76 ns a line, though 287 -> 332 M
    // instructions (callgrind); the loads and scans of one word now overlap
    // those of the next.
    std::uint64_t starts = UpperCaseBits(text, line.size());
    if ((starts & 1) == 0) {  // no word first: an empty line or a comment alone
      if (!line.empty() && !comment(text)) return false;
      starts = 0;
    }
    while (starts != 0) {
      const char* const start = text + LowestBit64(starts);
      starts &= starts - 1;
      const char* const next = starts != 0 ? text + LowestBit64(starts) : stop;
      const char* const end = ReadPlainWord(text, start, stop, plain);
      if (end == nullptr) return false;
      // One blank may follow a number; anything else but the next word
      // must be a comment, which ends the words.
      if (end == next || (*end == ' ' && end + 1 == next)) continue;
      if (comment(end + (*end == ' '))) break;
      return false;
    }
  } else {
    const char* p = text;
    while (p < stop && !comment(p)) {
      const char* const end = ReadPlainWord(text, p, stop, plain);
      if (end == nullptr) return false;
      // One blank may follow a number; at the end of the line it is a
      // padding byte, and p then passes `stop`, which ends the loop as well.
      p = end + (*end == ' ');
    }
  }
  block_delete_ = o_word_ = false;
  unreadable_ = Unreadable::kNone;
  unread_axes_ = 0;
  motion_code_ = plain.motion;
  axes_taken_ = forget_after_ = g53_ = false;
  switch (plain.motion) {
    case 0: motion_ = Motion::kRapid; break;
    case 10: motion_ = Motion::kLinear; break;
    case 20: motion_ = Motion::kClockwise; break;
    case 30: motion_ = Motion::kCounterclockwise; break;
    default: break;
  }
  letters_ = plain.letters;
  return true;
}

LineKind GcodeReader::Read(std::string_view line) {
  padded_.assign(line);
  padded_.append(kReadPadding, '\0');
  return ReadPadded(std::string_view(padded_).substr(0, line.size()));
}

// ReadPlainLine, ApplyPlainMove and ReadPlainArc are forced inline here,
// sparing three calls with their register saves a line (-l 0.01 over 10 MB
// arc-heavy: 1471.4 -> 1463.0 M instructions, callgrind).
LineKind GcodeReader::ReadPadded(std::string_view line) {
  long_line_ = {};
  if (ReadPlainLine(line)) return ApplyPlainMove();
  return ReadGeneral(line);
}

LineKind GcodeReader::ReadGeneral(std::string_view line) {
  Tokenize(line);
  if (!ApplyModes()) return LineKind::kRefused;
  return ApplyMove();
}

}  // namespace tessaro
