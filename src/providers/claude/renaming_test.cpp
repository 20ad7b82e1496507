/*
 * Calls rename_session on session files in a scratch store and compares the resulting text byte
 * for byte, line ends included. The tables near the top settle which lines are rewritten, where a
 * title record is inserted and when another goes at the end; bad content and a failed write are
 * then checked to leave the tree as it was. The tests that race with a writer use the overload
 * with RenameHooks, which runs their appends and replacements at fixed points inside the rename,
 * so they need no threads or timing.
 */
#include "providers/claude/renaming.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "providers/claude/write_test_support.hpp"

namespace trovane::claude {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScratchHome;
using testing::snapshot;
using testing::write_file;

// Serves both as the record inserted for session abc with the title New and as a rewritten record
// with these three members, since rewritten records come out compact with sorted keys. It has no
// line end, so the expected texts add one themselves.
const std::string kTitle = R"({"customTitle":"New","sessionId":"abc","type":"custom-title"})";

// Both ends are included, so (1, 40) gives 40 lines. The records have no "type", so they count
// towards the last 30 lines but are never taken for a title or permission-mode record.
std::string numbered_lines(int from, int to) {
  std::string out;
  for (int i = from; i <= to; ++i) out += "{\"n\":" + std::to_string(i) + "}\n";
  return out;
}

TEST(ClaudeRename, RewritesTitleRecordsAndKeepsEveryOtherLine) {
  struct Case {
    const char* name;
    std::string before;
    std::string title;
    std::string after;
  };
  // Lines that are not title or agent-name records are copied as they were read, less their line
  // end, which is why their spacing and key order survive while a title record's keys get sorted.
  // In the case with two permission-mode records the first is at index 2, so the new record goes
  // in at index 3.
  const std::vector<Case> cases = {
      {"CRLF ends become LF, and the last line gets one",
       "{\"type\":\"permission-mode\"}\r\n{\"type\":\"custom-title\",\"customTitle\":\"Old\"}\r\n{\"a\":1}", "New",
       "{\"type\":\"permission-mode\"}\n{\"customTitle\":\"New\",\"type\":\"custom-title\"}\n{\"a\":1}\n"},
      {"blank lines and lines of white space are dropped", "{\"a\":1}\n\n   \n\t\n\xE3\x80\x80\n{\"b\":2}\n",
       "New", kTitle + "\n{\"a\":1}\n{\"b\":2}\n"},
      {"every title record gets the new title",
       "{\"type\":\"custom-title\",\"customTitle\":\"A\",\"sessionId\":\"x\"}\n{\"m\":1}\n"
       "{\"type\":\"custom-title\",\"customTitle\":\"B\",\"sessionId\":\"x\"}\n",
       "New",
       "{\"customTitle\":\"New\",\"sessionId\":\"x\",\"type\":\"custom-title\"}\n{\"m\":1}\n"
       "{\"customTitle\":\"New\",\"sessionId\":\"x\",\"type\":\"custom-title\"}\n"},
      {"no title record: the new one follows the first permission-mode record",
       "{\"a\":1}\n{\"b\":2}\n{\"type\":\"permission-mode\",\"permissionMode\":\"default\"}\n{\"c\":3}\n"
       "{\"type\":\"permission-mode\"}\n",
       "New",
       "{\"a\":1}\n{\"b\":2}\n{\"type\":\"permission-mode\",\"permissionMode\":\"default\"}\n" + kTitle +
           "\n{\"c\":3}\n{\"type\":\"permission-mode\"}\n"},
      {"no title and no permission-mode record: the new one comes first", "{\"a\":1}\n{\"type\":\"user\"}\n",
       "New", kTitle + "\n{\"a\":1}\n{\"type\":\"user\"}\n"},
      {"an empty file becomes the one record", "", "New", kTitle + "\n"},
      {"values that are not objects and padded lines come back as they were",
       "5\n[1, 2]\n  {\"z\": 1,  \"a\":2}  \n\"custom-title\"\n{\"type\":\"Custom-Title\"}\n", "New",
       kTitle + "\n5\n[1, 2]\n  {\"z\": 1,  \"a\":2}  \n\"custom-title\"\n{\"type\":\"Custom-Title\"}\n"},
      {"a title record without customTitle gains one, compact with sorted keys",
       "  {\"type\" : \"custom-title\", \"Z\": [1, {\"b\":1, \"a\":2}], \"sessionId\":\"abc\"}  \n", "New",
       "{\"Z\":[1,{\"a\":2,\"b\":1}],\"customTitle\":\"New\",\"sessionId\":\"abc\",\"type\":\"custom-title\"}\n"},
      {"the empty title is written as it is", "{\"type\":\"custom-title\",\"customTitle\":\"Old\"}\n", "",
       "{\"customTitle\":\"\",\"type\":\"custom-title\"}\n"},
      {"the title is neither trimmed nor checked", "", " \"quoted\"\n\xE2\x9C\x93 ",
       "{\"customTitle\":\" \\\"quoted\\\"\\n\xE2\x9C\x93 \",\"sessionId\":\"abc\",\"type\":\"custom-title\"}\n"},
  };
  for (const Case& c : cases) {
    ScratchHome home;
    const fs::path file = home.projects() / "-w" / "abc.jsonl";
    write_file(file, c.before);
    Result<void> r = rename_session("abc", c.title);
    ASSERT_TRUE(r) << c.name << ": " << r.error().render();
    EXPECT_EQ(read_file(file), c.after) << c.name;
    // Nothing else appears beside the file (no temporary file is left).
    EXPECT_EQ(snapshot(file.parent_path()).size(), 1u) << c.name;
  }
}

TEST(ClaudeRename, PutsTheTitleWhereTheLastLinesShowIt) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  const std::string old_title = "{\"customTitle\":\"Old\",\"sessionId\":\"abc\",\"type\":\"custom-title\"}\n";
  const std::string permission = "{\"type\":\"permission-mode\"}\n";
  // The window of 30 is laid over the lines after the insertion. With 31 lines it starts at index
  // 31 - 30 = 1, just where the title stands, so nothing is appended; with 32 it starts at index 2
  // and misses the title. The case with the title in the middle has 1 + 20 + 1 + 29 = 51 lines,
  // and the title at index 21 is the first line of the window.
  const std::vector<Case> cases = {
      {"a title record only near the top of a long file: it changes, and one is appended",
       permission + old_title + numbered_lines(1, 40),
       permission + kTitle + "\n" + numbered_lines(1, 40) + kTitle + "\n"},
      {"no title record in a long file: inserted at the top and appended", permission + numbered_lines(1, 40),
       permission + kTitle + "\n" + numbered_lines(1, 40) + kTitle + "\n"},
      {"a title record within the last 30 lines is enough",
       permission + numbered_lines(1, 20) + old_title + numbered_lines(21, 49),
       permission + numbered_lines(1, 20) + kTitle + "\n" + numbered_lines(21, 49)},
      {"a short file keeps its one record near the top", permission + numbered_lines(1, 28),
       permission + kTitle + "\n" + numbered_lines(1, 28)},
      {"31 lines after the insertion: the record at line 2 is still among the last 30",
       permission + numbered_lines(1, 29), permission + kTitle + "\n" + numbered_lines(1, 29)},
      {"32 lines after the insertion: the record goes at the end too", permission + numbered_lines(1, 30),
       permission + kTitle + "\n" + numbered_lines(1, 30) + kTitle + "\n"},
  };
  for (const Case& c : cases) {
    ScratchHome home;
    const fs::path file = home.projects() / "-w" / "abc.jsonl";
    write_file(file, c.before);
    Result<void> r = rename_session("abc", "New");
    ASSERT_TRUE(r) << c.name << ": " << r.error().render();
    EXPECT_EQ(read_file(file), c.after) << c.name;
  }
}

