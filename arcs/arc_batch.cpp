/*
 * Fills and writes the batches of the threaded arc run. BatchReader::Read passes each line through
 * the modal reader. A line that is no arc is transformed at once into its output in Batch::text.
 * An arc line is stored as read, with an ArcJob holding the reader's words and arc, and KeepArcEnd
 * moves the shared PositionState to the arc's end. WriteBatchLines later writes any range of a
 * batch to a sink, copying the stored text and expanding each job into segments. Reading carries
 * state from line to line, so it must follow file order; writing needs only the batch.
 */
#include "arcs/arc_batch.h"

#include <cmath>
#include <numbers>

#include "arcs/arc_segments.h"
#include "numbers/units.h"
#include "rules/line_scan.h"
#include "rules/long_line.h"
#include "textfile/line_writer.h"
#include "textfile/string_and_writer_sinks.h"

namespace tessaro {

void KeepArcEnd(const GcodeReader& reader, PositionState& state) {
  // The arc line's own G20/G21 and G90/G91, as the rule would have read them.
  state.Inches = reader.Inch();
  state.Incremental = !reader.Absolute();
  if (state.Incremental) {
    state.Current = NoMovePoint;
    state.LastKept = NoMovePoint;
    return;
  }
  if (!reader.PositionKnown(kAxisX) || !reader.PositionKnown(kAxisY)) return;
  const XYPoint end{static_cast<float>(reader.Position(kAxisX)),
                    static_cast<float>(reader.Position(kAxisY))};
  state.Current = end;
  state.LastKept = end;
}

namespace {

// About how many segments an arc becomes at `tolerance` (program units):
// the count of a full circle of its start radius for each turn, from the
// sagitta r (1 - cos(step / 2)) ~ r step^2 / 8. Only sizes the work handed
// to the second thread; the plan itself is PlanArc's.
double SegmentEstimate(const ArcMove& arc, double tolerance) {
  // With I/J the centre is given relative to the start, so its length is the radius: centre (3, 4)
  // gives radius 5.
  const double radius =
      arc.radius_form ? std::fabs(arc.radius)
                      : std::sqrt(arc.centre[0] * arc.centre[0] + arc.centre[1] * arc.centre[1]);
  // Example: radius 5, tolerance 0.01 and one turn give pi * sqrt(5 / 0.02) ≈ 49.7, plus 1 ≈ 50.7.
  return static_cast<double>(arc.turns) * std::numbers::pi * std::sqrt(radius / (2.0 * tolerance)) +
         1.0;
}

}  // namespace

std::size_t WriteBatchLines(const Batch& batch, std::size_t from, std::size_t to,
                            double tolerance_mm, LineSink& sink, std::string& reason) {
  ArcPlan plan;
  // Stops at the first arc that fails and returns its index; every line before it has already been
  // handed to the sink.
  for (std::size_t i = from; i < to; ++i) {
    const BatchLine& line = batch.lines[i];
    const std::string_view text(batch.text.data() + line.begin, line.size);
    if (line.job < 0) {
      sink.Put(text);
      continue;
    }
    const ArcJob& job = batch.jobs[static_cast<std::size_t>(line.job)];
    // A job without a kept word list belongs to a long line, whose words are parsed again from its
    // stored text.
    const GcodeWords words = job.read_words ? GcodeWords::OfText(text) : GcodeWords(job.words);
    if (!PlanArc(job.arc, tolerance_mm, plan, reason) ||
        !WriteArcSegments(text, words, job.arc, plan, sink, reason)) {
      return i;
    }
  }
  return to;
}

void BatchReader::AddText(Batch& batch, std::string_view line) {
  const std::size_t begin = batch.text.size();
  // A short line is transformed in place into room grown by kScanWindow + kTransformSlack, and the
  // text is then cut back to the bytes written.
  if (line.size() < kMaskedLineLimit) {
    batch.text.resize(begin + kScanWindow + kTransformSlack);
    const std::size_t size = TransformLineInto(line, options_, state_, batch.text.data() + begin);
    batch.text.resize(begin + size);
  } else {
    StringSink sink(batch.text);  // no copy of the result on the way
    TransformLongLine(line, options_, state_, sink);
    // The terminator is added here because a BatchLine's text for a line that is no arc includes
    // it.
    batch.text += "\r\n";
  }
  batch.lines.push_back({static_cast<std::uint32_t>(begin),
                         static_cast<std::uint32_t>(batch.text.size() - begin), -1});
}

void BatchReader::AddArc(Batch& batch, std::string_view line) {
  // The jobs vector grows only when every slot is in use, so reused ArcJobs keep their words'
  // capacity from earlier batches.
  if (batch.job_count == batch.jobs.size()) batch.jobs.emplace_back();
  ArcJob& job = batch.jobs[batch.job_count];
  job.read_words = gcode_.words().list() == nullptr;
  if (job.read_words) {
    job.words.clear();
  } else {
    // The words are taken from the reader rather than copied, so the job owns them while the
    // reader moves on.
    gcode_.HandOverWords(job.words);  // swapped, not copied
  }
  job.arc = gcode_.arc();
  const std::size_t begin = batch.text.size();
  // The arc line is kept untransformed; its segments are only produced when the batch is written.
  batch.text.append(line);
  batch.lines.push_back({static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(line.size()),
                         static_cast<std::int32_t>(batch.job_count)});
  ++batch.job_count;
  // Called after the line is stored, so the rules of the following lines start from this arc's
  // end.
  KeepArcEnd(gcode_, state_);
}

std::size_t BatchReader::Read(Batch& batch, const std::string_view* lines, std::size_t from,
                              std::size_t to) {
  const double tolerance = tolerance_mm_;
  std::size_t i = from;
  while (i < to && !batch.Full()) {
    const std::string_view line = lines[i++];
    ++count_;
    switch (gcode_.ReadPadded(line)) {
      case LineKind::kOther:
        AddText(batch, line);
        break;
      case LineKind::kArc: {
        const double estimate = SegmentEstimate(
            gcode_.arc(), gcode_.arc().inch ? tolerance / kMillimetresPerInch : tolerance);
        // Written as a negation so that a NaN estimate also counts as big. A big arc is left out
        // of segments, so it does not fill the batch, and its index is the slot AddArc is about to
        // fill.
        if (!(estimate <= big_arc_segments_)) {
          batch.has_big_arc = true;
          batch.last_big_arc = batch.lines.size();
        } else {
          batch.segments += estimate;
        }
        AddArc(batch, line);
        break;
      }
      case LineKind::kRefused:
        batch.refused = true;
        batch.refusal = gcode_.refusal();
        // i already points past the refused line, which is counted but not added to the batch.
        return i;
    }
  }
  return i;
}

}  // namespace tessaro
