// The lookup shared by removal and renaming; the id guard keeps a crafted id from
// turning the side folder or the file into some other folder of the store.
#include "providers/claude/session_lookup.hpp"

#include <fmt/format.h>

#include <system_error>

#include "platform/text.hpp"
#include "providers/claude/store.hpp"

namespace trovane::claude {

namespace {

namespace fs = std::filesystem;

// An id is joined to a project folder to name the side folder, so it must be a
// single ordinary name.
bool names_one_entry(const std::string& id) {
  if (id.empty() || id == "." || id == "..") return false;
  return id.find('/') == std::string::npos && id.find('\0') == std::string::npos;
}

Error not_found(const std::string& id) {
  return Error(fmt::format("Claude session not found: {}", id));
}

}  // namespace

Result<fs::path> find_session_file(const std::string& session_id) {
  if (!names_one_entry(session_id)) return fail(not_found(session_id));
  std::error_code ec;
  // Metadata that cannot be read (a missing folder, a dangling link) counts as none.
  const fs::file_status root = fs::status(projects_dir(), ec);
  if (ec || !fs::exists(root)) return fail("Claude projects directory not found");

  for (const fs::path& entry : walk_projects()) {
    if (!is_session_file(entry)) continue;
    const std::string name = entry.filename().native();
    const std::string_view stem = std::string_view(name).substr(0, name.rfind('.'));
    if (stem == session_id && text::is_valid_utf8(stem)) return entry;
  }
  return fail(not_found(session_id));
}

}  // namespace trovane::claude
