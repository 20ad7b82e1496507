// Writing rollout lines as text: one envelope for every record type, UTC times
// throughout, and the text sent to the file in blocks rather than line by line.
#include "providers/codex/rollout_lines.hpp"

#include <charconv>

#include "json/writer.hpp"
#include "providers/codex/timestamp_text.hpp"

namespace trovane::codex {

// The text ends just after the colon, so exactly one value must be appended before the next key or
// end().
std::string& LineText::key(std::string_view key) {
  if (!first_) out_ += ',';
  first_ = false;
  out_ += '"';
  out_ += key;
  out_ += "\":";
  return out_;
}

LineText& LineText::text(std::string_view key, std::string_view value) {
  json::append_quoted(this->key(key), value);
  return *this;
}

LineText& LineText::integer(std::string_view key, std::int64_t value) {
  // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run out
  // of room.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  this->key(key).append(digits, end);
  return *this;
}

LineText& LineText::json(std::string_view key, std::string_view value) {
  this->key(key) += value;
  return *this;
}

void LineText::end(const DateTime& time, std::string_view type) {
  out_ += "},\"timestamp\":\"";
  out_ += sink_.time_text(time);
  out_ += "\",\"type\":";
  json::append_quoted(out_, type);
  out_ += "}\n";
}

RolloutSink::RolloutSink(std::function<Result<void>(std::string_view)> write, std::size_t block)
    : write_(std::move(write)), block_(block) {
  // A block is written only after a whole line, so the text runs past `block_`; the extra quarter
  // spares most regrowth.
  text_.reserve(block_ + block_ / 4);
}

std::string_view RolloutSink::time_text(const DateTime& t) {
  // An empty `time_` differs from every time, so the first call always formats. The returned view
  // holds until a call with another time.
  if (time_ != t) {
    time_text_.clear();
    append_timestamp_text(time_text_, t);
    time_ = t;
  }
  return time_text_;
}

Result<void> RolloutSink::flush() {
  auto written = write_(text_);
  // Cleared even when the write failed, so a failed block is not sent again.
  text_.clear();
  return written;
}

std::int64_t unix_seconds(const DateTime& t) {
  return t.seconds;
}

std::string utc_date(const DateTime& t) {
  const std::string text = format_datetime(t, Zone::Z);
  return text.substr(0, text.find('T'));
}

}  // namespace trovane::codex