TEST(ClaudeRename, FailuresLeaveTheFileByteIdentical) {
  struct Case {
    const char* name;
    std::string content;
    std::string error_start;
  };
  // These errors arise while the file is read, before a temporary file is created, although the
  // title record above the bad line has already been changed in memory. The truncated line has no
  // line end and could be one still being written, but the file does not grow here, so the rename
  // fails instead of reading again.
  const std::vector<Case> cases = {
      {"a line that is not JSON",
       "{\"type\":\"custom-title\",\"customTitle\":\"Old\"}\r\n{\"a\":1}\r\nnot json\r\n", "expected "},
      {"a truncated last line", "{\"type\":\"custom-title\"}\n{\"a\":", "EOF while parsing"},
      {"invalid UTF-8", "{\"type\":\"custom-title\"}\n{\"a\":\"\xFF\"}\n", "stream did not contain valid UTF-8"},
  };
  for (const Case& c : cases) {
    ScratchHome home;
    const fs::path file = home.projects() / "-w" / "abc.jsonl";
    write_file(file, c.content);
    const auto before = snapshot(home.path());
    Result<void> r = rename_session("abc", "New");
    ASSERT_FALSE(r) << c.name;
    EXPECT_THAT(r.error().render(), ::testing::StartsWith(c.error_start)) << c.name;
    EXPECT_EQ(snapshot(home.path()), before) << c.name;
  }
  {
    // The JSON error names the position within the line.
    ScratchHome home;
    write_file(home.projects() / "-w" / "abc.jsonl", "{}\n{\"a\":1,}\n");
    Result<void> r = rename_session("abc", "New");
    ASSERT_FALSE(r);
    EXPECT_THAT(r.error().render(), ::testing::HasSubstr(" at line 1 column "));
  }
}

