// The words of a line: where each begins and ends, its letter and its
// number, read as rs274 reads them; and what else the line holds.

#include <charconv>
#include <cstring>
#include <string>

#include "arcs/gcode_chars.h"
#include "arcs/gcode_reader.h"

namespace tessaro {
namespace {

using namespace gcode_chars;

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
// It spares nearly every number ReadNumber's blank skipping and copying per
// byte.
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
  std::string_view
      unread;  // the rest of the line after a byte no word begins with, or after an O word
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

void GcodeReader::NoteUnreadAxes(std::string_view rest) {
  for (const char c : rest) {
    const int axis = IsLetter(c) ? AxisOfLetter(Upper(c)) : -1;
    if (axis >= 0) unread_axes_ |= std::uint32_t{1} << axis;
  }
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
    // Read in place at the end of the list, not copied there.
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
    const std::string_view text =
        line.substr(facts.quote_begin, facts.quote_end - facts.quote_begin);
    unreadable_text_.clear();
    for (const char c : text.substr(0, kQuoteLimit)) {
      unreadable_text_.push_back(c >= ' ' && c < 0x7F ? c : '?');
    }
    if (text.size() > kQuoteLimit) unreadable_text_ += "...";
  }
}

}  // namespace tessaro
