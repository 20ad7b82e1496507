// Reading one line of a Claude Code session file straight into the session facts and
// the message it gives, without building the record as a JSON value first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/session.hpp"

namespace trovane::claude {

// What the records of a file say about the whole session: the first session id and
// working folder, the first and last record times in file order, and the last title.
struct SessionFacts {
  std::optional<std::string> session_id;
  std::optional<std::string> cwd;
  std::optional<std::int64_t> first_time;
  std::optional<std::int64_t> last_time;
  std::optional<std::string> title;

  friend bool operator==(const SessionFacts&, const SessionFacts&) = default;
};

// Parses `line` as one JSON text under exactly the rules of json::parse and takes from
// it what a parsed record gives the session: the facts above, and for a user, assistant
// or tool-result record with usable content one message appended to `messages` (a
// missing id or time is made up, as for a record read as a value). Of repeated keys the
// last one counts. Everything else is checked without being kept. False, with nothing
// changed, exactly when json::parse would fail.
bool read_record(std::string_view line, SessionFacts& facts, std::vector<TrovaneMessage>& messages);

}  // namespace trovane::claude
