// Agent stores for the web tests under a temporary HOME (Claude Code sessions written
// line by line, the agents' own Codex and OpenCode sessions moved into a project) and
// the few helpers those tests share.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "harness.hpp"

namespace trovane::e2e {

// One Claude Code record line; `extra` holds further members, already JSON.
struct ClaudeLine {
  std::string type;     // "user" or "assistant"
  std::string content;  // the message content, already JSON (a string or an array)
  std::string timestamp = "2025-01-02T03:04:05.000Z";
};

// Writes a Claude Code session file for `session_id` below ~/.claude/projects; `cwd`
// empty leaves the records without a working directory. Returns the file's path.
std::filesystem::path write_claude_session(const TempHome& home, const std::string& session_id,
                                           const std::string& cwd, const std::string& title,
                                           const std::vector<ClaudeLine>& lines);

// The agents' own recorded sessions, their project directory replaced by `project`:
// the Codex rollout and index line, and the OpenCode database built from its schema
// and rows (through the sqlite3 command). Return the session ids.
std::string install_codex_fixture(const TempHome& home, const std::string& project);
std::string install_opencode_fixture(const TempHome& home, const std::string& project);

// The JSON text of a string.
std::string json_string(const std::string& text);
// Every byte but letters, digits and "-._~" as %XX.
std::string url_encoded(const std::string& text);
// Every file below a folder with its bytes, to show that nothing changed.
std::map<std::string, std::string> snapshot(const std::filesystem::path& root);
inline bool has(const std::string& text, const std::string& piece) {
  return text.find(piece) != std::string::npos;
}

}  // namespace trovane::e2e
