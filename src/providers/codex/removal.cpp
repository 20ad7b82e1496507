// Removal of a Codex session: its rollout file, its index lines and its thread row.
// The id must name the file exactly and the file must not say it belongs to another
// session, and the index is read before anything is deleted, so a bad id or an
// unreadable index leaves the session whole.
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>

#include "json/reader.hpp"
#include "platform/file_lines.hpp"
#include "platform/system.hpp"
#include "providers/codex/codex_provider.hpp"
#include "providers/codex/session_index.hpp"
#include "providers/codex/store.hpp"
#include "providers/codex/thread_table.hpp"

namespace trovane::codex {

namespace fs = std::filesystem;

namespace {

// An id that could reach outside one file name, or match every name, names nothing.
bool usable_id(std::string_view id) {
  return !id.empty() && id != "." && id != ".." && id.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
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

Result<void> remove_session(const std::string& session_id) {
  const auto not_found = [&] { return fail(fmt::format("Codex session not found: {}", session_id)); };
  if (!usable_id(session_id)) return not_found();
  std::optional<fs::path> rollout = RolloutFiles::walk().find(session_id);
  if (rollout && !rollout_belongs_to(*rollout, session_id)) rollout.reset();
  // A session the agent recorded only in its table is still removed: its row and lines.
  if (!rollout && !has_thread_row(database_path(), session_id)) return not_found();

  const fs::path index = index_path();
  std::error_code ec;
  const bool has_index = fs::exists(fs::symlink_status(index, ec)) && !ec;
  std::optional<std::vector<std::string>> lines;
  if (has_index) {
    auto read = read_index_for_rewrite(index);
    if (!read) return fail(std::move(read.error()));
    lines = std::move(*read);
  }

  // unlink() never takes a folder.
  if (rollout && ::unlink(rollout->c_str()) != 0) {
    return fail(Error::from_os(errno).context(
        fmt::format("Failed to remove session file: {}", platform::path_text(*rollout))));
  }

  if (lines) {
    std::vector<std::string> kept;
    for (std::string& line : *lines) {
      auto value = json::parse(line);
      if (value && line_matches(*value, session_id)) continue;
      kept.push_back(std::move(line));
    }
    if (auto written = write_index(index, kept); !written) return written;
  }
  return delete_thread_row(database_path(), session_id);
}

}  // namespace trovane::codex
