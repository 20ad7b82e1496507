// Agent stores for the web tests: Claude Code files written record by record, the
// recorded Codex and OpenCode sessions placed in a temporary project.
#include "web_stores.hpp"

#include <sqlite3.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "json/writer.hpp"
#include "providers/claude/project_folder.hpp"

namespace trovane::e2e {

namespace fs = std::filesystem;

namespace {

// Path prefixes that the recorded fixtures contain; moved() swaps them for the paths of the
// running test.
constexpr const char* kRecordedProject = "/home/user/agents/proj";
constexpr const char* kRecordedHome = "/home/user/agents/home";

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a `to` that contains `from` is not replaced
  // again and the loop ends. `from` must not be empty, since an empty string matches at each
  // position.
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string moved(std::string text, const TempHome& home, const std::string& project) {
  return replaced(replaced(std::move(text), kRecordedProject, project), kRecordedHome, home.path().string());
}

// Runs a script on a database created for it.
void build_database(const fs::path& file, const std::string& script) {
  fs::create_directories(file.parent_path());
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    throw std::runtime_error("cannot create " + file.string());
  }
  char* message = nullptr;
  // Runs the statements in order and stops at the first that fails, so a script has to create its
  // tables before it fills them.
  const int rc = sqlite3_exec(db, script.c_str(), nullptr, nullptr, &message);
  // The message is null on success and belongs to SQLite, so it is copied before being freed. The
  // throw waits until the connection is closed.
  const std::string error = message ? message : "";
  sqlite3_free(message);
  sqlite3_close(db);
  if (rc != SQLITE_OK) throw std::runtime_error("script failed on " + file.string() + ": " + error);
}

// A schema dump without the statement that SQLite makes by itself.
std::string schema(const fs::path& relative) {
  std::string text = fixture(relative);
  // SQLite reserves names starting with sqlite_ and creates this table itself for AUTOINCREMENT,
  // so running the dumped statement would fail. Only this exact spelling is removed.
  return replaced(text, "CREATE TABLE sqlite_sequence(name,seq);", "");
}

}  // namespace

std::string json_string(const std::string& text) {
  std::string out;
  json::append_quoted(out, text);
  return out;
}

std::string url_encoded(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Unsigned, because std::isalnum is undefined for negative values and the shift below must give
  // an index from 0 to 15. The UTF-8 bytes of "é" become %C3%A9.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // Directories are skipped, so adding or removing an empty one does not show in the result.
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    files[entry.path().string()] = s.str();
  }
  return files;
}

fs::path write_claude_session(const TempHome& home, const std::string& session_id, const std::string& cwd,
                              const std::string& title, const std::vector<ClaudeLine>& lines) {
  const std::string folder = cwd.empty() ? "-nowhere" : claude::project_folder_name(cwd);
  std::string text;
  // The title record comes first and has no uuid, so it stays outside the parent chain.
  if (!title.empty()) {
    text += "{\"type\":\"custom-title\",\"customTitle\":" + json_string(title) +
            ",\"sessionId\":" + json_string(session_id) + "}\n";
  }
  int n = 0;
  // Holds ready JSON: the bare word null for the first message, then the quoted uuid of the one
  // before. For session "s1", the second line has uuid "s1-m2" and parentUuid "s1-m1".
  std::string parent = "null";
  for (const ClaudeLine& line : lines) {
    const std::string uuid = json_string(session_id + "-m" + std::to_string(++n));
    // `content` goes in unquoted because it is already JSON; the other values pass through
    // json_string.
    text += "{\"type\":" + json_string(line.type) + ",\"message\":{\"role\":" + json_string(line.type) +
            ",\"content\":" + line.content + "},\"uuid\":" + uuid + ",\"parentUuid\":" + parent +
            ",\"timestamp\":" + json_string(line.timestamp) + (cwd.empty() ? "" : ",\"cwd\":" + json_string(cwd)) +
            ",\"sessionId\":" + json_string(session_id) + "}\n";
    parent = uuid;
  }
  const fs::path relative = fs::path(".claude") / "projects" / folder / (session_id + ".jsonl");
  home.write(relative, text);
  return home.path() / relative;
}

std::string install_codex_fixture(const TempHome& home, const std::string& project) {
  // Must match the id inside the recorded files, as it also forms the rollout's file name.
  const std::string id = "01a29aa1-ace7-77b2-af5f-da85452801e2";
  const std::string name = "rollout-2026-12-21T22-03-36-" + id + ".jsonl";
  home.write(fs::path(".codex") / "sessions" / "2026" / "12" / "21" / name,
             moved(fixture(fs::path("codex") / name), home, project));
  home.write(fs::path(".codex") / "session_index.jsonl", fixture(fs::path("codex") / "session_index.jsonl"));
  build_database(home.path() / ".codex" / "state_5.sqlite",
                 schema(fs::path("codex") / "state_5.schema.sql") +
                     moved(fixture(fs::path("codex") / "threads-row.sql"), home, project));
  return id;
}

std::string install_opencode_fixture(const TempHome& home, const std::string& project) {
  const std::string rows = moved(fixture(fs::path("opencode") / "session-rows.sql"), home, project);
  build_database(home.path() / ".local" / "share" / "opencode" / "opencode.db",
                 schema(fs::path("opencode") / "opencode.schema.sql") + rows);
  const std::size_t at = rows.find("INSERT INTO `session`");
  const std::size_t values = rows.find("VALUES('", at);
  // Skips the eight characters of VALUES(' and reads up to the next quote, so VALUES('abc', gives
  // abc. This needs the id to be the first column of the session row.
  return rows.substr(values + 8, rows.find('\'', values + 8) - values - 8);
}

}  // namespace trovane::e2e
