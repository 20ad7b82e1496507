// The Codex data folder and its rollout trees. A listing asks for the rollout file of
// every session; walking the trees once and keeping each name's id keeps that linear.
#include "providers/codex/store.hpp"

#include <system_error>

#include "platform/store_walk.hpp"
#include "platform/system.hpp"

namespace trovane::codex {

namespace {

// Deepest level whose entries are still taken: sessions (0) / year / month / day /
// rollout file (4) / one level further (5).
constexpr int kMaxDepth = 5;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// "YYYY-MM-DDThh-mm-ss": digits where the pattern has them, the separators exact.
bool is_name_stamp(std::string_view text) {
  constexpr std::string_view kPattern = "dddd-dd-ddTdd-dd-dd";
  if (text.size() != kPattern.size()) return false;
  for (std::size_t i = 0; i < kPattern.size(); ++i) {
    if (kPattern[i] == 'd' ? !is_digit(text[i]) : text[i] != kPattern[i]) return false;
  }
  return true;
}

constexpr std::string_view kExtension = ".jsonl";

}  // namespace

fs::path codex_home() {
  if (const auto home = platform::home_dir()) return *home / ".codex";
  return fs::path(".codex");
}

fs::path index_path() {
  return codex_home() / "session_index.jsonl";
}
fs::path database_path() {
  return codex_home() / "state_5.sqlite";
}

bool has_jsonl_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return name.substr(dot + 1) == "jsonl";
}

std::optional<std::string_view> dated_rollout_id(std::string_view name) {
  constexpr std::string_view kPrefix = "rollout-";
  constexpr std::size_t kStampSize = 19;
  if (!name.starts_with(kPrefix) || !name.ends_with(kExtension)) return std::nullopt;
  const std::string_view base = name.substr(0, name.size() - kExtension.size());
  if (base.size() <= kPrefix.size() + kStampSize + 1) return std::nullopt;
  if (!is_name_stamp(base.substr(kPrefix.size(), kStampSize)) || base[kPrefix.size() + kStampSize] != '-') {
    return std::nullopt;
  }
  return base.substr(kPrefix.size() + kStampSize + 1);
}

void RolloutFiles::add(fs::path path, std::string_view name) {
  if (!has_jsonl_extension(name)) return;
  const std::size_t at = paths_.size();
  paths_.push_back(std::move(path));
  // Both forms name the file: id + ".jsonl" takes the whole stem.
  first_of_id_.try_emplace(std::string(name.substr(0, name.size() - kExtension.size())), at);
  if (const auto id = dated_rollout_id(name)) first_of_id_.try_emplace(std::string(*id), at);
}

RolloutFiles RolloutFiles::walk(const fs::path& home) {
  RolloutFiles files;
  for (const char* root_name : {"sessions", "archived_sessions"}) {
    // Only regular files: a link is never taken for a rollout file.
    platform::walk_store(home / root_name, kMaxDepth, [&](const fs::path& entry, platform::EntryKind kind) {
      if (kind == platform::EntryKind::Regular) files.add(entry, platform::path_text(entry.filename()));
    });
  }
  return files;
}

std::optional<fs::path> RolloutFiles::find(std::string_view id) const {
  if (id.empty()) return std::nullopt;
  const auto it = first_of_id_.find(std::string(id));
  if (it == first_of_id_.end()) return std::nullopt;
  return paths_[it->second];
}

}  // namespace trovane::codex
