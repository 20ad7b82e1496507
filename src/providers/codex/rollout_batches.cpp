// The lines of a rollout are independent of each other but for the model, which a
// message takes from the last header above it: a batch sets it for the messages after
// its own first header, and the ones before that get it when the batch is taken, in
// file order, from the batches before.
#include "providers/codex/rollout_batches.hpp"

#include <iterator>
#include <utility>

#include "platform/text.hpp"

namespace trovane::codex {

RolloutBatches::RolloutBatches(std::size_t batch_bytes)
    : batches_(
          read_batch, [this](Part&& part) { return take(std::move(part)); }, batch_bytes) {}

RolloutBatches::Part RolloutBatches::read_batch(const platform::LineBatch& batch) {
  Part out;
  LineRead read;
  for (const platform::LineBatch::Line& l : batch.lines) {
    const std::string_view line = batch.line(l);
    switch (read_rollout_line(line, read)) {
      case LineUse::Unchecked:
        // Passed over whether or not it parses; only its UTF-8 can fail the reading.
        if (!text::is_valid_utf8(line)) {
          out.bad_utf8 = true;
          return out;
        }
        break;
      case LineUse::Nothing:
        break;
      case LineUse::Header:
        out.header = std::move(read.header);
        break;
      case LineUse::Message:
        if (out.header)
          read.message.metadata->model = out.header->model;
        else
          ++out.before_header;
        out.messages.push_back(std::move(read.message));
        break;
    }
  }
  return out;
}

bool RolloutBatches::take(Part&& part) {
  for (std::size_t i = 0; i < part.before_header; ++i) part.messages[i].metadata->model = read_.header.model;
  if (part.header) read_.header = std::move(*part.header);
  // Appended as each batch comes rather than joined at the end: the batches' own lists
  // were taken on other threads, and memory freed there is not reused here, so the
  // messages would be held twice.
  if (read_.messages.empty()) {
    read_.messages = std::move(part.messages);
  } else {
    read_.messages.insert(read_.messages.end(), std::make_move_iterator(part.messages.begin()),
                          std::make_move_iterator(part.messages.end()));
  }
  read_.bad_utf8 = part.bad_utf8;
  return !read_.bad_utf8;
}

RolloutRead RolloutBatches::finish() {
  batches_.finish();
  return std::exchange(read_, RolloutRead{});
}

}  // namespace trovane::codex
