// The thread that runs one piece at a time (reading ahead, writing behind,
// writing part of the arcs): every piece runs once, in order, and is finished
// when Wait returns, whether either side looked for the other or slept.

#include "textfile/worker_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace tessaro {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

// Sleeping at once (as for reads and writes) and looking first (as for arcs).
class WorkerThreadTest : public ::testing::TestWithParam<microseconds> {};

// Many short pieces back to back. The counter is a plain int: only the
// hand-over orders its accesses (a sanitizer build sees a race if it does
// not).
TEST_P(WorkerThreadTest, EveryPieceHasRunWhenWaitReturns) {
  WorkerThread thread(GetParam());
  int counter = 0;
  for (int i = 0; i < 20000; ++i) {
    thread.Start([&counter] { ++counter; });
    EXPECT_TRUE(thread.Busy());
    thread.Wait();
    EXPECT_FALSE(thread.Busy());
    ASSERT_EQ(counter, i + 1);
  }
}

// Gaps longer than the looking: the thread sleeps before each piece, and the
// caller sleeps in Wait while a slow piece runs. A lost wake-up hangs here.
TEST_P(WorkerThreadTest, WakesASideThatSlept) {
  WorkerThread thread(GetParam());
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

// A reader closed and opened again stops its thread and starts a new one:
// the new thread runs the pieces handed to it, not those the old one did.
TEST_P(WorkerThreadTest, StartsAgainAfterStop) {
  WorkerThread thread(GetParam());
  int counter = 0;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 5; ++i) {
      thread.Start([&counter] { ++counter; });
      thread.Wait();
    }
    thread.Stop();
    ASSERT_EQ(counter, 5 * (round + 1));
  }
}

// Destroyed with a piece under way: the piece finishes first.
TEST_P(WorkerThreadTest, DestructorWaitsForThePiece) {
  bool finished = false;
  {
    WorkerThread thread(GetParam());
    thread.Start([&finished] {
      std::this_thread::sleep_for(milliseconds(5));
      finished = true;
    });
  }
  EXPECT_TRUE(finished);
  WorkerThread never_started(GetParam());  // and one that never ran a piece ends at once
  never_started.Wait();
  never_started.Stop();
}

INSTANTIATE_TEST_SUITE_P(Polls, WorkerThreadTest,
                         ::testing::Values(microseconds(0), microseconds(300)),
                         [](const auto& test_info) {
                           return "Poll" + std::to_string(test_info.param.count()) + "us";
                         });

}  // namespace
}  // namespace tessaro