TEST(ClaudeRename, AWriteThatFailsKeepsTheOriginal) {
  ScratchHome home;
  const fs::path file = home.projects() / "-w" / "abc.jsonl";
  // 300 lines push the record near the top out of the last 30, so the rename adds two records,
  // each over 500 bytes with the long title. The new text therefore exceeds a limit set to the
  // size of the old one.
  const std::string content = "{\"type\":\"permission-mode\"}\n" + numbered_lines(1, 300);
  write_file(file, content);
  const auto before = snapshot(home.path());
  Result<void> r;
  {
    // The new version (longer by its title records) cannot be written in full.
    testing::FileSizeLimit limit(content.size());
    r = rename_session("abc", std::string(500, 'T'));
  }
  ASSERT_FALSE(r);
  // Error 27 is Linux's EFBIG, given for a write past the file size limit.
  EXPECT_THAT(r.error().render(), ::testing::HasSubstr("(os error 27)"));
  EXPECT_EQ(snapshot(home.path()), before);
}

TEST(ClaudeRename, LookupFailuresAndRefusedIds) {
  {
    ScratchHome home;
    Result<void> r = rename_session("abc", "New");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().render(), "Claude projects directory not found");
  }
  ScratchHome home;
  write_file(home.projects() / "-w" / "Abc.jsonl", "{}\n");
  write_file(home.projects() / "-w" / "..jsonl", "{}\n");
  fs::create_directories(home.projects() / "-w" / "dir.jsonl");
  const auto before = snapshot(home.path());
  for (const std::string id : {"abc", "", ".", "..", "-w/Abc", "../x"}) {
    Result<void> r = rename_session(id, "New");
    ASSERT_FALSE(r) << id;
    EXPECT_EQ(r.error().render(), "Claude session not found: " + id);
  }
  // A folder named like a session file is taken for it, and reading it fails.
  Result<void> r = rename_session("dir", "New");
  ASSERT_FALSE(r);
  // The lookup goes by the name alone, and rename_session passes the later error on without the
  // context that remove_session adds.
  EXPECT_EQ(r.error().render(), "Is a directory (os error 21)");
  EXPECT_EQ(snapshot(home.path()), before);
}

