// Renaming a Codex session: the name on each of its index lines and the title of its
// thread row, which is what the agent's picker shows. No index line is ever added: a
// session the agent keeps only in its table is renamed there.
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

  const fs::path db = database_path();
  if (!matched && !has_thread_row(db, session_id)) {
    if (!has_index) return fail("Codex session index not found");
    if (session_id.empty() || !RolloutFiles::walk().find(session_id)) {
      return fail(fmt::format("Codex session not found: {}", session_id));
    }
    return fail(fmt::format("Codex session not found in index: {}", session_id));
  }
  return retitle_thread_row(db, session_id, title);
}

}  // namespace trovane::codex
