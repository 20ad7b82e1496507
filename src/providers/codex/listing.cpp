// The session listing. Codex writes its index only when a thread is renamed (the last
// line of an id wins) and keeps every thread in its table, so both are read; the
// rollout trees are walked once for all the rows.
#include "providers/codex/listing.hpp"

#include <unordered_map>

#include "json/reader.hpp"
#include "platform/file_lines.hpp"
#include "platform/system.hpp"
#include "platform/text.hpp"
#include "providers/codex/codex_provider.hpp"
#include "providers/codex/session_index.hpp"
#include "providers/codex/store.hpp"
#include "providers/codex/thread_table.hpp"

namespace trovane::codex {

namespace fs = std::filesystem;

namespace {

// Lines that are skipped count towards this limit too, so a long rollout costs a listing only its
// head.
constexpr std::size_t kPeekLines = 5;

// Symbolic links are followed. A missing path or one that can't be examined gives false through
// `ec` rather than an exception, so a stale path doesn't end the listing.
bool is_regular_file(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(fs::status(path, ec)) && !ec;
}

}  // namespace

std::optional<std::string> rollout_project_dir(const fs::path& rollout) {
  auto file = platform::OpenFile::open(rollout);
  if (!file || !file->is_regular()) return std::nullopt;
  platform::ForwardLines lines(file->fd(), 8 << 10);
  for (std::size_t i = 0; i < kPeekLines; ++i) {
    const auto line = lines.next();
    if (!line || !text::is_valid_utf8(*line)) return std::nullopt;
    auto record = json::parse(*line);
    if (!record) return std::nullopt;
    // Valid JSON that isn't an object, such as `[1,2]`, uses up one of the peeked lines but
    // doesn't end the search; a blank line does, as it doesn't parse.
    if (!record->is_object()) continue;
    const auto type = record->find("type");
    if (type == record->end() || !type->is_string() || type->get_ref<const std::string&>() != "session_meta") {
      continue;
    }
    const auto payload = record->find("payload");
    // The first "session_meta" line decides: if its payload or `cwd` has the wrong kind, later
    // lines aren't tried.
    if (payload == record->end() || !payload->is_object()) return std::nullopt;
    const auto cwd = payload->find("cwd");
    if (cwd == payload->end() || !cwd->is_string()) return std::nullopt;
    return cwd->get<std::string>();
  }
  return std::nullopt;
}

// An unreadable index fails the whole listing, but a missing one is an empty optional and the
// table alone is listed. The table read has no error to return, so it can only contribute fewer
// rows.
Result<std::vector<SessionSummary>> list_sessions() {
  auto index = read_index_entries(index_path());
  if (!index) return fail(std::move(index.error()));
  const std::vector<ThreadListRow> threads = read_thread_rows(database_path());
  if (!*index && threads.empty()) return std::vector<SessionSummary>{};

  // Keys and pointers refer into `threads`, which must stay unchanged while this map is in use.
  std::unordered_map<std::string_view, const ThreadListRow*> thread_by_id;
  for (const ThreadListRow& row : threads) thread_by_id[row.id] = &row;
  RolloutFiles rollouts = RolloutFiles::walk();

  std::vector<SessionSummary> out;
  // Positions are stored, not pointers, because `out` reallocates as it grows.
  std::unordered_map<std::string, std::size_t> row_of_id;
  if (*index) {
    for (IndexEntry& entry : **index) {
      // `out.size()` is the place a fresh row will take, so exactly one push must follow. For ids
      // x, y, x the third entry finds place 0 and updates it.
      auto [at, fresh] = row_of_id.try_emplace(entry.id, out.size());
      if (!fresh) {
        // A later line of the same id renames it: its name and time win.
        out[at->second].title = std::move(entry.thread_name);
        // An absent time is copied as well, so a last line without one clears the earlier time.
        out[at->second].last_active_at = entry.updated_at_ms;
        continue;
      }
      SessionSummary row;
      row.id = entry.id;
      row.title = std::move(entry.thread_name);
      row.last_active_at = entry.updated_at_ms;
      const auto rollout = rollouts.find(entry.id);
      if (rollout) row.source_path = platform::path_text(*rollout);
      const auto thread = thread_by_id.find(row.id);
      // A `cwd` in the table spares opening the rollout file.
      if (thread != thread_by_id.end() && thread->second->cwd) {
        row.project_dir = thread->second->cwd;
      } else if (rollout) {
        row.project_dir = rollout_project_dir(*rollout);
      }
      out.push_back(std::move(row));
    }
  }
  for (const ThreadListRow& thread : threads) {
    if (row_of_id.contains(thread.id)) continue;
    SessionSummary row;
    row.id = thread.id;
    row.title = thread.title;
    row.last_active_at = thread.last_active_ms;
    row.project_dir = thread.cwd;
    // An empty or stale recorded path falls back to the walk. The project directory doesn't: here
    // it stays what the table holds, even if null.
    if (thread.rollout_path && is_regular_file(*thread.rollout_path)) {
      row.source_path = thread.rollout_path;
    } else if (const auto rollout = rollouts.find(thread.id)) {
      row.source_path = platform::path_text(*rollout);
    }
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace trovane::codex
