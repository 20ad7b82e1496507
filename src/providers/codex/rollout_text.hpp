// The text of a new rollout file: the session header line, then the conversation as
// turns, written into a sink that sends it to the file a block at a time.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/session.hpp"
#include "platform/datetime.hpp"
#include "platform/error.hpp"
#include "providers/codex/rollout_lines.hpp"

namespace trovane::codex {

// The values of the "session_meta" line.
struct RolloutHeader {
  std::string id;
  DateTime moment;
  std::string dir_text;
  std::optional<std::string> base_instructions;
  std::string branch;
  std::string commit_hash;
  std::string cli_version;
  std::string model_provider;
};

// The text of the first text block of the first system message, if any.
std::optional<std::string> base_instructions(const std::vector<TrovaneMessage>& messages);

// Writes the header line and the turns of `messages` (outputs kept inside an assistant
// message cut out into tool messages first); `new_uuid` gives each turn its id, in
// turn order. The text left in the sink at the end is the caller's to finish.
Result<void> write_rollout(const RolloutHeader& header, const std::vector<TrovaneMessage>& messages,
                           const std::function<std::string()>& new_uuid, RolloutSink& sink);

}  // namespace trovane::codex
