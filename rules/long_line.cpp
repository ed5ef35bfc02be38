#include "rules/long_line.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "numbers/parse_single.h"
#include "rules/arc_words.h"
#include "rules/line_code.h"
#include "rules/masked_rules.h"

namespace tessaro {

namespace {

using masked_rules::BeginsWithOWord;
using masked_rules::FollowModeWord;

constexpr std::size_t kNone = std::string_view::npos;

bool IsCommentStart(char c) {
  return c == '(' || c == ';';
}

// Calls visit(begin, end) for each piece of code of `line`, left to right:
// the bytes between comments (line_code.h), empty pieces included.
template <typename Visit>
void ForEachCodePiece(std::string_view line, Visit visit) {
  std::size_t at = 0;
  while (at < line.size()) {
    std::size_t stop = at;
    while (stop < line.size() && !IsCommentStart(line[stop])) ++stop;
    visit(at, stop);
    if (stop == line.size()) return;
    at = CommentEnd(line, stop);
  }
}

// What the short-move rule reads from a line's code (the line without its
// comments, the pieces joined as they stand).
// Laid out by hand: the comments stand in a column.
// clang-format off
struct CodeFacts {
  std::size_t size = 0;       // bytes of code
  std::size_t marker = kNone;  // code offset of the first "1 X"
  std::size_t x = kNone;       // line offset of the code's first 'X'
  std::size_t x_code = 0;      // its code offset
  std::size_t y = kNone;       // the same for 'Y'
  std::size_t y_code = 0;
  bool z = false;  // the code holds a 'Z'
};
// clang-format on

// `line` is the line up to its CodeLimit.
CodeFacts ReadCodeFacts(std::string_view line) {
  CodeFacts facts;
  // The last two code bytes before the piece, for a marker that spans a comment.
  char before2 = 0, before1 = 0;
  ForEachCodePiece(line, [&](std::size_t begin, std::size_t end) {
    const std::string_view piece = line.substr(begin, end - begin);
    const std::size_t base = facts.size;
    if (facts.marker == kNone && !piece.empty()) {
      if (base >= 2 && before2 == '1' && before1 == ' ' && piece[0] == 'X') {
        facts.marker = base - 2;
      } else if (base >= 1 && before1 == '1' && piece.size() >= 2 && piece[0] == ' ' &&
                 piece[1] == 'X') {
        facts.marker = base - 1;
      } else if (const std::size_t at = piece.find("1 X"); at != kNone) {
        facts.marker = base + at;
      }
    }
    if (facts.x == kNone) {
      if (const std::size_t at = piece.find('X'); at != kNone) {
        facts.x = begin + at;
        facts.x_code = base + at;
      }
    }
    if (facts.y == kNone) {
      if (const std::size_t at = piece.find('Y'); at != kNone) {
        facts.y = begin + at;
        facts.y_code = base + at;
      }
    }
    facts.z = facts.z || piece.find('Z') != kNone;
    if (piece.size() >= 2) {
      before2 = piece[piece.size() - 2];
      before1 = piece.back();
    } else if (piece.size() == 1) {
      before2 = before1;
      before1 = piece[0];
    }
    facts.size += piece.size();
  });
  return facts;
}

// The bytes ParseCoordinate may read of a number that is not a special word:
// white space, signs, digits and the point.
bool MayBelongToNumber(char c) {
  return IsDecimalDigit(c) || c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r' || c == '+' || c == '-' || c == '.';
}

// ParseCoordinate of the code after the code byte at `letter` (a line offset;
// `rest` code bytes follow it), as NumberAfterLetter reads it from the code.
// `line` is the line up to its CodeLimit.
// A rest of more than 16 bytes is no special word ("+Infinity" has 9), and
// ParseCoordinate stops at the first byte no number holds, so only the run of
// such bytes is read: from the line itself, or copied when it runs across a
// comment.
float NumberAfterCodeLetter(std::string_view line, std::size_t letter, std::size_t rest) {
  std::size_t at = letter + 1;
  if (rest <= 16) {
    char text[16];
    std::size_t size = 0;
    while (size < rest) {
      if (IsCommentStart(line[at])) {
        at = CommentEnd(line, at);
        continue;
      }
      text[size++] = line[at++];
    }
    return ParseCoordinate({text, size});
  }
  std::size_t end = at;
  while (end < line.size() && MayBelongToNumber(line[end])) ++end;
  if (end == line.size() || line[end] != '(') return ParseCoordinate(line.substr(at, end - at));
  thread_local std::string joined;  // the number's pieces, joined as the code joins them
  joined.assign(line.substr(at, end - at));
  at = end;
  while (at < line.size()) {
    if (IsCommentStart(line[at])) {
      at = CommentEnd(line, at);
    } else if (MayBelongToNumber(line[at])) {
      joined.push_back(line[at++]);
    } else {
      break;
    }
  }
  return ParseCoordinate(joined);
}

bool HoldsParenthesis(std::string_view text) {
  return std::memchr(text.data(), '(', text.size()) != nullptr ||
         std::memchr(text.data(), ')', text.size()) != nullptr;
}

// What StripArcs makes of a line, found in one pass over its words.
struct StripPlan {
  bool whole_line = false;  // an O-word line: it stays as read
  // Line offset of the end of the word whose last byte, the digit of the
  // first of each arc command, becomes '1'; kNone when there is none.
  std::size_t command_end[kNoArcCommand] = {kNone, kNone, kNone, kNone};
  bool replaced = false;     // an arc command became a straight move: K, R and P words go
  bool parenthesis = false;  // the result holds '(' or ')'
  // No word is dropped or changed and the kept words stand one blank apart
  // in the line: the result is the line from the first word to the end of
  // the last, handed out without a second pass.
  bool one_run = false;
  std::size_t run_begin = 0, run_end = 0;
  // Where the code ends (CodeLimit), found in the same pass over the words;
  // only when the plan follows the modes too.
  std::size_t code_limit = kNone;
};

// Whether StripArcs keeps every word of `line` as it stands, one blank apart:
// no arc letter, comment, parenthesis or tab, no two blanks in a row (an empty
// word), no 'G' followed by '0', '2', '3' or '9' (an arc command, or a units
// or distance word, which the short-move rule follows), and no "M1" (a
// message, whose text becomes a word of its own). Then the result is the line
// without its leading and trailing blanks. One pass over the bytes, 16 at a
// time where SSE2 is there: a walk word by word is as slow as reading the line.
bool KeepsEveryWord(std::string_view line) {
  const auto* p = reinterpret_cast<const unsigned char*>(line.data());
  const auto* const end = p + line.size();
  unsigned char previous = 0;
#if defined(__SSE2__)
  unsigned blank_before = 0, g_before = 0, m_before = 0;  // the last byte of the chunk before
  while (end - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const auto equal = [&bytes](char c) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)); };
    const auto bits = [](__m128i mask) { return static_cast<unsigned>(_mm_movemask_epi8(mask)); };
    const unsigned stops = bits(_mm_or_si128(
        _mm_or_si128(equal('I'), equal('J')),
        _mm_or_si128(_mm_or_si128(equal('('), equal(')')), _mm_or_si128(equal(';'), equal('\t')))));
    const unsigned blanks = bits(equal(' '));
    const unsigned gs = bits(equal('G'));
    const unsigned ms = bits(equal('M'));
    const unsigned ones = bits(equal('1'));
    const unsigned digits = bits(
        _mm_or_si128(_mm_or_si128(equal('0'), equal('9')), _mm_or_si128(equal('2'), equal('3'))));
    if (stops != 0 || (blanks & ((blanks << 1) | blank_before)) != 0 ||
        (digits & ((gs << 1) | g_before)) != 0 || (ones & ((ms << 1) | m_before)) != 0) {
      return false;
    }
    blank_before = blanks >> 15;
    g_before = gs >> 15;
    m_before = ms >> 15;
    p += 16;
  }
  if (p != reinterpret_cast<const unsigned char*>(line.data())) previous = p[-1];
