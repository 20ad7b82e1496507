// Where Claude Code keeps its sessions, and the depth-limited walk over its projects
// folder that listing, removal and renaming share.
#include "providers/claude/store.hpp"

#include <string>
#include <system_error>

#include "platform/store_walk.hpp"
#include "platform/system.hpp"

namespace trovane::claude {

namespace {

// Deepest level whose entries are still yielded: projects (0) / project (1) /
// session file (2) / one folder further down (3).
constexpr int kMaxDepth = 3;

}  // namespace

fs::path claude_home_dir() {
  if (const auto home = platform::home_dir()) return *home / ".claude";
  return fs::path(".claude");
}

fs::path projects_dir() {
  return claude_home_dir() / "projects";
}

std::vector<fs::path> walk_projects() {
  const fs::path root = projects_dir();
  std::vector<fs::path> out{root};
  if (platform::walk_store(root, kMaxDepth,
                           [&](const fs::path& entry, platform::EntryKind) { out.push_back(entry); })) {
    return out;
  }
  // A root that is there but is no folder is still the one entry.
  std::error_code ec;
  const fs::file_status status = fs::status(root, ec);
  if (ec || !fs::exists(status)) out.clear();
  return out;
}

bool is_session_file(const fs::path& entry) {
  const std::string name = entry.filename().native();
  const auto dot = name.rfind('.');
  // A leading dot starts a hidden name, not an extension.
  if (dot == std::string::npos || dot == 0) return false;
  return name.compare(dot + 1, std::string::npos, "jsonl") == 0;
}

}  // namespace trovane::claude
