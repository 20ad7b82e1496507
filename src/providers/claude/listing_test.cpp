// The Claude Code listing over small stores below a temporary HOME: which files are
// listed, and what the head and tail scans make of their lines.
#include "providers/claude/listing.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <set>

#include "providers/claude/claude_provider.hpp"
#include "providers/claude/read_test_support.hpp"
#include "providers/claude/record_text.hpp"
#include "providers/claude/record_time.hpp"
#include "providers/claude/store.hpp"

namespace trovane::claude {
namespace {

using testing::StoreHome;
namespace fs = std::filesystem;

// A user record with a prompt, an id, a directory and a time.
std::string user_line(const std::string& content_json, const std::string& extra = "") {
  // `content_json` goes in as raw JSON, so a string has to bring its own quotes, as in R"("hi")".
  // `extra` lands just before "message" and must be empty or end in a comma: "n":5, works, while
  // "n":5 alone breaks the record.
  return R"({"type":"user","sessionId":"S1","cwd":"/w/proj","timestamp":"2024-05-01T10:00:00Z",)" + extra +
         R"("message":{"role":"user","content":)" + content_json + "}}\n";
}
// A filler record without a time, a title or a message: it takes up a place in the head and tail
// windows and gives the scans nothing to find.
std::string plain_line(int n) {
  return R"({"type":"progress","n":)" + std::to_string(n) + "}\n";
}

// Lists a store holding the one file "proj/s.jsonl" with `content`.
std::optional<SessionSummary> list_one(const std::string& content) {
  // The store lasts only for this call, so the row is handed back by value and a caller cannot
  // open its path afterwards.
  StoreHome home;
  home.write("proj/s.jsonl", content);
  const auto rows = list_sessions();
  // EXPECT and not ASSERT, since the ASSERT macros return without a value and do not compile in a
  // function that has a result.
  EXPECT_LE(rows.size(), 1u);
  // An empty optional means the file was left out of the listing, which differs from a row whose
  // fields are unknown.
  if (rows.empty()) return std::nullopt;
  EXPECT_EQ(rows[0].source_path, (home.projects() / "proj" / "s.jsonl").string());
  return rows[0];
}

}  // namespace
}  // namespace trovane::claude

namespace trovane {
// GoogleTest finds this overload by argument-dependent lookup, so it stands in the namespace of
// SessionSummary and not in the unnamed one of the tests. The time is printed as raw milliseconds,
// the form in which the tests compare it.
void PrintTo(const SessionSummary& s, std::ostream* os) {
  *os << "{id " << s.id << ", title " << s.title.value_or("<none>") << ", dir " << s.project_dir.value_or("<none>")
      << ", time " << (s.last_active_at ? std::to_string(*s.last_active_at) : "<none>") << ", path "
      << s.source_path.value_or("<none>") << "}";
}
}  // namespace trovane

