// Where Codex keeps its data below ~/.codex, and the one walk of the rollout trees that
// answers every rollout-file lookup of one operation, by exact file name.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace trovane::codex {

namespace fs = std::filesystem;

// ~/.codex below the profile folder; the relative ".codex" when none is known.
fs::path codex_home();
fs::path index_path();     // codex_home() / "session_index.jsonl"
fs::path database_path();  // codex_home() / "state_5.sqlite"

// True when the name's extension (after its last '.') is exactly "jsonl"; a name that
// is only ".jsonl" has none.
bool has_jsonl_extension(std::string_view name);

// The rollout files of "sessions" and then "archived_sessions", each walked once,
// depth first in directory order down to depth 5, links below the roots not followed.
// A session id names a file only exactly: "rollout-" + a "YYYY-MM-DDThh-mm-ss" stamp +
// "-" + id + ".jsonl", or id + ".jsonl". Ids hold hyphens, so a looser rule would give
// the tail of one session's id another session's file.
class RolloutFiles {
 public:
  static RolloutFiles walk(const fs::path& home = codex_home());

  // The first regular file, in walk order, whose name is exactly one of the two forms
  // for `id`; nothing for the empty id.
  std::optional<fs::path> find(std::string_view id) const;

  std::size_t size() const { return paths_.size(); }

 private:
  void add(fs::path path, std::string_view name);
  std::vector<fs::path> paths_;
  // Each id a name gives, to the first file (index into paths_) that gives it.
  std::unordered_map<std::string, std::size_t> first_of_id_;
};

// The id a rollout file name gives in its dated form ("rollout-" + stamp + "-" + id +
// ".jsonl"), or nothing when the name has another form.
std::optional<std::string_view> dated_rollout_id(std::string_view name);

}  // namespace trovane::codex
