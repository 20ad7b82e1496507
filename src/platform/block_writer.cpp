// The writing thread of BlockWriter: one block in hand, one waiting, so memory holds
// two blocks beside the one being built.
#include "platform/block_writer.hpp"

#include <system_error>

namespace trovane::platform {

Result<void> BlockWriter::hand_over(std::string& block) {
  if (!started_) {
    started_ = true;
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      // Then every block is written right here.
    }
  }
  if (!thread_.joinable()) {
    if (failure_) return fail(*failure_);
    auto written = file_.append(block);
    block.clear();
    if (!written) failure_ = written.error();
    return written;
  }
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !pending_full_; });
  if (failure_) return fail(*failure_);
  pending_.swap(block);
  block.clear();
  pending_full_ = true;
  changed_.notify_all();
  return {};
}

Result<void> BlockWriter::finish() {
  if (thread_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  if (failure_) return fail(*failure_);
  return {};
}

void BlockWriter::run() {
  std::string writing;
  while (true) {
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return pending_full_ || closing_; });
      if (!pending_full_) return;
      writing.swap(pending_);
      pending_full_ = false;
    }
    changed_.notify_all();
    if (!failed_) {
      auto written = file_.append(writing);
      if (!written) {
        std::lock_guard lock(mutex_);
        failure_ = written.error();
        failed_ = true;
      }
    }
    writing.clear();
  }
}

}  // namespace trovane::platform