namespace trovane::claude {
namespace {

// The result is dereferenced unchecked, so pass only text that json_time_millis accepts. Expected
// times made here go through the same function the listing test relies on; the TimeStamps test
// pins that function to literal numbers.
std::int64_t millis(const char* rfc3339) {
  return *json_time_millis(json::Value(rfc3339));
}

// StoreHome makes the projects folder on the first write, so here it does not exist at all. That
// must count as an empty store and not as an error, both in the free function and in the Result of
// the provider.
TEST(ClaudeListing, NoProjectsFolderGivesAnEmptyList) {
  StoreHome home;
  EXPECT_TRUE(list_sessions().empty());
  ClaudeProvider provider;
  const auto rows = provider.list_sessions();
  ASSERT_TRUE(rows.has_value());
  EXPECT_TRUE(rows->empty());
}

TEST(ClaudeListing, ListsOnlySessionFilesWithinReach) {
  StoreHome home;
  // Each file carries its own relative name as the session id, so the ids in the result show which
  // files were taken. Of these eight, three are listed: the upper-case extension, the bare
  // ".jsonl", the "agent-" name, the file below "subagents" and the ".bak" file are not.
  for (const char* name : {"p/a.jsonl", "p/B.JSONL", "p/.jsonl", "p/agent-x.jsonl", "x.jsonl", "p/sub/d.jsonl",
                           "p/s/subagents/deep.jsonl", "p/a.jsonl.bak"}) {
    home.write(name, R"({"sessionId":")" + std::string(name) + "\"}\n");
  }
  // A directory may bear a session file's name; it must not turn into a row.
  fs::create_directories(home.projects() / "p" / "dir.jsonl");
  // The temporary stream is closed at the end of the statement, so the record is on disk before
  // anything reads it. The target lies outside the projects folder and has another extension: the
  // name of the link is what counts.
  std::ofstream(home.path() / "target.txt") << R"({"sessionId":"linked"})"
                                            << "\n";
  fs::create_symlink(home.path() / "target.txt", home.projects() / "p" / "link.jsonl");
  // Opening a FIFO for reading normally waits for a writer, and reading /dev/zero has no end. A
  // listing that treated either as a session file would hang here instead of failing a check.
  ASSERT_EQ(::mkfifo((home.projects() / "p" / "fifo.jsonl").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", home.projects() / "p" / "zero.jsonl");
  // File names that are not UTF-8: the path is shown with U+FFFD; without an id in the
  // file the name cannot serve as one and the file is left out.
  home.write("q/\xFF.jsonl", R"({"sessionId":"named"})"
                             "\n");
  home.write("q/\xFE.jsonl", "{}\n");

  // A set, because the order of the walk is not the point here. Comparing it whole catches a file
  // listed by mistake as well as one that is missing.
  std::set<std::string> ids;
  for (const auto& row : list_sessions()) {
    ids.insert(row.id);
    if (row.id == "named") {
      EXPECT_EQ(row.source_path, (home.projects() / "q").string() + "/\uFFFD.jsonl");
    }
  }
  EXPECT_EQ(ids, (std::set<std::string>{"p/a.jsonl", "x.jsonl", "p/sub/d.jsonl", "linked", "named"}));
}

TEST(ClaudeListing, FileShapes) {
  // Empty file: its name is the id, nothing else is known.
  auto empty = list_one("");
  ASSERT_TRUE(empty);
  // list_one names the file "s.jsonl", and the id is that name without its extension.
  EXPECT_EQ(empty->id, "s");
  EXPECT_EQ(empty->title, std::nullopt);
  EXPECT_EQ(empty->project_dir, std::nullopt);
  EXPECT_EQ(empty->last_active_at, std::nullopt);

  // An empty first line does not parse, so the file is left out.
  EXPECT_FALSE(list_one("\n" + user_line(R"("hi")")));
  // A final line feed adds no empty line; a missing one loses nothing.
  const std::string line = user_line(R"("hi")");
  auto lf = list_one(line);
  auto no_lf = list_one(line.substr(0, line.size() - 1));
  auto crlf = list_one(line.substr(0, line.size() - 1) + "\r\n");
  ASSERT_TRUE(lf && no_lf && crlf);
  EXPECT_EQ(lf->id, "S1");
  EXPECT_EQ(lf->title, "hi");
  EXPECT_EQ(lf->project_dir, "/w/proj");
  EXPECT_EQ(lf->last_active_at, millis("2024-05-01T10:00:00Z"));
  // Each comes from its own temporary store, so the paths differ.
  no_lf->source_path = crlf->source_path = lf->source_path;
  EXPECT_EQ(*no_lf, *lf);
  EXPECT_EQ(*crlf, *lf);
  // A truncated last line does not parse and leaves the file out.
  EXPECT_FALSE(list_one(line + line.substr(0, 30)));
}

TEST(ClaudeListing, SixtyLineFilesWithABadLine) {
  auto file = [](int bad_line, bool tail_complete) {
    std::string out;
    for (int n = 1; n <= 60; ++n) {
      if (n == bad_line)
        out += "{not json\n";
      else if (n == 1)
        out += user_line(R"("first prompt")");
      else if (tail_complete && n == 59)
        out += user_line(R"("late text")");
      else if (tail_complete && n == 60)
        out += R"({"type":"custom-title","customTitle":"Named","timestamp":"2024-05-02T08:00:00Z"})"
               "\n";
      else
        out += plain_line(n);
    }
    return out;
  };
  // Line 25 lies between the first 20 and the last 30 lines: never parsed.
  auto at25 = list_one(file(25, false));
  ASSERT_TRUE(at25);
  EXPECT_EQ(at25->title, "first prompt");
  EXPECT_EQ(at25->last_active_at, std::nullopt);  // no time in the last 30 lines
  // Line 45 is in the tail; without a custom title the tail scan reaches it.
  EXPECT_FALSE(list_one(file(45, false)));
  // With time, title and text found in lines 59 and 60 the tail scan ends first.
  auto at45 = list_one(file(45, true));
  ASSERT_TRUE(at45);
  EXPECT_EQ(at45->title, "Named");
  EXPECT_EQ(at45->last_active_at, millis("2024-05-02T08:00:00Z"));
}

// The cases follow the order in which a title is chosen: a custom title from the tail, then the
// first usable prompt from the head, then the last part of the directory, and none if all of these
// fail.
TEST(ClaudeListing, Titles) {
  // Two-byte characters tell a cut by code points from a cut by bytes: 100 of them take 200 bytes,
  // and the first 80 take 160. A cut at 80 bytes would keep only 40.
  const std::string cyr100 = [] {
    std::string s;
    for (int i = 0; i < 100; ++i) s += "\xD0\x96";  // Ж, two bytes each
    return s;
  }();
  const std::string cyr80 = cyr100.substr(0, 160);
  const std::string a80(80, 'a');
  struct Case {
    const char* what;
    std::string content;
    std::optional<std::string> title;
  } cases[] = {
      {"tail custom title, trimmed",
       user_line(R"("prompt")") + R"({"type":"custom-title","customTitle":"  X  "})"
                                  "\n",
       "X"},
      {"custom title of spaces does not count",
       user_line(R"("prompt")") + R"({"type":"custom-title","customTitle":"   "})"
                                  "\n",
       "prompt"},
      {"custom title before the last 30 lines is not seen",
       [] {
         std::string s = R"({"type":"custom-title","customTitle":"Early"})"
                         "\n" +
                         user_line(R"("prompt")");
         for (int i = 0; i < 30; ++i) s += plain_line(i);
         return s;
       }(),
       "prompt"},
      {"the later of two tail titles is the one met first",
       R"({"type":"custom-title","customTitle":"Old"})"
       "\n"
       R"({"type":"custom-title","customTitle":"New"})"
       "\n",
       "New"},
      {"custom title cut to 80", R"({"type":"custom-title","customTitle":")" + cyr100 + "\"}\n", cyr80 + "..."},
      {"command and caveat prompts are passed over",
       user_line(R"("  <command-name>/clear</command-name>")") +
           user_line(R"("x <local-command-caveat>Caveat</local-command-caveat>")") +
           user_line(R"("  real prompt \n second line ")"),
       "real prompt \n second line"},
      {"100 code points cut to 80 and an ellipsis", user_line("\"" + cyr100 + "\""), cyr80 + "..."},
      {"exactly 80 stays", user_line("\"" + a80 + "\""), a80},
      {"two text blocks on two lines", user_line(R"([{"type":"text","text":"one"},{"type":"text","text":"two"}])"),
       "one\ntwo"},
      {"a tool block gives its name", user_line(R"([{"type":"tool_use","id":"t","name":"Bash"}])"),
       "[Tool: Bash]"},
      {"no prompt: the folder name of the directory",
       R"({"cwd":"C:\\w\\proj\\","timestamp":1})"
       "\n",
       "proj"},
      {"a directory of slashes gives nothing",
       R"({"cwd":"///"})"
       "\n",
       std::nullopt},
      {"bookkeeping records with a user message are no prompt",
       R"({"type":"api-request-blob","cwd":"/w/proj","message":{"role":"user","content":"blob"}})"
       "\n"
       R"({"type":"assistant","message":{"role":"user","content":"typed assistant"}})"
       "\n",
       "proj"},
      {"a record without type falls back to the message role",
       R"({"message":{"role":"user","content":"untyped prompt"}})"
       "\n",
       "untyped prompt"},
      {"isMeta does not matter in the head",
       R"({"type":"user","isMeta":true,"message":{"role":"user","content":"meta prompt"}})"
       "\n",
       "meta prompt"},
  };
  for (const auto& c : cases) {
    // Each case gets a store of its own, so no file of an earlier case can add a row.
    const auto summary = list_one(c.content);
    ASSERT_TRUE(summary) << c.what;
    EXPECT_EQ(summary->title, c.title) << c.what;
  }
}

// A file is left out when a scan needs the text of a message and the message has no content. A
// record without any "message" does no harm, nor does a tail record that is marked isMeta or has a
// bookkeeping type, since its message is not asked for text. In the tail cases the leading
// user_line gives the head scan its prompt.
TEST(ClaudeListing, ScannedMessagesWithoutContentLeaveTheFileOut) {
  struct Case {
    const char* what;
    std::string content;
    bool listed;
  } cases[] = {
      {"head user record with message {}",
       R"({"type":"user","message":{}})"
       "\n",
       false},
      {"head user record with message null",
       R"({"type":"user","message":null})"
       "\n",
       false},
      {"user record without message",
       R"({"type":"user","sessionId":"A"})"
       "\n",
       true},
      {"tail assistant record with message {}",
       user_line(R"("p")") + R"({"type":"assistant","message":{}})"
                             "\n",
       false},
      {"tail isMeta record with message {}",
       user_line(R"("p")") + R"({"type":"assistant","isMeta":true,"message":{}})"
                             "\n",
       true},
      {"tail bookkeeping record with message {}",
       user_line(R"("p")") + R"({"type":"api-request-blob","message":{}})"
                             "\n",
       true},
      {"a line that is a number", "5\n", true},
  };
  for (const auto& c : cases) EXPECT_EQ(list_one(c.content).has_value(), c.listed) << c.what;
}

// Read from the end, the first line has a timestamp that is no time and is passed over; the next
// gives 10:03, and the scan keeps it although 10:05 stands one line further up.
TEST(ClaudeListing, TailTimeIsTheLastNotTheLargest) {
  auto s = list_one(user_line(R"("p")") + R"({"type":"x","timestamp":"2024-05-01T10:05:00Z"})"
                                          "\n"
                                          R"({"type":"x","timestamp":"2024-05-01T10:03:00Z"})"
                                          "\n"
                                          R"({"type":"x","timestamp":"not a time"})"
                                          "\n");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->last_active_at, millis("2024-05-01T10:03:00Z"));

