// Escaping, percent encoding, text cutting and message rendering for the pages and
// dialogs; pure text work that never fails.
#include "web/html/html.hpp"

#include <charconv>
#include <cstdio>

#include "json/writer.hpp"
#include "platform/text.hpp"

namespace trovane::web {
namespace {

// The entity for one of the four bytes that change, or nullptr for any other byte.
const char* entity(char c) {
  // An apostrophe passes unchanged, so attributes that hold escaped text must use double quotes.
  switch (c) {
    case '"':
      return "&quot;";
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    default:
      return nullptr;
  }
}

// Appends whole runs between entities instead of single bytes: "x&y" goes out as "x", "&amp;" and
// "y". The bytes must not view out itself, because appending may reallocate it.
void escape_into(std::string& out, std::string_view bytes) {
  std::size_t plain_from = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (const char* e = entity(bytes[i])) {
      out.append(bytes.substr(plain_from, i - plain_from));
      out.append(e);
      plain_from = i + 1;
    }
  }
  out.append(bytes.substr(plain_from));
}

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

// Writes one line outside a code block: escaped, each backtick opening a code element
// that runs to the next backtick or to the end of the line.
void inline_code_line(std::string& out, std::string_view line) {
  // Escapes before adding tags, so "`<b>`" becomes <code>&lt;b&gt;</code> with only the code tags
  // live.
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

void HtmlEscaper::push_escaped(std::string_view bytes) {
  escape_into(out_, bytes);
}

// Escapes one character per assignment, for writers that send their output through an iterator.
HtmlEscaper::Iterator& HtmlEscaper::Iterator::operator=(char c) {
  if (const char* e = entity(c)) {
    out_->append(e);
  } else {
    out_->push_back(c);
  }
  return *this;
}

void push_escaped(std::string_view text, std::string& out) {
  escape_into(out, text);
}

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  escape_into(out, text);
  return out;
}

// Replaces control characters with U+FFFD: those below 0x20, 0x7F, and U+0080 to U+009F. With
// keep_breaks only line feed and tab survive; a carriage return is still replaced. The result can
// be longer than the input, as one byte may turn into three.
std::string controls_replaced(std::string_view text, bool keep_breaks) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && !(keep_breaks && (c == '\n' || c == '\t'))) || c == 0x7F) {
      // In UTF-8 the range U+0080 to U+009F is the byte 0xC2 followed by 0x80 to 0x9F. Both bytes
      // are checked, because 0xC2 also starts printable characters such as U+00A9.
      out += kReplacement;
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      out += kReplacement;  // U+0080 to U+009F
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Cleans ids more strictly than the message around them: a line feed inside an id is replaced,
// while the message's own line breaks stay. The ids must therefore be handled before the final
// pass, which keeps every line feed it meets. The work is done on a copy, so ids may be views into
// the message.
std::string shown_message(std::string_view message, const std::vector<std::string_view>& ids) {
  std::string text(message);
  for (std::string_view id : ids) {
    const std::string safe = controls_replaced(id);
    // An empty id would match at every position, and one that cleaning leaves unchanged needs no
    // replacing.
    if (id.empty() || safe == id) continue;
    // The search resumes behind the inserted text, so a replacement is not searched again.
    for (std::size_t at = text.find(id); at != std::string::npos; at = text.find(id, at + safe.size()))
      text.replace(at, id.size(), safe);
  }
  return controls_replaced(text, true);
}

// Leaves both elements open; the caller has to append </code></pre>. The tabindex lets the
// keyboard reach the block to scroll it, and the name becomes its accessible label.
void open_scroll_block(std::string_view name, std::string& out) {
  out += R"(<pre tabindex="0" role="group" aria-label=")";
  escape_into(out, name);
  out += R"("><code>)";
}

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // The unsigned value keeps both kHex indexes between 0 and 15 for bytes above 0x7F.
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

// The slash is added after each part is encoded, so it is the only one in the result: "zed" and
// "a/b" give "zed/a%2Fb".
std::string encoded_session_path(std::string_view provider, std::string_view session_id) {
  std::string path = percent_encode(provider);
  path += '/';
  path += percent_encode(session_id);
  return path;
}

std::string truncate_with_ellipsis(std::string_view text, std::size_t limit) {
  const std::string_view head = text::take_code_points(text, limit);
  // Sizes are compared in bytes, which is enough because head is a prefix of text.
  if (head.size() == text.size()) return std::string(text);
  std::string out(head);
  out += "\n...";
  return out;
}

