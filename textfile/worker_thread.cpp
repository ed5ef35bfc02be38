#include "textfile/worker_thread.h"

#include <system_error>
#include <utility>

namespace tessaro {

WorkerThread::~WorkerThread() {
  Stop();
}

template <typename Ready>
void WorkerThread::Await(std::chrono::microseconds poll, Ready ready) {
  if (poll.count() > 0) {
    const auto until = std::chrono::steady_clock::now() + poll;
    for (int i = 1;; ++i) {
      if (ready()) return;
      if (i % 64 == 0 && std::chrono::steady_clock::now() > until) break;
    }
  }
  std::unique_lock<std::mutex> lock(mutex_);
  // Counted before the last look at `ready` (inside wait): a side that
  // changes what `ready` reads and then finds no sleeper has made its change
  // visible to that look.
  sleepers_.fetch_add(1);
  wake_.wait(lock, ready);
  sleepers_.fetch_sub(1);
}

void WorkerThread::Notify() {
  if (sleepers_.load() == 0) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
  }  // the sleeper is in wait() or before its look
  wake_.notify_all();
}

void WorkerThread::Start(std::function<void()> work) {
  busy_ = true;
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      work();  // no thread to be had (a process at its thread limit): the work is only slower
      return;
    }
  }
  work_ = std::move(work);
  started_.fetch_add(1);
  Notify();
}

void WorkerThread::Wait() {
  if (!busy_) return;
  busy_ = false;
  if (!thread_.joinable()) return;  // the work ran in Start()
  Await(poll_, [this] { return finished_.load() == started_.load(); });
}

void WorkerThread::Stop() {
  Wait();
  if (!thread_.joinable()) return;
  stopping_.store(true);
  Notify();
  thread_.join();
  stopping_.store(false);
}

void WorkerThread::Run() {
  // A thread started again after Stop() goes on from the pieces already done.
  for (std::uint64_t done = finished_.load();; ++done) {
    Await(thread_poll_, [this, done] { return started_.load() > done || stopping_.load(); });
    if (started_.load() == done) return;  // stopping, and nothing left to do
    work_();
    finished_.fetch_add(1);
    Notify();
  }
}

}  // namespace tessaro
