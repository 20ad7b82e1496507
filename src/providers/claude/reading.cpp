// Streams a Claude Code session file line by line into a TrovaneSession: each user,
// assistant or tool-result record with usable content becomes one message.
#include "providers/claude/reading.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>

#include "model/session.hpp"
#include "platform/file_lines.hpp"
#include "platform/line_batches.hpp"
#include "platform/system.hpp"
#include "platform/text.hpp"
#include "providers/claude/claude_provider.hpp"
#include "providers/claude/record_batches.hpp"
#include "providers/claude/record_time.hpp"

namespace trovane::claude {

using platform::ForwardLines;
using platform::OpenFile;

// The new text becomes the outer message and the cause stays below it in the chain. It is meant
// for failures to open only: errors met while reading lines go out without it.
Error open_session_context(Error cause, const std::string& source_path) {
  return std::move(cause).context("Failed to open Claude session: " + source_path);
}

TrovaneSession session_of(SessionFacts facts, std::vector<TrovaneMessage> messages) {
  TrovaneSession session;
  session.meta = make_meta("claude", facts.session_id.value_or(""));
  // When the records give no id, the session gets a random one while the meta above keeps an empty
  // string. So two readings of one file differ in id, and the empty source id still shows that the
  // file had none.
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
    // Nothing is read from a directory, so the error the system would give is made by hand.
    Error cause = file->is_directory() ? Error::from_os(EISDIR) : Error("not a regular file");
    return fail(open_session_context(std::move(cause), source_path));
  }

  ForwardLines lines(file->fd());
  RecordBatches batches;
  // The size is signed; a negative one cast directly would become a huge count.
  batches.expect_bytes(static_cast<std::size_t>(std::max<std::int64_t>(file->size(), 0)));
  auto done = platform::read_line_batches(lines, batches, source_path);
  if (!done) return fail(std::move(done.error()));
  RecordsRead read = std::move(*done);
  return session_of(std::move(read.facts), std::move(read.messages));
}

}  // namespace trovane::claude
