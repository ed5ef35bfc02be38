#include "textfile/io_thread.h"

#include <system_error>
#include <utility>

namespace tessaro {

IoThread::~IoThread() {
  Stop();
}

void IoThread::Start(std::function<void()> work) {
  started_ = true;
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      work();  // no thread to be had (a process at its thread limit): the work is only slower
      return;
    }
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    work_ = std::move(work);
    pending_ = true;
  }
  wake_.notify_one();
}

void IoThread::Wait() {
  if (!started_) return;
  started_ = false;
  if (!thread_.joinable()) return;  // the work ran in Start()
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return !pending_; });
}

void IoThread::Stop() {
  Wait();
  if (!thread_.joinable()) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
  stopping_ = false;
}

void IoThread::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return pending_ || stopping_; });
    if (!pending_) return;  // stopping, and nothing left to do
    lock.unlock();
    work_();
    lock.lock();
    pending_ = false;
    done_.notify_one();
  }
}

}  // namespace tessaro
