// Reading, rewriting and appending to Codex's session index. Rewrites go through a
// temporary file, so a failed write never costs the agent its index.
#include "providers/codex/session_index.hpp"

#include <cerrno>
#include <fmt/format.h>

#include "json/reader.hpp"
#include "json/writer.hpp"
#include "platform/atomic_file.hpp"
#include "platform/file_lines.hpp"
#include "platform/private_file.hpp"
#include "platform/read_text_file.hpp"
#include "platform/system.hpp"
#include "platform/text.hpp"
#include "providers/codex/timestamp_text.hpp"

namespace trovane::codex {

namespace fs = std::filesystem;

namespace {

// Null when the key is absent. The pointer refers into `object`, so it must not outlive it.
const json::Value* member(const json::Value& object, std::string_view key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

std::optional<IndexEntry> parse_index_line(std::string_view line) {
  if (text::trim(line).empty()) return std::nullopt;
  auto value = json::parse(line);
  if (!value || !value->is_object()) return std::nullopt;
  const json::Value* id = member(*value, "id");
  if (id == nullptr || !id->is_string()) return std::nullopt;
  IndexEntry entry;
  entry.id = id->get<std::string>();
  // A name of another type leaves thread_name unset but does not reject the entry; only the id is
  // required.
  if (const json::Value* name = member(*value, "thread_name"); name && name->is_string()) {
    entry.thread_name = name->get<std::string>();
  }
  entry.updated_at_ms = timestamp_millis(member(*value, "updated_at"));
  return entry;
}

Result<std::optional<std::vector<IndexEntry>>> read_index_entries(const fs::path& path) {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link counts as present and fails at the
  // open below instead of passing for a missing index.
  if (!fs::exists(fs::symlink_status(path, ec)) || ec) return std::optional<std::vector<IndexEntry>>{};
  const auto open_failed = [&](Error cause) {
    return fail(std::move(cause).context(
        fmt::format("Failed to open Codex session index: {}", platform::path_text(path))));
  };
  auto file = platform::OpenFile::open(path);
  if (!file) return open_failed(std::move(file.error()));
  // Opening a folder for reading can succeed, so it is caught here and reported as a failed open
  // rather than as a later read error.
  if (file->is_directory()) return open_failed(Error::from_os(EISDIR));

  std::vector<IndexEntry> entries;
  platform::ForwardLines lines(file->fd(), 64 << 10);
  while (const auto line = lines.next()) {
    // Bad encoding fails the whole read and discards the entries so far, while a line
    // parse_index_line rejects is only skipped.
    if (!text::is_valid_utf8(*line)) return fail("stream did not contain valid UTF-8");
    if (auto entry = parse_index_line(*line)) entries.push_back(std::move(*entry));
  }
  // The loop also ends when reading fails, so without this check a cut-short index would pass for
  // a complete one.
  if (lines.error()) return fail(Error::from_os(lines.error()));
  return std::optional<std::vector<IndexEntry>>(std::move(entries));
}

// Walks the text by shrinking `rest` from the front: "a\r\n\nb" gives "a" and "b".
Result<std::vector<std::string>> read_index_for_rewrite(const fs::path& path) {
  Result<std::string> text = platform::read_text_file(path);
  if (!text) return fail(std::move(text.error()));
  std::vector<std::string> out;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    // Only a "\r" that stood before a "\n" is dropped; an unterminated last line keeps its own.
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!text::trim(line).empty()) out.emplace_back(line);
    // Must come before remove_prefix: npos + 1 wraps to 0, so nothing would be removed and the
    // loop would never end.
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  return out;
}

bool line_matches(const json::Value& line, std::string_view id) {
  if (!line.is_object()) return false;
  const json::Value* value = member(line, "id");
  // The type is checked before get_ref, which needs the value to be a string. A numeric id such as
  // 7 therefore never matches "7".
  return value != nullptr && value->is_string() && value->get_ref<const std::string&>() == id;
}

Result<void> write_index(const fs::path& path, const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) {
    out += line;
    out += '\n';
  }
  // The loop adds nothing for an empty list, so the single line end is set here.
  if (lines.empty()) out = "\n";
  return platform::write_file_atomic(path, out);
}

// Compact JSON escapes line breaks inside strings, so even a name containing "\n" stays on one
// index line.
std::string index_line(std::string_view id, std::string_view thread_name, const DateTime& updated_at) {
  json::Value entry = json::Value::object();
  entry["id"] = std::string(id);
  entry["thread_name"] = std::string(thread_name);
  entry["updated_at"] = timestamp_text(updated_at);
  std::string line = json::to_compact(entry);
  line.push_back('\n');
  return line;
}

// Leaves the existing lines unparsed, so unlike a rewrite it works whatever they hold.
Result<void> append_index_line(const fs::path& path, std::string_view id, std::string_view thread_name,
                               const DateTime& updated_at) {
  return platform::append_line_private(path, index_line(id, thread_name, updated_at));
}

}  // namespace trovane::codex
