// The building blocks every page and dialog is written with: escaping of dynamic values,
// percent encoding, index-page URLs, cutting long texts, and message text as HTML.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "json/value.hpp"

namespace trovane::web {

// Appends everything written to it escaped: only the double quote, the ampersand and
// the two angle brackets change, byte by byte, so UTF-8 passes through untouched. The
// apostrophe is kept, which is why every attribute we write is in double quotes.
class HtmlEscaper {
 public:
  explicit HtmlEscaper(std::string& out) : out_(out) {}

  void push_escaped(std::string_view bytes);
  void write_str(std::string_view text) { push_escaped(text); }
  template <class... Args>
  void write_fmt(fmt::format_string<Args...> format, Args&&... args) {
    fmt::format_to(iterator(), format, std::forward<Args>(args)...);
  }

  // An output iterator that escapes each character written through it, so formatted
  // values reach the page without an intermediate copy.
  class Iterator {
   public:
    using iterator_category = std::output_iterator_tag;
    using value_type = void;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = void;
    explicit Iterator(std::string* out) : out_(out) {}
    Iterator& operator=(char c);
    Iterator& operator*() { return *this; }
    Iterator& operator++() { return *this; }
    Iterator operator++(int) { return *this; }

   private:
    std::string* out_;
  };
  Iterator iterator() { return Iterator(&out_); }

 private:
  std::string& out_;
};

void push_escaped(std::string_view text, std::string& out);
// Formats and appends escaped; the same as escaping the fully formatted text.
template <class... Args>
void push_escaped_fmt(std::string& out, fmt::format_string<Args...> format, Args&&... args) {
  HtmlEscaper(out).write_fmt(format, std::forward<Args>(args)...);
}
// A new escaped text (the same bytes the escaper appends).
std::string escape_html(std::string_view text);

// The text with every control character (U+0000 to U+001F, U+007F to U+009F) as U+FFFD,
// or every one but the line feed and the tab when `keep_breaks`.
std::string controls_replaced(std::string_view text, bool keep_breaks = false);
// An error message as a page or dialog shows it. Messages echo ids from the request, and
// no control character of an id is written raw: each occurrence of `ids` in the message
// has them all as U+FFFD. The rest keeps the line breaks and tabs our own messages use.
std::string shown_message(std::string_view message, const std::vector<std::string_view>& ids = {});

// Letters, digits and "-._~" unchanged; every other byte as %XX in upper-case hex.
std::string percent_encode(std::string_view text);
// "{provider}/{session_id}", each percent-encoded, for the path of a page or dialog URL:
// an id holding "?", "#", "%", "&", "+" or a blank must come back as the same id.
std::string encoded_session_path(std::string_view provider, std::string_view session_id);

// More than `limit` code points: the first `limit`, a line feed and "..."; else a copy.
std::string truncate_with_ellipsis(std::string_view text, std::size_t limit);
// Pretty JSON (two-space indent, keys in byte order) cut as above.
std::string pretty_json_truncated(const json::Value& value, std::size_t limit);
// The last folder name of a path with "/" or "\" separators; the input itself when
// nothing is left after the trailing separators ("C:\" gives "C:", "///" stays).
std::string last_path_segment(std::string_view path);
// The start of a block that may scroll sideways, `<pre …><code>`: focusable, so that it
// can be scrolled by keyboard, and named by `name` (escaped here). Closed by
// "</code></pre>".
void open_scroll_block(std::string_view name, std::string& out);

// A message's plain text as HTML: ``` fences become pre/code blocks, `spans` code
// elements, every other line ends in a br; everything escaped.
std::string render_message_text(std::string_view text);

// An epoch count from the agents' rows or the settings file as "%Y-%m-%d %H:%M" in UTC:
// seconds when its absolute value is at most 999,999,999,999, else milliseconds; "-"
// when absent or beyond the dates we can write.
std::string format_epoch_minutes(std::optional<std::int64_t> epoch);
// "{} B" below 1 KiB, then "{:.1} KB" below 1 MiB, then "{:.1} MB" (no larger unit);
// the one decimal rounded to nearest, a tie to even.
std::string format_file_size(std::uint64_t bytes);

}  // namespace trovane::web
