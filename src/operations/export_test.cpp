// Export to the interchange files: the golden files of one session, the format and
// prefix rules, and what a failed export leaves behind.
#include <gtest/gtest.h>

#include <functional>

#include "format/testing/files.hpp"
#include "format/testing/sample_session.hpp"
#include "operations/interchange.hpp"
#include "operations/testing/fake_provider.hpp"
#include "platform/testing/temp_dir.hpp"

namespace trovane {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// Tests name their files relative to the current folder and some expect it to hold nothing else,
// so each needs a working folder of its own. The order of the members matters: claude refers to a
// provider held by fakes, so fakes must be built before it.
struct ExportTest : ::testing::Test {
  testing::WorkingDir cwd;
  testing::FakeRegistry fakes;
  testing::FakeProvider& claude = fakes.add("claude", "Claude Code");

  // The summary ties the id to a path and the session is stored under that same path. Both have to
  // be built alike, or the id would be listed without a session behind it.
  void serve(const TrovaneSession& session, std::string id = "sess-1") {
    claude.summaries.push_back({1, id, std::nullopt, std::nullopt, "/src/" + id});
    claude.sessions["/src/" + id] = session;
  }
  // The provider name must match the one registered above. An unset prefix and an empty one are
  // passed on as they are, since the export treats them differently.
  Result<ExportResult> run(std::optional<std::string> prefix, std::string format, std::string id = "sess-1") {
    return export_session(fakes.registry(), "claude", id, prefix, format);
  }
};

TEST_F(ExportTest, GoldenFilesOfOneSession) {
  serve(testing::sample_session());
  // The export does not create folders, so the one in the prefix has to exist beforehand.
  fs::create_directory("out");
  auto result = run("out/sample", "both");
  ASSERT_TRUE(result.has_value()) << result.error().render();
  // The order is part of the result: the .vintu path comes before the .json path.
  EXPECT_EQ(result->files, (std::vector<std::string>{"out/sample.vintu", "out/sample.json"}));
  // The meta names the provider and id the export was asked for, not the provider's own.
  EXPECT_EQ(read_file("out/sample.vintu"), read_file(testing::fixture("sample.vintu")));
  EXPECT_EQ(read_file("out/sample.json"), read_file(testing::fixture("sample.json")));
  // Nothing but the two files is left in the folder.
  EXPECT_EQ(testing::names_in("out"), (std::set<std::string>{"sample.json", "sample.vintu"}));
}

TEST_F(ExportTest, SessionWithoutMessagesIsOneLine) {
  TrovaneSession empty;
  // Both source fields are left blank here, yet the expected line has "claude" and "e" in them:
  // the export overwrites them after loading. The unset last field is not written.
  empty.meta = TrovaneMeta{"1.0", "claude", testing::at("2024-01-01T00:00:00Z"), "0.1.4", "", "", std::nullopt};
  empty.session.id = "e";
  serve(empty, "e");
  auto result = run(std::nullopt, "vintu", "e");
  ASSERT_TRUE(result.has_value()) << result.error().render();
  EXPECT_EQ(result->files, (std::vector<std::string>{"e.vintu"}));
  EXPECT_EQ(read_file("e.vintu"),
            R"({"_trovane":{"converted_at":"2024-01-01T00:00:00Z","converted_from":"claude",)"
            R"("source_provider":"claude","source_session_id":"e","trovane_version":"0.1.4",)"
            R"("version":"1.0"},"session":{"id":"e"},"type":"meta"})"
            "\n");
  EXPECT_FALSE(fs::exists("e.json"));
}

TEST_F(ExportTest, FormatIsTestedAfterLoadingAndExactly) {
  serve(testing::sample_session());
  // The format is compared exactly, so another case, a trailing space or an empty string is
  // refused like an unknown word.
  for (const char* format : {"JSON", "Both", "vintu ", "", "jsonl"}) {
    auto result = run("x", format);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(),
              Error(std::string("Unsupported format: ") + format + ". Use 'json', 'vintu', or 'both'"));
  }
  // Both the format and the id are wrong here, and the missing session is the one reported.
  EXPECT_EQ(run("x", "xml", "nope").error(), Error("Session not found: nope"));
  // The format is refused before any temporary file is made, so no run in this test leaves a
  // trace.
  EXPECT_TRUE(testing::names_in(".").empty());
}

