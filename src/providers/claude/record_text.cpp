// Preview texts, cut titles and folder names for the session listing.
#include "providers/claude/record_text.hpp"

#include "platform/text.hpp"
#include "providers/claude/record_fields.hpp"

namespace trovane::claude {

// The first of the three members that is a string decides. A blank "text" ends the search with
// none, even if "thinking" or "name" is there too.
std::optional<std::string> block_preview_text(const json::Value& block) {
  if (const std::string* text = string_member(block, "text")) {
    if (text::trim(*text).empty()) return std::nullopt;
    return *text;
  }
  if (const std::string* thinking = string_member(block, "thinking")) {
    std::string out = "[Thinking: ";
    // Cut at 100 code points without any mark that something is missing.
    out += text::take_code_points(*thinking, 100);
    out += "]";
    return out;
  }
  if (const std::string* name = string_member(block, "name")) return "[Tool: " + *name + "]";
  return std::nullopt;
}

std::string content_text(const json::Value& content) {
  if (content.is_string()) return content.get<std::string>();
  if (content.is_array()) {
    std::string out;
    bool first = true;
    for (const json::Value& element : content) {
      const auto preview = block_preview_text(element);
      // Skipped before the separator is written, so dropped elements leave no empty lines.
      if (!preview) continue;
      if (!first) out += '\n';
      out += *preview;
      first = false;
    }
    return out;
  }
  if (const std::string* text = string_member(content, "text")) return *text;
  return {};
}

std::string truncate_chars(std::string_view text, std::size_t n) {
  const std::string_view trimmed = text::trim(text);
  const std::string_view head = text::take_code_points(trimmed, n);
  // Equal sizes mean that nothing was cut. The dots come on top of `n`: with n = 3, "abcdef"
  // becomes "abc...", six characters long.
  if (head.size() == trimmed.size()) return std::string(trimmed);
  std::string out(head);
  out += "...";
  return out;
}

std::optional<std::string> last_path_component(std::string_view text) {
  std::string_view rest = text::trim(text);
  while (!rest.empty() && (rest.back() == '/' || rest.back() == '\\')) rest.remove_suffix(1);
  // For "/w/p/" the loop leaves "/w/p", the last slash is at 2, and "p" remains. A text of slashes
  // only is already empty here and gives none.
  const auto cut = rest.find_last_of("/\\");
  if (cut != std::string_view::npos) rest.remove_prefix(cut + 1);
  if (rest.empty()) return std::nullopt;
  return std::string(rest);
}

}  // namespace trovane::claude
