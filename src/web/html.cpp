// Escaping, percent encoding, text cutting and message rendering for the pages and
// dialogs; pure text work that never fails.
#include "web/html.hpp"

#include "json/writer.hpp"
#include "platform/text.hpp"

namespace trovane::web {
namespace {

// The entity for one of the four bytes that change, or nullptr for any other byte.
const char* entity(char c) {
  // The apostrophe is not among the four, so escaped text fits element content and double-quoted
  // attributes, but not single-quoted ones.
  switch (c) {
    case '"': return "&quot;";
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    default: return nullptr;
  }
}

// Copies unchanged runs in one piece and breaks them only at a byte that needs an entity. For
// "a<b" it appends "a", then "&lt;", then the rest "b". The bytes must not be a view into out,
// since appending may move its storage.
void escape_into(std::string& out, std::string_view bytes) {
  std::size_t plain_from = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (const char* e = entity(bytes[i])) {
      out.append(bytes.substr(plain_from, i - plain_from));
      out.append(e);
      plain_from = i + 1;
    }
  }
  // When the last byte was an entity, plain_from equals the size and this appends nothing.
  out.append(bytes.substr(plain_from));
}

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Writes one line outside a code block: escaped, each backtick opening a code element
// that runs to the next backtick or to the end of the line.
void inline_code_line(std::string& out, std::string_view line) {
  // Escaping comes first so that the code tags added below stay real tags; it leaves backticks
  // alone, so they can still be found afterwards.
  const std::string escaped = escape_html(line);
  bool in_code = false;
  for (char c : escaped) {
    if (c == '`') {
      out += in_code ? "</code>" : "<code>";
      in_code = !in_code;
    } else {
      out += c;
    }
  }
  if (in_code) out += "</code>";
}

}  // namespace

void HtmlEscaper::push_escaped(std::string_view bytes) { escape_into(out_, bytes); }

// Encodes the code point as UTF-8 first, so that the same byte-wise escaping serves here too.
void HtmlEscaper::write_char(char32_t code_point) {
  std::string utf8;
  text::append_utf8(utf8, code_point);
  escape_into(out_, utf8);
}

// Each character assigned through the iterator is escaped at once, so a writer that takes an
// output iterator needs no escaping pass afterwards.
HtmlEscaper::Iterator& HtmlEscaper::Iterator::operator=(char c) {
  if (const char* e = entity(c)) {
    out_->append(e);
  } else {
    out_->push_back(c);
  }
  return *this;
}

void push_escaped(std::string_view text, std::string& out) { escape_into(out, text); }

void push_escaped_string(std::string text, std::string& out) { escape_into(out, text); }

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  escape_into(out, text);
  return out;
}

// Works on bytes, so a character outside ASCII gives one group per UTF-8 byte: é becomes %C3%A9. A
// slash is encoded too, as %2F.
std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // Without the cast a byte above 0x7F could be negative and index outside kHex.
    const auto c = static_cast<unsigned char>(ch);
    if (is_unreserved(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::string truncate_with_ellipsis(std::string_view text, std::size_t limit) {
  const std::string_view head = text::take_code_points(text, limit);
  // Equal sizes mean nothing was cut. Otherwise the marker comes on top of the limit, so the
  // result can be four characters longer.
  if (head.size() == text.size()) return std::string(text);
  std::string out(head);
  out += "\n...";
  return out;
}

std::string pretty_json_truncated(const json::Value& value, std::size_t limit) {
  return truncate_with_ellipsis(json::to_pretty(value, "  "), limit);
}

// Trailing separators are dropped first, so "/a/b/" gives "b". A path of separators only, such as
// "/", leaves nothing and is returned unchanged.
std::string last_path_segment(std::string_view path) {
  std::string_view rest = path;
  while (!rest.empty() && is_separator(rest.back())) rest.remove_suffix(1);
  const auto cut = rest.find_last_of("/\\");
  const std::string_view segment = cut == std::string_view::npos ? rest : rest.substr(cut + 1);
  return std::string(segment.empty() ? path : segment);
}

// Goes line by line with in_block as the only state carried over. A final newline adds no extra
// line: "a\n" gives "a<br>".
std::string render_message_text(std::string_view text) {
  std::string out;
  bool in_block = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto nl = text.find('\n', pos);
    std::string_view line = nl == std::string_view::npos ? text.substr(pos) : text.substr(pos, nl - pos);
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    // Only a carriage return that belongs to a CRLF pair is removed; one at the very end of the
    // text stays.
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);

    // The whole fence line is dropped, including a language name after the backticks.
    if (line.starts_with("```")) {
      out += in_block ? "</code></pre>" : "<pre><code>";
      in_block = !in_block;
    } else if (in_block) {
      escape_into(out, line);
      out += '\n';
    } else if (text::trim(line).empty()) {
      out += "<br>";
    } else {
      inline_code_line(out, line);
      out += "<br>";
    }
  }
  // Closes a block whose ending fence never came, so the markup after the message is not swallowed
  // by it.
  if (in_block) out += "</code></pre>";
  return out;
}

}  // namespace trovane::web
