#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace tessaro {

// Runs one piece of work at a time on a thread of its own, so that a read() or
// write() of one block overlaps the caller's work on another. The thread starts
// with the first piece and ends with Stop() or the destructor; an owner that
// never starts a piece never costs a thread.
//
// Whatever the work reads or writes belongs to the thread from Start() until
// Wait() returns, and to the caller again afterwards: the mutex handed across
// both points orders every access, so the caller needs no lock of its own.
class IoThread {
 public:
  IoThread() = default;
  ~IoThread();  // Stop()
  IoThread(const IoThread&) = delete;
  IoThread& operator=(const IoThread&) = delete;

  // Runs `work` on the thread; the previous piece must have been waited for.
  // When no thread can be started, runs `work` here before returning.
  void Start(std::function<void()> work);

  // Waits until the piece last started has returned; returns at once when none
  // is under way.
  void Wait();

  // True between Start() and the Wait() that follows it.
  bool Busy() const { return started_; }

  // Waits for the piece under way, then ends the thread; nothing when none runs.
  void Stop();

 private:
  void Run();

  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;  // the thread waits here for work or the stop
  std::condition_variable done_;  // the caller waits here for the work's end
  std::function<void()> work_;    // the piece to run; set under mutex_
  bool pending_ = false;          // under mutex_: work_ is started and has not returned
  bool stopping_ = false;         // under mutex_: end the thread once idle
  bool started_ = false;          // the caller's own: Start() was not waited for yet
};

}  // namespace tessaro
