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
#include "platform/file_lines.hpp"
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

// The new text of the session file, with its stamp when it was read.
struct Rewrite {
  std::string text;
  platform::FileStamp stamp;
};

// Reads the session file line by line (a line ends at "\n", a "\r" before it is part
// of the end, a last piece without "\n" is a line when not empty) and gives it back
// with the new title in every custom-title and agent-name record.
Result<Rewrite> rewritten(const fs::path& path, const std::string& session_id,
                          const std::string& title) {
  Result<platform::OpenFile> file = platform::OpenFile::open(path);
  if (!file) return fail(std::move(file.error()));
  if (auto regular = file->require_regular(); !regular) return fail(std::move(regular.error()));
  Result<platform::FileStamp> stamp = platform::file_stamp(file->fd());
  if (!stamp) return fail(std::move(stamp.error()));

  std::vector<Line> lines;
  std::optional<std::size_t> permission_mode_line;
  bool any_title = false;
  platform::ForwardLines reader(file->fd());
  for (std::size_t number = 1;; ++number) {
    const std::optional<std::string_view> raw = reader.next();
    if (!raw) break;
    if (reader.overlong()) {
      return fail(platform::overlong_line_error(number, platform::path_text(path)));
    }
    if (!text::is_valid_utf8(*raw)) return fail("stream did not contain valid UTF-8");
    if (text::trim(*raw).empty()) continue;
    json::Expected<json::Value> value = json::parse(*raw);
    if (!value) return fail(value.error().to_error());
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

  Rewrite out{std::string(), *stamp};
  for (const Line& line : lines) {
    out.text += line.text;
    out.text += '\n';
  }
  return out;
}

// The side folder's "custom-title.json" with the new title, when the file exists;
// read before anything is written, so a broken one stops the rename.
Result<std::optional<std::string>> rewritten_side_title(const fs::path& side_file,
                                                        const std::string& title) {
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

Result<void> rename_session(const std::string& session_id, const std::string& title,
                            const RenameHooks& hooks) {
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

  // The agent may append while it runs: the file is replaced only if it is still what
  // was read, else the rename starts again from the new content.
  for (int attempt = 0; attempt <= kRenameRetries; ++attempt) {
    Result<Rewrite> rewrite = rewritten(*file, session_id, title);
    if (!rewrite) return fail(std::move(rewrite.error()));
    Result<platform::AtomicFile> out = platform::AtomicFile::create(*file);
    if (!out) return fail(std::move(out.error()));
    if (auto written = out->append(rewrite->text); !written) return written;
    if (hooks.before_replace) hooks.before_replace(*file);
    Result<bool> replaced = out->commit_if_unchanged(rewrite->stamp);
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