#endif
  for (; p < end; previous = *p++) {
    // Laid out by hand: the bytes that decide, as a table.
    // clang-format off
    switch (*p) {
      case 'I': case 'J': case '(': case ')': case ';': case '\t':
        return false;
      case ' ':
        if (previous == ' ') return false;
        break;
      case '0': case '2': case '3': case '9':
        if (previous == 'G') return false;
        break;
      case '1':
        if (previous == 'M') return false;
        break;
      default:
        break;
    }
    // clang-format on
  }
  return true;
}

// Follows the units and distance words of `line` as the short-move rule does;
// returns where its code ends (CodeLimit), found on the way.
std::size_t FollowModes(std::string_view line, PositionState& state) {
  std::size_t code_limit = line.size();
  ForEachWord(line, [&](const LineWord& word) {
    if (!word.comment) FollowModeWord(word.text, state);
    code_limit = std::min(code_limit, CodeEndAtMessage(line, word));
  });
  return code_limit;
}

// The plan for an O-word line, which stays as read; with `state`, follows its
// units and distance words.
StripPlan PlanWholeLine(std::string_view line, PositionState* state) {
  StripPlan plan;
  if (state != nullptr) plan.code_limit = FollowModes(line, *state);
  plan.whole_line = true;
  plan.parenthesis = HoldsParenthesis(line);
  return plan;
}

