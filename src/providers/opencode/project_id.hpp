// The project a directory belongs to, with the id the agent itself computes for it, so
// that a session written here is listed by the agent under the right project.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace trovane::opencode {

struct AgentProject {
  std::string id;        // SHA-1 hex of the origin, the cached id, the root commit, or "global"
  std::string worktree;  // the repository's top level as git prints it (bytes); "/" for "global"
  bool git = false;      // the directory lies in a git work tree
};

// Asks `git` (no shell; missing or failing means "no answer") about `dir`:
//   not in a work tree                      -> "global", worktree "/"
//   origin is a URL other than file:        -> sha1("git-remote:" + host + "/" + path)
//   the common git folder's "opencode" file -> its trimmed content
//   the root commits of HEAD                -> the first in sorted order
//   otherwise                               -> "global"
AgentProject agent_project(const std::string& dir);

// "git-remote:" + lower-case host + "/" + path, from an origin URL (scheme://[user@]host
// [:port]/path or scp-like [user@]host:path); the path loses its leading "/", a trailing
// ".git" and a trailing "/". Nothing for file: URLs, local paths, or an empty host or path.
std::optional<std::string> remote_key(std::string_view url);

// Lower-case hex of the SHA-1 of `bytes`.
std::string sha1_hex(std::string_view bytes);

}  // namespace trovane::opencode
