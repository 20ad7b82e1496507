// Blocks of a file written by a thread of their own while the caller builds the next,
// in order, the first failure kept; the file is one being made by AtomicFile.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/atomic_file.hpp"
#include "platform/error.hpp"

namespace trovane::platform {

// Writes the blocks handed to it in a thread of its own (started with the first one),
// in order, so that the next block is built while the last one goes to the file. After
// a failure nothing more is written and the first failure is kept. Where no thread can
// be started, each block is written at once by the caller.
//
// A file of more than one block is a large one, and it is synced before it takes its
// place: every byte goes to the disk before the caller is done anyway. So a regular
// file's blocks are written past the page cache where the system allows it, which
// saves copying them into it and the memory that would take; a system that refuses
// it gets the same bytes through the page cache.
class BlockWriter {
 public:
  explicit BlockWriter(AtomicFile& file);
  ~BlockWriter();
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;

  // Takes the block's text, leaving `block` empty (with room) for the next one; fails
  // with an earlier block's failure, once that is known.
  Result<void> hand_over(std::string& block);
  // Waits until every block handed over is written (or dropped after a failure), then
  // writes `last` after them on the calling thread; a file that never had a block
  // handed over gets `last` through AtomicFile::append alone.
  Result<void> finish(std::string_view last = {});

 private:
  struct Aligned;
  void run();
  // The bytes after those before them; on the writing thread, or on the caller's
  // before the thread starts or once it has stopped.
  Result<void> put(std::string_view bytes);
  void open_out();
  Result<void> write_staged();
  Result<void> end_direct();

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
  // Where put() writes, set by the first block: the file's descriptor (-1: through
  // AtomicFile::append) and, while the blocks go past the page cache, the aligned
  // buffer they are gathered in.
  bool out_open_ = false;
  int fd_ = -1;
  std::unique_ptr<Aligned> stage_;
  std::size_t staged_ = 0;
};

}  // namespace trovane::platform
