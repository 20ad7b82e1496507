// Removal and renaming over temporary stores: the index rewrite rules, the exact match
// removal needs, safe rewrites, and the thread row's title that the agent shows.
#include <gtest/gtest.h>

#include "providers/codex/codex_provider.hpp"
#include "providers/codex/test_support.hpp"

namespace trovane::codex {
namespace {

namespace fs = std::filesystem;
using testing::CodexHome;
using testing::make_db;
using testing::query;
using testing::read_file;

// The text goes through fmt, so `{}` takes the id and the doubled braces come out as a literal
// `{}` for sandbox_policy. The id is pasted in unescaped and must hold no single quote. The title
// 'old' is what a row shows when a renaming has passed it by.
constexpr const char* kThreadsRow =
    "INSERT INTO threads (id, rollout_path, created_at, updated_at, source, model_provider, cwd, title, "
    "sandbox_policy, approval_mode) VALUES ('{}', '', 1, 1, 'cli', 'openai', '/p', 'old', '{{}}', 'never');";

std::string row(const std::string& id) {
  return fmt::format(kThreadsRow, id);
}

TEST(CodexRemoval, RemovesTheFileEveryIndexLineAndTheRowAndKeepsEverythingElse) {
  for (const bool agent : {false, true}) {
    CodexHome home;
    const auto gone = home.rollout("aaaa-1111");
    const auto kept = home.rollout("bbbb-2222");
    make_db(home.db(), (agent ? testing::agent_schema() : std::string(testing::kSmallSchema)) + row("aaaa-1111") +
                           row("bbbb-2222"));
    // Each line tries one rule: a CRLF end, members in another order with spaces, an empty and a
    // whitespace-only line, text that is not JSON, a second line for the removed id, and a last
    // line without a line end.
    home.write("session_index.jsonl",
               "{\"id\":\"aaaa-1111\",\"thread_name\":\"a\"}\r\n"
               "{\"thread_name\": \"t\", \"id\": \"bbbb-2222\"}\r\n"
               "\n  \nplain text line\n"
               "{\"id\":\"aaaa-1111\",\"thread_name\":\"again\"}\n"
               "{\"id\":\"cccc\"}");
    ASSERT_TRUE(remove_session("aaaa-1111").has_value());
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_TRUE(fs::exists(kept));
    // Lines that stay keep their own spacing and member order, since removal does not write them
    // anew as JSON. Only the line ends change: CRLF becomes "\n", blank lines go, and the last
    // line gains its end.
    EXPECT_EQ(read_file(home.index()),
              "{\"thread_name\": \"t\", \"id\": \"bbbb-2222\"}\nplain text line\n{\"id\":\"cccc\"}\n");
    EXPECT_EQ(query(home.db(), "SELECT id FROM threads"), std::vector<std::string>{"bbbb-2222"});
  }
}

TEST(CodexRemoval, TheOnlySessionLeavesALineEndAndTheIndexKeepsItsMode) {
  CodexHome home;
  home.rollout("only");
  home.write("session_index.jsonl", "{\"id\":\"only\"}\n");
  // The mode is set by hand so that a rewrite which left the index with other permissions would
  // show below.
  fs::permissions(home.index(), fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(remove_session("only").has_value());
  EXPECT_EQ(read_file(home.index()), "\n");
  EXPECT_EQ(testing::file_mode(home.index()), 0600u);
}

TEST(CodexRemoval, WithoutAnIndexAnArchivedRolloutAndItsRowGo) {
  CodexHome home;
  const auto archived = home.rollout("arch-1", "/a", "archived_sessions");
  make_db(home.db(), std::string(testing::kSmallSchema) + row("arch-1"));
  ASSERT_TRUE(remove_session("arch-1").has_value());
  EXPECT_FALSE(fs::exists(archived));
  // Removal must not leave an index behind where there was none.
  EXPECT_FALSE(fs::exists(home.index()));
  EXPECT_TRUE(query(home.db(), "SELECT id FROM threads").empty());
}

TEST(CodexRemoval, AnIdMustNameTheFileExactly) {
  CodexHome home;
  home.rollout("2026abcd");
  home.rollout("target-id");
  // A directory with a rollout's ending must not pass for a session's file, whether asked for as
  // "folder" or as "dir-folder".
  fs::create_directories(home.codex() / "sessions/dir-folder.jsonl");
  make_db(home.db(), std::string(testing::kSmallSchema) + row("listed-only"));
  home.write("session_index.jsonl", "{\"id\":\"listed-only\"}\n{\"id\":\"target-id\"}\n");
  // This file exists so that the id "x/y", if it were joined into a path, would reach something
  // real.
  home.write("sessions/x/y.jsonl", "");
  const auto before = home.snapshot();
  // Most of these are near misses: "2026" and "abcd" are the two halves of one id, "arget-id" the
  // tail of another, "listed" the start of a third. The explicit length 10 keeps the NUL after the
  // nine characters of "target-id"; without it the string would stop there and name a real
  // session.
  for (const std::string& id :
       std::vector<std::string>{"2026", "", "abcd", "arget-id", ".", "..", "x/y", "..\\x",
                                std::string("target-id\0", 10), "listed", "folder", "dir-folder"}) {
    auto removed = remove_session(id);
    ASSERT_FALSE(removed.has_value()) << id;
    EXPECT_EQ(removed.error().render(), "Codex session not found: " + id);
  }
  // One comparison after the loop covers every id above, as a change made by an earlier one would
  // still show here.
  EXPECT_EQ(home.snapshot(), before);
}

TEST(CodexRemoval, AnUnreadableIndexLeavesTheSessionWhole) {
  CodexHome home;
  home.rollout("u1");
  // The bytes 0xff and 0xfe never occur in UTF-8. They stand on a line other than the session's
  // own, so the whole index has to be readable before anything is removed.
  home.write("session_index.jsonl", "{\"id\":\"u1\"}\n\xff\xfe\n");
  const auto before = home.snapshot();
  auto removed = remove_session("u1");
  ASSERT_FALSE(removed.has_value());
  EXPECT_EQ(removed.error().message(), "stream did not contain valid UTF-8");
  EXPECT_EQ(home.snapshot(), before);
}

TEST(CodexRemoval, AFailedIndexWriteKeepsTheOldIndex) {
  CodexHome home;
  home.rollout("w1");
  // The spaces share a line with w2, so that line is not blank and is kept. What is left to write
  // is then about 100,000 bytes, far over the 4096 allowed below.
  const std::string index = "{\"id\":\"w1\"}\n" + std::string(100'000, ' ') + "{\"id\":\"w2\"}\n";
  home.write("session_index.jsonl", index);
  // Declared outside the block so that the limit's lifetime ends before the result is checked and
  // the files are read.
  Result<void> removed;
  {
    testing::FileSizeLimit limit(4096);
    removed = remove_session("w1");
  }
  ASSERT_FALSE(removed.has_value());
  EXPECT_EQ(read_file(home.index()), index);
  // A failed write must not leave its partly written temporary file beside the index either.
  for (const auto& entry : fs::directory_iterator(home.codex())) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  }
}

TEST(CodexRemoval, ADatabaseWithoutTheTableFailsAndKeepsTheSessionWhole) {
  CodexHome home;
  home.rollout("t1");
  make_db(home.db(), "CREATE TABLE other (a);");
  home.write("session_index.jsonl", "{\"id\":\"t1\"}\n{\"id\":\"t2\"}\n");
  const auto before = home.snapshot();
  auto removed = remove_session("t1");
  ASSERT_FALSE(removed.has_value());
  EXPECT_EQ(removed.error().message(), "no such table: threads");
  EXPECT_EQ(home.snapshot(), before);
}

TEST(CodexRenaming, UpdatesEveryMatchingLineCompactlyAndTheRowsTitleAndName) {
  CodexHome home;
  make_db(home.db(), testing::agent_schema() + row("r1") + row("r2"));
  // The r2 line loses only its CR. Both r1 lines are parsed and written again, so their members
  // come out compact and sorted: thread_name is added before updated_at in the first, and zeta
  // moves from first to last in the second.
  home.write("session_index.jsonl",
             "{\"thread_name\": \"t\", \"id\": \"r2\"}\r\n\n"
             "{\"id\":\"r1\",\"updated_at\":\"2026-01-01T00:00:00Z\"}\n"
             "{\"zeta\":1,\"id\":\"r1\",\"thread_name\":\"\\u00e9 old\",\"updated_at\":\"x\"}");
  ASSERT_TRUE(rename_session("r1", "").has_value());
  EXPECT_EQ(read_file(home.index()),
            "{\"thread_name\": \"t\", \"id\": \"r2\"}\n"
            "{\"id\":\"r1\",\"thread_name\":\"\",\"updated_at\":\"2026-01-01T00:00:00Z\"}\n"
            "{\"id\":\"r1\",\"thread_name\":\"\",\"updated_at\":\"x\",\"zeta\":1}\n");
  // The columns are joined by '|', so "r1||0" is an empty title and a name that is not NULL: an
  // empty title is stored as given. The row r2 was inserted without a name and keeps NULL.
  EXPECT_EQ(query(home.db(), "SELECT id, title, name IS NULL FROM threads ORDER BY id"),
            (std::vector<std::string>{"r1||0", "r2|old|1"}));
}

TEST(CodexRenaming, ASessionTheIndexLacksIsRenamedInItsTableAndGetsNoLine) {
  for (const bool with_index : {false, true}) {
    CodexHome home;
    make_db(home.db(), std::string(testing::kSmallSchema) + row("in-table"));
    home.rollout("on-disk");
    if (with_index) home.write("session_index.jsonl", "{\"id\":\"other\"}");
    ASSERT_TRUE(rename_session("in-table", "T1").has_value());
    // Taken after the renaming that succeeds, so it covers only the one that must fail.
    const auto before = home.snapshot();
    auto on_disk = rename_session("on-disk", "T2");
    ASSERT_FALSE(on_disk.has_value());
    EXPECT_EQ(on_disk.error().render(),
              with_index ? "Codex session not found in index: on-disk" : "Codex session index not found");
    EXPECT_EQ(home.snapshot(), before);
    EXPECT_EQ(fs::exists(home.index()), with_index);
    if (with_index) {
      // Still without a final line end, which a rewrite would have added: the index was not
      // written at all.
      EXPECT_EQ(read_file(home.index()), "{\"id\":\"other\"}");
    }
    EXPECT_EQ(query(home.db(), "SELECT title FROM threads"), std::vector<std::string>{"T1"});
    auto listed = list_sessions();
    ASSERT_TRUE(listed.has_value());
    std::vector<std::string> titles;
    for (const auto& s : *listed) titles.push_back(s.id + "=" + s.title.value_or("-"));
    // The session "on-disk" is in neither list, as a rollout file alone does not get a session
    // listed.
    EXPECT_EQ(titles, (with_index ? std::vector<std::string>{"other=-", "in-table=T1"}
                                  : std::vector<std::string>{"in-table=T1"}));
  }
}

TEST(CodexRenaming, Failures) {
  {
    CodexHome home;
    auto renamed = rename_session("nowhere", "x");
    ASSERT_FALSE(renamed.has_value());
    EXPECT_EQ(renamed.error().render(), "Codex session index not found");
  }
  {
    CodexHome home;
    home.write("session_index.jsonl", "{\"id\":\"a\"}\n");
    auto renamed = rename_session("nowhere", "x");
    ASSERT_FALSE(renamed.has_value());
    EXPECT_EQ(renamed.error().render(), "Codex session not found: nowhere");
  }
  {
    CodexHome home;
    home.rollout("p1");
    const std::string index = "{\"id\":\"p1\"}\nplain text\n";
    home.write("session_index.jsonl", index);
    auto renamed = rename_session("p1", "x");
    ASSERT_FALSE(renamed.has_value());
    EXPECT_EQ(renamed.error().render(), "expected value at line 1 column 1");
    EXPECT_EQ(read_file(home.index()), index);
  }
  {
    // The table fails: the index keeps the old name.
    CodexHome home;
    // The row is retitled before the index is rewritten, so this failure comes first.
    make_db(home.db(), "CREATE TABLE other (a);");
    home.write("session_index.jsonl", "{\"id\":\"q1\"}\n");
    auto renamed = rename_session("q1", "new");
    ASSERT_FALSE(renamed.has_value());
    EXPECT_EQ(renamed.error().message(), "no such table: threads");
    EXPECT_EQ(read_file(home.index()), "{\"id\":\"q1\"}\n");
  }
}

// An index that is a link to nothing is no index: nothing to list from it, nothing to
// rename in it, and removal takes the rest of the session as without an index.
TEST(CodexRenaming, AnIndexLinkToNothingIsAMissingIndex) {
  CodexHome home;
  home.rollout("l1");
  fs::create_symlink(home.codex() / "gone.jsonl", home.index());
  auto listed = list_sessions();
  ASSERT_TRUE(listed.has_value()) << listed.error().render();
  EXPECT_TRUE(listed->empty());
  auto renamed = rename_session("l1", "x");
  ASSERT_FALSE(renamed.has_value());
  EXPECT_EQ(renamed.error().render(), "Codex session index not found");
  ASSERT_TRUE(remove_session("l1").has_value());
  // The link stays as it was, and nothing is written through it, which would have created its
  // target.
  EXPECT_TRUE(fs::is_symlink(home.index()));
  EXPECT_FALSE(fs::exists(home.codex() / "gone.jsonl"));
  EXPECT_TRUE(fs::is_empty(home.codex() / "sessions/2026/03/14"));
}

}  // namespace
}  // namespace trovane::codex
