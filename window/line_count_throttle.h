#pragma once

// Shows a run's line count without slowing the run down: putting a text on
// screen costs far more than converting a line, so the count goes on screen
// at most every layout::kShowCountEveryMs and once more at the end. No
// toolkit here: the window gives its clock and its count field.

#include <cstdint>

#include "run/conversion_run.h"
#include "window/window_layout.h"

namespace tessaro {

// A window's count field and the clock that times it.
class CountScreen {
 public:
  // Milliseconds since RestartCountClock.
  virtual std::int64_t CountClockMs() = 0;
  virtual void RestartCountClock() = 0;
  // Puts `lines` into LineCountField and paints it at once, without taking
  // any input, so no click reaches the window while a run lasts.
  virtual void ShowCount(std::int64_t lines) = 0;

 protected:
  ~CountScreen() = default;
};

class LineCountThrottle {
 public:
  // The clock is looked at after every this many lines only: read on every
  // line, it would cost a good part of the conversion.
  static constexpr std::int64_t kLinesPerClockCheck = 1024;  // a power of two

  // Starts the screen's clock: the first count shows kShowCountEveryMs after
  // the run began at the earliest.
  explicit LineCountThrottle(CountScreen& screen) : screen_(screen) { screen_.RestartCountClock(); }

  // A sink for ConvertFile that calls Notify after every line.
  LineCountSink Sink() {
    return {[](void* self, std::int64_t lines) {
              static_cast<LineCountThrottle*>(self)->Notify(lines);
            },
            this};
  }

  // Told the count after every line; on every 1024th line looks at the
  // clock, and shows the count when kShowCountEveryMs have passed since it
  // was last shown.
  void Notify(std::int64_t lines) {
    if ((lines & (kLinesPerClockCheck - 1)) != 0) return;
    if (screen_.CountClockMs() >= layout::kShowCountEveryMs) Show(lines);
  }

  // Shows the final count, unless no line was read: then the field keeps
  // whatever it showed before the run.
  void Finish(std::int64_t lines) {
    if (lines > 0) Show(lines);
  }

 private:
  void Show(std::int64_t lines) {
    screen_.ShowCount(lines);
    screen_.RestartCountClock();
  }

  CountScreen& screen_;
};

}  // namespace tessaro
