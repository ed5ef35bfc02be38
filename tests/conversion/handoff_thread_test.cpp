// The thread that writes part of the arcs: every piece runs once, in order,
// and is finished when Wait returns, whether either side polled or slept.

#include "conversion/handoff_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace tessaro {
namespace {

using std::chrono::milliseconds;

// Many short pieces back to back: both sides find each other while polling.
// The counter is a plain int: only the hand-over orders its accesses (a
// sanitizer build sees a race if it does not).
TEST(HandoffThread, EveryPieceHasRunWhenWaitReturns) {
  HandoffThread thread;
  int counter = 0;
  for (int i = 0; i < 20000; ++i) {
    thread.Start([&counter] { ++counter; });
    thread.Wait();
    ASSERT_EQ(counter, i + 1);
  }
}

// Gaps longer than the polling: the thread sleeps before each piece, and the
// caller sleeps in Wait while a slow piece runs. A lost wake-up hangs here.
TEST(HandoffThread, WakesASideThatSlept) {
  HandoffThread thread;
  int counter = 0;
  for (int i = 0; i < 20; ++i) {
    std::this_thread::sleep_for(milliseconds(2));
    thread.Start([&counter] {
      std::this_thread::sleep_for(milliseconds(2));
      ++counter;
    });
    thread.Wait();
    ASSERT_EQ(counter, i + 1);
  }
}

// Destroyed with a piece under way: the piece finishes first.
TEST(HandoffThread, DestructorWaitsForThePiece) {
  bool finished = false;
  {
    HandoffThread thread;
    thread.Start([&finished] {
      std::this_thread::sleep_for(milliseconds(5));
      finished = true;
    });
  }
  EXPECT_TRUE(finished);
  HandoffThread never_started;  // and one that never ran a piece ends at once
  never_started.Wait();
}

}  // namespace
}  // namespace tessaro
