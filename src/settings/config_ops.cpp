// The settings operations over the file: each runs under one process-wide lock, reads
// the file afresh, and an update replaces the whole file through a rename.
#include <algorithm>
#include <mutex>
#include <system_error>

#include "platform/atomic_file.hpp"
#include "platform/datetime.hpp"
#include "platform/read_text_file.hpp"
#include "platform/system.hpp"
#include "platform/text.hpp"
#include "settings/config.hpp"

namespace trovane::settings {

namespace fs = std::filesystem;

namespace {

// Requests on different worker threads read and rewrite the one file; a load, change
// and save must not interleave with another, and a read must not see a half state.
std::mutex& settings_lock() {
  // Built on the first call, which C++ guards against racing threads. The mutex is not recursive,
  // so code that already holds it must call load_unlocked and not load_config.
  static std::mutex lock;
  return lock;
}

// The caller holds settings_lock. A missing file is no error: it yields a default TrovaneConfig
// and writes nothing. A file that is there but can't be read or parsed fails, which stops an
// update before it saves over that file.
Result<TrovaneConfig> load_unlocked() {
  auto path = config_path();
  if (!path) return fail(path.error());
  std::error_code ec;
  fs::file_status status = fs::status(*path, ec);
  if (ec || !fs::exists(status)) return TrovaneConfig{};
  auto text = platform::read_text_file(*path);
  if (!text) return fail(text.error().context("Failed to read config file: " + path->string()));
  auto config = read_config_text(*text);
  if (!config) return fail(config.error().to_error().context("Failed to parse config file: " + path->string()));
  return std::move(*config);
}

// The caller keeps settings_lock from its load until this save returns; otherwise a change saved
// in between would be lost.
Result<void> save_unlocked(const TrovaneConfig& config) {
  auto path = config_path();
  if (!path) return fail(path.error());
  fs::path parent = path->parent_path();
  if (parent.empty()) return fail("Config file path has no parent directory");
  std::error_code ec;
  if (!fs::is_directory(parent, ec)) {
    // Only a folder made here is narrowed to its owner; one that already exists keeps its mode. On
    // success create_directories clears ec, so whatever is_directory left in it doesn't count.
    fs::create_directories(parent, ec);
    if (ec) return fail(Error::from_os(ec).context("Failed to create config directory: " + parent.string()));
    fs::permissions(parent, fs::perms::owner_all, fs::perm_options::replace, ec);
  }
  auto written = platform::write_file_atomic(*path, write_config_text(config));
  if (!written) return fail(written.error().context("Failed to write config file: " + path->string()));
  // A new file is made private; a replaced one keeps the mode it already has.
  fs::permissions(*path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
  return {};
}

// Whole milliseconds, with the rest cut off: 5 seconds and 7'900'000 nanos give 5000 + 7 = 5007.
std::int64_t now_millis() {
  DateTime now = platform::now_utc();
  return now.seconds * 1000 + static_cast<std::int64_t>(now.nanos / 1'000'000);
}

Result<fs::path> canonical_workspace(const fs::path& candidate) {
  auto canonical = platform::canonicalize(candidate);
  if (!canonical)
    return fail(canonical.error().context("Workspace does not exist or is inaccessible: " + candidate.string()));
  return std::move(*canonical);
}

}  // namespace

Result<fs::path> config_path() {
  auto home = platform::home_dir();
  if (!home) return fail("Unable to locate user home directory");
  return *home / ".trovane" / "config.json";
}

Result<TrovaneConfig> load_config() {
  std::lock_guard guard(settings_lock());
  return load_unlocked();
}

Result<WebPreferences> load_web_preferences() {
  auto config = load_config();
  if (!config) return fail(config.error());
  return config->web;
}

Result<std::vector<WorkspaceEntry>> list_workspaces() {
  auto config = load_config();
  if (!config) return fail(config.error());
  // Sorted again on reading, because a file edited by hand may hold its entries in another order.
  sort_workspaces_recent_first(config->workspaces);
  return std::move(config->workspaces);
}

Result<fs::path> resolve_workspace_dir(const std::optional<std::string>& dir) {
  fs::path candidate;
  // This view points into *dir and is copied into the path below. Blank text ends up empty and so
  // counts the same as no argument.
  std::string_view trimmed = dir ? text::trim(*dir) : std::string_view();
  if (!trimmed.empty()) {
    candidate = fs::path(std::string(trimmed));
  } else {
    auto cwd = platform::current_dir();
    if (!cwd) return fail(cwd.error().context("Failed to read current working directory"));
    candidate = std::move(*cwd);
  }
  return canonical_workspace(candidate);
}

Result<void> select_workspace(const fs::path& dir) {
  // Resolved before the lock is taken: a bad directory fails without touching the settings, and
  // the disk access holds up no other request.
  auto canonical = canonical_workspace(dir);
  if (!canonical) return fail(canonical.error());
  std::string text = platform::path_text(*canonical);

  std::lock_guard guard(settings_lock());
  auto config = load_unlocked();
  if (!config) return fail(config.error());
  config->selected_workspace = text;
  std::int64_t now = now_millis();
  auto& entries = config->workspaces;
  // An exact comparison with the canonical text. A symlink to a listed directory finds that
  // directory's entry, while a stored path with a trailing slash doesn't match and a second entry
  // is added.
  auto it = std::ranges::find_if(entries, [&](const WorkspaceEntry& e) { return e.path == text; });
  if (it != entries.end()) {
    it->last_viewed_at = now;
  } else {
    entries.push_back(WorkspaceEntry{text, now});
  }
  // Sorting has to follow the new time. An entry whose stored time is later still stays ahead of
  // the one just selected.
  sort_workspaces_recent_first(entries);
  return save_unlocked(*config);
}

// An absent argument leaves its field as loaded; with all three absent the file is still
// rewritten.
Result<void> update_web_preferences(std::optional<std::uint64_t> count, std::optional<Language> language,
                                    std::optional<bool> show_opencode_subagents) {
  std::lock_guard guard(settings_lock());
  auto config = load_unlocked();
  if (!config) return fail(config.error());
  // 0 is stored as 1 and 201 as 200. The limit belongs to this update; a count read from the file
  // is kept as it stands.
  if (count) config->web.sessions_per_provider = std::clamp<std::uint64_t>(*count, 1, 200);
  if (language) config->web.language = *language;
  if (show_opencode_subagents) config->web.show_opencode_subagents = *show_opencode_subagents;
  return save_unlocked(*config);
}

}  // namespace trovane::settings
