// The Codex data folder and its rollout trees. A listing asks for the rollout file of
// every session; walking the trees once and indexing the names keeps that linear.
#include "providers/codex/store.hpp"

#include <system_error>

#include "platform/system.hpp"

namespace trovane::codex {

namespace {

// Deepest level whose entries are still taken: sessions (0) / year / month / day /
// rollout file (4) / one level further (5).
constexpr int kMaxDepth = 5;

template <class Visit>
void walk_folder(const fs::path& dir, int depth, const Visit& visit) {
  std::error_code ec;
  fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
  if (ec) return;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return;
    const fs::path entry = it->path();
    visit(entry);
    if (depth + 1 >= kMaxDepth) continue;
    // symlink_status looks at a link itself, so a linked folder is never entered.
    std::error_code status_ec;
    if (fs::is_directory(fs::symlink_status(entry, status_ec)) && !status_ec) {
      walk_folder(entry, depth + 1, visit);
    }
  }
}

}  // namespace

fs::path codex_home() {
  if (const auto home = platform::home_dir()) return *home / ".codex";
  return fs::path(".codex");
}

fs::path index_path() { return codex_home() / "session_index.jsonl"; }
fs::path database_path() { return codex_home() / "state_5.sqlite"; }

bool has_jsonl_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return name.substr(dot + 1) == "jsonl";
}

RolloutFiles RolloutFiles::walk(const fs::path& home) {
  RolloutFiles files;
  for (const char* root_name : {"sessions", "archived_sessions"}) {
    const fs::path root = home / root_name;
    std::error_code ec;
    // The root itself is followed when it is a link.
    if (!fs::is_directory(fs::status(root, ec)) || ec) continue;
    walk_folder(root, 0, [&](const fs::path& entry) {
      std::string name = platform::path_text(entry.filename());
      if (has_jsonl_extension(name)) files.entries_.push_back({entry, std::move(name)});
    });
  }
  return files;
}

std::optional<fs::path> RolloutFiles::find(std::string_view id) {
  if (entries_.empty()) return std::nullopt;
  if (id.empty()) return entries_.front().path;
  auto [it, fresh] = by_length_.try_emplace(id.size());
  auto& substrings = it->second;
  if (fresh) {
    // Entries in walk order, so the first to claim a substring is the first match.
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      const std::string_view name = entries_[i].name;
      for (std::size_t at = 0; at + id.size() <= name.size(); ++at) {
        substrings.try_emplace(name.substr(at, id.size()), i);
      }
    }
  }
  const auto hit = substrings.find(id);
  if (hit == substrings.end()) return std::nullopt;
  return entries_[hit->second].path;
}

std::optional<fs::path> RolloutFiles::find_exact(std::string_view id) const {
  if (id.empty()) return std::nullopt;
  const std::string whole = std::string(id) + ".jsonl";
  const std::string tail = "-" + whole;
  for (const Entry& entry : entries_) {
    const std::string_view name = entry.name;
    if (name != whole && !name.ends_with(tail)) continue;
    std::error_code ec;
    if (fs::is_regular_file(fs::symlink_status(entry.path, ec)) && !ec) return entry.path;
  }
  return std::nullopt;
}

std::optional<fs::path> find_rollout_file(std::string_view id) {
  return RolloutFiles::walk().find(id);
}

}  // namespace trovane::codex
