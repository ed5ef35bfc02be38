// fuzz_transform_line: byte 0 holds the options (bit 0 RemoveArcs, bit 1
// RemoveShortMoves, bits 2..5 pick MinDistance; pick 15 takes the next four
// bytes as the raw bits of a float). The rest are lines separated by LF, all
// transformed in order with one PositionState, so that short moves, kept
// points and non-move lines follow each other as in a file. The whole check
// runs once on every line path the processor supports (plain reference,
// scalar masks, SSE2, AVX2, AVX-512), each against the same plain model.

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rules/find_substring.h"
#include "rules/line_code.h"
#include "rules/line_scan.h"
#include "rules/line_transform.h"
#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_support.h"

namespace tessaro::fuzz {
namespace {

bool SameBits(float a, float b) {
  std::uint32_t a_bits = 0;
  std::uint32_t b_bits = 0;
  std::memcpy(&a_bits, &a, sizeof a);
  std::memcpy(&b_bits, &b, sizeof b);
  return a_bits == b_bits;
}

bool SamePoint(XYPoint a, XYPoint b) {
  return SameBits(a.X, b.X) && SameBits(a.Y, b.Y);
}

RuleOptions OptionsFrom(ByteSource& source) {
  static const float kDistances[] = {0.1f,
                                     0.0f,
                                     -1.0f,
                                     1.0f,
                                     0.05f,
                                     StandstillTolerance,
                                     2000.0f,
                                     1e-30f,
                                     std::numeric_limits<float>::infinity(),
                                     -std::numeric_limits<float>::infinity(),
                                     std::numeric_limits<float>::quiet_NaN(),
                                     std::numeric_limits<float>::denorm_min(),
                                     std::numeric_limits<float>::max(),
                                     1415.0f,
                                     10.0f};
  const std::uint8_t flags = source.Next();
  RuleOptions options;
  options.RemoveArcs = (flags & 1) != 0;
  options.RemoveShortMoves = (flags & 2) != 0;
  const std::size_t pick = (flags >> 2) & 15;
  if (pick < std::size(kDistances)) {
    options.MinDistance = kDistances[pick];
  } else {
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits = (bits << 8) | source.Next();
    std::memcpy(&options.MinDistance, &bits, sizeof bits);
  }
  return options;
}

// The line cut into words the plain way, byte by byte: blanks and tabs
// separate code words, "(" up to the next ")" (or the end) and ";" up to the
// end are whole comment words. A code word that begins with "M117" or "M118",
// no digit or point after it, is cut after those four bytes, and the rest of
// the line after its blanks and tabs is one comment word: a printer message.
struct ModelWord {
  std::string text;
  bool comment = false;
};

bool IsModelMessage(const std::string& word) {
  if (word.size() < 4 || (word.compare(0, 4, "M117") != 0 && word.compare(0, 4, "M118") != 0)) {
    return false;
  }
  return word.size() == 4 || !((word[4] >= '0' && word[4] <= '9') || word[4] == '.');
}

// Where the message's text begins in `line`, or npos; with the words before it.
std::vector<ModelWord> ModelWordsUpTo(std::string_view line, std::size_t& message) {
  std::vector<ModelWord> words;
  std::string code_word;
  std::size_t code_word_begin = 0;
  message = std::string_view::npos;
  const auto flush = [&]() -> bool {
    if (code_word.empty()) return false;
    if (IsModelMessage(code_word)) {
      words.push_back({code_word.substr(0, 4), false});
      message = code_word_begin + 4;
      return true;
    }
    words.push_back({code_word, false});
    code_word.clear();
    return false;
  };
  for (std::size_t i = 0; i < line.size();) {
    const char c = line[i];
    if (c == '(' || c == ';') {
      if (flush()) return words;
      std::size_t end = line.size();
      if (c == '(') {
        const std::size_t close = line.find(')', i + 1);
        if (close != std::string_view::npos) end = close + 1;
      }
      words.push_back({std::string(line.substr(i, end - i)), true});
      i = end;
    } else {
      if (c == ' ' || c == '\t') {
        if (flush()) return words;
      } else {
        if (code_word.empty()) code_word_begin = i;
        code_word.push_back(c);
      }
      ++i;
    }
  }
  flush();
  return words;
}

std::vector<ModelWord> ModelWords(std::string_view line) {
  std::size_t message = 0;
  std::vector<ModelWord> words = ModelWordsUpTo(line, message);
  if (message != std::string_view::npos) {
    const std::size_t text = line.find_first_not_of(" \t", message);
    if (text != std::string_view::npos) words.push_back({std::string(line.substr(text)), true});
  }
  return words;
}

// The line without its comments and without a message's text.
std::string ModelCode(std::string_view line) {
  std::size_t message = 0;
  ModelWordsUpTo(line, message);
  if (message != std::string_view::npos) line = line.substr(0, message);
  std::string code;
  bool in_parenthesis = false;
  for (const char c : line) {
    if (in_parenthesis) {
      in_parenthesis = c != ')';
    } else if (c == ';') {
      break;
    } else if (c == '(') {
      in_parenthesis = true;
    } else {
      code.push_back(c);
    }
  }
  return code;
}

std::string Joined(const std::vector<ModelWord>& words) {
  std::string text;
  for (const ModelWord& word : words) {
    if (!text.empty()) text.push_back(' ');
    text += word.text;
  }
  return text;
}

// Whether offset `at` of the joined words lies in a code word that is not packed.
bool InPlainCodeWord(const std::vector<ModelWord>& words, const std::vector<bool>& packed,
                     std::size_t at) {
  std::size_t begin = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (at >= begin && at < begin + words[i].text.size()) return !words[i].comment && !packed[i];
    begin += words[i].text.size() + 1;
  }
  return false;
}

// A code word split into letter-number pairs (an upper-case letter, then
// [+|-] digits with at most one '.'), when it is two or more of them and
// nothing else; empty otherwise.
std::vector<std::string> ModelPairs(const std::string& word) {
  std::vector<std::string> pairs;
  std::size_t i = 0;
  while (i < word.size()) {
    if (word[i] < 'A' || word[i] > 'Z') return {};
    std::string pair(1, word[i++]);
    if (i < word.size() && (word[i] == '+' || word[i] == '-')) pair.push_back(word[i++]);
    int digits = 0, points = 0;
    while (i < word.size() && ((word[i] >= '0' && word[i] <= '9') || word[i] == '.')) {
      if (word[i] == '.' && ++points > 1) break;
      digits += word[i] != '.';
      pair.push_back(word[i++]);
    }
    if (digits == 0) return {};
    pairs.push_back(pair);
  }
  if (pairs.size() < 2) return {};
  return pairs;
}

// Whether the code of `line` begins, after blanks and tabs, with an O word
// ("O100 IF [...]", "O<sub> CALL"): LinuxCNC's program flow, whose words are
// keywords, not arc words.
bool IsModelProgramFlow(std::string_view line) {
  const std::string code = ModelCode(line);
  const std::size_t first = code.find_first_not_of(" \t");
  return first != std::string::npos && first + 1 < code.size() &&
         (code[first] == 'O' || code[first] == 'o') &&
         ((code[first + 1] >= '0' && code[first + 1] <= '9') || code[first + 1] == '<');
}

// The arc rule spelled out plainly: a line of program flow stays as read;
// otherwise packed words lose their I and J pairs, other code words with 'I'
// or 'J' are dropped, the rest joined by one blank; each arc command replaced
// at its first occurrence followed by a blank or the end whose 'G' is in a
// code word that is not packed, in order, and every G2, G3, G02, G03 pair of
// a packed word; after any replacement, the code words that begin with 'K',
// 'R' or 'P' and those pairs of packed words dropped too.
std::string ModelStripArcs(std::string_view line) {
  if (IsModelProgramFlow(line)) return std::string(line);
  struct Kept {
    ModelWord word;
    std::vector<std::string> pairs;  // of a packed word
  };
  std::vector<Kept> kept;
  bool replaced = false;
  for (ModelWord& word : ModelWords(line)) {
    std::vector<std::string> pairs = word.comment ? std::vector<std::string>{} : ModelPairs(word.text);
    if (!pairs.empty()) {
      for (const std::string& pair : pairs) {
        replaced = replaced || pair == "G2" || pair == "G3" || pair == "G02" || pair == "G03";
      }
      kept.push_back({word, pairs});
    } else if (word.comment || word.text.find_first_of("IJ") == std::string::npos) {
      kept.push_back({word, {}});
    }
  }
  std::vector<ModelWord> words;
  std::vector<bool> packed;
  for (const Kept& k : kept) {
    words.push_back(k.word);
    packed.push_back(!k.pairs.empty());
  }
  std::string text = Joined(words) + " ";  // a command may end the text
  static constexpr std::string_view kReplacements[][2] = {
      {"G02 ", "G01 "}, {"G03 ", "G01 "}, {"G2 ", "G1 "}, {"G3 ", "G1 "}};
  for (const auto& [pattern, replacement] : kReplacements) {
    for (std::size_t at = text.find(pattern); at != std::string::npos;
         at = text.find(pattern, at + 1)) {
      if (!InPlainCodeWord(words, packed, at)) continue;
      text.replace(at, pattern.size(), replacement);
      replaced = true;
      break;
    }
  }
  // Same words, same lengths: carry the replaced text over word by word.
  std::vector<ModelWord> result;
  std::size_t begin = 0;
  for (const Kept& k : kept) {
    std::string now = text.substr(begin, k.word.text.size());
    begin += k.word.text.size() + 1;
    if (!k.pairs.empty()) {
      now.clear();
      for (std::string pair : k.pairs) {
        if (pair[0] == 'I' || pair[0] == 'J') continue;
        if (replaced && (pair[0] == 'K' || pair[0] == 'R' || pair[0] == 'P')) continue;
        if (pair == "G2" || pair == "G3" || pair == "G02" || pair == "G03") pair.back() = '1';
        now += pair;
      }
      if (!now.empty()) result.push_back({now, false});
      continue;
    }
    if (replaced && !k.word.comment && (now[0] == 'K' || now[0] == 'R' || now[0] == 'P')) continue;
    result.push_back({now, k.word.comment});
  }
  return Joined(result);
}

// The program's units and distance mode after the line: the last G20 or G21
// code word wins, and the last G90 or G91 ("G90.1" is none).
void ModelModes(std::string_view line, bool& inches, bool& incremental) {
  for (const ModelWord& word : ModelWords(line)) {
    const std::string& w = word.text;
    if (word.comment || w.size() < 3 || w[0] != 'G' || (w[2] != '0' && w[2] != '1')) continue;
    const bool digit_after = w.size() > 3 && w[3] >= '0' && w[3] <= '9';
    if (w[1] == '2' && !digit_after) inches = w[2] == '0';
    if (w[1] == '9' && !digit_after && !(w.size() > 3 && w[3] == '.')) incremental = w[2] == '1';
  }
}

// Whether `line` is a move as the rules read it: their code of the line
// (AppendCode) holds "1 X" (as in "G1 X", "G01 X").
bool IsMoveLine(std::string_view line) {
  std::string code;
  AppendCode(line, code);
  return FindSubstring(code, "1 X") != 0;
}

bool SameState(const PositionState& a, const PositionState& b) {
  return SamePoint(a.Current, b.Current) && SamePoint(a.LastKept, b.LastKept) &&
         a.Inches == b.Inches && a.Incremental == b.Incremental;
}

// TransformLineInto on a short line in a window of exactly kScanWindow bytes
// whose padding holds rule-relevant bytes (they must not matter), writing
// into exactly the room it may use: a read or write past either is an
// AddressSanitizer report. It must give TransformLine's bytes and CR LF, and
// leave the state as TransformLine did.
void CheckTransformLineInto(std::string_view line, const RuleOptions& options,
                            PositionState& state, const std::string& expected,
                            const PositionState& expected_state) {
  if (line.size() >= kMaskedLineLimit) return;
  static constexpr std::string_view kPadding = "1 XIJG02 3 Y(Z;)KR\tM117P";
  const std::unique_ptr<char[]> window(new char[kScanWindow]);
  for (std::size_t i = 0; i < kScanWindow; ++i) window[i] = kPadding[i % kPadding.size()];
  std::memcpy(window.get(), line.data(), line.size());
  const std::unique_ptr<char[]> room(new char[kScanWindow + kTransformSlack]);
  const std::size_t written =
      TransformLineInto(std::string_view(window.get(), line.size()), options, state, room.get());
  TESSARO_CHECK(std::string_view(room.get(), written) == expected + "\r\n");
  TESSARO_CHECK(SameState(state, expected_state));
}

void CheckOneLine(std::string_view line, const RuleOptions& options, PositionState& state,
                  PositionState& state_into, std::string& out) {
  const PositionState before = state;
  TESSARO_CHECK(SameState(state_into, before));
  TransformLine(line, options, state, out);
  CheckTransformLineInto(line, options, state_into, out, state);
  if (line.size() >= kMaskedLineLimit) state_into = state;

  // The point: read by its letters from the code, NoMovePoint without the
  // marker or in incremental mode.
  const std::string code = ModelCode(line);
  const bool move = code.find("1 X") != std::string::npos;
  TESSARO_CHECK(IsMoveLine(line) == move);
  bool inches = before.Inches, incremental = before.Incremental;
  ModelModes(line, inches, incremental);
  TESSARO_CHECK(state.Inches == inches && state.Incremental == incremental);
  const XYPoint point = ReadMovePoint(line);
  TESSARO_CHECK(SamePoint(state.Current, incremental ? NoMovePoint : point));
  if (!move) TESSARO_CHECK(SamePoint(point, NoMovePoint));

  // The short-move decision, with both comparisons false on NaN, against the
  // threshold of the program's units.
  const float threshold = state.Inches
                              ? static_cast<float>(static_cast<double>(options.MinDistance) / 25.4)
                              : options.MinDistance;
  const float distance = MoveDistance(before.LastKept, state.Current);
  const bool short_move = threshold > distance && distance > StandstillTolerance;
  if (short_move) {
    TESSARO_CHECK(SamePoint(state.LastKept, before.LastKept));
  } else {
    TESSARO_CHECK(SamePoint(state.LastKept, state.Current));
  }

  const std::string base = options.RemoveArcs ? ModelStripArcs(line) : std::string(line);
  const bool wrapped =
      short_move && options.RemoveShortMoves && move && code.find('Z') == std::string::npos;
  std::string expected = base;
  if (wrapped) {
    expected = base.find_first_of("()") != std::string::npos ? ";" + base : "(" + base + ")";
  }
  TESSARO_CHECK(out == expected);
}

// Every line path this processor runs, the plain reference first.
constexpr LinePath kLinePaths[] = {LinePath::kReference, LinePath::kScalar, LinePath::kSse2,
                                   LinePath::kAvx2, LinePath::kAvx512};

void CheckLines(std::string_view lines, const RuleOptions& options) {
  PositionState state;
  PositionState state_into;  // the same lines through TransformLineInto
  std::string out;
  for (;;) {
    const std::size_t end = lines.find('\n');
    CheckOneLine(lines.substr(0, end), options, state, state_into, out);
    if (end == std::string_view::npos) break;
    lines.remove_prefix(end + 1);
  }
}

}  // namespace

int CheckTransformLine(const std::uint8_t* data, std::size_t size) {
  ByteSource source(data, size);
  const RuleOptions options = OptionsFrom(source);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string_view lines = text.substr(source.Consumed());
  const LinePath active = ActiveLinePath();
  for (const LinePath path : kLinePaths) {
    if (!ForceLinePath(path)) continue;
    CheckLines(lines, options);
  }
  TESSARO_CHECK(ForceLinePath(active));
  return 0;
}

}  // namespace tessaro::fuzz
