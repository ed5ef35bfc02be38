#include "rules/prepared_lines.h"

#include <cstring>
#include <limits>

#include "rules/line_classes.h"
#include "rules/line_transform.h"
#include "rules/line_walk.h"
#include "rules/masked_rules.h"
#include "rules/walk_classes.h"

namespace tessaro {
namespace {

using line_classes::RawMasks;

constexpr std::size_t kTextLimit = std::numeric_limits<std::uint32_t>::max();

// The bytes of the line at `line` up to its terminator: a line of 64 bytes or
// more, whose window holds no end.
std::size_t LongLineSize(const char* line) {
  std::size_t size = kScanWindow;
  while (line[size] != '\n' && line[size] != '\r' && line[size] != '\0') ++size;
  return size;
}

// The modes a line's G20/G21 and G90/G91 words leave: followed from both
// values of each, a mode the line sets comes out the same from both.
void NoteModes(std::string_view line, const LineMasks& masks, PreparedLine& prepared) {
  PositionState from_off;
  PositionState from_on;
  from_on.Inches = from_on.Incremental = true;
  masked_rules::FollowModesMasked(line, masks, from_off);
  masked_rules::FollowModesMasked(line, masks, from_on);
  if (from_off.Inches == from_on.Inches) prepared.inches = from_off.Inches;
  if (from_off.Incremental == from_on.Incremental) prepared.incremental = from_off.Incremental;
}

// Everything of a line the masks describe but its place in the program.
inline __attribute__((always_inline)) void PrepareMasked(std::string_view line,
                                                         const LineMasks& masks, bool remove_arcs,
                                                         char* bodies, PreparedRun& run,
                                                         PreparedLine& prepared) {
  if (masks.g != 0) NoteModes(line, masks, prepared);
  if (masks.marker != 0) {
    prepared.kind = PreparedLine::kMove;
    prepared.point = masked_rules::MovePointFromMasks(line, masks);
  }
  prepared.code_size = static_cast<std::uint8_t>(masks.code_size);
  if (remove_arcs) {
    prepared.body = static_cast<std::uint32_t>(run.body_bytes);
    prepared.size = static_cast<std::uint32_t>(
        masked_rules::StripArcsMasked(line.data(), line.size(), masks, bodies + run.body_bytes));
    run.body_bytes += prepared.size;
  } else {
    prepared.kind |= PreparedLine::kInText;
    prepared.size = static_cast<std::uint32_t>(line.size());
  }
}

struct Prepare {
  std::string_view text;
  const RuleOptions* options;
  PreparedLine* lines;
  std::size_t capacity;
  char* bodies;
  std::size_t room;

  template <typename Classes>
  static inline __attribute__((always_inline)) PreparedRun Run(const Prepare* job) {
    const std::string_view text = job->text;
    const bool remove_arcs = job->options->RemoveArcs;
    PreparedRun run;
    // text[0, run.read) is prepared into lines[0, run.lines) and
    // bodies[0, run.body_bytes); each window is readable since kScanWindow
    // bytes follow the text's end.
    while (run.read < text.size() && run.lines < job->capacity &&
           job->room - run.body_bytes >= PreparedBodyRoom()) {
      const char* const line = text.data() + run.read;
      const RawMasks raw = Classes::Of(line);
      PreparedLine& prepared = job->lines[run.lines];
      prepared = PreparedLine{};
      std::size_t size = 0;
      if (raw.end == 0) {
        size = LongLineSize(line);
        prepared.kind = PreparedLine::kWhole;
      } else {
        size = line_classes::Lowest(raw.end);
        const LineMasks masks = line_classes::Finish(line, raw, size);
        if (masks.needs_words) {
          prepared.kind = PreparedLine::kWhole;
        } else {
          PrepareMasked({line, size}, masks, remove_arcs, job->bodies, run, prepared);
        }
      }
      if (run.read + size >= kTextLimit) break;
      prepared.line = static_cast<std::uint32_t>(run.read);
      if ((prepared.kind & PreparedLine::kInText) != 0) prepared.body = prepared.line;
      if (prepared.kind == PreparedLine::kWhole) prepared.size = static_cast<std::uint32_t>(size);
      // The byte after a CR is readable: the text does not end between CR and LF.
      run.read += size + (line[size] == '\r' && line[size + 1] == '\n' ? 2 : 1);
      ++run.lines;
    }
    return run;
  }
};

// Writes the body of `prepared` to `out`, as a comment when `wrap`, followed
// by CR LF; returns the bytes written. The body is readable for a window. As
// TransformMasked: comments do not nest, so a body that already holds a
// parenthesis goes behind ";".
inline std::size_t WriteBody(const char* body, std::size_t size, bool wrap, char* out) {
  std::memcpy(out + (wrap ? 1 : 0), body, kScanWindow);  // fixed size: a few vector moves
  if (!wrap) return masked_rules::EndLine(out, size);
  if ((BytesEqual(body, size, '(') | BytesEqual(body, size, ')')) != 0) {
    out[0] = ';';
    return masked_rules::EndLine(out, size + 1);
  }
  out[0] = '(';
  out[size + 1] = ')';
  return masked_rules::EndLine(out, size + 2);
}

}  // namespace

std::size_t PreparedBodyRoom() {
  return kWalkLineRoom;
}

PreparedRun PrepareLines(std::string_view text, const RuleOptions& options, PreparedLine* lines,
                         std::size_t capacity, char* bodies, std::size_t room) {
  const Prepare job{text, &options, lines, capacity, bodies, room};
  return walk_classes::RunOnActivePath<Prepare>(&job);
}

JoinedLines JoinPreparedLines(const PreparedLine* lines, std::size_t count, std::string_view text,
                              const char* bodies, const RuleOptions& options, PositionState& state,
                              char* out, std::size_t room) {
  const masked_rules::MaskedRules rules = masked_rules::RulesFor(options);
  JoinedLines joined;
  for (; joined.lines < count && room - joined.written >= kWalkLineRoom; ++joined.lines) {
    const PreparedLine& prepared = lines[joined.lines];
    char* const line_out = out + joined.written;
    if ((prepared.kind & PreparedLine::kWhole) != 0) {
      if (prepared.size >= kMaskedLineLimit) break;  // the caller's
      joined.written +=
          TransformLineInto(text.substr(prepared.line, prepared.size), options, state, line_out);
      continue;
    }
    if (prepared.inches != PreparedLine::kModeKept) state.Inches = prepared.inches != 0;
    if (prepared.incremental != PreparedLine::kModeKept) {
      state.Incremental = prepared.incremental != 0;
    }
    // As TransformMasked: a move in incremental mode is measured as no point;
    // a plunge or a lift (Z) is never dropped, nor is a line that is no move.
    const bool move = (prepared.kind & PreparedLine::kMove) != 0;
    const bool short_move =
        MeasureMoveByBounds((move & !state.Incremental) ? prepared.point : NoMovePoint,
                            state.Inches ? *rules.inches : *rules.millimetres, state);
    const char* const line = text.data() + prepared.line;
    const bool wrap = short_move && rules.remove_short_moves && move &&
                      BytesEqual(line, prepared.code_size, 'Z') == 0;
    const char* const base = (prepared.kind & PreparedLine::kInText) != 0 ? text.data() : bodies;
    joined.written += WriteBody(base + prepared.body, prepared.size, wrap, line_out);
  }
  return joined;
}

}  // namespace tessaro
