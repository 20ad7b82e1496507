// Removal of a Codex session: its rollout file, its index lines and its thread row, all
// or none. The id must name the file exactly and the file must not say it belongs to
// another session; the row goes in the table's transaction, the file and the index are
// put aside until it commits.
#include "providers/codex/removal.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>

#include "json/reader.hpp"
#include "platform/file_lines.hpp"
#include "platform/system.hpp"
#include "providers/codex/codex_provider.hpp"
#include "providers/codex/session_index.hpp"
#include "providers/codex/store.hpp"
#include "providers/codex/store_change.hpp"

namespace trovane::codex {

namespace fs = std::filesystem;

namespace {

// An id that could reach outside one file name, or match every name, names nothing.
bool usable_id(std::string_view id) {
  return !id.empty() && id != "." && id != ".." &&
         id.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// False when the file's first line is a session header naming another session: a file
// that merely carries the id in its name is not taken for the session's own.
bool rollout_belongs_to(const fs::path& rollout, std::string_view id) {
  auto file = platform::OpenFile::open(rollout);
  if (!file || !file->is_regular()) return true;
  platform::ForwardLines lines(file->fd(), 8 << 10);
  const auto first = lines.next();
  if (!first || lines.overlong()) return true;
  auto value = json::parse(*first);
  if (!value || !value->is_object()) return true;
  const auto type = value->find("type");
  if (type == value->end() || !type->is_string() || type->get_ref<const std::string&>() != "session_meta") {
    return true;
  }
  const auto payload = value->find("payload");
  if (payload == value->end() || !payload->is_object()) return true;
  const auto meta_id = payload->find("id");
  return meta_id == payload->end() || !meta_id->is_string() || meta_id->get_ref<const std::string&>() == id;
}

}  // namespace

Result<void> remove_session(const std::string& session_id, const ChangeHooks& hooks) {
  const auto not_found = [&] { return fail(fmt::format("Codex session not found: {}", session_id)); };
  std::error_code ec;
  if (!usable_id(session_id) || !fs::is_directory(codex_home(), ec)) return not_found();

  auto change = StoreChange::begin(hooks);
  if (!change) return fail(std::move(change.error()));
  bool had_row = false;
  if (ThreadTransaction* table = change->table()) {
    if (auto ready = change->step(kStepThreadRow); !ready) return ready;
    auto removed = table->remove(session_id);
    if (!removed) return fail(std::move(removed.error()));
    had_row = *removed;
  }
  std::optional<fs::path> rollout = RolloutFiles::walk().find(session_id);
  if (rollout && !rollout_belongs_to(*rollout, session_id)) rollout.reset();
  // A session the agent recorded only in its table is still removed: its row and lines.
  if (!rollout && !had_row) return not_found();

  if (rollout) {
    // Moved aside, not deleted, until the table has committed: a later failure puts
    // it back. rename() never takes a folder over a file.
    if (auto ready = change->step(kStepRollout); !ready) return ready;
    const fs::path aside = rollout->parent_path() / ("." + rollout->filename().native() + ".removing");
    if (::rename(rollout->c_str(), aside.c_str()) != 0) {
      return fail(Error::from_os(errno).context(
          fmt::format("Failed to remove session file: {}", platform::path_text(*rollout))));
    }
    change->on_undo([from = aside, to = *rollout] { (void)::rename(from.c_str(), to.c_str()); });
    change->on_keep([aside] { (void)::unlink(aside.c_str()); });
  }
  auto dropped = rewrite_index(*change, [&](std::vector<std::string> lines) {
    std::vector<std::string> kept;
    for (std::string& line : lines) {
      auto value = json::parse(line);
      if (value && line_matches(*value, session_id)) continue;
      kept.push_back(std::move(line));
    }
    return Result<std::optional<std::vector<std::string>>>(std::move(kept));
  });
  if (!dropped) return fail(std::move(dropped.error()));
  return change->commit();
}

Result<void> remove_session(const std::string& session_id) {
  return remove_session(session_id, ChangeHooks{});
}

}  // namespace trovane::codex