  // An isMeta record still gives the time and the custom title.
  auto meta = list_one(user_line(R"("p")") +
                       R"({"type":"custom-title","isMeta":true,"customTitle":"T","timestamp":1700000000})"
                       "\n");
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->title, "T");
  // The number 1700000000 is small enough to count as seconds, so the row holds it times 1000.
  EXPECT_EQ(meta->last_active_at, 1700000000000);
}

TEST(ClaudeListing, InvalidUtf8LinesAreLeftOutAndNotCounted) {
  // 20 valid head lines follow a bad one; the prompt on the 20th valid line is found.
  std::string content = "\xff\xfe garbage\n";
  for (int i = 1; i < 20; ++i) content += plain_line(i);
  content += user_line(R"("twentieth")");
  // These 40 lines push the prompt out of the 30-line tail, so only the head scan can find it. The
  // bad line after them tries the same rule at the end of the file.
  for (int i = 0; i < 40; ++i) content += plain_line(i);
  content += "\x80\n";
  auto s = list_one(content);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->title, "twentieth");
}

// Numbers up to and including 1000000000000 are seconds and larger ones are milliseconds, hence
// the jump between the third and fourth case. Fractions of a number drop toward zero (-1.5 gives
// -1 second), and a value above the signed 64-bit range is held at its maximum. Text needs an
// offset or Z, though a space or "t" may stand for "T". Its digits past the millisecond round
// down: half a millisecond before 1970 gives -1, not 0.
TEST(ClaudeListing, TimeStamps) {
  struct Case {
    const char* json;
    std::optional<std::int64_t> millis;
  } cases[] = {
      {"1700000000", 1700000000000},
      {"1700000000123", 1700000000123},
      {"1000000000000", 1000000000000000},
      {"1000000000001", 1000000000001},
      {"-5", -5000},
      {"1.7e9", 1700000000000},
      {"1700000000.9", 1700000000000},
      {"-1.5", -1000},
      {"18446744073709551615", 9223372036854775807},
      {"-9223372036854775", -9223372036854775000},
      {"-9223372036854776", std::nullopt},  // seconds beyond the range of milliseconds
      {R"("2024-05-01T10:00:00.678Z")", 1714557600678},
      {R"("2024-05-01T11:00:00.678+01:00")", 1714557600678},
      {R"("2024-05-01T10:00:00.678+01:00")", 1714557600678 - 3600000},
      {R"("2024-05-01 10:00:00.678Z")", 1714557600678},
      {R"("2024-05-01t10:00:00.6789Z")", 1714557600678},
      {R"("1969-12-31T23:59:59.9995Z")", -1},
      {R"("2024-05-01T10:00:00")", std::nullopt},
      {R"("yesterday")", std::nullopt},
      {"true", std::nullopt},
      {"null", std::nullopt},
      {"[1]", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_time_millis(json::Value::parse(c.json)), c.millis) << c.json;
  }
}