TEST_F(ExportTest, PrefixDefaultsToTheSessionIdAndMayBeEmpty) {
  serve(testing::sample_session());
  ASSERT_TRUE(run(std::nullopt, "json").has_value());
  EXPECT_TRUE(fs::exists("sess-1.json"));
  // An empty prefix is still a given prefix and does not fall back to the session id, so the names
  // consist of the extensions alone.
  auto empty = run("", "both");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->files, (std::vector<std::string>{".vintu", ".json"}));
  EXPECT_EQ(read_file(".vintu"), read_file(testing::fixture("sample.vintu")));
}

TEST_F(ExportTest, PrefixInAMissingFolder) {
  serve(testing::sample_session());
  // The expected text is built from the error number, so the test does not depend on the wording
  // of the platform.
  const std::string no_such = Error::from_os(ENOENT).message();
  auto vintu = run("nodir/x", "vintu");
  ASSERT_FALSE(vintu.has_value());
  EXPECT_EQ(vintu.error().chain(),
            (std::vector<std::string>{"Failed to create vintu file: nodir/x.vintu", no_such}));
  auto json = run("nodir/x", "json");
  ASSERT_FALSE(json.has_value());
  // A .vintu target adds a line of context above the system's error, while a .json target passes
  // that error on alone. With "both" the .vintu target is tried first, so its message is the one
  // seen.
  EXPECT_EQ(json.error().chain(), (std::vector<std::string>{no_such}));
  auto both = run("nodir/x", "both");
  ASSERT_FALSE(both.has_value());
  EXPECT_EQ(both.error().message(), "Failed to create vintu file: nodir/x.vintu");
}

// A metadata record whose extra is not an object cannot be written: the export fails
// part way, after earlier lines were produced.
TrovaneSession unwritable_session() {
  TrovaneSession session = testing::sample_session();
  // The third message of the sample has to carry metadata, because the optional is used here
  // without a check.
  session.messages[2].metadata->extra = json::Value::array({1, 2});
  return session;
}

TEST_F(ExportTest, FailedExportLeavesEarlierFilesByteIdentical) {
  serve(unwritable_session());
  write_file("x.vintu", "earlier vintu\n");
  write_file("x.json", "earlier json");
  // With "both" the .vintu step fails first and the function returns, so the .json text is not
  // even started.
  for (const char* format : {"vintu", "json", "both"}) {
    auto result = run("x", format);
    ASSERT_FALSE(result.has_value()) << format;
    EXPECT_TRUE(result.error().message().starts_with("can only flatten structs and maps"))
        << result.error().render();
    EXPECT_EQ(result.error().chain().size(), 1u);
    EXPECT_EQ(read_file("x.vintu"), "earlier vintu\n");
    EXPECT_EQ(read_file("x.json"), "earlier json");
    // No temporary file is left beside them.
    EXPECT_EQ(testing::names_in("."), (std::set<std::string>{"x.json", "x.vintu"}));
  }
}

TEST_F(ExportTest, WithBothAFinishedVintuFileStaysWhenTheJsonStepFails) {
  serve(testing::sample_session());
  // Writes beyond the size of the ".vintu" file fail, as on a disk that fills up.
  const auto vintu_size = fs::file_size(testing::fixture("sample.vintu"));
  // Declared outside the block so that the limit has ended before the results are read and
  // compared.
  Result<ExportResult> result;
  {
    testing::FileSizeLimit limit(vintu_size + 1);
    result = run("x", "both");
  }
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), Error::from_os(EFBIG));
  EXPECT_EQ(read_file("x.vintu"), read_file(testing::fixture("sample.vintu")));
  // The unfinished .json file must be gone, its temporary file included, while the .vintu file
  // finished before it stays.
  EXPECT_EQ(testing::names_in("."), (std::set<std::string>{"x.vintu"}));
}

