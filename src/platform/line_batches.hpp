// The lines of a file read a batch at a time on other threads while the next batch is
// gathered, and what each batch gave taken on the gathering thread in file order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/error.hpp"
#include "platform/file_lines.hpp"
#include "platform/parallel.hpp"
#include "platform/text.hpp"

namespace trovane::platform {

// Copies of a run of lines, each with the number the caller gave it.
struct LineBatch {
  // How much text a batch gathers before it is read, unless its reader says otherwise.
  static constexpr std::size_t kBytes = std::size_t{1} << 20;
  struct Line {
    std::size_t offset = 0, size = 0, number = 0;
  };
  std::string text;
  std::vector<Line> lines;

  std::string_view line(const Line& l) const { return {text.data() + l.offset, l.size}; }
};

// `read` runs on any thread, once per batch; `take` runs on the gathering thread with
// each batch's part in file order and returns false to stop, after which no later batch
// is read or taken. Batches are read on as many other threads as a reading may take
// at once (platform::helper_threads); the gathering thread reads the last one itself,
// so input of less than one batch never starts a thread. Where no thread can be had, or
// none may be started, batches are read on the gathering thread in turn.
template <class Part>
class LineBatches {
 public:
  static constexpr std::size_t kBatchBytes = LineBatch::kBytes;

  // `in_flight`: how many batches are read on other threads at once (none: all on the
  // gathering thread), for a caller that shares the helper threads between readings
  // that run side by side.
  LineBatches(std::function<Part(const LineBatch&)> read, std::function<bool(Part&&)> take,
              std::size_t batch_bytes = kBatchBytes, std::size_t in_flight = helper_threads())
      : read_(std::move(read)),
        take_(std::move(take)),
        batch_bytes_(std::max<std::size_t>(batch_bytes, 1)),
        in_flight_(in_flight) {}
  LineBatches(const LineBatches&) = delete;
  LineBatches& operator=(const LineBatches&) = delete;
  ~LineBatches() {
    for (Pending& pending : pending_) {
      if (pending.read.valid()) pending.read.wait();
    }
  }

  // Takes a copy of the line; false once a part stopped the reading (the lines after
  // it need not be gathered).
  bool add(std::string_view line, std::size_t number = 0) {
    if (stopped_) return false;
    if (!current_) current_ = fresh_batch();
    current_->lines.push_back({current_->text.size(), line.size(), number});
    current_->text.append(line);
    if (current_->text.size() >= batch_bytes_) launch();
    return !stopped_;
  }

  // Reads the lines gathered last and takes every batch's part, in order.
  void finish() {
    std::shared_ptr<LineBatch> last = std::exchange(current_, nullptr);
    std::optional<Part> part;
    if (last && !stopped_) part.emplace(read_(*last));
    while (!pending_.empty()) take_oldest();
    if (part && !stopped_) stopped_ = !take_(std::move(*part));
  }

  bool stopped() const { return stopped_; }

 private:
  struct Pending {
    std::shared_ptr<LineBatch> batch;
    std::future<Part> read;
  };

  std::shared_ptr<LineBatch> fresh_batch() {
    if (!spare_.empty()) {
      std::shared_ptr<LineBatch> batch = std::move(spare_.back());
      spare_.pop_back();
      batch->text.clear();
      batch->lines.clear();
      return batch;
    }
    auto batch = std::make_shared<LineBatch>();
    // Room for the last line that fills it, without growing.
    batch->text.reserve(batch_bytes_ + batch_bytes_ / 4);
    return batch;
  }

  void take_oldest() {
    Pending oldest = std::move(pending_.front());
    pending_.pop_front();
    Part part = oldest.read.get();
    if (!stopped_) stopped_ = !take_(std::move(part));
    // Kept for its buffer: a new one each time would be mapped and faulted in page by page.
    spare_.push_back(std::move(oldest.batch));
  }

  void launch() {
    while (!pending_.empty() && pending_.size() >= in_flight_ && !stopped_) take_oldest();
    std::shared_ptr<LineBatch> batch = std::exchange(current_, nullptr);
    if (stopped_) return;
    if (in_flight_ == 0) {
      stopped_ = !take_(read_(*batch));
      spare_.push_back(std::move(batch));
      return;
    }
    try {
      std::future<Part> read = std::async(std::launch::async, [this, batch] { return read_(*batch); });
      pending_.push_back({std::move(batch), std::move(read)});
    } catch (const std::system_error&) {
      // No thread to be had: read it here, after those before it.
      while (!pending_.empty()) take_oldest();
      if (!stopped_) stopped_ = !take_(read_(*batch));
    }
  }

  std::function<Part(const LineBatch&)> read_;
  std::function<bool(Part&&)> take_;
  std::size_t batch_bytes_;
  std::size_t in_flight_;
  std::shared_ptr<LineBatch> current_;
  std::vector<std::shared_ptr<LineBatch>> spare_;
  std::deque<Pending> pending_;
  bool stopped_ = false;
};

// Feeds every non-blank line of `lines` to `batches` and gives what they read. A line
// too long to hold fails the reading (passing over it would lose a record without a
// word), unless a line before it is not UTF-8, which fails it first.
template <class Batches>
auto read_line_batches(ForwardLines& lines, Batches& batches, std::string_view source_path)
    -> Result<decltype(batches.finish())> {
  for (std::size_t number = 1;; ++number) {
    const auto line = lines.next();
    if (!line) break;
    if (lines.overlong()) {
      if (batches.finish().bad_utf8) return fail("stream did not contain valid UTF-8");
      return fail(overlong_line_error(number, source_path));
    }
    // A line that is not valid UTF-8 is never blank.
    if (text::trim(*line).empty()) continue;
    if (!batches.add(*line)) break;
  }
  auto read = batches.finish();
  if (read.bad_utf8) return fail("stream did not contain valid UTF-8");
  if (lines.error()) return fail(Error::from_os(lines.error()));
  return read;
}

}  // namespace trovane::platform
