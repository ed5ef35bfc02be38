#pragma once

#include <QElapsedTimer>
#include <QString>
#include <cstdint>

#include "run/conversion_run.h"

class QWidget;

namespace tessaro {

// Shows a run's line count in a field without slowing the run down: setting a
// field's text costs about 2.5 us, fifty times what converting a line costs,
// so the count is put on screen at most every 50 ms and once more at the end.
// The screen is painted at once (repaint), without taking any event, so no
// click reaches the window while a run lasts.
class LineCountDisplay {
 public:
  explicit LineCountDisplay(QWidget* field);

  // A sink for ConvertFile that calls Notify after every line.
  LineCountSink Sink();

  // Told the count after every line; shows it when 50 ms have passed since
  // the last time it was shown (or since construction), looking at the clock
  // only every 1024 lines.
  void Notify(std::int64_t lines);

  // Shows the final count, unless no line was read: then the field keeps
  // whatever it showed before the run.
  void Finish(std::int64_t lines);

 private:
  void Show(std::int64_t lines);

  QWidget* field_;
  QElapsedTimer since_shown_;  // restarted whenever the count is put on screen
};

// The words for a run's outcome, titled "Information"; empty when there is
// nothing to say.
QString RunMessage(RunStatus status);

}  // namespace tessaro
