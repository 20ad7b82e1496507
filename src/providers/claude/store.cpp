// Where Claude Code keeps its sessions, and the depth-limited walk over its projects
// folder that listing, removal and renaming share.
#include "providers/claude/store.hpp"

#include <string>
#include <system_error>

#include "platform/system.hpp"

namespace trovane::claude {

namespace {

// Deepest level whose entries are still yielded: projects (0) / project (1) /
// session file (2) / one folder further down (3).
constexpr int kMaxDepth = 3;

// Appends the entries of `dir` (which sits at `depth`) and, depth first, those of its
// sub-folders. Links are never followed below the root: a link to a folder is an entry
// but not a folder to descend into.
void walk_folder(const fs::path& dir, int depth, std::vector<fs::path>& out) {
  std::error_code ec;
  fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
  if (ec) return;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return;  // the folder stopped being readable; keep what it gave
    const fs::path entry = it->path();
    out.push_back(entry);
    if (depth + 1 >= kMaxDepth) continue;
    // The entry's type as the folder listing gave it, so no status call per entry; a
    // file system that gives no types is asked, the link itself as before.
    std::error_code type_ec;
    const bool link = it->is_symlink(type_ec);
    if (type_ec || link) continue;
    if (it->is_directory(type_ec) && !type_ec) walk_folder(entry, depth + 1, out);
  }
}

}  // namespace

fs::path claude_home_dir() {
  if (const auto home = platform::home_dir()) return *home / ".claude";
  return fs::path(".claude");
}

fs::path projects_dir() { return claude_home_dir() / "projects"; }

std::vector<fs::path> walk_projects() {
  std::vector<fs::path> out;
  const fs::path root = projects_dir();
  std::error_code ec;
  // The root is followed when it is a link, so its status is the target's.
  if (!fs::is_directory(fs::status(root, ec))) {
    if (!ec && fs::exists(fs::status(root, ec))) out.push_back(root);
    return out;
  }
  out.push_back(root);
  walk_folder(root, 0, out);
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