std::string pretty_json_truncated(const json::Value& value, std::size_t limit) {
  return truncate_with_ellipsis(json::to_pretty(value, "  "), limit);
}

// Accepts both kinds of separator on any platform: "C:\a\b\" gives "b". If only separators were
// given, the path itself is returned so that a label is not blank.
std::string last_path_segment(std::string_view path) {
  std::string_view rest = path;
  while (!rest.empty() && is_separator(rest.back())) rest.remove_suffix(1);
  const auto cut = rest.find_last_of("/\\");
  const std::string_view segment = cut == std::string_view::npos ? rest : rest.substr(cut + 1);
  return std::string(segment.empty() ? path : segment);
}

std::string render_message_text(std::string_view text) {
  std::string out;
  bool in_block = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto nl = text.find('\n', pos);
    std::string_view line = nl == std::string_view::npos ? text.substr(pos) : text.substr(pos, nl - pos);
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    // The test for nl limits this to CRLF endings; a carriage return at the end of an unfinished
    // last line is kept.
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);

    // Any line that begins with three backticks toggles the block, and the rest of that line is
    // not shown.
    if (line.starts_with("```")) {
      if (in_block) {
        out += "</code></pre>";
      } else {
        open_scroll_block("code", out);
      }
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
  // A message may end inside a block, and the elements opened for it must still be closed.
  if (in_block) out += "</code></pre>";
  return out;
}

namespace {

// Days since 1970-01-01 to a proleptic Gregorian date (Howard Hinnant's algorithm).
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  // Moves day 0 to 0000-03-01. With years that start in March the leap day comes last and does not
  // disturb the month lengths. Day 0 of the epoch becomes 719468, which is era 4, day 135080 of
  // the era, year 369 of the era and day 306 of that year: 1 January 1970.
  z += 719468;
  // An era is 400 years or 146097 days. The adjustment for negative z makes the division round
  // down, so doe stays between 0 and 146096.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // mp counts months from March as 0, so 10 and 11 are January and February.
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the March-based year before, so the calendar year is one
  // higher.
  if (m <= 2) ++y;
}

// Plain division rounds toward zero; this rounds down. For -1 and 86400 it gives -1 and not 0,
// which puts the second before the epoch on the previous day.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The widest year range of the date-times the times are written with.
constexpr std::int64_t kMinYear = -262144;
constexpr std::int64_t kMaxYear = 262143;

}  // namespace

// Formats a stored time to the minute with no time zone shift, so the result is UTC. A missing
// time or a year out of range gives a dash.
std::string format_epoch_minutes(std::optional<std::int64_t> epoch) {
  if (!epoch) return "-";
  const std::int64_t v = *epoch;
  // The size of the value decides its unit: up to twelve digits are seconds, more are
  // milliseconds. 1700000000 and 1700000000000 both give 2023-11-14 22:13.
  const bool seconds = v >= -999'999'999'999 && v <= 999'999'999'999;
  const std::int64_t secs = seconds ? v : floor_div(v, 1000);
  const std::int64_t days = floor_div(secs, 86400);
  // Never negative, because days was rounded down: for -1 it is 86399, shown as 23:59.
  const std::int64_t in_day = secs - days * 86400;
  std::int64_t year = 0;
  unsigned month = 0, day = 0;
  civil_from_days(days, year, month, day);
  if (year < kMinYear || year > kMaxYear) return "-";
  char buf[64];
  // The sign is written apart from the digits so that padding applies to the year alone: year -5
  // gives -0005, and years above 9999 get a plus.
  const char* sign = year < 0 ? "-" : year > 9999 ? "+" : "";
  std::snprintf(buf, sizeof buf, "%s%04lld-%02u-%02u %02lld:%02lld", sign,
                static_cast<long long>(year < 0 ? -year : year), month, day, static_cast<long long>(in_day / 3600),
                static_cast<long long>(in_day % 3600 / 60));
  return buf;
}

// Megabytes are the largest unit, so 1073741824 bytes read as 1024.0 MB.
std::string format_file_size(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  // The unit is chosen before rounding, so 1048575 bytes become 1024.0 KB and not 1.0 MB.
  const bool kilo = bytes < 1024 * 1024;
  const double value = static_cast<double>(bytes) / (kilo ? 1024.0 : 1048576.0);
  char buf[64];
  // Correctly rounded to one decimal: an exact tie goes to the even digit.
  const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 1);
  std::string out(buf, result.ptr);
  out += kilo ? " KB" : " MB";
  return out;
}

}  // namespace trovane::web
