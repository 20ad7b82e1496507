// Streams a Claude Code session file line by line into a TrovaneSession: each user,
// assistant or tool-result record with usable content becomes one message.
#include "providers/claude/reading.hpp"

#include <fmt/format.h>

#include <cerrno>

#include "model/session.hpp"
#include "platform/file_lines.hpp"
#include "platform/system.hpp"
#include "platform/text.hpp"
#include "providers/claude/claude_provider.hpp"
#include "providers/claude/record_batches.hpp"
#include "providers/claude/record_time.hpp"

namespace trovane::claude {

using platform::ForwardLines;
using platform::OpenFile;

Error open_session_context(Error cause, const std::string& source_path) {
  return std::move(cause).context("Failed to open Claude session: " + source_path);
}

TrovaneSession session_of(SessionFacts facts, std::vector<TrovaneMessage> messages) {
  TrovaneSession session;
  session.meta = make_meta("claude", facts.session_id.value_or(""));
  session.session.id = facts.session_id ? *facts.session_id : platform::uuid_v4();
  session.session.title = std::move(facts.title);
  session.session.project_dir = std::move(facts.cwd);
  if (facts.first_time) session.session.created_at = millis_to_datetime(*facts.first_time);
  if (facts.last_time) session.session.last_active_at = millis_to_datetime(*facts.last_time);
  session.messages = std::move(messages);
  return session;
}

Result<TrovaneSession> read_session(const std::string& source_path) {
  auto file = OpenFile::open(source_path);
  if (!file) return fail(open_session_context(std::move(file.error()), source_path));
  if (!file->is_regular()) {
    Error cause = file->is_directory() ? Error::from_os(EISDIR) : Error("not a regular file");
    return fail(open_session_context(std::move(cause), source_path));
  }

  ForwardLines lines(file->fd());
  RecordBatches batches;
  for (std::size_t number = 1;; ++number) {
    const auto line = lines.next();
    if (!line) break;
    if (lines.overlong()) {
      // A line before it that is not UTF-8 fails the reading first.
      if (batches.finish().bad_utf8) return fail("stream did not contain valid UTF-8");
      return fail(platform::overlong_line_error(number, source_path));
    }
    // A line that is not valid UTF-8 is never blank.
    if (text::trim(*line).empty()) continue;
    if (!batches.add(*line)) break;
  }
  RecordsRead read = batches.finish();
  if (read.bad_utf8) return fail("stream did not contain valid UTF-8");
  if (lines.error()) return fail(Error::from_os(lines.error()));
  return session_of(std::move(read.facts), std::move(read.messages));
}

}  // namespace trovane::claude