// The plan for a line that KeepsEveryWord: one run from its first word to the
// end of its last. It holds no units or distance word to follow.
StripPlan PlanOneRun(std::string_view line) {
  StripPlan plan;
  const std::size_t first = line.find_first_not_of(' ');
  plan.one_run = true;
  plan.code_limit = line.size();  // no "M1": no message
  if (first != kNone) {
    plan.run_begin = first;
    plan.run_end = line.find_last_not_of(' ') + 1;
  }
  return plan;
}

// The plan for any other line, found word by word; with `state`, follows its
// units and distance words in the same pass.
StripPlan PlanByWords(std::string_view line, PositionState* state) {
  StripPlan plan;
  // Most lines hold no parenthesis: then no word needs looking at for one.
  const bool any_parenthesis = HoldsParenthesis(line);
  bool in_radius_words = false, in_other_words = false;
  bool kept_before = false;
  bool changed = false;  // a word holding I or J, or a packed word
  bool one_blank_apart = true;
  std::size_t last_end = 0;  // where the last kept word ends
  plan.code_limit = line.size();
  ForEachWord(line, [&](const LineWord& word) {
    if (state != nullptr && !word.comment) FollowModeWord(word.text, *state);
    plan.code_limit = std::min(plan.code_limit, CodeEndAtMessage(line, word));
    if (!word.comment && IsPackedWord(word.text)) {
      changed = true;
      ForEachPair(word.text, [&](std::size_t begin, std::size_t end) {
        plan.replaced = plan.replaced || IsArcPair(word.text.substr(begin, end - begin));
      });
      return;
    }
    if (!word.comment && HoldsArcLetter(word.text)) {
      changed = true;
      return;
    }
    const std::size_t begin = static_cast<std::size_t>(word.text.data() - line.data());
    if (!kept_before) {
      plan.run_begin = begin;
    } else {
      one_blank_apart = one_blank_apart && begin == last_end + 1 && line[last_end] == ' ';
    }
    kept_before = true;
    last_end = begin + word.text.size();
    const ArcCommand command = word.comment ? kNoArcCommand : ArcCommandAtEnd(word.text);
    if (command != kNoArcCommand && plan.command_end[command] == kNone) {
      plan.command_end[command] = last_end;
      plan.replaced = true;
    }
    if (any_parenthesis && HoldsParenthesis(word.text)) {
      (!word.comment && IsRadiusWord(word.text[0]) ? in_radius_words : in_other_words) = true;
    }
  });
  plan.parenthesis = in_other_words || (in_radius_words && !plan.replaced);
  plan.one_run = !changed && !plan.replaced && one_blank_apart;
  plan.run_end = kept_before ? last_end : plan.run_begin;
  return plan;
}

// StripArcs's plan for `line`; with `state`, also follows its units and
// distance words, in the same pass.
StripPlan PlanStrip(std::string_view line, PositionState* state) {
  if (BeginsWithOWord(line)) return PlanWholeLine(line, state);
  if (KeepsEveryWord(line)) return PlanOneRun(line);
  return PlanByWords(line, state);
}

// Hands the kept words to a sink joined by single blanks, as runs of the
// line where the line already has them so: a line whose words stand one
// blank apart and stay goes out in one piece.
class JoinedWords {
 public:
  JoinedWords(std::string_view line, LineSink& sink) : line_(line), sink_(sink) {}