// Each target is checked before the session is written anywhere: a target that cannot
// take the file fails at once and leaves both files untouched.
TEST_F(ExportTest, TargetsThatCannotBeReplacedFailBeforeAnythingIsWritten) {
  serve(testing::sample_session());
  // 300 characters exceed the 255 bytes that common file systems allow for one name.
  const std::string long_name(300, 'n');
  struct Case {
    const char* name;
    std::string prefix;
    std::string format;
    std::function<void()> prepare;
    std::vector<std::string> chain;
  };
  // In the .json case with "both", the temporary file for j.vintu has already been made when
  // j.json is refused, so the early return must also remove that one.
  const Case cases[] = {
      {"a folder named like the .vintu file",
       "d",
       "both",
       [] { fs::create_directory("d.vintu"); },
       {"Failed to create vintu file: d.vintu", Error::from_os(EISDIR).message()}},
      {"a folder named like the .json file, with both",
       "j",
       "both",
       [] { fs::create_directory("j.json"); },
       {Error::from_os(EISDIR).message()}},
      {"a name the system refuses",
       long_name,
       "vintu",
       [] {},
       {"Failed to create vintu file: " + long_name + ".vintu", Error::from_os(ENAMETOOLONG).message()}},
      {"a name the system refuses, .json", long_name, "json", [] {}, {Error::from_os(ENAMETOOLONG).message()}},
  };
  for (const Case& c : cases) {
    c.prepare();
    // Taken after prepare, and the folders of earlier cases stay in place, so the names are
    // compared with this moment and not with an empty folder.
    const auto before = testing::names_in(".");
    auto result = run(c.prefix, c.format);
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error().chain(), c.chain) << c.name;
    EXPECT_EQ(testing::names_in("."), before) << c.name;
  }
}

// A link is written through to the file it names, dangling or not, and stays a link;
// a device is written in place and never replaced by a regular file.
TEST_F(ExportTest, LinksAreWrittenThroughAndDevicesInPlace) {
  serve(testing::sample_session());
  fs::create_directory("real");
  // A relative link is resolved from the folder that holds the link, so this one leads to
  // real/live.vintu, which is created on the next line. The target of the dangling link does not
  // exist until the export makes it.
  fs::create_symlink("real/live.vintu", "live.vintu");
  write_file("real/live.vintu", "old");
  fs::create_symlink("real/dangling.vintu", "dangling.vintu");
  fs::create_symlink("/dev/null", "null.vintu");
  fs::create_symlink("/dev/null", "null.json");
  for (const char* prefix : {"live", "dangling", "null"}) {
    // The "null" prefix runs with both formats, so each of the two file writers meets a device.
    auto result = run(prefix, prefix == std::string("null") ? "both" : "vintu");
    ASSERT_TRUE(result.has_value()) << prefix << ": " << result.error().render();
    EXPECT_TRUE(fs::is_symlink(std::string(prefix) + ".vintu")) << prefix;
  }
  EXPECT_EQ(read_file("real/live.vintu"), read_file(testing::fixture("sample.vintu")));
  EXPECT_EQ(read_file("real/dangling.vintu"), read_file(testing::fixture("sample.vintu")));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  // The names in the target's folder are checked because a temporary file left behind there would
  // not show up beside the link.
  EXPECT_EQ(testing::names_in("real"), (std::set<std::string>{"dangling.vintu", "live.vintu"}));
}

TEST_F(ExportTest, ReplacesAnEarlierExport) {
  serve(testing::sample_session());
  // The old text is much shorter than the new one, and the whole files are compared, so no part of
  // it may remain.
  write_file("x.vintu", "old");
  write_file("x.json", "old");
  ASSERT_TRUE(run("x", "both").has_value());
  EXPECT_EQ(read_file("x.vintu"), read_file(testing::fixture("sample.vintu")));
  EXPECT_EQ(read_file("x.json"), read_file(testing::fixture("sample.json")));
}

}  // namespace
}  // namespace trovane
