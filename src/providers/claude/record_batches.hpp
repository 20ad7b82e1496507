// The records of a session file read a batch of lines at a time on other threads while
// the next batch is gathered, and put together in file order.
#pragma once

#include <cstddef>
#include <deque>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "providers/claude/record_reader.hpp"

namespace trovane::claude {

// What the lines gave, as read_record gives it over them one after another; or, when a
// line that does not parse is not UTF-8 either, `bad_utf8` (the facts and messages are
// then of no use).
struct RecordsRead {
  SessionFacts facts;
  std::vector<TrovaneMessage> messages;
  bool bad_utf8 = false;
};

class RecordBatches {
 public:
  static constexpr std::size_t kBatchBytes = std::size_t{1} << 20;
  explicit RecordBatches(std::size_t batch_bytes = kBatchBytes);
  RecordBatches(const RecordBatches&) = delete;
  RecordBatches& operator=(const RecordBatches&) = delete;
  ~RecordBatches();

  // Takes a copy of the next line that is not blank. False once a line already read is
  // known to be not UTF-8: the lines after it need not be read.
  bool add(std::string_view line);
  // Reads the lines gathered last, waits for the other batches and gives the result.
  RecordsRead finish();

 private:
  struct Batch {
    std::string text;
    std::vector<std::pair<std::size_t, std::size_t>> lines;  // offset and size in text
  };
  struct Pending {
    std::shared_ptr<Batch> batch;
    std::future<RecordsRead> read;
  };
  static RecordsRead read_batch(const Batch& batch);
  std::shared_ptr<Batch> fresh_batch();
  void launch();
  void take_oldest();
  void absorb(RecordsRead part);

  std::size_t batch_bytes_;
  std::size_t in_flight_;
  std::shared_ptr<Batch> current_;
  // Batches read already, kept for their buffers: a new one each time would be mapped
  // and faulted in page by page.
  std::vector<std::shared_ptr<Batch>> spare_;
  std::deque<Pending> pending_;
  // What the batches read so far gave.
  SessionFacts facts_;
  std::vector<TrovaneMessage> messages_;
  bool stopped_ = false;
};

}  // namespace trovane::claude
