// When a run's line count goes on screen: the clock is looked at on every
// 1024th line only, the count shown at most every 50 ms, and once more at the
// end when a line was read.

#include "window/line_count_throttle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/window/fake_window.h"

namespace tessaro {
namespace {

using testing::FakeWindow;

std::vector<std::int64_t> Shown(const FakeWindow& window) {
  std::vector<std::int64_t> lines;
  for (const FakeWindow::Count& count : window.counts) lines.push_back(count.lines);
  return lines;
}

// One line told to a throttle whose clock stands at `elapsed_ms`.
struct NotifyCase {
  std::int64_t line;
  std::int64_t elapsed_ms;
  bool looks_at_clock;
  bool shown;
};

TEST(LineCountThrottleTest, LooksAtTheClockOnEvery1024thLineOnly) {
  const std::vector<NotifyCase> cases = {
      {1, 1000, false, false},    {1023, 1000, false, false}, {1024, 1000, true, true},
      {1025, 1000, false, false}, {2047, 1000, false, false}, {2048, 1000, true, true},
      {3072, 1000, true, true},   {1024, 49, true, false},    {1024, 50, true, true},
      {1024, 51, true, true},     {2048, 0, true, false},
  };
  for (const NotifyCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "line " << c.line << " after " << c.elapsed_ms << " ms");
    FakeWindow window;
    LineCountThrottle throttle(window);
    window.clock_ms = c.elapsed_ms;
    throttle.Notify(c.line);
    EXPECT_EQ(window.clock_reads, c.looks_at_clock ? 1 : 0);
    const std::vector<std::int64_t> expected =
        c.shown ? std::vector<std::int64_t>{c.line} : std::vector<std::int64_t>{};
    EXPECT_EQ(Shown(window), expected);
  }
}

TEST(LineCountThrottleTest, TheClockStartsWithTheThrottleAndAgainAtEveryShow) {
  FakeWindow window;
  window.clock_ms = 500;  // long before the run
  LineCountThrottle throttle(window);
  throttle.Notify(1024);  // no time has passed since the throttle began
  window.clock_ms = 550;
  throttle.Notify(2048);
  throttle.Notify(3072);  // shown a moment ago
  window.clock_ms = 599;
  throttle.Notify(4096);
  window.clock_ms = 600;
  throttle.Notify(5120);
  EXPECT_EQ(Shown(window), (std::vector<std::int64_t>{2048, 5120}));
}

struct FinishCase {
  std::int64_t lines;
  std::vector<std::int64_t> shown;
  std::string_view field;  // LineCountField after the run; it held "7" before
};

// The final count shows however little time has passed; a run that read no
// line leaves the field as it was.
TEST(LineCountThrottleTest, FinishShowsTheFinalCountUnlessNoLineWasRead) {
  const std::vector<FinishCase> cases = {
      {0, {}, "7"},           {1, {1}, "1"},          {1023, {1023}, "1023"},
      {1024, {1024}, "1024"}, {1025, {1025}, "1025"},
  };
  for (const FinishCase& c : cases) {
    SCOPED_TRACE(c.lines);
    FakeWindow window;
    std::string before("7");  // swapped in: GCC 12 warns of a false overlap in assigning "7" here
    window.text[layout::kLineCountField].swap(before);
    LineCountThrottle throttle(window);
    throttle.Finish(c.lines);
    EXPECT_EQ(Shown(window), c.shown);
    EXPECT_EQ(window.text[layout::kLineCountField], c.field);
  }
}

TEST(LineCountThrottleTest, FinishRestartsTheClock) {
  FakeWindow window;
  LineCountThrottle throttle(window);
  window.clock_ms = 100;
  throttle.Finish(1024);
  EXPECT_EQ(window.clock_start_ms, 100);
}

TEST(LineCountThrottleTest, TheSinkTellsTheThrottle) {
  FakeWindow window;
  LineCountThrottle throttle(window);
  const LineCountSink sink = throttle.Sink();
  window.clock_ms = 50;
  for (std::int64_t line = 1; line <= 1025; ++line) sink(line);
  EXPECT_EQ(Shown(window), std::vector<std::int64_t>{1024});
  EXPECT_EQ(window.clock_reads, 1);
}

}  // namespace
}  // namespace tessaro
