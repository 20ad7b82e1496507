// Renaming a Codex session: the name on each of its index lines and the title of its
// thread row, which is what the agent's picker shows. A session that exists but was
// never named in the index gets a new index line.
#include <fmt/format.h>

#include "json/reader.hpp"
#include "json/writer.hpp"
#include "platform/system.hpp"
#include "providers/codex/codex_provider.hpp"
#include "providers/codex/session_index.hpp"
#include "providers/codex/store.hpp"
#include "providers/codex/thread_table.hpp"

namespace trovane::codex {

namespace fs = std::filesystem;

Result<void> rename_session(const std::string& session_id, const std::string& title) {
  const fs::path index = index_path();
  std::error_code ec;
  const bool has_index = fs::exists(fs::symlink_status(index, ec)) && !ec;

  bool matched = false;
  if (has_index) {
    auto read = read_index_for_rewrite(index);
    if (!read) return fail(std::move(read.error()));
    std::vector<std::string> lines;
    for (std::string& line : *read) {
      auto value = json::parse(line);
      if (!value) return fail(value.error().to_error());
      if (!line_matches(*value, session_id)) {
        lines.push_back(std::move(line));
        continue;
      }
      (*value)["thread_name"] = title;
      lines.push_back(json::to_compact(*value));
      matched = true;
    }
    if (matched) {
      if (auto written = write_index(index, lines); !written) return written;
    }
  }

  if (!matched) {
    const fs::path db = database_path();
    const bool exists = has_thread_row(db, session_id) ||
                        (!session_id.empty() && RolloutFiles::walk().find_exact(session_id));
    if (!exists) {
      if (!has_index) return fail("Codex session index not found");
      return fail(fmt::format("Codex session not found in index: {}", session_id));
    }
    if (auto appended = append_index_line(index, session_id, title, platform::now_utc()); !appended) {
      return appended;
    }
  }
  return retitle_thread_row(database_path(), session_id, title);
}

}  // namespace trovane::codex
