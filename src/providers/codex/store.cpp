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

namespace {

constexpr std::uint64_t kBase = 0x100000001b3ULL;

std::uint64_t power(std::uint64_t base, std::size_t exponent) {
  std::uint64_t out = 1;
  for (std::size_t i = 0; i < exponent; ++i) out *= base;
  return out;
}

// Polynomial hash of a window, rolled along a name one byte at a time.
std::uint64_t window_hash(std::string_view text) {
  std::uint64_t h = 0;
  for (unsigned char c : text) h = h * kBase + c + 1;
  return h;
}

std::uint64_t slot_of(std::uint64_t h) {
  // splitmix64's finaliser spreads the polynomial's low bits over the table.
  h ^= h >> 30;
  h *= 0xbf58476d1ce4e5b9ULL;
  h ^= h >> 27;
  h *= 0x94d049bb133111ebULL;
  return h ^ (h >> 31);
}

}  // namespace

const RolloutFiles::Windows& RolloutFiles::windows(std::size_t length) {
  auto [it, fresh] = by_length_.try_emplace(length);
  Windows& table = it->second;
  if (!fresh) return table;
  std::size_t count = 0;
  for (const Entry& entry : entries_) {
    if (entry.name.size() >= length) count += entry.name.size() - length + 1;
  }
  std::size_t capacity = 16;
  while (capacity < 2 * count) capacity *= 2;
  table.hashes.assign(capacity, 0);
  table.first.assign(capacity, 0);
  table.mask = capacity - 1;
  const std::uint64_t top = power(kBase, length);
  // Entries in walk order, so the first to claim a hash is the first that holds it.
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const std::string_view name = entries_[i].name;
    if (name.size() < length) continue;
    std::uint64_t h = window_hash(name.substr(0, length));
    for (std::size_t at = 0;; ++at) {
      for (std::uint64_t slot = slot_of(h) & table.mask;; slot = (slot + 1) & table.mask) {
        if (table.first[slot] == 0) {
          table.hashes[slot] = h;
          table.first[slot] = static_cast<std::uint32_t>(i + 1);
          break;
        }
        if (table.hashes[slot] == h) break;
      }
      if (at + length >= name.size()) break;
      h = h * kBase + static_cast<unsigned char>(name[at + length]) + 1 -
          top * (static_cast<unsigned char>(name[at]) + 1);
    }
  }
  return table;
}

std::optional<fs::path> RolloutFiles::find(std::string_view id) {
  if (entries_.empty()) return std::nullopt;
  if (id.empty()) return entries_.front().path;
  const Windows& table = windows(id.size());
  const std::uint64_t h = window_hash(id);
  for (std::uint64_t slot = slot_of(h) & table.mask; table.first[slot] != 0; slot = (slot + 1) & table.mask) {
    if (table.hashes[slot] != h) continue;
    const Entry& entry = entries_[table.first[slot] - 1];
    if (entry.name.find(id) != std::string::npos) return entry.path;
    // Another text with the same hash came first: only a scan can tell.
    for (const Entry& e : entries_) {
      if (e.name.find(id) != std::string::npos) return e.path;
    }
    return std::nullopt;
  }
  return std::nullopt;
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
