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

#include "conversion/line_scan.h"
#include "conversion/line_transform.h"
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

ConversionOptions OptionsFrom(ByteSource& source) {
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
  ConversionOptions options;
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

// The line cut into words the plain way, byte by byte: blanks separate code
// words, "(" up to the next ")" (or the end) and ";" up to the end are whole
// comment words.
struct ModelWord {
  std::string text;
  bool comment = false;
};

std::vector<ModelWord> ModelWords(std::string_view line) {
  std::vector<ModelWord> words;
  std::string code_word;
  const auto flush = [&] {
    if (!code_word.empty()) words.push_back({code_word, false});
    code_word.clear();
  };
  for (std::size_t i = 0; i < line.size();) {
    const char c = line[i];
    if (c == '(' || c == ';') {
      flush();
      std::size_t end = line.size();
      if (c == '(') {
        const std::size_t close = line.find(')', i + 1);
        if (close != std::string_view::npos) end = close + 1;
      }
      words.push_back({std::string(line.substr(i, end - i)), true});
      i = end;
    } else {
      if (c == ' ') {
        flush();
      } else {
        code_word.push_back(c);
      }
      ++i;
    }
  }
  flush();
  return words;
}

// The line without its comments.
std::string ModelCode(std::string_view line) {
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

// Whether offset `at` of the joined words lies in a code word.
bool InCodeWord(const std::vector<ModelWord>& words, std::size_t at) {
  std::size_t begin = 0;
  for (const ModelWord& word : words) {
    if (at >= begin && at < begin + word.text.size()) return !word.comment;
    begin += word.text.size() + 1;
  }
  return false;
}

// The arc rule spelled out plainly: a line of program flow stays as read;
// otherwise code words with 'I' or 'J' dropped, the
// rest joined by one blank; each arc command replaced at its first occurrence
// whose 'G' is code, in order; after any replacement, the code words that
// begin with 'K' or 'R' dropped too.
std::string ModelStripArcs(std::string_view line) {
  // LinuxCNC's program flow ("O100 IF [...]") holds keywords, not arc words.
  const std::string code = ModelCode(line);
  const std::size_t first = code.find_first_not_of(" \t");
  if (first != std::string::npos && first + 1 < code.size() &&
      (code[first] == 'O' || code[first] == 'o') &&
      ((code[first + 1] >= '0' && code[first + 1] <= '9') || code[first + 1] == '<')) {
    return std::string(line);
  }
  std::vector<ModelWord> kept;
  for (ModelWord& word : ModelWords(line)) {
    if (word.comment || word.text.find_first_of("IJ") == std::string::npos) kept.push_back(word);
  }
  std::string text = Joined(kept);
  static constexpr std::string_view kReplacements[][2] = {
      {"G02 ", "G01 "}, {"G03 ", "G01 "}, {"G2 ", "G1 "}, {"G3 ", "G1 "}};
  bool replaced = false;
  for (const auto& [pattern, replacement] : kReplacements) {
    for (std::size_t at = text.find(pattern); at != std::string::npos;
         at = text.find(pattern, at + 1)) {
      if (!InCodeWord(kept, at)) continue;
      text.replace(at, pattern.size(), replacement);
      replaced = true;
      break;
    }
  }
  if (!replaced) return text;
  // Same words, same lengths: carry the replaced text over word by word.
  std::vector<ModelWord> straight;
  std::size_t begin = 0;
  for (const ModelWord& word : kept) {
    const std::string now = text.substr(begin, word.text.size());
    begin += word.text.size() + 1;
    if (!word.comment && (now[0] == 'K' || now[0] == 'R')) continue;
    straight.push_back({now, word.comment});
  }
  return Joined(straight);
}

// The program's units after the line: the last G20 or G21 code word wins.
bool ModelInches(std::string_view line, bool inches) {
  for (const ModelWord& word : ModelWords(line)) {
    const std::string& w = word.text;
    if (word.comment || w.size() < 3 || w.compare(0, 2, "G2") != 0) continue;
    if (w[2] != '0' && w[2] != '1') continue;
    if (w.size() > 3 && w[3] >= '0' && w[3] <= '9') continue;
    inches = w[2] == '0';
  }
  return inches;
}

bool SameState(const PositionState& a, const PositionState& b) {
  return SamePoint(a.Current, b.Current) && SamePoint(a.LastKept, b.LastKept) &&
         a.Inches == b.Inches;
}

// TransformLineInto on a short line in a window of exactly kScanWindow bytes
// whose padding holds rule-relevant bytes (they must not matter), writing
// into exactly the room it may use: a read or write past either is an
// AddressSanitizer report. It must give TransformLine's bytes and CR LF, and
// leave the state as TransformLine did.
void CheckTransformLineInto(std::string_view line, const ConversionOptions& options,
                            PositionState& state, const std::string& expected,
                            const PositionState& expected_state) {
  if (line.size() >= kMaskedLineLimit) return;
  static constexpr std::string_view kPadding = "1 XIJG02 3 Y(Z;)KR";
  const std::unique_ptr<char[]> window(new char[kScanWindow]);
  for (std::size_t i = 0; i < kScanWindow; ++i) window[i] = kPadding[i % kPadding.size()];
  std::memcpy(window.get(), line.data(), line.size());
  const std::unique_ptr<char[]> room(new char[kScanWindow + kTransformSlack]);
  const std::size_t written =
      TransformLineInto(std::string_view(window.get(), line.size()), options, state, room.get());
  TESSARO_CHECK(std::string_view(room.get(), written) == expected + "\r\n");
  TESSARO_CHECK(SameState(state, expected_state));
}

void CheckOneLine(std::string_view line, const ConversionOptions& options, PositionState& state,
                  PositionState& state_into, std::string& out) {
  const PositionState before = state;
  TESSARO_CHECK(SameState(state_into, before));
  TransformLine(line, options, state, out);
  CheckTransformLineInto(line, options, state_into, out, state);
  if (line.size() >= kMaskedLineLimit) state_into = state;

  // The point: read by its letters from the code, NoMovePoint without the marker.
  const std::string code = ModelCode(line);
  const bool move = code.find("1 X") != std::string::npos;
  TESSARO_CHECK(IsMoveLine(line) == move);
  const XYPoint point = ReadMovePoint(line);
  TESSARO_CHECK(SamePoint(state.Current, point));
  if (!move) TESSARO_CHECK(SamePoint(point, NoMovePoint));
  TESSARO_CHECK(state.Inches == ModelInches(line, before.Inches));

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

void CheckLines(std::string_view lines, const ConversionOptions& options) {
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
  const ConversionOptions options = OptionsFrom(source);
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
