// Where Claude Code keeps its sessions: the home and projects folders and the walk
// that finds session files, shared by listing, removal and renaming.
#pragma once

#include <filesystem>
#include <vector>

namespace trovane::claude {

namespace fs = std::filesystem;

// ~/.claude below the profile folder; the relative ".claude" when none is known.
fs::path claude_home_dir();
// claude_home_dir() / "projects".
fs::path projects_dir();

// Every entry of the projects folder down to depth 3 (the folder itself is depth 0),
// in directory order, depth first, links below the root not followed; unreadable
// entries are passed over. Returns an empty list when the folder cannot be read.
std::vector<fs::path> walk_projects();

// True when the entry's extension (after its last '.') is exactly "jsonl"; a name
// that is only ".jsonl" has none.
bool is_session_file(const fs::path& entry);

}  // namespace trovane::claude
