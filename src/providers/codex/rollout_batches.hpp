// The lines of a rollout file read a batch at a time on other threads while the next
// batch is gathered, and put together in file order.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/line_batches.hpp"
#include "providers/codex/rollout_reader.hpp"

namespace trovane::codex {

// What the lines gave, as read_rollout_line gives it over them one after another: the
// last header, and the messages, each with the model of the last header above it. Or,
// when a line passed over unread is not UTF-8, `bad_utf8` (the rest is then of no use).
struct RolloutRead {
  Header header;
  std::vector<TrovaneMessage> messages;
  bool bad_utf8 = false;
};

class RolloutBatches {
 public:
  // What one batch gave: its messages, of which the first `before_header` came before
  // the batch's first header and so take their model from the batches before it.
  struct Part {
    std::optional<Header> header;
    std::vector<TrovaneMessage> messages;
    std::size_t before_header = 0;
    bool bad_utf8 = false;
  };
  static constexpr std::size_t kBatchBytes = platform::LineBatches<Part>::kBatchBytes;
  explicit RolloutBatches(std::size_t batch_bytes = kBatchBytes);

  // Takes a copy of the next line that is not blank. False once a line already read is
  // known to be not UTF-8: the lines after it need not be read.
  bool add(std::string_view line) { return batches_.add(line); }
  // Reads the lines gathered last, waits for the other batches and gives the result.
  RolloutRead finish();

 private:
  static Part read_batch(const platform::LineBatch& batch);
  bool take(Part&& part);

  RolloutRead read_;
  // Last, so that it waits for the batches still being read before the above go.
  platform::LineBatches<Part> batches_;
};

}  // namespace trovane::codex
