// Codex's session index "session_index.jsonl": reading its entries for the listing,
// the rules for rewriting it whole, and the line the import and renaming append.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/datetime.hpp"
#include "json/value.hpp"
#include "platform/atomic_file.hpp"
#include "platform/error.hpp"
#include "platform/private_file.hpp"

namespace trovane::codex {

// One accepted line: a JSON object with a string `id`.
struct IndexEntry {
  std::string id;
  std::optional<std::string> thread_name;       // when a string
  std::optional<std::int64_t> updated_at_ms;    // when RFC 3339 text
};

// The entry a line holds, or nothing for a line that is blank, not JSON, not an object
// or without a string `id`.
std::optional<IndexEntry> parse_index_line(std::string_view line);

// True when the index is there to read: a link to nothing counts as no index.
bool index_exists(const std::filesystem::path& path);

// Every entry of the index in line order; nothing when the index is not there
// (index_exists). "Failed to open Codex session index: {}" when it cannot be opened; a
// read failure or a line that is not UTF-8 fails with that read error.
Result<std::optional<std::vector<IndexEntry>>> read_index_entries(const std::filesystem::path& path);

// The index read whole for a rewrite: its non-blank lines, split at "\n" with a "\r"
// before it dropped, each as it was read, and the stamp of the file they came from.
struct IndexSnapshot {
  std::vector<std::string> lines;
  platform::FileStamp stamp;
};
// Nothing when the index is not there (index_exists). A read failure, text that is not
// UTF-8 or a line too long to hold is the error.
Result<std::optional<IndexSnapshot>> read_index_snapshot(const std::filesystem::path& path);

// How often a rewrite starts again from the new content when the index changed while
// it was being rewritten (the agent appends too), before it gives up.
inline constexpr int kIndexRetries = 3;
// The error of a rewrite that gave up, the index left as it was.
Error index_kept_changing(const std::filesystem::path& path);

// True when the line is a JSON object whose `id` is the string `id`, byte for byte.
bool line_matches(const json::Value& line, std::string_view id);

// A rewritten index in the place of the old one, which keeps a hidden second name until
// the change is kept, so that a later failed step can put it back.
class IndexReplacement {
 public:
  // The lines joined by "\n" with one "\n" after the last ("\n" alone for none), written
  // to a private temporary file and renamed over the index only when the index still
  // has the stamp `seen`; nothing, and the index untouched, when it changed since. The
  // file keeps its mode. `before_replace` (tests) runs just before the check.
  static Result<std::optional<IndexReplacement>> put_if_unchanged(
      const std::filesystem::path& path, const std::vector<std::string>& lines,
      const platform::FileStamp& seen, const std::function<void()>& before_replace);
  IndexReplacement(IndexReplacement&& other) noexcept
      : final_(std::move(other.final_)), earlier_(std::exchange(other.earlier_, {})) {}
  IndexReplacement& operator=(IndexReplacement&&) = delete;
  ~IndexReplacement();  // keep() unless undone

  void undo();  // the earlier index back in its place
  void keep();  // its hidden name removed

 private:
  IndexReplacement(std::filesystem::path final_path, std::filesystem::path earlier)
      : final_(std::move(final_path)), earlier_(std::move(earlier)) {}
  std::filesystem::path final_;
  std::filesystem::path earlier_;  // the earlier index's second name; empty once settled
};

// `{"id":..,"thread_name":..,"updated_at":..}` compact with its "\n"; the time as
// timestamp text.
std::string index_line(std::string_view id, std::string_view thread_name, const DateTime& updated_at);

// Appends an index line that can still be taken back (platform::AppendedLine), creating
// the index (mode 0600) when missing and putting a "\n" first when the last line was cut
// off.
Result<platform::AppendedLine> append_index_line(const std::filesystem::path& path, std::string_view id,
                                                 std::string_view thread_name, const DateTime& updated_at);

}  // namespace trovane::codex