// Parts are joined by line feeds, and a part that gives nothing leaves no empty line. Thinking is
// cut to 100 characters without an ellipsis. A block with a "text" member is judged by it alone:
// the blank one named "Skipped" does not fall back to its name. The number 5 in the list is passed
// over.
TEST(ClaudeListing, PreviewTexts) {
  const std::string long_thinking(150, 't');
  const auto content =
      json::Value::parse(R"([{"text":"a"},{"text":" "},{"type":"thinking","thinking":")" + long_thinking +
                         R"("},{"type":"tool_use","name":"Bash"},{"text":" ","name":"Skipped"},5,{"text":"b"}])");
  EXPECT_EQ(content_text(content), "a\n[Thinking: " + std::string(100, 't') + "]\n[Tool: Bash]\nb");
  EXPECT_EQ(content_text(json::Value::parse(R"("plain")")), "plain");
  EXPECT_EQ(content_text(json::Value::parse(R"({"text":"obj"})")), "obj");
  EXPECT_EQ(content_text(json::Value::parse(R"({"text":5})")), "");
  EXPECT_EQ(content_text(json::Value::parse("null")), "");
  EXPECT_EQ(content_text(json::Value::parse("[]")), "");
}

TEST(ClaudeListing, CutTextsAndFolderNames) {
  // White space is trimmed before the length is measured, so seven characters with a limit of 3
  // come through whole and without an ellipsis.
  EXPECT_EQ(truncate_chars("  abc  ", 3), "abc");
  EXPECT_EQ(truncate_chars("abcd", 3), "abc...");
  EXPECT_EQ(truncate_chars("ab d", 3), "ab ...");  // the cut text is not trimmed again
  // The leading U+3000 is white space outside ASCII and is trimmed as well. Of the two euro signs
  // left, three bytes each, one stays: the limit counts code points.
  EXPECT_EQ(truncate_chars("\xE3\x80\x80"
                           "\xE2\x82\xAC\xE2\x82\xAC",
                           1),
            "\xE2\x82\xAC...");

  // Both slashes separate parts on every platform, also mixed in one path, and separators at the
  // end are ignored. Spaces around the whole path go while those inside a name stay. A path with
  // no part left gives no name rather than an empty one.
  struct Case {
    const char* path;
    std::optional<std::string> name;
  } cases[] = {
      {"/home/me/proj", "proj"}, {"/home/me/proj/", "proj"}, {"C:\\w\\proj\\", "proj"}, {"C:\\", "C:"},
      {"///", std::nullopt},     {"  /a/b c  ", "b c"},      {"plain", "plain"},        {"", std::nullopt},
      {"/a\\b/", "b"},
  };
  for (const auto& c : cases) EXPECT_EQ(last_path_component(c.path), c.name) << c.path;
}

