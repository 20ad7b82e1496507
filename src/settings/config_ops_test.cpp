// The settings operations over a temporary HOME: defaults without a file, exact bytes
// after an update, refusals that leave the file alone, workspaces and concurrency.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "platform/system.hpp"
#include "platform/testing/temp_home.hpp"
#include "settings/config.hpp"

namespace trovane::settings {
namespace {

namespace fs = std::filesystem;

// Selections made within one millisecond share their time, and a tie keeps the order
// the entries had; where a test is about which one is newest, it waits for the clock
// the selections read to move on.
void wait_for_the_next_millisecond() {
  // The same arithmetic as now_millis in the operations, so both see the clock turn at the same
  // instant.
  const auto millis = [] {
    const DateTime now = platform::now_utc();
    return now.seconds * 1000 + static_cast<std::int64_t>(now.nanos / 1'000'000);
  };
  // Start is taken once, so the loop ends as soon as the clock reads at least one millisecond
  // more.
  const std::int64_t start = millis();
  while (millis() <= start) std::this_thread::yield();
}

// GoogleTest builds a new fixture for each test, so no test sees a settings file that another one
// left behind.
class SettingsFile : public ::testing::Test {
 protected:
  fs::path file() const { return home_.path() / ".trovane" / "config.json"; }
  // The file as raw bytes; a missing file gives an empty string instead of a failure.
  std::string bytes() const {
    std::ifstream in(file(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Bypasses the operations to plant any text, valid or not. The temporary stream closes at the
  // end of its statement, so the bytes are in the file when this returns.
  void put(const std::string& text) const {
    fs::create_directories(file().parent_path());
    std::ofstream(file(), std::ios::binary) << text;
  }
  // Makes the directory if it isn't there, because select_workspace and resolve_workspace_dir fail
  // on a path that doesn't exist.
  fs::path dir(const std::string& name) const {
    fs::create_directories(home_.path() / name);
    return home_.path() / name;
  }

  testing::TempHome home_;
};

TEST_F(SettingsFile, NoFileGivesDefaultsAndWritesNothing) {
  auto config = load_config();
  ASSERT_TRUE(config);
  EXPECT_EQ(*config, TrovaneConfig{});
  auto workspaces = list_workspaces();
  ASSERT_TRUE(workspaces);
  EXPECT_TRUE(workspaces->empty());
  // Checks the folder as well as the file: a read must not create even an empty .trovane.
  EXPECT_FALSE(fs::exists(file().parent_path()));
}

TEST_F(SettingsFile, UpdateLanguageWritesTheExactNineLinesPrivately) {
  // Only the language is given, so the count 12 and the true flag in the expected text are the
  // defaults filled in by the load of a missing file.
  ASSERT_TRUE(update_web_preferences(std::nullopt, Language::en, std::nullopt));
  EXPECT_EQ(bytes(),
            "{\n  \"workspaces\": [],\n  \"selected_workspace\": null,\n  \"web\": {\n"
            "    \"sessions_per_provider\": 12,\n    \"language\": \"en\",\n"
            "    \"show_opencode_subagents\": true\n  }\n}");
  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permission bits alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(file().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Nothing but the file is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(file().parent_path()), fs::directory_iterator()), 1);
}

TEST_F(SettingsFile, CountIsClampedOtherFieldsKept) {
  // Pairs of the count given and the count stored: both ends of 1 to 200, one step outside each,
  // and a value between them.
  const std::pair<std::uint64_t, std::uint64_t> cases[] = {{0, 1}, {1, 1}, {200, 200}, {201, 200}, {99, 99}};
  // Set away from its default of true, so that a count update which reset the other fields would
  // show up below.
  ASSERT_TRUE(update_web_preferences(std::nullopt, std::nullopt, false));
  for (auto [given, stored] : cases) {
    ASSERT_TRUE(update_web_preferences(given, std::nullopt, std::nullopt));
    auto web = load_web_preferences();
    ASSERT_TRUE(web);
    EXPECT_EQ(web->sessions_per_provider, stored) << given;
    EXPECT_FALSE(web->show_opencode_subagents);
    EXPECT_EQ(web->language, Language::zh);
  }
}

TEST_F(SettingsFile, BadFileIsReportedAndNeverOverwritten) {
  // In order: a byte order mark, a language in the wrong case, a repeated key, an entry without
  // its time, text after the object, and a negative count.
  const char* bad[] = {"\xEF\xBB\xBF{}",
                       "{\"web\":{\"language\":\"EN\"}}",
                       "{\"web\":{},\"web\":{}}",
                       "{\"workspaces\":[{\"path\":\"/p\"}]}",
                       "{} trailing",
                       "{\"web\":{\"sessions_per_provider\":-1}}"};
  for (const char* text : bad) {
    put(text);
    std::string expected = "Failed to parse config file: " + file().string();
    auto config = load_config();
    ASSERT_FALSE(config) << text;
    EXPECT_EQ(config.error().message(), expected);
    // Two links: the context naming the file and, beneath it, the parser's own error.
    EXPECT_EQ(config.error().chain().size(), 2u);
    auto update = update_web_preferences(5, std::nullopt, std::nullopt);
    ASSERT_FALSE(update);
    EXPECT_EQ(update.error().message(), expected);
    // The directory exists, so select_workspace gets past resolving it and fails on the settings
    // file.
    auto select = select_workspace(dir("w"));
    ASSERT_FALSE(select);
    EXPECT_EQ(select.error().message(), expected);
    EXPECT_FALSE(list_workspaces());
    // Both attempted changes failed at the load, before any save, so the planted bytes are still
    // there.
    EXPECT_EQ(bytes(), text);
  }
}

TEST_F(SettingsFile, UnreadableFileIsAReadError) {
  fs::create_directories(file());  // a folder where the file should be
  // The path exists, so the load must not fall back to defaults as it does for a missing file; the
  // failure comes from reading it.
  auto config = load_config();
  ASSERT_FALSE(config);
  EXPECT_EQ(config.error().message(), "Failed to read config file: " + file().string());
}

TEST_F(SettingsFile, ExtraKeyIsDroppedAtTheNextSave) {
  put("{\"later\":true,\"web\":{\"language\":\"en\"}}");
  ASSERT_TRUE(load_config());
  // The reader skips the unknown key and TrovaneConfig has no place for it, so the rewrite leaves
  // it out. The language is a known field and survives.
  ASSERT_TRUE(update_web_preferences(std::nullopt, std::nullopt, true));
  EXPECT_EQ(bytes().find("later"), std::string::npos);
  EXPECT_NE(bytes().find("\"language\": \"en\""), std::string::npos);
}

TEST_F(SettingsFile, SelectWorkspaceAppendsUpdatesAndMatchesBytesOnly) {
  fs::path a = dir("a");
  fs::path b = dir("b");
  fs::create_directory_symlink(a, home_.path() / "link");
  ASSERT_TRUE(select_workspace(a));
  // Without these waits two selections could share a time; the tie would keep the older entry
  // first and the order checks below would fail now and then.
  wait_for_the_next_millisecond();
  ASSERT_TRUE(select_workspace(b));
  wait_for_the_next_millisecond();
  ASSERT_TRUE(select_workspace(home_.path() / "link"));  // the same directory as a
  auto config = load_config();
  ASSERT_TRUE(config);
  // Three selections but two entries: the link resolves to a, so the last one refreshes a's time
  // and moves it to the front.
  ASSERT_EQ(config->workspaces.size(), 2u);
  // The stored text is canonical, so these comparisons hold only while the fixture's home path has
  // no symlinks in it.
  EXPECT_EQ(config->workspaces[0].path, a.string());
  EXPECT_EQ(config->workspaces[1].path, b.string());
  EXPECT_EQ(config->selected_workspace, a.string());
  EXPECT_GT(config->workspaces[0].last_viewed_at, config->workspaces[1].last_viewed_at);

  // A hand-edited entry that differs from the canonical text only by a trailing slash
  // is another path: selecting appends a second entry.
  put("{\"workspaces\":[{\"path\":\"" + a.string() + "/\",\"last_viewed_at\":4102444800000}]}");
  ASSERT_TRUE(select_workspace(a));
  auto listed = list_workspaces();
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].path, a.string() + "/");  // a later time stays first
  EXPECT_EQ((*listed)[1].path, a.string());
}

// The path is resolved before anything is loaded or saved, so no settings file comes into being.
TEST_F(SettingsFile, SelectMissingDirectoryNamesItAndWritesNothing) {
  auto selected = select_workspace(home_.path() / "nope");
  ASSERT_FALSE(selected);
  EXPECT_EQ(selected.error().message(),
            "Workspace does not exist or is inaccessible: " + (home_.path() / "nope").string());
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(SettingsFile, ResolveWorkspaceDirTrimsAndFallsBackToTheCurrentDirectory) {
  testing::WorkingDir cwd;
  // The ideographic space counts as blank too, so this input takes the same route as no argument.
  auto blank = resolve_workspace_dir(std::string(" \t\u3000"));
  ASSERT_TRUE(blank);
  EXPECT_EQ(*blank, cwd.path());
  auto none = resolve_workspace_dir(std::nullopt);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, cwd.path());
  // dir("x") creates the directory first; resolving then removes the "/../x" detour, which
  // trimming alone would leave in.
  auto trimmed = resolve_workspace_dir("  " + dir("x").string() + "/../x  ");
  ASSERT_TRUE(trimmed);
  EXPECT_EQ(*trimmed, home_.path() / "x");
  auto missing = resolve_workspace_dir("  /no/such/dir ");
  ASSERT_FALSE(missing);
  // The message carries the trimmed path, not the text as it was passed in.
  EXPECT_EQ(missing.error().message(), "Workspace does not exist or is inaccessible: /no/such/dir");
}

TEST_F(SettingsFile, ParallelUpdatesLoseNothing) {
  constexpr int kThreads = 16;
  std::vector<fs::path> dirs;
  // Made before the threads start, so a failed selection can't be blamed on a directory that isn't
  // there yet.
  for (int i = 0; i < kThreads; ++i) dirs.push_back(dir("w" + std::to_string(i)));
  std::vector<std::thread> threads;
  // Counted here and checked after the joins, since a fatal assertion inside a thread would only
  // leave that thread's function.
  std::atomic<int> failures = 0;
  for (int i = 0; i < kThreads; ++i) {
    // i is captured by value: the loop goes on changing its own i while the threads run.
    threads.emplace_back([&, i] {
      for (int round = 0; round < 3; ++round) {
        if (!select_workspace(dirs[i])) ++failures;
        if (!update_web_preferences(static_cast<std::uint64_t>(i + 1), std::nullopt, std::nullopt)) ++failures;
        if (!load_config()) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  auto config = load_config();
  ASSERT_TRUE(config);
  // 48 selections over 16 directories must leave 16 entries. Fewer would mean one save overwrote
  // another's entry; more would mean a repeat was appended instead of refreshed.
  EXPECT_EQ(config->workspaces.size(), static_cast<std::size_t>(kThreads));
  // One directory entry shows that no temporary file stays behind after all the rewrites.
  EXPECT_EQ(std::distance(fs::directory_iterator(file().parent_path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace trovane::settings
