// Reading, rewriting and appending to Codex's session index. Rewrites go through a
// temporary file, so a failed write never costs the agent its index, and both kinds of
// change can be taken back until the change they belong to is kept.
#include "providers/codex/session_index.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>
#include <cerrno>

#include "json/reader.hpp"
#include "json/writer.hpp"
#include "platform/atomic_file.hpp"
#include "platform/carried_appends.hpp"
#include "platform/file_lines.hpp"
#include "platform/private_file.hpp"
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
  IndexSnapshot snapshot{{}, std::move(*file), 0, false};
  const int fd = snapshot.file.fd();
  platform::ForwardLines lines(fd, 64 << 10);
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
  snapshot.read_end = static_cast<off_t>(lines.offset());
  auto inside = platform::ends_inside_a_line(fd, snapshot.read_end);
  if (!inside) return fail(std::move(inside.error()));
  snapshot.closed_last_line = *inside;
  return std::optional<IndexSnapshot>(std::move(snapshot));
}

bool ended_inside_a_line_being_written(const IndexSnapshot& snapshot) {
  return snapshot.closed_last_line && platform::grew_past(snapshot.file.fd(), snapshot.read_end);
}

Error index_kept_changing(const fs::path& path) {
  return Error(
      fmt::format("The Codex session index kept changing while it was rewritten; it was left as it is: {}",
                  platform::path_text(path)));
}

bool line_matches(const json::Value& line, std::string_view id) {
  if (!line.is_object()) return false;
  const json::Value* value = member(line, "id");
  // The type is checked before get_ref, which needs the value to be a string. A numeric id such as
  // 7 therefore never matches "7".
  return value != nullptr && value->is_string() && value->get_ref<const std::string&>() == id;
}

Result<std::optional<IndexReplacement>> IndexReplacement::put_carrying(const fs::path& path,
                                                                       const std::vector<std::string>& lines,
                                                                       const IndexSnapshot& snapshot,
                                                                       const IndexReplaceHooks& hooks) {
  std::string out;
  for (const std::string& line : lines) {
    out += line;
    out += '\n';
  }
  if (lines.empty()) out.push_back('\n');
  auto file = platform::AtomicFile::create(path);
  if (!file) return fail(std::move(file.error()));
  if (auto written = file->append(out); !written) return fail(std::move(written.error()));
  if (hooks.before_check) hooks.before_check();
  // A second name for the earlier index, beside it, so that putting it back is one
  // rename that needs no room on the disk.
  const fs::path final_path = file->final_path();
  const fs::path earlier = final_path.parent_path() / ("." + final_path.filename().native() + ".earlier");
  (void)::unlink(earlier.c_str());
  if (::link(final_path.c_str(), earlier.c_str()) != 0) return fail(Error::from_os(errno));
  IndexReplacement replacement(final_path, earlier);
  platform::AppendCarry carry(snapshot.file.fd(), snapshot.read_end, snapshot.closed_last_line);
  auto replaced = file->commit_carrying(carry, {hooks.before_rename, hooks.after_rename});
  if (!replaced || !*replaced) {
    // Not replaced: the second name is only a link to the index as it still stands.
    replacement.keep();
    if (!replaced) return fail(std::move(replaced.error()));
    return std::optional<IndexReplacement>();
  }
  replacement.written_end_ = carry.out_size_at_rename();
  for (const auto& range : carry.written()) {
    if (range.first >= replacement.written_end_) replacement.carried_.push_back(range);
  }
  return std::optional<IndexReplacement>(std::move(replacement));
}

IndexReplacement::~IndexReplacement() {
  keep();
}

void IndexReplacement::undo() {
  if (earlier_.empty()) return;
  // Lines the agent appended to the new index since it took the old one's place go
  // back with the old one, as the rename put them on the new one; a new index that is
  // no longer there (or cannot be read) has nothing to give back.
  const int from = ::open(final_.c_str(), O_RDONLY | O_CLOEXEC);
  const int to = ::open(earlier_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (from >= 0 && to >= 0) {
    platform::AppendCarry back(from, written_end_, false, carried_);
    (void)back.copy_lines(to);
    if (::rename(earlier_.c_str(), final_.c_str()) == 0) (void)back.copy_to_the_end(to);
  } else {
    (void)::rename(earlier_.c_str(), final_.c_str());
  }
  if (from >= 0) ::close(from);
  if (to >= 0) ::close(to);
  earlier_.clear();
}

void IndexReplacement::keep() {
  if (earlier_.empty()) return;
  (void)::unlink(earlier_.c_str());
  earlier_.clear();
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

Result<platform::AppendedLine> append_index_line(const fs::path& path, std::string_view id,
                                                 std::string_view thread_name, const DateTime& updated_at) {
  return platform::AppendedLine::append(path, index_line(id, thread_name, updated_at));
}

}  // namespace trovane::codex
