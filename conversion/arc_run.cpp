#include "conversion/arc_run.h"

#include "conversion/arc_lines.h"
#include "conversion/arc_segments.h"
#include "conversion/conversion_run.h"
#include "conversion/gcode_reader.h"
#include "conversion/line_scan.h"
#include "textfile/line_reader.h"
#include "textfile/line_writer.h"

namespace tessaro {
namespace {

class WriterSink final : public SegmentSink {
 public:
  explicit WriterSink(LineWriter& writer) : writer_(writer) {}
  void Line(std::string_view line) override { writer_.WriteLine(line); }
  char* Reserve(std::size_t size) override { return writer_.Reserve(size); }
  void Commit(std::size_t size) override { writer_.Commit(size); }

 private:
  LineWriter& writer_;
};

// The short-move rule measures the numbers of a move's X and Y words as they
// are written, in the file's own units (the threshold converted in G20) and
// without regard to G91.
// The point an arc leaves is therefore its end in the same terms: the
// absolute X and Y of the program, as a G1 line written in G90 at the end
// would give them (and as -a, which keeps the arc's own end words, gives in
// G90). When an axis is unknown (a G91 arc after G28, say) the last kept
// point stays where it was, as it would for a line the rule cannot read.
void KeepArcEnd(const GcodeReader& reader, PositionState& state) {
  state.Inches = reader.Inch();  // the arc line's own G20/G21, as the rule would have read it
  if (!reader.PositionKnown(kAxisX) || !reader.PositionKnown(kAxisY)) return;
  const XYPoint end{static_cast<float>(reader.Position(kAxisX)),
                    static_cast<float>(reader.Position(kAxisY))};
  state.Current = end;
  state.LastKept = end;
}

}  // namespace

std::int64_t LinearizeArcLines(LineReader& reader, LineWriter& writer,
                               const ConversionOptions& options, PositionState& state,
                               ArcRefusal& refusal) {
  static_assert(LineReader::kLinePadding >= GcodeReader::kReadPadding,
                "the reader's lines go to ReadPadded as they are");
  GcodeReader gcode;
  WriterSink sink(writer);
  ArcPlan plan;
  std::string out;  // reused for every long line and every arc
  std::int64_t count = 0;
  const auto convert = [&](std::string_view line) {
    ++count;
    switch (gcode.ReadPadded(line)) {
      case LineKind::kOther:
        if (line.size() < kMaskedLineLimit) {
          if (char* room = writer.Reserve(kScanWindow + kTransformSlack)) {
            writer.Commit(TransformLineInto(line, options, state, room));
            return true;
          }
        }
        TransformLine(line, options, state, out);
        writer.WriteLine(out);
        return true;
      case LineKind::kArc:
        if (PlanArc(gcode.arc(), options.ArcTolerance, plan, refusal.reason) &&
            WriteArcSegments(line, gcode.words(), gcode.arc(), plan, sink, refusal.reason)) {
          KeepArcEnd(gcode, state);
          return true;
        }
        break;
      case LineKind::kRefused:
        refusal.reason = gcode.refusal();
        break;
    }
    refusal.line = count;
    return false;
  };
  constexpr std::size_t kBatch = 256;
  std::string_view lines[kBatch];
  for (;;) {
    const std::size_t taken = reader.TakeBufferedLines(lines, kBatch);
    for (std::size_t i = 0; i < taken; ++i) {
      if (!convert(lines[i])) return count;
    }
    if (taken != 0) continue;
    if (reader.AtEnd()) return count;
    if (!convert(reader.ReadLine())) return count;
  }
}

std::int64_t ConvertCommandLineLines(LineReader& reader, LineWriter& writer,
                                     const ConversionOptions& options, PositionState& state,
                                     ArcRefusal& refusal) {
  if (options.ArcTolerance > 0.0) return LinearizeArcLines(reader, writer, options, state, refusal);
  return ConvertLines(reader, writer, options, state, {}, StateLifetime::kThisRunOnly);
}

}  // namespace tessaro
