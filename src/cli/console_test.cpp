// Console text of list and find groups, the one-line results and the error line.
#include "cli/console.hpp"

#include <gtest/gtest.h>

namespace trovane::cli {
namespace {

// Fills a row with values short enough to print uncut. The provider id stays "claude" even for
// rows put in a codex group, because the console text does not read it.
SessionRow row(std::string id, std::optional<std::string> title = "T", std::optional<std::string> dir = "/p") {
  SessionRow r;
  r.session_id = std::move(id);
  r.title = std::move(title);
  r.project_dir = std::move(dir);
  r.provider_id = "claude";
  return r;
}

// Ids run from s0 to s(n-1), so an id found in the output tells which position of the group was
// printed.
ProviderGroup group_of(std::size_t n, std::string name = "Claude Code") {
  ProviderGroup g{"claude", std::move(name), {}};
  for (std::size_t i = 0; i < n; ++i) g.sessions.push_back(row("s" + std::to_string(i)));
  return g;
}

// Counts lines, not occurrences, so a prefix in the middle of a line does not count. In "\nX:\n
// s0\n  s1\n" the prefix "  s" is found twice.
std::size_t lines_starting(const std::string& text, std::string_view prefix) {
  std::size_t count = 0, at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    // compare stops at the end of the text, so a last line shorter than the prefix simply does not
    // match.
    if (text.compare(at, prefix.size(), prefix) == 0) ++count;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return count;
}

// Titles, ids and folders come from prompts and shared files: printed raw, an escape
// sequence could rewrite the screen or plant a hyperlink.
TEST(TerminalSafe, ControlCharactersNeverReachTheTerminal) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  // The NUL case passes its length, 4, because a string built from the bare literal would end at
  // the NUL. The C1 literal is split before "2J" because a hex escape takes every hex digit after
  // it and would swallow the 2. U+00A0 also begins with 0xC2 but lies just above the replaced
  // range, so it must stay.
  const Case cases[] = {
      {"line feed, carriage return and tab become spaces", "a\nb\rc\td", "a b c d"},
      {"ESC and BEL", "\x1b]8;;http://x\x07link\x1b[2J", fffd + "]8;;http://x" + fffd + "link" + fffd + "[2J"},
      {"NUL and DEL", std::string("a\0b\x7f", 4), "a" + fffd + "b" + fffd},
      {"C1 controls (CSI U+009B, U+0080, U+009F)",
       "\xC2\x9B"
       "2J\xC2\x80\xC2\x9F",
       fffd + "2J" + fffd + fffd},
      {"other text stays", "caf\xC3\xA9 \xC2\xA0 \xE6\x97\xA5", "caf\xC3\xA9 \xC2\xA0 \xE6\x97\xA5"},
  };
  // The case name is printed on a mismatch, since the texts themselves hold unprintable
  // characters.
  for (const Case& c : cases) EXPECT_EQ(terminal_safe(c.in), c.out) << c.name;
}

TEST(TerminalSafe, RowsAndResultsAreMadeSafeBeforeTheCut) {
  const std::string fffd = "\xEF\xBF\xBD";
  // An escape sequence right at the 37th character must not be cut in half.
  ProviderGroup g{"claude",
                  "Claude Code",
                  {row("id\x1b[0m", std::string(36, 't') + "\x1b[31mred title that goes on", "/p\n\x07")}};
  // The 36 letters and the single U+FFFD for ESC are the 37 code points kept, and "[31mred..."
  // falls to the cut. In the folder the line feed turns into a space, so the row stays on one
  // line.
  EXPECT_EQ(group_block(g, "sessions"), "\nClaude Code (1 sessions):\n  id" + fffd + "[0m | " +
                                            std::string(36, 't') + fffd + "... | /p " + fffd + "\n");
  // The line feed at the end of the title becomes a space, which leaves the template's own line
  // end as the only one.
  EXPECT_EQ(rename_output("Claude Code", "s\x1b", "T\x07\n"),
            "Renamed session in Claude Code: s" + fffd + " -> T" + fffd + " \n");
  EXPECT_EQ(remove_output("Claude Code", "\x1b[2J"), "Removed session from Claude Code: " + fffd + "[2J\n");
  // The workspace comes from the file system, where a folder name may hold an ESC as well.
  EXPECT_EQ(list_output({}, false, "/w\x1b"),
            "No sessions found in current workspace: /w" + fffd + "\nUse --all to show all sessions.\n");
}

TEST(ShortenForConsole, CountsCodePointsNotBytes) {
  // "é" is two bytes, "日" three: the limits are in characters.
  std::string forty;
  // Twenty pairs are 40 code points in 20 * (2 + 3) = 100 bytes, so a limit counted in bytes would
  // cut this text.
  for (int i = 0; i < 20; ++i) forty += "é日";
  // Fails first if the source literals were not compiled as UTF-8, which would upset the counts
  // below.
  ASSERT_EQ(forty.size(), 100u);
  EXPECT_EQ(shorten_for_console(forty), forty);

  // One code point over the limit: 37 are kept, which is 18 pairs (36) and one more "é".
  std::string forty_one = forty + "x";
  std::string expected;
  for (int i = 0; i < 18; ++i) expected += "é日";
  expected += "é...";
  EXPECT_EQ(shorten_for_console(forty_one), expected);

  EXPECT_EQ(shorten_for_console(""), "");
  // The shortest text that is cut, in plain ASCII.
  EXPECT_EQ(shorten_for_console(std::string(41, 'a')), std::string(37, 'a') + "...");
}

TEST(GroupBlock, RowLayoutWithPlaceholders) {
  ProviderGroup g{"codex",
                  "Codex (OpenAI)",
                  {row("abc", std::nullopt, std::nullopt), row("def", "Fix the build", "/home/me/app")}};
  // A missing title and a missing folder each get their placeholder, and the row keeps its three
  // columns.
  EXPECT_EQ(group_block(g, "sessions"),
            "\nCodex (OpenAI) (2 sessions):\n"
            "  abc | (untitled) | (no dir)\n"
            "  def | Fix the build | /home/me/app\n");
}

TEST(GroupBlock, LongTitleAndDirAreCutTheIdIsNot) {
  std::string id(60, 'i');
  // "/home/ü/" is 8 code points in 9 bytes, so the cut at 37 leaves 29 of the letters; counting
  // bytes would leave 28.
  std::string dir = "/home/ü/" + std::string(40, 'd');
  ProviderGroup g{"claude", "Claude Code", {row(id, std::string(41, 't'), dir)}};
  EXPECT_EQ(group_block(g, "matches"), "\nClaude Code (1 matches):\n  " + id + " | " + std::string(37, 't') +
                                           "... | " + "/home/ü/" + std::string(29, 'd') + "...\n");
}

TEST(GroupBlock, TwentyRowsPrintedThenHowManyMore) {
  struct Case {
    std::size_t rows;
    std::size_t printed;
    std::string more;
  };
  // 20 and 21 lie on either side of the limit, 45 checks the subtraction, and 1 a group far below
  // the limit.
  for (const Case& c : {Case{20, 20, ""}, Case{21, 20, "  ... and 1 more\n"}, Case{45, 20, "  ... and 25 more\n"},
                        Case{1, 1, ""}}) {
    SCOPED_TRACE(c.rows);
    std::string text = group_block(group_of(c.rows), "sessions");
    // Ids begin with "s", so this prefix picks out the rows and misses both the heading and the "
    // ..." line.
    EXPECT_EQ(lines_starting(text, "  s"), c.printed);
    EXPECT_TRUE(text.starts_with("\nClaude Code (" + std::to_string(c.rows) + " sessions):\n"));
    EXPECT_EQ(lines_starting(text, "  ..."), c.more.empty() ? 0u : 1u);
    if (!c.more.empty()) {
      EXPECT_TRUE(text.ends_with(c.more));
    }
    // The rows printed are the first ones, in the group's order.
    EXPECT_NE(text.find("  s" + std::to_string(c.printed - 1) + " |"), std::string::npos);
    // The first row past the limit, such as s20 of 21, must be absent. The " |" after the id keeps
    // "s1" from matching "s19".
    EXPECT_EQ(text.find("  s" + std::to_string(c.printed) + " |"), std::string::npos);
  }
}

TEST(ListOutput, TotalCountsEveryRowOfEveryGroup) {
  // 21 + 3 gives the total of 24, though only 20 + 3 rows are printed.
  std::vector<ProviderGroup> groups{group_of(21), group_of(3, "OpenCode")};
  std::string text = list_output(groups, false, "/w");
  EXPECT_TRUE(text.starts_with("\nClaude Code (21 sessions):\n"));
  // The blank line between two groups is the line feed that opens the second block.
  EXPECT_NE(text.find("  ... and 1 more\n\nOpenCode (3 sessions):\n"), std::string::npos);
  EXPECT_TRUE(text.ends_with("  s2 | T | /p\n\nTotal: 24 sessions shown\n"));
}

TEST(ListOutput, NothingFound) {
  // With `all` set the workspace argument is ignored and the hint about --all is left out.
  EXPECT_EQ(list_output({}, true, "/w"), "No sessions found.\n");
  EXPECT_EQ(list_output({}, false, "/home/ü/w"),
            "No sessions found in current workspace: /home/ü/w\nUse --all to show all sessions.\n");
}

TEST(FindOutput, GroupsAndTotalOrNothing) {
  // The total of 23 includes the 2 rows left out of the first group.
  std::string text = find_output({group_of(22), group_of(1, "Codex (OpenAI)")});
  EXPECT_TRUE(text.starts_with("\nClaude Code (22 matches):\n"));
  EXPECT_NE(text.find("  ... and 2 more\n\nCodex (OpenAI) (1 matches):\n  s0 | T | /p\n"), std::string::npos);
  EXPECT_TRUE(text.ends_with("\nTotal: 23 sessions found\n"));
  EXPECT_EQ(find_output({}), "No sessions found matching the criteria.\n");
}

TEST(ResultLines, Templates) {
  EXPECT_EQ(export_output("vintu", "out/x"), "Exported to out/x.vintu\n");
  EXPECT_EQ(export_output("json", "x"), "Exported to x.json\n");
  // "both" matches neither single format and so names two files.
  EXPECT_EQ(export_output("both", ""), "Exported to .vintu and .json\n");

  EXPECT_EQ(import_output({"Codex (OpenAI)", "n1", "codex resume n1"}),
            "Imported session into Codex (OpenAI): n1\nResume with: codex resume n1\n");
  // Without a resume command the second line disappears whole, label included.
  EXPECT_EQ(import_output({"Other", "n2", std::nullopt}), "Imported session into Other: n2\n");

  EXPECT_EQ(remove_output("Claude Code", "s1"), "Removed session from Claude Code: s1\n");
  // The braces in the title arrive as an argument, not as part of the format string, so they are
  // printed unchanged.
  EXPECT_EQ(rename_output("OpenCode", "s1", "New {} title"), "Renamed session in OpenCode: s1 -> New {} title\n");

  EXPECT_EQ(switch_output({"Claude Code", "Codex (OpenAI)", "a", "b", "codex resume b"}),
            "Switched from Claude Code to Codex (OpenAI)\n  Source: a\n  Target: b\n"
            "  Resume: codex resume b\n");
  EXPECT_EQ(switch_output({"X", "Y", "a", "b", std::nullopt}), "Switched from X to Y\n  Source: a\n  Target: b\n");
}

TEST(ErrorLine, WholeChainOnOneLine) {
  // Each context wraps the error before it, so the one added last is rendered first and the root
  // cause last.
  Error e = Error("expected value at line 1 column 5")
                .context("Failed to parse JSON at line 3 in x.vintu")
                .context("outer");
  EXPECT_EQ(error_line(e),
            "Error: outer: Failed to parse JSON at line 3 in x.vintu: expected value at line 1 "
            "column 5\n");
  EXPECT_EQ(error_line(Error("Unknown provider: nope")), "Error: Unknown provider: nope\n");
}

TEST(ListProviders, FlagsInFixedOrder) {
  EXPECT_EQ(list_providers(List{}), std::vector<std::string>{});
  // The fields are all, claude, codex, opencode in that order; the first true is `all` and adds no
  // id.
  EXPECT_EQ(list_providers(List{true, true, false, true}), (std::vector<std::string>{"claude", "opencode"}));
  EXPECT_EQ(list_providers(List{false, true, true, true}),
            (std::vector<std::string>{"claude", "codex", "opencode"}));
}

TEST(SwitchDirection, EachFlagAndNone) {
  EXPECT_EQ(switch_direction(Switch{}), std::nullopt);
  struct Case {
    Switch flags;
    Direction want;
  };
  // One flag per case, so two swapped rows in the direction table would fail under the name traced
  // below.
  Case cases[] = {
      {{.claude2codex = true}, {"claude", "codex"}},       {{.codex2claude = true}, {"codex", "claude"}},
      {{.claude2opencode = true}, {"claude", "opencode"}}, {{.codex2opencode = true}, {"codex", "opencode"}},
      {{.opencode2claude = true}, {"opencode", "claude"}}, {{.opencode2codex = true}, {"opencode", "codex"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want.from + "2" + c.want.to);
    EXPECT_EQ(switch_direction(c.flags), c.want);
  }
}

}  // namespace
}  // namespace trovane::cli
