// Streams a rollout file into a TrovaneSession: the lines are read straight into the
// header and the messages a batch at a time, and the session is put together at the end.
#include "providers/codex/reading.hpp"

#include <fmt/format.h>
#include <cerrno>

#include "json/reader.hpp"
#include "model/session.hpp"
#include "platform/file_lines.hpp"
#include "platform/line_batches.hpp"
#include "platform/system.hpp"
#include "platform/text.hpp"
#include "providers/codex/codex_provider.hpp"
#include "providers/codex/rollout_batches.hpp"
#include "providers/codex/timestamp_text.hpp"

namespace trovane::codex {

// Markers count anywhere in the text, but the AGENTS.md heading counts only at the very start, so
// a message that mentions it later is kept. Matching is exact: a tag without its closing bracket
// does not match.
bool is_injected_context(std::string_view text) {
  for (std::string_view marker : {"<INSTRUCTIONS>", "<environment_context>", "<permissions instructions>",
                                  "<skills_instructions>", "<collaboration_mode>"}) {
    if (text.find(marker) != std::string_view::npos) return true;
  }
  return text.starts_with("# AGENTS.md instructions for");
}

Result<TrovaneSession> read_session(const std::string& source_path) {
  // Both open failures go through here, so the caller sees the path first and the system's cause
  // beneath it.
  const auto open_failed = [&](Error cause) {
    return fail(std::move(cause).context(fmt::format("Failed to open Codex session: {}", source_path)));
  };
  auto file = platform::OpenFile::open(source_path);
  if (!file) return open_failed(std::move(file.error()));
  // Opening a folder for reading can succeed, so it is turned away here, before any line is read.
  if (file->is_directory()) return open_failed(Error::from_os(EISDIR));

  platform::ForwardLines lines(file->fd());
  RolloutBatches batches;
  auto done = platform::read_line_batches(lines, batches, source_path);
  // Passed on without the "Failed to open" context, since the file did open.
  if (!done) return fail(std::move(done.error()));
  RolloutRead read = std::move(*done);
  const Header& header = read.header;
  std::vector<TrovaneMessage>& messages = read.messages;

  TrovaneSession session;
  session.meta = make_meta("codex", header.id.value_or(""));
  // Without a header id the metadata keeps an empty source id, while the session gets a fresh
  // UUID, a new one on each read.
  session.session.id = header.id ? *header.id : platform::uuid_v4();
  session.session.project_dir = header.cwd;
  session.session.created_at = header.time;
  session.session.last_active_at = header.time;
  if (header.base_instructions) {
    TrovaneMessage system;
    system.id = platform::uuid_v4();
    system.role = Role::System;
    system.content.emplace_back(ContentBlock::Text{*header.base_instructions});
    system.timestamp = header.time ? *header.time : platform::now_utc();
    MessageMetadata metadata;
    metadata.source = SourceMetadata{"codex", std::nullopt, "developer"};
    metadata.extra = json::Value::object();
    metadata.extra["type"] = "base_instructions";
    system.metadata = std::move(metadata);
    system.turn_index = 0;
    // The base instructions go in front of the conversation. This must come before the move below,
    // because messages refers to the list inside read.
    messages.insert(messages.begin(), std::move(system));
  }
  session.messages = std::move(messages);
  return session;
}

}  // namespace trovane::codex