TEST(ClaudeListing, RealSessionFile) {
  StoreHome home;
  const auto fixture = testing::read_file(fs::path(TROVANE_FIXTURES_DIR) / "claude-code" /
                                          "6c609864-5c1f-474a-9431-42f094aba6d9.jsonl");
  // read_file gives an empty string when the file cannot be opened, and an empty session file is
  // still listed. Without this stop, a missing fixture would show up as wrong titles and times.
  ASSERT_FALSE(fixture.empty());
  home.write("-home-user-agents-proj/6c609864-5c1f-474a-9431-42f094aba6d9.jsonl", fixture);
  const auto rows = list_sessions();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, "6c609864-5c1f-474a-9431-42f094aba6d9");
  EXPECT_EQ(rows[0].title, "Please say hello interactively");
  EXPECT_EQ(rows[0].project_dir, "/home/user/agents/proj");
  EXPECT_EQ(rows[0].last_active_at, millis("2026-12-21T16:16:33.093Z"));
  EXPECT_EQ(rows[0].source_path,
            (home.projects() / "-home-user-agents-proj" / "6c609864-5c1f-474a-9431-42f094aba6d9.jsonl").string());
}

TEST(ClaudeListing, DamagedFilesNeverStopTheListingNorChangeTheStore) {
  StoreHome home;
  home.write("p/good.jsonl", user_line(R"("good")"));
  std::string binary;
  // As 7919 is odd, the product modulo 256 runs through all 256 byte values, line feeds included,
  // so the data falls into many lines. The largest product, about 1.58 billion, still fits a
  // 32-bit int.
  for (int i = 0; i < 200000; ++i) binary += static_cast<char>((i * 7919) % 256);
  home.write("p/binary.jsonl", binary);
  // One line of a little over 8 MiB. It is valid, so it has to be listed like any other.
  home.write("p/huge-line.jsonl", R"({"type":"user","sessionId":"huge","message":{"role":"user","content":")" +
                                      std::string(8 << 20, 'x') + "\"}}\n");
  // Two ways to be invalid: a two-byte sequence with a wrong second byte, and an encoded
  // surrogate, which UTF-8 forbids although its bytes have the right shape.
  home.write("p/invalid.jsonl", "\xC3\x28\n\xED\xA0\x80\n");
  home.write("p/truncated.jsonl", user_line(R"("t")") + R"({"type":"user","mess)");
  fs::create_directories(home.projects() / "p" / "x.jsonl");
  // Taken after the last write. The snapshot holds contents, link targets and modification times,
  // so even rewriting a file with the same bytes would show.
  const auto before = home.snapshot();

  std::set<std::string> ids;
  for (const auto& row : list_sessions()) ids.insert(row.id);
  // Lines that are not UTF-8 are left out: the binary data (none of its lines is UTF-8)
  // and "invalid" list as files without lines, named after the file.
  EXPECT_EQ(ids, (std::set<std::string>{"S1", "huge", "invalid", "binary"}));
  EXPECT_EQ(home.snapshot(), before);
}

