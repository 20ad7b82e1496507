// Rename: every custom-title record gets the new title, a session without one gains
// one, and the title also stands within the file's last lines, where it is read.
#include "providers/claude/renaming.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <optional>
#include <string_view>
#include <vector>

#include "json/reader.hpp"
#include "json/writer.hpp"
#include "platform/atomic_file.hpp"
#include "platform/carried_appends.hpp"
#include "platform/file_lines.hpp"
#include "platform/folder_lock.hpp"
#include "platform/read_text_file.hpp"
#include "platform/system.hpp"
#include "platform/text.hpp"
#include "providers/claude/claude_provider.hpp"
#include "providers/claude/import_records.hpp"
#include "providers/claude/session_lookup.hpp"
#include "providers/claude/store.hpp"

namespace trovane::claude {

namespace {

namespace fs = std::filesystem;

// How many lines from the end the agent and the listing look at for a title.
constexpr std::size_t kTailLines = 30;

bool has_type(const json::Value& value, std::string_view type) {
  if (!value.is_object()) return false;
  auto it = value.find("type");
  return it != value.end() && it->is_string() && it->get_ref<const std::string&>() == type;
}

struct Line {
  std::string text;
  bool is_title = false;
};

// The new text of the session file, with the file it was made from, still open and
// locked, and how much of it was read.
struct Rewrite {
  std::string text;
  platform::OpenFile file;
  off_t read_end = 0;
  bool closed_last_line = false;  // the file ended without "\n"; the text gave it one
};

// The session file opened and locked against another trovane's rename. A rename that
// held the lock meanwhile has put a new file in its place, so the name is opened again
// until it leads to the file that was locked (for long: each round means one more
// rename got through; a file replaced without end is left to the commit's check).
Result<platform::OpenFile> open_locked(const fs::path& path) {
  for (int round = 0;; ++round) {
    Result<platform::OpenFile> file = platform::OpenFile::open(path);
    if (!file) return fail(std::move(file.error()));
    if (auto regular = file->require_regular(); !regular) return fail(std::move(regular.error()));
    if (auto locked = platform::lock_open_file(file->fd()); !locked) return fail(std::move(locked.error()));
    struct stat named {};
    struct stat held {};
    if (round == 100 || (::stat(path.c_str(), &named) == 0 && ::fstat(file->fd(), &held) == 0 &&
                         named.st_dev == held.st_dev && named.st_ino == held.st_ino)) {
      return file;
    }
  }
}

// For a line that is not JSON: true when it was the file's last piece, without "\n",
// and the file has grown since, so the piece was a line the agent was still writing.
bool cut_off_by_a_writer(platform::ForwardLines& reader, int fd) {
  if (reader.next() || reader.error()) return false;
  const off_t end = static_cast<off_t>(reader.offset());
  const Result<bool> inside = platform::ends_inside_a_line(fd, end);
  return inside && *inside && platform::grew_past(fd, end);
}

// Reads the session file line by line (a line ends at "\n", a "\r" before it is part
// of the end, a last piece without "\n" is a line when not empty) and gives it back
// with the new title in every custom-title and agent-name record. Nothing when the
// file is to be read again: its last piece is not JSON and the file grew meanwhile (a
// line the agent was still writing).
Result<std::optional<Rewrite>> rewritten(const fs::path& path, const std::string& session_id,
                                         const std::string& title) {
  Result<platform::OpenFile> file = open_locked(path);
  if (!file) return fail(std::move(file.error()));
  const int fd = file->fd();

  std::vector<Line> lines;
  std::optional<std::size_t> permission_mode_line;
  bool any_title = false;
  platform::ForwardLines reader(fd);
  for (std::size_t number = 1;; ++number) {
    const std::optional<std::string_view> raw = reader.next();
    if (!raw) break;
    if (reader.overlong()) {
      return fail(platform::overlong_line_error(number, platform::path_text(path)));
    }
    if (!text::is_valid_utf8(*raw)) return fail("stream did not contain valid UTF-8");
    if (text::trim(*raw).empty()) continue;
    json::Expected<json::Value> value = json::parse(*raw);
    if (!value) {
      if (cut_off_by_a_writer(reader, fd)) return std::optional<Rewrite>();
      return fail(value.error().to_error());
    }
    if (has_type(*value, "custom-title")) {
      (*value)["customTitle"] = title;
      lines.push_back({json::to_compact(*value), true});
      any_title = true;
      continue;
    }
    if (has_type(*value, "agent-name")) {
      // The agent also shows this name; left alone, it would keep showing the old one.
      (*value)["agentName"] = title;
      lines.push_back({json::to_compact(*value), false});
      continue;
    }
    if (!permission_mode_line && has_type(*value, "permission-mode")) {
      permission_mode_line = lines.size();
    }
    lines.push_back({std::string(*raw), false});
  }
  if (reader.error()) return fail(Error::from_os(reader.error()));

  std::string new_record;
  append_custom_title_record(new_record, session_id, title);
  if (!any_title) {
    const std::size_t at = permission_mode_line ? *permission_mode_line + 1 : 0;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), Line{new_record, true});
  }
  // A title record only near the top of a long session would not be seen.
  bool title_in_tail = false;
  for (std::size_t i = lines.size() > kTailLines ? lines.size() - kTailLines : 0; i < lines.size(); ++i) {
    title_in_tail = title_in_tail || lines[i].is_title;
  }
  if (!title_in_tail) lines.push_back({new_record, true});

