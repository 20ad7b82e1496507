// Reading the records took three quarters of an export once the writing was fast, and
// the lines of a file are independent of each other but for the session facts, which
// are put together from each batch's in file order: the first id, folder and time of
// the file are the first batch's that has one, the last time and title the last's.
#include "providers/claude/record_batches.hpp"

#include <algorithm>
#include <iterator>
#include <system_error>
#include <thread>

#include "platform/parallel.hpp"
#include "platform/text.hpp"

namespace trovane::claude {

// Batches are read on as many other threads as a reading may take at once; the
// gathering thread reads the last one.
RecordBatches::RecordBatches(std::size_t batch_bytes)
    : batch_bytes_(std::max<std::size_t>(batch_bytes, 1)), in_flight_(platform::helper_threads()) {}

RecordBatches::~RecordBatches() {
  for (Pending& pending : pending_) {
    if (pending.read.valid()) pending.read.wait();
  }
}

RecordsRead RecordBatches::read_batch(const Batch& batch) {
  RecordsRead out;
  for (const auto& [offset, size] : batch.lines) {
    const std::string_view line(batch.text.data() + offset, size);
    // A line that parses is valid UTF-8 already; only a refused one needs the pass.
    if (!read_record(line, out.facts, out.messages) && !text::is_valid_utf8(line)) {
      out.bad_utf8 = true;
      break;
    }
  }
  return out;
}

std::shared_ptr<RecordBatches::Batch> RecordBatches::fresh_batch() {
  if (!spare_.empty()) {
    std::shared_ptr<Batch> batch = std::move(spare_.back());
    spare_.pop_back();
    batch->text.clear();
    batch->lines.clear();
    return batch;
  }
  auto batch = std::make_shared<Batch>();
  // Room for the last line that fills it, without growing.
  batch->text.reserve(batch_bytes_ + batch_bytes_ / 4);
  return batch;
}

void RecordBatches::absorb(RecordsRead part) {
  if (stopped_) return;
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
  } else {
    messages_.insert(messages_.end(), std::make_move_iterator(part.messages.begin()),
                     std::make_move_iterator(part.messages.end()));
  }
  stopped_ = part.bad_utf8;
}

void RecordBatches::take_oldest() {
  Pending oldest = std::move(pending_.front());
  pending_.pop_front();
  absorb(oldest.read.get());
  spare_.push_back(std::move(oldest.batch));
}

void RecordBatches::launch() {
  while (pending_.size() >= in_flight_ && !stopped_) take_oldest();
  std::shared_ptr<Batch> batch = std::exchange(current_, nullptr);
  if (stopped_) return;
  try {
    std::future<RecordsRead> read = std::async(std::launch::async, [batch] { return read_batch(*batch); });
    pending_.push_back({std::move(batch), std::move(read)});
  } catch (const std::system_error&) {
    // No thread to be had: read it here, after those before it.
    while (!pending_.empty()) take_oldest();
    absorb(read_batch(*batch));
  }
}

bool RecordBatches::add(std::string_view line) {
  if (stopped_) return false;
  if (!current_) current_ = fresh_batch();
  current_->lines.emplace_back(current_->text.size(), line.size());
  current_->text.append(line);
  if (current_->text.size() >= batch_bytes_) launch();
  return !stopped_;
}

RecordsRead RecordBatches::finish() {
  RecordsRead last;
  if (current_ && !stopped_) last = read_batch(*current_);
  current_ = nullptr;
  while (!pending_.empty()) take_oldest();
  absorb(std::move(last));

  RecordsRead out;
  out.bad_utf8 = stopped_;
  out.facts = std::exchange(facts_, SessionFacts{});
  out.messages = std::exchange(messages_, {});
  stopped_ = false;
  return out;
}

}  // namespace trovane::claude
