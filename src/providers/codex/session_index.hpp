// Codex's session index "session_index.jsonl": reading its entries for the listing,
// the rules for rewriting it whole, and the line the import and renaming append.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/datetime.hpp"
#include "json/value.hpp"
#include "platform/error.hpp"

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

// Every entry of the index in line order; nothing when the index cannot be examined
// (not there). "Failed to open Codex session index: {}" when it cannot be opened; a
// read failure or a line that is not UTF-8 fails with that read error.
Result<std::optional<std::vector<IndexEntry>>> read_index_entries(const std::filesystem::path& path);

// The index read whole for a rewrite: its non-blank lines, split at "\n" with a "\r"
// before it dropped, each as it was read. A read failure or text that is not UTF-8 is
// the error.
Result<std::vector<std::string>> read_index_for_rewrite(const std::filesystem::path& path);

// True when the line is a JSON object whose `id` is the string `id`, byte for byte.
bool line_matches(const json::Value& line, std::string_view id);

// The lines joined by "\n" with one "\n" after the last ("\n" alone for none), written
// through a temporary file and a rename, so a failure leaves the old index whole; the
// file keeps its mode.
Result<void> write_index(const std::filesystem::path& path, const std::vector<std::string>& lines);

// `{"id":..,"thread_name":..,"updated_at":..}` compact with its "\n"; the time as
// timestamp text.
std::string index_line(std::string_view id, std::string_view thread_name, const DateTime& updated_at);

// Appends an index line, creating the index (mode 0600) when missing and putting a "\n"
// first when the last line was cut off.
Result<void> append_index_line(const std::filesystem::path& path, std::string_view id,
                               std::string_view thread_name, const DateTime& updated_at);

}  // namespace trovane::codex
