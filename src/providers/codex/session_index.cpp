// Reading, rewriting and appending to Codex's session index. Rewrites go through a
// temporary file, so a failed write never costs the agent its index, and both kinds of
// change can be taken back until the change they belong to is kept.
#include "providers/codex/session_index.hpp"

#include <unistd.h>

#include <cerrno>
#include <fmt/format.h>

#include "json/reader.hpp"
#include "json/writer.hpp"
#include "platform/atomic_file.hpp"
#include "platform/file_lines.hpp"
#include "platform/private_file.hpp"
#include "platform/system.hpp"
#include "platform/text.hpp"
#include "providers/codex/timestamp_text.hpp"

namespace trovane::codex {

namespace fs = std::filesystem;

namespace {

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
  if (const json::Value* name = member(*value, "thread_name"); name && name->is_string()) {
    entry.thread_name = name->get<std::string>();
  }
  entry.updated_at_ms = timestamp_millis(member(*value, "updated_at"));
  return entry;
}

bool index_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::status(path, ec)) && !ec;
}

Result<std::optional<std::vector<IndexEntry>>> read_index_entries(const fs::path& path) {
  if (!index_exists(path)) return std::optional<std::vector<IndexEntry>>{};
  const auto open_failed = [&](Error cause) {
    return fail(std::move(cause).context(
        fmt::format("Failed to open Codex session index: {}", platform::path_text(path))));
  };
  auto file = platform::OpenFile::open(path);
  if (!file) return open_failed(std::move(file.error()));
  if (file->is_directory()) return open_failed(Error::from_os(EISDIR));

  std::vector<IndexEntry> entries;
  platform::ForwardLines lines(file->fd(), 64 << 10);
  while (const auto line = lines.next()) {
    if (!text::is_valid_utf8(*line)) return fail("stream did not contain valid UTF-8");
    if (auto entry = parse_index_line(*line)) entries.push_back(std::move(*entry));
  }
  if (lines.error()) return fail(Error::from_os(lines.error()));
  return std::optional<std::vector<IndexEntry>>(std::move(entries));
}

Result<std::optional<IndexSnapshot>> read_index_snapshot(const fs::path& path) {
  auto file = platform::OpenFile::open(path);
  if (!file) {
    // Gone, or a link to nothing: no index, as index_exists says.
    if (!index_exists(path)) return std::optional<IndexSnapshot>();
    return fail(std::move(file.error()));
  }
  if (auto regular = file->require_regular(); !regular) return fail(std::move(regular.error()));
  auto stamp = platform::file_stamp(file->fd());
  if (!stamp) return fail(std::move(stamp.error()));
  IndexSnapshot snapshot{{}, *stamp};
  platform::ForwardLines lines(file->fd(), 64 << 10);
  for (std::size_t number = 1;; ++number) {
    const auto line = lines.next();
    if (!line) break;
    // Every line is written back, so one that cannot be held cannot be passed over.
    if (lines.overlong()) {
      return fail(platform::overlong_line_error(number, platform::path_text(path)));
    }
    if (!text::is_valid_utf8(*line)) return fail("stream did not contain valid UTF-8");
    if (!text::trim(*line).empty()) snapshot.lines.emplace_back(*line);
  }
  if (lines.error()) return fail(Error::from_os(lines.error()));
  return std::optional<IndexSnapshot>(std::move(snapshot));
}

Error index_kept_changing(const fs::path& path) {
  return Error(fmt::format("The Codex session index kept changing while it was rewritten; it was left as it is: {}",
                           platform::path_text(path)));
}

bool line_matches(const json::Value& line, std::string_view id) {
  if (!line.is_object()) return false;
  const json::Value* value = member(line, "id");
  return value != nullptr && value->is_string() && value->get_ref<const std::string&>() == id;
}

Result<std::optional<IndexReplacement>> IndexReplacement::put_if_unchanged(
    const fs::path& path, const std::vector<std::string>& lines, const platform::FileStamp& seen,
    const std::function<void()>& before_replace) {
  std::string out;
  for (const std::string& line : lines) {
    out += line;
    out += '\n';
  }
  if (lines.empty()) out = "\n";
  auto file = platform::AtomicFile::create(path);
  if (!file) return fail(std::move(file.error()));
  if (auto written = file->append(out); !written) return fail(std::move(written.error()));
  if (before_replace) before_replace();
  // A second name for the earlier index, beside it, so that putting it back is one
  // rename that needs no room on the disk.
  const fs::path final_path = file->final_path();
  const fs::path earlier = final_path.parent_path() / ("." + final_path.filename().native() + ".earlier");
  (void)::unlink(earlier.c_str());
  if (::link(final_path.c_str(), earlier.c_str()) != 0) return fail(Error::from_os(errno));
  IndexReplacement replacement(final_path, earlier);
  auto replaced = file->commit_if_unchanged(seen);
  if (!replaced) return fail(std::move(replaced.error()));
  if (!*replaced) return std::optional<IndexReplacement>();
  return std::optional<IndexReplacement>(std::move(replacement));
}

IndexReplacement::~IndexReplacement() { keep(); }

void IndexReplacement::undo() {
  if (earlier_.empty()) return;
  (void)::rename(earlier_.c_str(), final_.c_str());
  earlier_.clear();
}

void IndexReplacement::keep() {
  if (earlier_.empty()) return;
  (void)::unlink(earlier_.c_str());
  earlier_.clear();
}

std::string index_line(std::string_view id, std::string_view thread_name, const DateTime& updated_at) {
  json::Value entry = json::Value::object();
  entry["id"] = std::string(id);
  entry["thread_name"] = std::string(thread_name);
  entry["updated_at"] = timestamp_text(updated_at);
  std::string line = json::to_compact(entry);
  line.push_back('\n');
  return line;
}

Result<platform::AppendedLine> append_index_line(const fs::path& path, std::string_view id,
                                                 std::string_view thread_name, const DateTime& updated_at) {
  return platform::AppendedLine::append(path, index_line(id, thread_name, updated_at));
}

}  // namespace trovane::codex
