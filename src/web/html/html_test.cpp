// Tests of the page building blocks: the escaper in all its entry points, percent
// encoding, cutting by code points, pretty JSON, path segments and message rendering.
#include "web/html/html.hpp"

#include <gtest/gtest.h>

#include <string>

namespace trovane::web {
namespace {

using namespace std::string_literals;

// Runs small tables of inputs through the free functions and the escaper class and compares whole
// strings, so a change in a single written byte fails. The expected texts are spelled out as
// literals, which makes the tables a record of the exact output, edge cases included. Each test
// builds its own inputs and shares no state with the others, so their order does not matter. Where
// a table streams the input after the comparison, that is what names the failing row.
TEST(Escaping, ChangesOnlyTheFourMarkupBytes) {
  struct Row {
    std::string in, out;
  };
  const Row rows[] = {
      {R"(a"b&c<d>e'f)", "a&quot;b&amp;c&lt;d&gt;e'f"},
      {"&amp;", "&amp;amp;"},  // an entity is escaped again
      {"", ""},
      {"中文 \xC3\xA9\t\n", "中文 \xC3\xA9\t\n"},  // UTF-8 and controls pass through
      {"\xFF<\xFE", "\xFF&lt;\xFE"},               // byte-wise: invalid UTF-8 is not touched
      {"<script>alert('x')</script>", "&lt;script&gt;alert('x')&lt;/script&gt;"},
  };
  for (const auto& row : rows) {
    // The prefix shows that push_escaped appends: text already in the string has to survive the
    // call.
    std::string a = "keep:";
    push_escaped(row.in, a);
    EXPECT_EQ(a, "keep:" + row.out);
    EXPECT_EQ(escape_html(row.in), row.out);
    std::string c;
    HtmlEscaper(c).write_str(row.in);
    EXPECT_EQ(c, row.out);
  }
}

TEST(Escaping, FormattedValuesAndCharactersAreEscapedAsTheWholeText) {
  std::string out;
  push_escaped_fmt(out, "Session not found: {} ({} rows)", "<a&b>", 3);
  EXPECT_EQ(out, "Session not found: &lt;a&amp;b&gt; (3 rows)");

  // With no arguments the markup comes from the format string itself. The iterator sees literal
  // characters and formatted values alike, so both are escaped.
  std::string literal;
  push_escaped_fmt(literal, "a <b> & \"c\"");
  EXPECT_EQ(literal, "a &lt;b&gt; &amp; &quot;c&quot;");

  std::string chars;
  // The escaper holds a reference to `chars`, so the string must outlive it, and successive writes
  // of either kind continue the same text.
  HtmlEscaper e(chars);
  e.write_str("<中\"");
  e.write_fmt("{}={}", "k", "v&w");
  EXPECT_EQ(chars, "&lt;中&quot;k=v&amp;w");
}

TEST(PercentEncode, KeepsOnlyUnreservedBytes) {
  struct Row {
    std::string in, out;
  };
  // Encoding works on bytes, so the three UTF-8 bytes of one Chinese character give three escapes.
  // A blank is "%20" and a plus is "%2B", which keeps both intact whether or not the decoder reads
  // "+" as a space.
  const Row rows[] = {
      {"AZaz09-._~", "AZaz09-._~"},
      {" ", "%20"},
      {"\\", "%5C"},
      {":", "%3A"},
      {"/?&=+%#", "%2F%3F%26%3D%2B%25%23"},
      {"中", "%E4%B8%AD"},
      {"C:\\Users\\me", "C%3A%5CUsers%5Cme"},
      {"", ""},
  };
  for (const auto& row : rows) EXPECT_EQ(percent_encode(row.in), row.out) << row.in;
}

TEST(ControlsReplaced, EveryControlBecomesTheReplacementCharacter) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Row {
    std::string in, out;
  };
  // The explicit length 3 is needed because a plain C string would end at the NUL. Neighbouring
  // controls are not merged: five in a row give five replacements, while the two bytes C2 80 are
  // one code point and give one.
  const Row rows[] = {
      {std::string("a\0b", 3), "a" + fffd + "b"},
      {"\x01\t\n\r\x1F", fffd + fffd + fffd + fffd + fffd},
      {"x\x7F", "x" + fffd},
      {"\xC2\x80\xC2\x9F", fffd + fffd},            // C1 controls
      {"\xC2\xA0\xC2\x7F", "\xC2\xA0\xC2" + fffd},  // no-break space stays; a stray lead byte too
      {" ~中é", " ~中é"},
      {"", ""},
  };
  for (const auto& row : rows) EXPECT_EQ(controls_replaced(row.in), row.out) << row.in;
  // Only the line feed and the tab are spared here; a carriage return is still replaced.
  EXPECT_EQ(controls_replaced("a\tb\nc\rd\x01", true), "a\tb\nc" + fffd + "d" + fffd);
}

TEST(ShownMessage, TheIdsItEchoesLoseEveryControlTheMessageKeepsItsBreaks) {
  const std::string fffd = "\xEF\xBF\xBD";
  // The line feed would survive elsewhere in a message; it is replaced here because it belongs to
  // the echoed id.
  EXPECT_EQ(shown_message("Session not found: a\nb", {"a\nb"}), "Session not found: a" + fffd + "b");
  EXPECT_EQ(shown_message("No session in x\nUse --session-id", {"claude", "codex"}),
            "No session in x\nUse --session-id");
  EXPECT_EQ(shown_message("p\tq: id\x01 and id\x01 again", {"p\tq", "id\x01"}),
            "p" + fffd + "q: id" + fffd + " and id" + fffd + " again");
  // The length 12 takes in the final NUL: six bytes of "stray ", the escape byte, four of "[31m"
  // and the NUL. With no ids given, these controls are replaced anyway.
  EXPECT_EQ(shown_message(std::string("stray \x1B[31m\0", 12)), "stray " + fffd + "[31m" + fffd);
}

TEST(Truncate, CountsCodePointsNotBytes) {
  struct Row {
    std::string in;
    std::size_t limit;
    std::string out;
  };
  // The suffix comes on top of the limit, so limit 0 still yields a line feed and three dots, but
  // an empty text does not exceed 0 and stays empty. The emoji is four bytes and one code point,
  // so limit 2 keeps it whole.
  const Row rows[] = {
      {"四个汉字", 3, "四个汉\n..."},
      {"三个字", 3, "三个字"},  // exactly the limit is kept whole
      {"abc", 5, "abc"},
      {"abcdef", 0, "\n..."},
      {"", 0, ""},
      {"a\U0001F600b", 2, "a\U0001F600\n..."},
  };
  for (const auto& row : rows) EXPECT_EQ(truncate_with_ellipsis(row.in, row.limit), row.out);
}

TEST(PrettyJson, TwoSpaceIndentSortedKeysThenCut) {
  const auto value = json::Value::parse(R"({"b":[1,"x"],"a":{"c":null}})");
  EXPECT_EQ(pretty_json_truncated(value, 1000),
            "{\n  \"a\": {\n    \"c\": null\n  },\n  \"b\": [\n    1,\n    \"x\"\n  ]\n}");
  EXPECT_EQ(pretty_json_truncated(json::Value("a string"), 1000), "\"a string\"");
  // The limit counts the indented text, not the source: brace, line feed, two blanks, quote and
  // "a" make six. The cut result is for display and no longer parses as JSON.
  EXPECT_EQ(pretty_json_truncated(value, 6), "{\n  \"a\n...");
}

TEST(LastPathSegment, FolderNameOrTheInputItself) {
  struct Row {
    std::string in, out;
  };
  // Trailing separators are dropped before the last one is looked for; otherwise "/home/me/proj/"
  // would give an empty name. Both kinds of slash count, even mixed in one path.
  const Row rows[] = {
      {"/home/me/proj", "proj"},
      {"/home/me/proj/", "proj"},
      {"C:\\work\\proj\\", "proj"},
      {"C:\\", "C:"},
      {"///", "///"},
      {"\\", "\\"},
      {"", ""},
      {"proj", "proj"},
      {"/a/b\\c", "c"},
  };
  for (const auto& row : rows) EXPECT_EQ(last_path_segment(row.in), row.out) << row.in;
}

TEST(RenderMessageText, FencesSpansAndLineBreaks) {
  struct Row {
    std::string in, out;
  };
  // A code span ends with its line: a lone backtick opens one that is closed before the br. Three
  // indented backticks therefore open, close and open again, giving two empty elements. The word
  // after an opening fence is not shown, and a fence left open is closed at the end of the text.
  const Row rows[] = {
      {"", ""},
      {"hello", "hello<br>"},
      {"hello\n", "hello<br>"},  // a final line feed starts no extra line
      {"a\n\nb", "a<br><br>b<br>"},
      {"a\n \t\nb", "a<br><br>b<br>"},
      {"a\r\nb\r\n", "a<br>b<br>"},
      {"<b>&\"", "&lt;b&gt;&amp;&quot;<br>"},
      {"use `ls -l` now", "use <code>ls -l</code> now<br>"},
      {"one ` tick", "one <code> tick</code><br>"},
      {"`<x>`", "<code>&lt;x&gt;</code><br>"},
      {"```js\nlet a = 1 < 2;\n\n```\nafter",
       "<pre tabindex=\"0\" role=\"group\" aria-label=\"code\"><code>let a = 1 &lt; 2;\n\n</code></pre>after<br>"},
      {"```\nnever closed",
       "<pre tabindex=\"0\" role=\"group\" aria-label=\"code\"><code>never closed\n</code></pre>"},
      {"  ```\nx", "  <code></code><code></code><br>x<br>"},  // indented backticks are no fence
      {"``", "<code></code><br>"},
  };
  for (const auto& row : rows) EXPECT_EQ(render_message_text(row.in), row.out) << row.in;
}

TEST(DisplayValues, EpochCountsAsSecondsOrMilliseconds) {
  struct Row {
    std::optional<std::int64_t> in;
    std::string out;
  };
  // -1 is one second before midnight and must fall back to 23:59, not round up to 00:00. INT64_MIN
  // has no positive counterpart in its type, so a plain negation to get its absolute value would
  // overflow.
  const Row rows[] = {
      {std::nullopt, "-"},
      {1'700'000'000, "2023-11-14 22:13"},
      {1'700'000'000'000, "2023-11-14 22:13"},
      {999'999'999'999, "+33658-09-27 01:46"},  // the largest count read as seconds
      {1'000'000'000'000, "2001-09-09 01:46"},
      {-1, "1969-12-31 23:59"},
      {-1'700'000'000'001, "1916-02-18 01:46"},  // milliseconds before 1970 round down
      {0, "1970-01-01 00:00"},
      {INT64_MAX, "-"},
      {INT64_MIN, "-"},
  };
  for (const auto& row : rows) EXPECT_EQ(format_epoch_minutes(row.in), row.out) << row.in.value_or(0);
}

TEST(DisplayValues, FileSizesInOneUnitWithOneDecimal) {
  struct Row {
    std::uint64_t in;
    std::string out;
  };
  // The unit is chosen before rounding: 1048575 is below 1 MiB, so it stays in KB although it
  // rounds to 1024.0. The `ull` suffix matters because 5 shifted by 30 does not fit a 32-bit int.
  const Row rows[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.0 KB"},
      {1280, "1.2 KB"},  // 1.25 exactly: the tie goes to the even digit
      {1792, "1.8 KB"},  // 1.75 exactly
      {1048575, "1024.0 KB"},
      {1048576, "1.0 MB"},
      {5ull << 30, "5120.0 MB"},
  };
  for (const auto& row : rows) EXPECT_EQ(format_file_size(row.in), row.out) << row.in;
}

}  // namespace
}  // namespace trovane::web
