// Reading the records took three quarters of an export once the writing was fast, and
// the lines of a file are independent of each other but for the session facts, which
// are put together from each batch's in file order: the first id, folder and time of
// the file are the first batch's that has one, the last time and title the last's.
#include "providers/claude/record_batches.hpp"

#include <iterator>
#include <utility>

#include "platform/text.hpp"

namespace trovane::claude {

RecordBatches::RecordBatches(std::size_t batch_bytes)
    : batches_(
          read_batch, [this](RecordsRead&& part) { return absorb(std::move(part)); }, batch_bytes) {}

RecordsRead RecordBatches::read_batch(const platform::LineBatch& batch) {
  RecordsRead out;
  out.bytes = batch.text.size();
  for (const platform::LineBatch::Line& l : batch.lines) {
    const std::string_view line = batch.line(l);
    // A line that parses is valid UTF-8 already; only a refused one needs the pass.
    if (!read_record(line, out.facts, out.messages) && !text::is_valid_utf8(line)) {
      out.bad_utf8 = true;
      break;
    }
  }
  return out;
}

bool RecordBatches::absorb(RecordsRead&& part) {
  if (!facts_.session_id) facts_.session_id = std::move(part.facts.session_id);
  if (!facts_.cwd) facts_.cwd = std::move(part.facts.cwd);
  if (!facts_.first_time) facts_.first_time = part.facts.first_time;
  if (part.facts.last_time) facts_.last_time = part.facts.last_time;
  if (part.facts.title) facts_.title = std::move(part.facts.title);
  // Appended as each batch comes rather than joined at the end: the batches' own lists
  // were taken on other threads, and memory freed there is not reused here, so the
  // messages would be held twice.
  if (messages_.empty()) {
    messages_ = std::move(part.messages);
    // Growing the list by doubling moved every message again and again and touched
    // twice its memory; room that the guess leaves unused is never touched.
    if (part.bytes > 0 && expected_bytes_ > part.bytes && !messages_.empty()) {
      const double per_byte = static_cast<double>(messages_.size()) / static_cast<double>(part.bytes);
      messages_.reserve(static_cast<std::size_t>(per_byte * static_cast<double>(expected_bytes_) * 1.125) + 1);
    }
  } else {
    messages_.insert(messages_.end(), std::make_move_iterator(part.messages.begin()),
                     std::make_move_iterator(part.messages.end()));
  }
  bad_utf8_ = part.bad_utf8;
  return !bad_utf8_;
}

RecordsRead RecordBatches::finish() {
  batches_.finish();
  RecordsRead out;
  out.bad_utf8 = bad_utf8_;
  out.facts = std::exchange(facts_, SessionFacts{});
  out.messages = std::exchange(messages_, {});
  return out;
}

}  // namespace trovane::claude
