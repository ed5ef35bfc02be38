#include "conversion/handoff_thread.h"

#include <system_error>
#include <utility>

#include <chrono>

namespace tessaro {
namespace {

constexpr std::chrono::microseconds kPollTime{300};

}  // namespace

HandoffThread::~HandoffThread() {
  if (!thread_.joinable()) return;
  Wait();
  stopping_.store(true);
  Notify();
  thread_.join();
}

template <typename Ready>
void HandoffThread::Await(Ready ready) {
  const auto until = std::chrono::steady_clock::now() + kPollTime;
  for (int i = 1;; ++i) {
    if (ready()) return;
    if (i % 64 == 0 && std::chrono::steady_clock::now() > until) break;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  // Counted before the last look at `ready` (inside wait): a side that
  // changes what `ready` reads and then finds no sleeper has made its change
  // visible to that look.
  sleepers_.fetch_add(1);
  wake_.wait(lock, ready);
  sleepers_.fetch_sub(1);
}

void HandoffThread::Notify() {
  if (sleepers_.load() == 0) return;
  { const std::lock_guard<std::mutex> lock(mutex_); }  // the sleeper is in wait() or before its look
  wake_.notify_all();
}

void HandoffThread::Start(std::function<void()> work) {
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      work();  // no thread to be had (a process at its thread limit): only slower
      return;
    }
  }
  work_ = std::move(work);
  started_.fetch_add(1);
  Notify();
}

void HandoffThread::Wait() {
  if (!thread_.joinable()) return;
  Await([this] { return finished_.load() == started_.load(); });
}

void HandoffThread::Run() {
  for (std::uint64_t done = 0;; ++done) {
    Await([this, done] { return started_.load() > done || stopping_.load(); });
    if (started_.load() == done) return;  // stopping, and nothing left to do
    work_();
    finished_.fetch_add(1);
    Notify();
  }
}

}  // namespace tessaro
