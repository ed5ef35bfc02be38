#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace tessaro {

// Runs one piece of work at a time on a thread of its own, for a caller that
// hands over pieces every few hundred microseconds and waits for each one's
// end soon after. Both sides first poll for the other (about a fifth of a
// millisecond) and only then sleep: waking a sleeping thread took about 80
// microseconds on the 2-core virtual machine of the benchmarks, a sixth of
// the piece itself.
//
// Whatever the work reads or writes belongs to the thread from Start() until
// Wait() returns, and to the caller again afterwards (the counters below are
// sequentially consistent, so they order every access).
class HandoffThread {
 public:
  HandoffThread() = default;
  ~HandoffThread();  // waits for the piece under way, then ends the thread
  HandoffThread(const HandoffThread&) = delete;
  HandoffThread& operator=(const HandoffThread&) = delete;

  // Runs `work` on the thread; the previous piece must have been waited for.
  // When no thread can be started, runs `work` here before returning.
  void Start(std::function<void()> work);

  // Waits until the piece last started has returned; at once when none is.
  void Wait();

 private:
  void Run();
  // Returns once `ready()` holds: polls, then sleeps on wake_.
  template <typename Ready>
  void Await(Ready ready);
  // Wakes the other side if it sleeps; after a change it may be waiting for.
  void Notify();

  std::thread thread_;
  std::function<void()> work_;          // the piece; set before started_ grows
  std::atomic<std::uint64_t> started_{0};   // pieces handed over
  std::atomic<std::uint64_t> finished_{0};  // pieces returned; <= started_
  std::atomic<bool> stopping_{false};
  std::atomic<int> sleepers_{0};  // sides inside wake_.wait (or about to be)
  std::mutex mutex_;
  std::condition_variable wake_;
};

}  // namespace tessaro
