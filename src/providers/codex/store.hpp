// Where Codex keeps its data below ~/.codex, and the one walk of the rollout trees that
// answers every rollout-file lookup of one operation.
#pragma once

#include <cstddef>
#include <cstdint>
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

// The ".jsonl" entries of "sessions" and then "archived_sessions", each walked once,
// depth first in directory order down to depth 5, links below the roots not followed.
// Folders with such a name are entries too.
class RolloutFiles {
 public:
  static RolloutFiles walk(const fs::path& home = codex_home());

  // The first entry whose name, as text, contains `id`; an empty id matches the first
  // entry. Answers are those of a scan in walk order, without the scan.
  std::optional<fs::path> find(std::string_view id);
  // The first regular file named id + ".jsonl" or ending in "-" + id + ".jsonl": the
  // strict form for operations that delete or change a session.
  std::optional<fs::path> find_exact(std::string_view id) const;

  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    fs::path path;
    std::string name;  // the final name as text
  };
  std::vector<Entry> entries_;
  // Per id length, the hash of every substring of that length of every name, with the
  // first entry holding one of that hash (open addressing; built on the first lookup of
  // each length). A hit is checked against the name, so a collision costs a scan, never
  // a wrong answer.
  struct Windows {
    std::vector<std::uint64_t> hashes;
    std::vector<std::uint32_t> first;  // entry index + 1; 0 for a free slot
    std::uint64_t mask = 0;
  };
  const Windows& windows(std::size_t length);
  std::unordered_map<std::size_t, Windows> by_length_;
};

// One walk and one lookup: the rollout file of a session, for a single question.
std::optional<fs::path> find_rollout_file(std::string_view id);

}  // namespace trovane::codex
