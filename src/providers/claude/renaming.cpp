// Rename: every custom-title record gets the new title, a session without one gains
// one, and the title also stands within the file's last lines, where it is read.
#include "providers/claude/renaming.hpp"

#include <filesystem>
#include <string_view>
#include <vector>

#include "json/reader.hpp"
#include "json/writer.hpp"
#include "platform/atomic_file.hpp"
#include "platform/read_text_file.hpp"
#include "platform/text.hpp"
#include "providers/claude/claude_provider.hpp"
#include "providers/claude/import_records.hpp"
#include "providers/claude/session_lookup.hpp"

namespace trovane::claude {

namespace {

namespace fs = std::filesystem;

// How many lines from the end the agent and the listing look at for a title.
constexpr std::size_t kTailLines = 30;

// Lines end at "\n", with a "\r" before it part of the end; a last piece without
// "\n" is a line when it is not empty.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    if (nl == std::string_view::npos) {
      lines.push_back(text);
      break;
    }
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    text.remove_prefix(nl + 1);
  }
  return lines;
}

bool has_type(const json::Value& value, std::string_view type) {
  if (!value.is_object()) return false;
  auto it = value.find("type");
  return it != value.end() && it->is_string() && it->get_ref<const std::string&>() == type;
}

struct Line {
  std::string text;
  bool is_title = false;
};

}  // namespace

Result<void> rename_session(const std::string& session_id, const std::string& title) {
  Result<fs::path> file = find_session_file(session_id);
  if (!file) return fail(file.error());
  Result<std::string> content = platform::read_text_file(*file);
  if (!content) return fail(content.error());

  std::vector<Line> lines;
  std::optional<std::size_t> permission_mode_line;
  bool any_title = false;
  for (std::string_view raw : split_lines(*content)) {
    if (text::trim(raw).empty()) continue;
    json::Expected<json::Value> value = json::parse(raw);
    if (!value) return fail(value.error().to_error());
    if (has_type(*value, "custom-title")) {
      (*value)["customTitle"] = title;
      lines.push_back({json::to_compact(*value), true});
      any_title = true;
      continue;
    }
    if (!permission_mode_line && has_type(*value, "permission-mode")) {
      permission_mode_line = lines.size();
    }
    lines.push_back({std::string(raw), false});
  }

  const std::string new_record = json::to_compact(custom_title_record(session_id, title));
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

  std::string out;
  for (const Line& line : lines) {
    out += line.text;
    out += '\n';
  }
  return platform::write_file_atomic(*file, out);
}

}  // namespace trovane::claude
