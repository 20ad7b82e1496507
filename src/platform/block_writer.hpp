// Blocks of a file written by a thread of their own while the caller builds the next,
// in order, the first failure kept; the file is one being made by AtomicFile.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/atomic_file.hpp"
#include "platform/error.hpp"

namespace trovane::platform {

// Writes the blocks handed to it in a thread of its own (started with the first one),
// in order, so that the next block is built while the last one goes to the file. After
// a failure nothing more is written and the first failure is kept. Where no thread can
// be started, each block is written at once by the caller.
class BlockWriter {
 public:
  explicit BlockWriter(AtomicFile& file) : file_(file) {}
  ~BlockWriter() { (void)finish(); }
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;

  // Takes the block's text, leaving `block` empty (with room) for the next one; fails
  // with an earlier block's failure, once that is known.
  Result<void> hand_over(std::string& block);
  // Waits until every block handed over is written (or dropped after a failure).
  Result<void> finish();

 private:
  void run();

  AtomicFile& file_;
  bool started_ = false;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string pending_;
  bool pending_full_ = false;
  bool closing_ = false;
  bool failed_ = false;  // read and written by the writing thread only
  std::optional<Error> failure_;
};

}  // namespace trovane::platform
