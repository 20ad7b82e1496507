// The lines of a rollout file as the import writes them, as text straight from the
// records: the envelope shared by every line, the members of a payload, and the sink
// that sends the text to the file a block at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/datetime.hpp"
#include "platform/error.hpp"

namespace trovane::codex {

// Collects the lines' text and writes it out through `write` whenever it holds at
// least `block` bytes, and whatever is left on finish(). The first failed write is
// returned, by the call that made it.
class RolloutSink {
 public:
  static constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
  explicit RolloutSink(std::function<Result<void>(std::string_view)> write, std::size_t block = kBlockBytes);

  std::string& text() { return text_; }
  // The timestamp text of `t`, made once for a run of lines with the same time.
  std::string_view time_text(const DateTime& t);
  // Called after each line: writes the text out once it holds a block.
  Result<void> line_done() { return text_.size() >= block_ ? flush() : Result<void>{}; }
  Result<void> finish() { return text_.empty() ? Result<void>{} : flush(); }

 private:
  Result<void> flush();
  std::function<Result<void>(std::string_view)> write_;
  std::size_t block_;
  std::string text_;
  std::optional<DateTime> time_;
  std::string time_text_;
};

// One line appended to the sink's text: `{"payload":{` when made, then the payload's members in
// the order they are given, then end(), which closes the payload and writes the
// envelope's `timestamp` and `type`, `}` and "\n". Every object of a line has its keys
// in ascending byte order, so the callers give the members in that order. Keys are
// plain names written as they are; values are escaped.
class LineText {
 public:
  explicit LineText(RolloutSink& sink) : sink_(sink), out_(sink.text()) { out_ += "{\"payload\":{"; }
  LineText(const LineText&) = delete;
  LineText& operator=(const LineText&) = delete;

  LineText& text(std::string_view key, std::string_view value);
  LineText& integer(std::string_view key, std::int64_t value);
  // A value that is JSON text already (null, an empty array).
  LineText& json(std::string_view key, std::string_view value);
  // Writes the key; the caller appends its value to out() next.
  std::string& key(std::string_view key);
  void end(const DateTime& time, std::string_view type);

 private:
  RolloutSink& sink_;
  std::string& out_;
  bool first_ = true;
};

// Unix seconds of a time, the sub-second part dropped.
std::int64_t unix_seconds(const DateTime& t);
// "%Y-%m-%d" of the UTC date.
std::string utc_date(const DateTime& t);

}  // namespace trovane::codex
