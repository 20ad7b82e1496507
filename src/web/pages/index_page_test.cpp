// Tests of the index page's body over scripted providers: the form, the counts, the
// sections and rows, "Load More", escaping of session data, and the error block.
#include "web/pages/index_page.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "operations/testing/fake_provider.hpp"
#include "platform/testing/temp_dir.hpp"

namespace trovane::web {
namespace {

using settings::Language;

// The default source path is built from s.id because the parameter has already been moved from. It
// gives each id its own key in the fake's sessions map: "id2" is read as "src-id2".
SessionSummary summary(std::string id, std::optional<std::string> title, std::int64_t at, std::string dir = "/w",
                       std::optional<std::string> path = std::nullopt) {
  SessionSummary s;
  s.id = std::move(id);
  s.title = std::move(title);
  s.last_active_at = at;
  s.project_dir = std::move(dir);
  s.source_path = path ? std::move(path) : std::optional<std::string>("src-" + s.id);
  return s;
}

// The messages stay empty; the page uses only how many there are.
TrovaneSession session_with(std::size_t messages) {
  TrovaneSession s;
  s.messages.resize(messages);
  return s;
}

// Counts matches that do not overlap, as each search resumes behind the last hit. The piece must
// not be empty, or the position would never advance.
std::size_t count_of(const std::string& text, std::string_view piece) {
  std::size_t n = 0;
  for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
  return n;
}

// Registers three providers for each test and keeps a pointer to each, so a test can fill in
// summaries, sessions or an error before it renders. A provider left unscripted lists nothing and
// gets no section.
class IndexBody : public ::testing::Test {
 protected:
  IndexBody() {
    claude_ = &fakes_.add("claude", "Claude Code");
    codex_ = &fakes_.add("codex", "Codex");
    opencode_ = &fakes_.add("opencode", "OpenCode");
  }
  std::string render(IndexInput in) { return render_index_body(in, fakes_.registry()); }
  // Leaves the other preferences at their defaults; the expected pages of 12 rows in these tests
  // rest on that.
  IndexInput input(Language lang = Language::en) {
    IndexInput in;
    in.workspace = "/w";
    in.preferences.language = lang;
    return in;
  }
  testing::FakeRegistry fakes_;
  testing::FakeProvider* claude_;
  testing::FakeProvider* codex_;
  testing::FakeProvider* opencode_;
};

TEST_F(IndexBody, RowsCountsAndActionsOfOneSection) {
  testing::TempDir dir;
  // A real file is needed because the size comes from the file system, not the provider. The
  // stream below is a temporary, so it is closed before the page is rendered. 1280 bytes are 1.25
  // KB, shown as 1.2 KB.
  const auto file = (dir.path() / "s.jsonl").string();
  { std::ofstream(file, std::ios::binary) << std::string(1280, 'x'); }
  // The times are milliseconds: the large one is 2023-11-14 22:13 UTC and 5 is still the first
  // minute of 1970. The space in "id 1" shows the URL encoding, and the row from /other must not
  // be listed or counted.
  claude_->summaries = {summary("id 1", "First", 1'700'000'000'000, "/w", file), summary("id2", std::nullopt, 5),
                        summary("elsewhere", "x", 9, "/other")};
  // Sessions are keyed by source path, not id. No file exists under this name, so the row has a
  // turn count but no size.
  claude_->sessions["src-id2"] = session_with(3);
  claude_->sessions[file] = session_with(7);
  const std::string body = render(input());

  EXPECT_NE(
      body.find(
          R"(<div class="stats"><span>Sessions=2</span><span>Terminal Agents=1</span><span>Per Agent=12</span></div>)"),
      std::string::npos);
  EXPECT_NE(
      body.find(
          R"(<details class="provider-section" open><summary><span>Claude Code</span><span>2/2</span></summary><div class="session-list">)"),
      std::string::npos);
  EXPECT_NE(
      body.find(
          R"(<div class="session-row"><span class="session-id">id 1</span><span class="session-title">First</span>)"
          R"(<span class="session-workspace">/w</span><div class="session-meta"><span>Modified=2023-11-14 22:13</span>)"
          R"(<span>Turns=7</span><span>Size=1.2 KB</span></div><div class="row-actions">)"
          R"(<button type="button" data-modal="/modal/switch?from=claude&amp;session_id=id%201&amp;lang=en">Switch</button>)"
          R"(<a class="button" href="/sessions/claude/id%201?workspace=%2Fw&amp;lang=en">View</a>)"
          R"(<button type="button" data-modal="/modal/delete/claude/id%201?lang=en">Delete</button></div></div>)"),
      std::string::npos)
      << body;
  // No title, no file: the placeholders; the unloadable row keeps its other values.
  EXPECT_NE(body.find(R"(<span class="session-title">(untitled)</span>)"), std::string::npos);
  EXPECT_NE(body.find("<span>Modified=1970-01-01 00:00</span><span>Turns=3</span><span>Size=-</span>"),
            std::string::npos);
  EXPECT_EQ(body.find("elsewhere"), std::string::npos);
  EXPECT_EQ(body.find("load-more"), std::string::npos);
  EXPECT_EQ(count_of(body, " checked"), 3u);  // no provider asked: all three ticked
  // The store is listed once per page, not once more for each row's turn count.
  EXPECT_EQ(std::count(claude_->calls.begin(), claude_->calls.end(), "list"), 1);
}

TEST_F(IndexBody, EachRowCountsTheTurnsOfItsOwnSessionFile) {
  // Two rows share one id on purpose: a lookup by id could not tell them apart, so the differing
  // counts show that each row's own path was read. The times 2 and 1 fix their order, newest
  // first.
  claude_->summaries = {summary("same", "a", 2, "/w", "first"), summary("same", "b", 1, "/w", "second"),
                        summary("nofile", "c", 0)};
  // The helper fills in a default path whenever none is given, so a row without one has to be made
  // afterwards.
  claude_->summaries[2].source_path.reset();
  claude_->sessions["first"] = session_with(1);
  claude_->sessions["second"] = session_with(4);
  const std::string body = render(input());
  const auto first = body.find("<span>Turns=1</span>");
  const auto second = body.find("<span>Turns=4</span>");
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  EXPECT_LT(first, second);
  EXPECT_EQ(count_of(body, "<span>Turns=-</span>"), 1u);
}

TEST_F(IndexBody, SessionDataAndSearchTextAreEscapedEverywhere) {
  // Holds the characters that matter in markup. In text the apostrophe stays as it is, while in a
  // URL it becomes %27.
  const std::string evil = R"(<script>"a" & 'b'</script>)";
  claude_->summaries = {summary(evil, evil, 1, "/w")};
  auto in = input();
  in.workspace = "/w";
  in.q = std::string(R"( "<q>" & )");
  in.providers = {"claude"};
  claude_->summaries[0].project_dir = "/w";
  // The title has to contain the trimmed search text, or the search would remove the row and the
  // checks on it would have nothing to find.
  claude_->summaries[0].title = std::string("x ") + R"("<q>")" + " & y";
  const std::string body = render(in);
  // The body has no script element of its own, so a single hit would have to come from the session
  // data.
  EXPECT_EQ(body.find("<script>"), std::string::npos);
  EXPECT_EQ(body.find("<q>"), std::string::npos);
  EXPECT_NE(body.find(R"(value=" &quot;&lt;q&gt;&quot; &amp; ")"), std::string::npos);  // untrimmed
  EXPECT_NE(body.find(R"(<span class="session-id">&lt;script&gt;&quot;a&quot; &amp; 'b'&lt;/script&gt;</span>)"),
            std::string::npos);
  EXPECT_NE(body.find("session_id=%3Cscript%3E%22a%22%20%26%20%27b%27%3C%2Fscript%3E"), std::string::npos);
  // The View link and the Delete button encode the id like the Switch button.
  EXPECT_NE(body.find(R"(href="/sessions/claude/%3Cscript%3E%22a%22%20%26%20%27b%27%3C%2Fscript%3E?workspace=)"),
            std::string::npos);
  EXPECT_NE(
      body.find(R"(data-modal="/modal/delete/claude/%3Cscript%3E%22a%22%20%26%20%27b%27%3C%2Fscript%3E?lang=)"),
      std::string::npos);

  auto dir_in = input();
  // The sessions belong to /w, so this page lists nothing; the heading, the path line and the
  // input are written all the same. The heading takes only the part after the last slash.
  dir_in.workspace = R"(/tmp/a"b<c>&d)";
  const std::string panel = render(dir_in);
  EXPECT_NE(
      panel.find(R"(<h1>a&quot;b&lt;c&gt;&amp;d</h1><p class="workspace-path">/tmp/a&quot;b&lt;c&gt;&amp;d</p>)"),
      std::string::npos);
  EXPECT_NE(panel.find(R"(name="workspace" type="text" value="/tmp/a&quot;b&lt;c&gt;&amp;d")"), std::string::npos);
  // Every attribute is double-quoted, so an apostrophe in the data can never end one.
  for (const std::string* page : {&body, &panel}) EXPECT_EQ(page->find("='"), std::string::npos);
}

TEST_F(IndexBody, LoadMoreAppearsOnlyBeyondTheVisibleRows) {
  // The times fall from 100 to 76, so the rows are already in the default order.
  for (int i = 0; i < 25; ++i) claude_->summaries.push_back(summary("s" + std::to_string(i), "t", 100 - i));
  struct Step {
    std::optional<std::uint64_t> visible;
    std::size_t rows;
    std::string link;
  };
  // With 25 rows and pages of 12, the rows shown are the smaller of visible and 25, and the link
  // asks for 12 more: no value shows 12 and links to 24, while 24 links to 36. At 25 and 36
  // nothing is left to load. An empty link means that no Load More is expected.
  const Step steps[] = {
      {std::nullopt, 12,
       "/?workspace=%2Fw&amp;per_page=12&amp;visible=24&amp;lang=en&amp;provider=claude&amp;provider=codex&amp;"
       "provider=opencode"},
      {24, 24, "visible=36"},
      {36, 25, ""},
      {25, 25, ""},  // exactly V rows: no link
  };
  for (const auto& step : steps) {
    auto in = input();
    in.visible = step.visible;
    const std::string body = render(in);
    EXPECT_EQ(count_of(body, R"(<div class="session-row">)"), step.rows);
    EXPECT_NE(body.find("<span>" + std::to_string(step.rows) + "/25</span>"), std::string::npos);
    if (step.link.empty()) {
      EXPECT_EQ(body.find("load-more"), std::string::npos);
    } else {
      EXPECT_NE(body.find(R"(<div class="load-more"><a class="button" data-preserve-scroll="true" href=")"),
                std::string::npos);
      // On failure, prints the part of the body around the link instead of all of it.
      EXPECT_NE(body.find(step.link), std::string::npos) << body.substr(body.find("load-more"), 300);
    }
  }
}

TEST_F(IndexBody, FormMarksTheResolvedProvidersAndTheSortKey) {
  auto in = input(Language::zh);
  // One value with a comma and a space stands for two providers, which covers the splitting and
  // trimming in page_provider_ids.
  in.providers = {"codex, opencode"};
  in.sort = std::string("title_desc");
  std::string body = render(in);
  // The bracket right after the value proves that this box is not ticked. The pill has the short
  // label "Claude", whereas the section heading uses "Claude Code".
  EXPECT_NE(body.find(R"(value="claude"><span>Claude</span>)"), std::string::npos);
  EXPECT_NE(body.find(R"(value="codex" checked><span>Codex</span>)"), std::string::npos);
  EXPECT_NE(body.find(R"(value="opencode" checked><span>OpenCode</span>)"), std::string::npos);
  EXPECT_NE(body.find(R"(<option value="title_desc" selected>标题 Z-A</option>)"), std::string::npos);
  EXPECT_EQ(count_of(body, " selected"), 1u);
  EXPECT_NE(body.find(R"(<input type="hidden" name="lang" value="zh"></form></section>)"), std::string::npos);
  EXPECT_NE(body.find(R"(data-modal="/modal/workspaces?lang=zh">历史</button>)"), std::string::npos);
  // Nothing listed: the empty state after the form, no counts.
  EXPECT_NE(body.find(R"(<div class="empty-state"><h2>当前工作空间没有会话</h2>)"), std::string::npos);
  EXPECT_EQ(body.find("stats"), std::string::npos);

  // Keys are compared exactly, so a capital letter is enough to make one unknown. The rows are
  // then sorted newest first, but no option is marked.
  in.sort = std::string("Title_desc");
  body = render(in);
  EXPECT_EQ(count_of(body, " selected"), 0u);  // an unknown key marks no option
  in.sort.reset();
  body = render(in);
  EXPECT_NE(body.find(R"(<option value="updated_desc" selected>)"), std::string::npos);
}

TEST_F(IndexBody, PreferencesHideSubagentsAndSetThePageSize) {
  // Both providers have a session with the same title, yet only the OpenCode one goes: each
  // provider decides for itself what a subagent session is. Its group is then empty and the
  // section disappears.
  opencode_->summaries = {summary("o1", "Explore (@explore subagent)", 3)};
  claude_->summaries = {summary("c1", "Explore (@explore subagent)", 2), summary("c2", "b", 1)};
  auto in = input();
  in.preferences.show_opencode_subagents = false;
  in.preferences.sessions_per_provider = 0;  // read from the file unclamped: P becomes 1
  const std::string body = render(in);
  // The second span follows the name only in a section heading; the pill in the form ends with a
  // label tag, so it cannot match here.
  EXPECT_EQ(body.find("OpenCode</span><span>"), std::string::npos);
  // Two sessions remain and the page size is 1, hence one of two. Had the title rule been applied
  // to this provider too, the count would be 1/1.
  EXPECT_NE(body.find("<span>Claude Code</span><span>1/2</span>"), std::string::npos);
  EXPECT_NE(body.find(R"(name="per_page" type="number" min="1" max="200" value="1")"), std::string::npos);
  EXPECT_NE(body.find("Sessions=2</span><span>Terminal Agents=1</span><span>Per Agent=1</span>"),
            std::string::npos);
}

TEST_F(IndexBody, AFailingListingIsTheWholeBody) {
  // This provider lists without trouble, so the test shows that one failing provider is enough to
  // replace everything.
  claude_->summaries = {summary("c1", "t", 1)};
  // Only the outer message may appear: the comparison covers the whole body, so any trace of the
  // inner cause would fail it.
  codex_->list_error = Error("inner cause").context("Failed to read <index> & more");
  EXPECT_EQ(render(input()),
            R"(<div class="empty-state"><h2>操作失败</h2><p>Failed to read &lt;index&gt; &amp; more</p></div>)");
}

TEST(IndexBanner, FiveLinesOfEqualWidth) {
  // With no providers at all the body still starts with the banner, followed by the empty state.
  testing::FakeRegistry none;
  IndexInput in;
  in.workspace = "/w";
  const std::string body = render_index_body(in, none.registry());
  // Skips the five characters of the opening tag, so the text starts at the first banner line.
  const auto from = body.find("<pre>") + 5;
  const std::string banner = body.substr(from, body.find("</pre>") - from);
  std::vector<std::size_t> widths;
  std::size_t start = 0;
  // The loop has no end condition because the last line has no newline: it is measured first, and
  // the break follows. With npos as the end, substr simply takes the rest of the text.
  for (auto nl = banner.find('\n');; nl = banner.find('\n', start)) {
    const std::string line = banner.substr(start, nl - start);
    // The search works on bytes: a space and the three UTF-8 bytes of the block character are
    // allowed, and any other byte fails.
    EXPECT_EQ(line.find_first_not_of(" \xE2\x96\x88"), std::string::npos);
    std::size_t width = 0;
    // Counts characters, not bytes, by leaving out UTF-8 continuation bytes. A block takes three
    // bytes but adds 1, just like a space.
    for (unsigned char c : line) width += (c & 0xC0) != 0x80;
    widths.push_back(width);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  ASSERT_EQ(widths.size(), 5u);
  for (auto w : widths) EXPECT_EQ(w, widths[0]);
}

}  // namespace
}  // namespace trovane::web