  // Adds the word [begin, end) of the line, after a blank, or with `glued`
  // right after the text added last (the next pair of a packed word); with
  // `last_to_one`, its last byte written as '1'.
  void Add(std::size_t begin, std::size_t end, bool last_to_one, bool glued = false) {
    if (!any_) {
      run_begin_ = begin;
    } else if (glued) {
      if (run_end_ != begin) {
        Flush();
        run_begin_ = begin;
      }
    } else if (run_end_ + 1 != begin || line_[run_end_] != ' ') {
      Flush();
      sink_.Put(" ");
      run_begin_ = begin;
    }
    any_ = true;
    run_end_ = end;
    if (last_to_one) {
      run_end_ = end - 1;
      Flush();
      sink_.Put("1");
      run_begin_ = run_end_ = end;
    }
  }

  void Flush() {
    if (run_end_ > run_begin_) sink_.Put(line_.substr(run_begin_, run_end_ - run_begin_));
    run_begin_ = run_end_;
  }

 private:
  std::string_view line_;
  LineSink& sink_;
  bool any_ = false;
  std::size_t run_begin_ = 0, run_end_ = 0;  // the run not yet handed out
};

void WriteStripped(std::string_view line, const StripPlan& plan, LineSink& sink) {
  if (plan.whole_line) {
    sink.Put(line);
    return;
  }
  if (plan.one_run) {
    if (plan.run_end > plan.run_begin)
      sink.Put(line.substr(plan.run_begin, plan.run_end - plan.run_begin));
    return;
  }
  JoinedWords joined(line, sink);
  ForEachWord(line, [&](const LineWord& word) {
    const std::size_t begin = static_cast<std::size_t>(word.text.data() - line.data());
    const std::size_t end = begin + word.text.size();
    if (word.comment) {
      joined.Add(begin, end, false);
      return;
    }
    if (IsPackedWord(word.text)) {
      bool glued = false;
      ForEachPair(word.text, [&](std::size_t pair_begin, std::size_t pair_end) {
        const char letter = word.text[pair_begin];
        if (letter == 'I' || letter == 'J' || (plan.replaced && IsRadiusWord(letter))) return;
        const bool to_one = IsArcPair(word.text.substr(pair_begin, pair_end - pair_begin));
        joined.Add(begin + pair_begin, begin + pair_end, to_one, glued);
        glued = true;
      });
      return;
    }
    if (HoldsArcLetter(word.text) || (plan.replaced && IsRadiusWord(word.text[0]))) return;
    bool to_one = false;
    if (plan.replaced) {
      for (const std::size_t command : plan.command_end) to_one = to_one || command == end;
    }
    joined.Add(begin, end, to_one);
  });
  joined.Flush();
}

}  // namespace

void StripArcsLong(std::string_view line, LineSink& sink) {
  WriteStripped(line, PlanStrip(line, nullptr), sink);
}

void TransformLongLine(std::string_view line, const RuleOptions& options, PositionState& state,
                       LineSink& sink) {
  StripPlan plan;
  if (options.RemoveArcs) {
    plan = PlanStrip(line, &state);  // the mode words and the code's end on the way
  } else {
    plan.code_limit = FollowModes(line, state);
    plan.whole_line = true;
  }
  const std::string_view code_line =
      line.substr(0, plan.code_limit);  // a message's text is no code
  const CodeFacts code = ReadCodeFacts(code_line);
  // As FindSubstring: a marker past a 32-bit position is none.
  const bool move =
      code.marker < static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
  XYPoint point = NoMovePoint;
  if (move && !state.Incremental) {
    // The marker holds an X: code.x is known.
    point.X = NumberAfterCodeLetter(code_line, code.x, code.size - code.x_code - 1);
    point.Y = code.y == kNone
                  ? 0.0f
                  : NumberAfterCodeLetter(code_line, code.y, code.size - code.y_code - 1);
  }
  const bool short_move =
      MeasureMove(point, ShortMoveThreshold(options.MinDistance, state.Inches), state);
  // A plunge or a lift (Z) is never dropped, nor is a line that is no move.
  const bool wrap = short_move && options.RemoveShortMoves && move && !code.z;
  if (!options.RemoveArcs) plan.parenthesis = wrap && HoldsParenthesis(line);
  // Comments do not nest: a text that holds a parenthesis goes behind ";".
  if (wrap) sink.Put(plan.parenthesis ? ";" : "(");
  WriteStripped(line, plan, sink);
  if (wrap && !plan.parenthesis) sink.Put(")");
}

}  // namespace tessaro