  Rewrite out{std::string(), std::move(*file), static_cast<off_t>(reader.offset()), false};
  Result<bool> inside = platform::ends_inside_a_line(fd, out.read_end);
  if (!inside) return fail(std::move(inside.error()));
  out.closed_last_line = *inside;
  for (const Line& line : lines) {
    out.text += line.text;
    out.text += '\n';
  }
  return std::optional<Rewrite>(std::move(out));
}

// The side folder's "custom-title.json" with the new title, when the file exists;
// read before anything is written, so a broken one stops the rename.
Result<std::optional<std::string>> rewritten_side_title(const fs::path& side_file, const std::string& title) {
  struct stat st {};
  if (::stat(side_file.c_str(), &st) != 0) return std::optional<std::string>();
  Result<std::string> text = platform::read_text_file(side_file);
  if (!text) return fail(std::move(text.error()));
  json::Expected<json::Value> value = json::parse(*text);
  if (!value) return fail(value.error().to_error());
  if (!value->is_object()) return std::optional<std::string>();
  (*value)["customTitle"] = title;
  return std::optional<std::string>(json::to_compact(*value));
}

}  // namespace

Result<void> rename_session(const std::string& session_id, const std::string& title, const RenameHooks& hooks) {
  Result<fs::path> file = find_session_file(session_id);
  if (!file) return fail(file.error());
  // Like removal, only a session file inside a project folder has a side folder.
  const std::optional<fs::path> side_title =
      file->parent_path() == projects_dir()
          ? std::nullopt
          : std::optional<fs::path>(file->parent_path() / session_id / "custom-title.json");
  std::optional<std::string> side_text;
  if (side_title) {
    auto side = rewritten_side_title(*side_title, title);
    if (!side) return fail(std::move(side.error()));
    side_text = std::move(*side);
  }

  // The agent appends while the rename runs: what it adds to the file read is carried
  // into the new file (AtomicFile::commit_carrying). The rename starts again only when
  // the file itself was replaced meanwhile.
  for (int attempt = 0; attempt <= kRenameRetries; ++attempt) {
    Result<std::optional<Rewrite>> rewrite = rewritten(*file, session_id, title);
    if (!rewrite) return fail(std::move(rewrite.error()));
    if (!*rewrite) continue;
    Result<platform::AtomicFile> out = platform::AtomicFile::create(*file);
    if (!out) return fail(std::move(out.error()));
    if (auto written = out->append((*rewrite)->text); !written) return written;
    if (hooks.before_replace) hooks.before_replace(*file);
    platform::AppendCarry carry((*rewrite)->file.fd(), (*rewrite)->read_end, (*rewrite)->closed_last_line);
    platform::CarryHooks carry_hooks;
    if (hooks.just_before_rename) carry_hooks.before_rename = [&] { hooks.just_before_rename(*file); };
    if (hooks.just_after_rename) carry_hooks.after_rename = [&] { hooks.just_after_rename(*file); };
    Result<bool> replaced = out->commit_carrying(carry, carry_hooks);
    if (!replaced) return fail(std::move(replaced.error()));
    if (!*replaced) continue;
    if (side_text) return platform::write_file_atomic(*side_title, *side_text);
    return {};
  }
  return fail(fmt::format("The session file kept changing while it was renamed; it was left as it is: {}",
                          platform::path_text(*file)));
}

Result<void> rename_session(const std::string& session_id, const std::string& title) {
  return rename_session(session_id, title, RenameHooks{});
}

}  // namespace trovane::claude
