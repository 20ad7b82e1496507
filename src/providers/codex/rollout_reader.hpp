// Reading one line of a rollout file straight into what the session takes from it: the
// header of a "session_meta" line or the message of a "response_item" line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model/session.hpp"
#include "platform/datetime.hpp"

namespace trovane::codex {

// The values a "session_meta" line gives.
struct Header {
  std::optional<std::string> id;
  std::optional<std::string> cwd;
  std::optional<DateTime> time;  // whole milliseconds
  std::optional<std::string> base_instructions;
  std::optional<std::string> model;

  friend bool operator==(const Header&, const Header&) = default;
};

// What a line gave the reading.
enum class LineUse {
  // Passed over unread: the line is not JSON, or it is of a kind the reading passes
  // over, told by its last member. Whether it is valid UTF-8 is not known.
  Unchecked,
  // JSON (and so valid UTF-8) that gives nothing.
  Nothing,
  // A "session_meta" line with a payload: `header` holds what it gives.
  Header,
  // A "response_item" message the conversation keeps: `message` holds it, without
  // the model, which comes from the header lines above it.
  Message,
};

struct LineRead {
  Header header;
  TrovaneMessage message;
};

// Reads `line` under exactly the rules of json::parse, of repeated keys the last one
// counting, and takes out only what the line gives; everything else is checked without
// being kept. A line that is not JSON gives Unchecked.
LineUse read_rollout_line(std::string_view line, LineRead& out);

}  // namespace trovane::codex
