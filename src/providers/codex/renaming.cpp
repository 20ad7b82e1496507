// Renaming a Codex session: the name on each of its index lines and the title of its
// thread row, which is what the agent's picker shows, both or neither. No index line is
// ever added: a session the agent keeps only in its table is renamed there.
#include "providers/codex/renaming.hpp"

#include <fmt/format.h>

#include "json/reader.hpp"
#include "json/writer.hpp"
#include "platform/system.hpp"
#include "providers/codex/codex_provider.hpp"
#include "providers/codex/session_index.hpp"
#include "providers/codex/store.hpp"
#include "providers/codex/store_change.hpp"

namespace trovane::codex {

namespace fs = std::filesystem;

Result<void> rename_session(const std::string& session_id, const std::string& title, const ChangeHooks& hooks) {
  std::error_code ec;
  if (!fs::is_directory(codex_home(), ec)) return fail("Codex session index not found");
  auto change = StoreChange::begin(hooks);
  if (!change) return fail(std::move(change.error()));
  bool had_row = false;
  if (ThreadTransaction* table = change->table()) {
    if (auto ready = change->step(kStepThreadRow); !ready) return ready;
    auto retitled = table->retitle(session_id, title);
    if (!retitled) return fail(std::move(retitled.error()));
    had_row = *retitled;
  }
  auto matched = rewrite_index(
      *change, [&](std::vector<std::string> lines) -> Result<std::optional<std::vector<std::string>>> {
        bool any = false;
        for (std::string& line : lines) {
          auto value = json::parse(line);
          if (!value) return fail(value.error().to_error());
          if (!line_matches(*value, session_id)) continue;
          (*value)["thread_name"] = title;
          line = json::to_compact(*value);
          any = true;
        }
        if (!any) return std::optional<std::vector<std::string>>();
        return std::optional<std::vector<std::string>>(std::move(lines));
      });
  if (!matched) return fail(std::move(matched.error()));
  if (!*matched && !had_row) {
    if (!index_exists(index_path())) return fail("Codex session index not found");
    if (!RolloutFiles::walk().find(session_id))
      return fail(fmt::format("Codex session not found: {}", session_id));
    return fail(fmt::format("Codex session not found in index: {}", session_id));
  }
  return change->commit();
}

Result<void> rename_session(const std::string& session_id, const std::string& title) {
  return rename_session(session_id, title, ChangeHooks{});
}

}  // namespace trovane::codex