// The agent appends a line at a time (open, append, close) while the rename runs,
// whenever it likes: every line it appends ends up in the session file once, after the
// lines it held, whatever moment the line comes in.
TEST(ClaudeRename, LinesAppendedDuringARenameAreKept) {
  const auto line = [](int n) { return "{\"n\":" + std::to_string(n) + "}\n"; };
  const auto append = [](const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::app | std::ios::binary) << text;
  };
  struct Case {
    const char* name;
    std::string before;  // the session file before the rename
    // Each runs at its moment with the session file's path; `old_file` is a writer's
    // descriptor of the file as it was before the rename, opened in the last moment.
    std::function<void(const fs::path&)> while_written, last_moment, after_rename;
    // A record on top is enough: these files stay far below 30 lines, so none is appended at the
    // end.
    std::string after;  // the session file after it, less the title record on top
  };
  int old_file = -1;
  const std::vector<Case> cases = {
      {"no append", line(0), {}, {}, {}, line(0)},
      {"while the new content is written",
       line(0),
       [&](const fs::path& p) { append(p, line(1) + line(2)); },
       {},
       {},
       line(0) + line(1) + line(2)},
      {"after every check, right before the rename",
       line(0),
       [&](const fs::path& p) { append(p, line(1)); },
       [&](const fs::path& p) { append(p, line(2)); },
       {},
       line(0) + line(1) + line(2)},
      {"from a writer that opened the file before the rename and writes after it",
       line(0),
       {},
       [&](const fs::path& p) { old_file = ::open(p.c_str(), O_WRONLY | O_APPEND); },
       [&](const fs::path&) {
         // The descriptor still leads to the old file after the path has gone to the new one, so
         // this line reaches the session only by being carried over.
         const std::string text = line(1);
         EXPECT_EQ(::write(old_file, text.data(), text.size()), static_cast<ssize_t>(text.size()));
         ::close(old_file);
       },
       line(0) + line(1)},
      {"a line in the last moment and the next one to the new file: the late one follows",
       line(0),
       {},
       [&](const fs::path& p) { append(p, line(1)); },
       [&](const fs::path& p) { append(p, line(2)); },
       line(0) + line(2) + line(1)},
      {"a last line without its end, which then comes: no empty line",
       line(0) + "{\"n\":1}",
       [&](const fs::path& p) { append(p, "\n" + line(2)); },
       {},
       {},
       line(0) + line(1) + line(2)},
      {"a last line without its end, and the agent appends after it",
       line(0) + "{\"n\":1}",
       {},
       [&](const fs::path& p) { append(p, line(2)); },
       {},
       line(0) + line(1) + line(2)},
  };
  for (const Case& c : cases) {
    ScratchHome home;
    const fs::path file = home.write("p/abc.jsonl", c.before);
    // Filled by position, so the order must stay that of the members: before_replace,
    // just_before_rename, just_after_rename.
    RenameHooks hooks{c.while_written, c.last_moment, c.after_rename};
    auto result = rename_session("abc", "New", hooks);
    ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error().render();
    EXPECT_EQ(read_file(file), kTitle + "\n" + c.after) << c.name;
    EXPECT_EQ(snapshot(file.parent_path()).size(), 1u) << c.name;  // no temporary left
  }
}

// A file replaced while the rename ran (by another program that rewrites it whole) is
// read again; one that is replaced every time makes the rename give up and stays as
// the other program left it.
TEST(ClaudeRename, AFileReplacedMeanwhileIsReadAgain) {
  // The loop in rename_session makes kRenameRetries + 1 = 4 attempts. One replacement spoils the
  // first and the second succeeds; four spoil them all.
  for (const int replacements : {1, kRenameRetries + 1}) {
    ScratchHome home;
    const fs::path file = home.write("p/abc.jsonl", "{\"n\":0}\n");
    int round = 0;
    RenameHooks hooks;
    hooks.before_replace = [&](const fs::path& path) {
      if (round >= replacements) return;
      ++round;
      const fs::path other = path.parent_path() / "other";
      // The stream is a temporary, closed at the end of this statement, so the content is complete
      // before the file is moved into place. Moving it gives the path a different file, which an
      // append would not do.
      std::ofstream(other) << "{\"n\":0}\n{\"replaced\":" << round << "}\n";
      fs::rename(other, path);
    };
    auto result = rename_session("abc", "New", hooks);
    // By now round holds the number of replacements made, 1 or 4, so this is the content the other
    // program left last.
    const std::string last = "{\"n\":0}\n{\"replaced\":" + std::to_string(round) + "}\n";
    if (replacements <= kRenameRetries) {
      ASSERT_TRUE(result.has_value()) << result.error().render();
      EXPECT_EQ(read_file(file), kTitle + "\n" + last);
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().message(),
                "The session file kept changing while it was renamed; it was left as it is: " + file.string());
      EXPECT_EQ(read_file(file), last);
    }
    EXPECT_EQ(snapshot(file.parent_path()).size(), 1u);
  }
}

// Paths that are not regular files are refused with the read error, never waited on.
TEST(ClaudeRename, AFifoNamedLikeASessionIsRefused) {
  ScratchHome home;
  fs::create_directories(home.projects() / "p");
  // A plain open for reading blocks on a FIFO that has no writer, so a rename that did not refuse
  // it would hang this test rather than fail it.
  ASSERT_EQ(::mkfifo((home.projects() / "p" / "abc.jsonl").c_str(), 0600), 0);
  auto result = rename_session("abc", "New");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().render(), "not a regular file");
}

}  // namespace
}  // namespace trovane::claude
