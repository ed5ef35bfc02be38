#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace tessaro {

// Runs one piece of work at a time on a thread of its own, so that one piece
// (a read() or write() of a block, the segments of a batch of arcs) overlaps
// the caller's work on another. The thread starts with the first piece and
// ends with Stop() or the destructor; an owner that never starts a piece
// never costs a thread.
//
// Whatever the work reads or writes belongs to the thread from Start() until
// Wait() returns, and to the caller again afterwards (the counters below are
// sequentially consistent, so they order every access); the caller needs no
// lock of its own.
class WorkerThread {
 public:
  // `poll`: how long each side looks for the other before it sleeps. Zero
  // for pieces far apart (a block's read or write); for pieces that follow
  // each other within microseconds, a fraction of a millisecond: waking a
  // sleeping thread costs much of such a piece's time. `thread_poll`, when
  // given, is the thread's own, for a thread whose next piece comes later
  // than the caller's wait for the last: looking for it would only take the
  // core from the program's other threads.
  explicit WorkerThread(std::chrono::microseconds poll = {}) : WorkerThread(poll, poll) {}
  WorkerThread(std::chrono::microseconds poll, std::chrono::microseconds thread_poll)
      : poll_(poll), thread_poll_(thread_poll) {}
  ~WorkerThread();  // Stop()
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Runs `work` on the thread; the previous piece must have been waited for.
  // When no thread can be started, runs `work` here before returning.
  void Start(std::function<void()> work);

  // Waits until the piece last started has returned; returns at once when none
  // is under way.
  void Wait();

  // True between Start() and the Wait() that follows it.
  bool Busy() const { return busy_; }

  // Whether the piece last started has returned (Wait() would not wait);
  // true when none is under way.
  bool Done() const { return !busy_ || finished_.load() == started_.load(); }

  // Waits for the piece under way, then ends the thread; nothing when none runs.
  void Stop();

 private:
  void Run();
  // Returns once `ready()` holds: looks for `poll`, then sleeps on wake_.
  template <typename Ready>
  void Await(std::chrono::microseconds poll, Ready ready);
  // Wakes the other side if it sleeps; after a change it may be waiting for.
  void Notify();

  const std::chrono::microseconds poll_;         // the caller's, in Wait()
  const std::chrono::microseconds thread_poll_;  // the thread's, between pieces
  std::thread thread_;
  std::function<void()> work_;              // the piece; set before started_ grows
  std::atomic<std::uint64_t> started_{0};   // pieces handed to the thread
  std::atomic<std::uint64_t> finished_{0};  // pieces returned; <= started_
  std::atomic<bool> stopping_{false};       // end the thread once idle
  std::atomic<int> sleepers_{0};            // sides inside wake_.wait (or about to be)
  std::mutex mutex_;
  std::condition_variable wake_;
  bool busy_ = false;  // the caller's own: Start() was not waited for yet
};

}  // namespace tessaro
