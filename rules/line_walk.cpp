#include "rules/line_walk.h"

#include "rules/line_classes.h"
#include "rules/line_scan.h"
#include "rules/masked_rules.h"
#include "rules/walk_classes.h"

namespace tessaro {
namespace {

using line_classes::RawMasks;

// One line, whose raw masks (terminators included) are known, converted into
// `out`: through the masks, or word by word when its comments sit between
// pieces of code.
template <WalkRules kRules>
inline __attribute__((always_inline)) std::size_t ConvertLine(
    std::string_view line, const RawMasks& raw, const RuleOptions& options,
    const masked_rules::MaskedRules& rules, PositionState& state, char* out) {
  const LineMasks masks = line_classes::Finish(line.data(), raw, line.size());
  if (kRules == WalkRules::kTracked) {
    if (masks.needs_words) return TransformLineInto(line, options, state, out);
    return masked_rules::TransformMasked(line, masks, rules, state, out);
  }
  if (masks.needs_words) return StripArcsInto(line, out);
  return masked_rules::EndLine(out,
                               masked_rules::StripArcsMasked(line.data(), line.size(), masks, out));
}

// The walk with the classifier `Classes::Of(window)` of one instruction set,
// compiled into the caller built for that set.
template <WalkRules kRules, typename Classes>
inline __attribute__((always_inline)) WalkedLines Walk(std::string_view text,
                                                       const RuleOptions& options,
                                                       PositionState& state, char* out,
                                                       std::size_t room) {
  const masked_rules::MaskedRules rules = masked_rules::RulesFor(options);
  WalkedLines walked;
  // text[0, walked.read) is converted; each line's window is readable since
  // kScanWindow bytes follow the text's end.
  while (walked.read < text.size() && room - walked.written >= kWalkLineRoom) {
    const char* const line = text.data() + walked.read;
    const RawMasks raw = Classes::Of(line);
    if (raw.end == 0) break;  // 64 bytes or more: the caller's
    const std::size_t size = line_classes::Lowest(raw.end);
    walked.written +=
        ConvertLine<kRules>({line, size}, raw, options, rules, state, out + walked.written);
    // The byte after a CR is readable: the text does not end between CR and LF.
    walked.read += size + (line[size] == '\r' && line[size + 1] == '\n' ? 2 : 1);
    ++walked.lines;
  }
  return walked;
}

// The walk as walk_classes builds it for each instruction set.
template <WalkRules kRules>
struct WalkBody {
  template <typename Classes>
  static inline __attribute__((always_inline)) WalkedLines Run(std::string_view text,
                                                               const RuleOptions* options,
                                                               PositionState* state, char* out,
                                                               std::size_t room) {
    return Walk<kRules, Classes>(text, *options, *state, out, room);
  }
};

}  // namespace

WalkedLines WalkLines(std::string_view text, const RuleOptions& options, WalkRules rules,
                      PositionState& state, char* out, std::size_t room) {
  if (rules == WalkRules::kTracked) {
    return walk_classes::RunOnActivePath<WalkBody<WalkRules::kTracked>>(text, &options, &state, out,
                                                                        room);
  }
  return walk_classes::RunOnActivePath<WalkBody<WalkRules::kStripOnly>>(text, &options, &state, out,
                                                                        room);
}

}  // namespace tessaro
