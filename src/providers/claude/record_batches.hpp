// The records of a session file read a batch of lines at a time on other threads while
// the next batch is gathered, and put together in file order.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/line_batches.hpp"
#include "providers/claude/record_reader.hpp"

namespace trovane::claude {

// What the lines gave, as read_record gives it over them one after another; or, when a
// line that does not parse is not UTF-8 either, `bad_utf8` (the facts and messages are
// then of no use).
struct RecordsRead {
  SessionFacts facts;
  std::vector<TrovaneMessage> messages;
  bool bad_utf8 = false;
  // The bytes of the lines a batch's part was read from.
  std::size_t bytes = 0;
};

class RecordBatches {
 public:
  static constexpr std::size_t kBatchBytes = platform::LineBatches<RecordsRead>::kBatchBytes;
  explicit RecordBatches(std::size_t batch_bytes = kBatchBytes);

  // Takes a copy of the next line that is not blank. False once a line already read is
  // known to be not UTF-8: the lines after it need not be read.
  bool add(std::string_view line) { return batches_.add(line); }
  // The size of the whole text, when known before its lines: the message list is then
  // given room once, for as many messages as the first batch suggests the whole holds.
  void expect_bytes(std::size_t total) { expected_bytes_ = total; }
  // Reads the lines gathered last, waits for the other batches and gives the result.
  RecordsRead finish();

 private:
  static RecordsRead read_batch(const platform::LineBatch& batch);
  bool absorb(RecordsRead&& part);

  // What the batches read so far gave.
  SessionFacts facts_;
  std::vector<TrovaneMessage> messages_;
  bool bad_utf8_ = false;
  std::size_t expected_bytes_ = 0;
  // Last, so that it waits for the batches still being read before the above go.
  platform::LineBatches<RecordsRead> batches_;
};

}  // namespace trovane::claude
