// Reading a whole Claude Code session file into the interchange record, from the facts
// and messages its records give.
#pragma once

#include <string>
#include <vector>

#include "model/session.hpp"
#include "platform/error.hpp"
#include "providers/claude/record_reader.hpp"

namespace trovane::claude {

// The session a file's records give: its facts and messages, with the interchange meta
// of a reading from Claude Code (a missing id is made up).
TrovaneSession session_of(SessionFacts facts, std::vector<TrovaneMessage> messages);
// The context put around a failure to open a session file.
Error open_session_context(Error cause, const std::string& source_path);

}  // namespace trovane::claude
