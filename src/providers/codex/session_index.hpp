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

#include "json/value.hpp"
#include "platform/atomic_file.hpp"
#include "platform/datetime.hpp"
#include "platform/error.hpp"
#include "platform/file_lines.hpp"
#include "platform/private_file.hpp"

namespace trovane::codex {

// One accepted line: a JSON object with a string `id`.
struct IndexEntry {
  std::string id;
  std::optional<std::string> thread_name;     // when a string
  std::optional<std::int64_t> updated_at_ms;  // when RFC 3339 text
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
// before it dropped, each as it was read, and the file they came from, still open, so
// that what the agent appends to it meanwhile can be carried into the new index.
struct IndexSnapshot {
  std::vector<std::string> lines;
  platform::OpenFile file;
  off_t read_end = 0;             // how much of it was read
  bool closed_last_line = false;  // it ended without "\n"; the rewrite gives the line one
};
// Nothing when the index is not there (index_exists). A read failure, text that is not
// UTF-8 or a line too long to hold is the error.
Result<std::optional<IndexSnapshot>> read_index_snapshot(const std::filesystem::path& path);
// True when the snapshot ended inside a line that the agent was still writing (the
// file grew since): it is read again rather than rewritten with half a line.
bool ended_inside_a_line_being_written(const IndexSnapshot& snapshot);

// How often a rewrite starts again when the index was replaced (or its last line was
// being written) while it was rewritten, before it gives up.
inline constexpr int kIndexRetries = 3;
// The error of a rewrite that gave up, the index left as it was.
Error index_kept_changing(const std::filesystem::path& path);

// True when the line is a JSON object whose `id` is the string `id`, byte for byte.
bool line_matches(const json::Value& line, std::string_view id);

// Seams for tests around the index's rename; each runs with nothing to say.
struct IndexReplaceHooks {
  std::function<void()> before_check;   // before the new index is checked against the old
  std::function<void()> before_rename;  // after every check, right before the rename
  std::function<void()> after_rename;   // right after it, before late lines are carried
};

// A rewritten index in the place of the old one, which keeps a hidden second name until
// the change is kept, so that a later failed step can put it back.
class IndexReplacement {
 public:
  // The lines joined by "\n" with one "\n" after the last ("\n" alone for none), written
  // to a private temporary file and renamed over the index when the index is still the
  // file `snapshot` was read from; every line the agent appended to that file since is
  // carried after them (platform::AtomicFile::commit_carrying). Nothing, and the index
  // untouched, when it was replaced since. The file keeps its mode.
  static Result<std::optional<IndexReplacement>> put_carrying(const std::filesystem::path& path,
                                                              const std::vector<std::string>& lines,
                                                              const IndexSnapshot& snapshot,
                                                              const IndexReplaceHooks& hooks);
  IndexReplacement(IndexReplacement&& other) noexcept
      : final_(std::move(other.final_)),
        earlier_(std::exchange(other.earlier_, {})),
        written_end_(other.written_end_),
        carried_(std::move(other.carried_)) {}
  IndexReplacement& operator=(IndexReplacement&&) = delete;
  ~IndexReplacement();  // keep() unless undone

  // The earlier index back in its place, with the lines the agent appended to the new
  // one meanwhile carried over to it (those carried the other way were there already).
  void undo();
  void keep();  // its hidden name removed

 private:
  IndexReplacement(std::filesystem::path final_path, std::filesystem::path earlier)
      : final_(std::move(final_path)), earlier_(std::move(earlier)) {}
  std::filesystem::path final_;
  std::filesystem::path earlier_;                 // the earlier index's second name; empty once settled
  off_t written_end_ = 0;                         // the new index's size when it took the old one's place
  std::vector<std::pair<off_t, off_t>> carried_;  // what was carried into it after that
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