TEST(ClaudeListing, ManyFilesListInWalkOrderAsOneByOne) {
  // Enough files for the summaries to be shared out among threads: the rows are the ones
  // summarize_file gives for each file, in the order the walk found the files.
  StoreHome home;
  for (int i = 0; i < 150; ++i) {
    // 7 folders and 5 kinds of content have no common factor, so the kinds are spread over all
    // folders and do not line up with them.
    const std::string folder = "p" + std::to_string(i % 7);
    const std::string name = folder + "/s" + std::to_string(i) + ".jsonl";
    const std::string id = "\"S" + std::to_string(i) + "\"";
    std::string content;
    switch (i % 5) {
      case 0:
        // The third part is the `extra` of user_line and ends in the comma it needs, as in "n":5,
        // for file 5.
        content = user_line(R"("prompt )" + std::to_string(i) + "\"", R"("n":)" + std::to_string(i) + ",");
        break;
      case 1:
        content = R"({"type":"user","sessionId":)" + id + "}\n" + plain_line(i);
        break;
      case 2:
        content =
            user_line(R"("t")") + R"({"type":"custom-title","customTitle":"title )" + std::to_string(i) + "\"}\n";
        break;
      case 3:
        content = "\xC3\x28\n";
        break;  // listed under its file name
      case 4:
        content = user_line(R"("x")") + "{\"broken\n";
        break;  // left out
    }
    home.write(name, content);
  }
  std::vector<SessionSummary> expected;
  // The expected rows are made one after another on this thread, through the same two functions.
  // The store does not change between this walk and the one in list_sessions, so the rows can be
  // compared by position.
  for (const auto& entry : walk_projects()) {
    if (auto summary = summarize_file(entry)) expected.push_back(std::move(*summary));
  }
  // One kind in five is broken, which takes 30 of the 150 files away. The fixed number keeps the
  // test from passing when both sides lose the same files.
  ASSERT_EQ(expected.size(), 120u);
  const auto rows = list_sessions();
  ASSERT_EQ(rows.size(), expected.size());
  // Many rows share the id "S1" that user_line writes, so the id alone would not reveal two
  // swapped rows; the path does.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].id, expected[i].id) << i;
    EXPECT_EQ(rows[i].title, expected[i].title) << i;
    EXPECT_EQ(rows[i].source_path, expected[i].source_path) << i;
    EXPECT_EQ(rows[i].last_active_at, expected[i].last_active_at) << i;
  }
}

}  // namespace
}  // namespace trovane::claude
