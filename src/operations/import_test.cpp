// Import from the interchange files or by id: the target directory, the choice of
// source, the order of the checks, and round trips through both files.
#include <gtest/gtest.h>

#include "format/testing/files.hpp"
#include "format/testing/sample_session.hpp"
#include "json/writer.hpp"
#include "operations/interchange.hpp"
#include "operations/testing/fake_provider.hpp"
#include "platform/system.hpp"
#include "platform/testing/temp_dir.hpp"

namespace trovane {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// Runs import_into_provider against fake providers registered as claude and codex, with copies of
// the two sample files under relative names. A test sets fields on a fake, such as summaries,
// sessions or import_error, calls run, and then checks the result or error along with what the
// fake noted in calls and imported. Those notes pile up within a test, so later checks pick them
// out by position or by count. Expected sessions start from stamped_sample: the built-in sample
// plus the source id and provider that the file fixtures carry in their meta.
TrovaneSession stamped_sample() {
  TrovaneSession session = testing::sample_session();
  session.meta.source_session_id = "sess-1";
  session.meta.source_provider = "claude";
  return session;
}

// Members are built in declaration order, so fakes must stand before the two references taken from
// it. Both references are used throughout a test, so adding codex must leave the claude fake where
// it is.
struct ImportTest : ::testing::Test {
  testing::WorkingDir cwd;
  testing::FakeRegistry fakes;
  testing::FakeProvider& claude = fakes.add("claude", "Claude Code");
  testing::FakeProvider& codex = fakes.add("codex", "Codex (OpenAI)");

  void SetUp() override {
    codex.new_session_id = "019-new";
    fs::copy_file(testing::fixture("sample.vintu"), "s.vintu");
    fs::copy_file(testing::fixture("sample.json"), "s.json");
  }
  // The strings are held by value and outlive the call, which takes them as views. With to_dir
  // left out, the import goes to the current directory.
  Result<ImportResult> run(std::string provider, std::string source,
                           std::optional<std::string> to_dir = std::nullopt) {
    return import_into_provider(fakes.registry(), provider, source, to_dir);
  }
};

TEST_F(ImportTest, JsonFileIsImportedAsRead) {
  auto result = run("codex", "s.json");
  ASSERT_TRUE(result.has_value()) << result.error().render();
  EXPECT_EQ(result->provider_name, "Codex (OpenAI)");
  EXPECT_EQ(result->new_session_id, "019-new");
  EXPECT_EQ(result->resume_command, "codex resume 019-new");
  ASSERT_EQ(codex.imported.size(), 1u);
  // Taken as read: the meta is not stamped with the target.
  EXPECT_EQ(codex.imported[0], stamped_sample());
  EXPECT_EQ(codex.calls, (std::vector<std::string>{"import " + platform::current_dir()->string()}));
}

TEST_F(ImportTest, TargetDirectory) {
  fs::create_directories("a/b");
  std::ofstream("plain") << "x";
  // The provider gets an absolute, normalized path: "a/../a/b" arrives as a/b under the working
  // directory. The next call passes a regular file, which is accepted as well, so the test made is
  // for existence, not for a folder.
  ASSERT_TRUE(run("codex", "s.json", "a/../a/b").has_value());
  ASSERT_TRUE(run("codex", "s.json", "plain").has_value());
  EXPECT_EQ(codex.calls, (std::vector<std::string>{"import " + (cwd.path() / "a/b").string(),
                                                   "import " + (cwd.path() / "plain").string()}));
  // A missing folder is reported before the source is looked at.
  auto missing = run("zz", "absent.vintu", "d");
  ASSERT_FALSE(missing.has_value());
  // The provider zz and the source file are absent too, so this message shows that the directory
  // check precedes both the read and the lookup.
  EXPECT_EQ(missing.error(), Error("Target directory does not exist: d"));
}

TEST_F(ImportTest, VintuFileThenProviderLookup) {
  auto result = run("claude", "s.vintu");
  ASSERT_TRUE(result.has_value()) << result.error().render();
  EXPECT_EQ(result->resume_command, "claude --resume new-id");
  EXPECT_EQ(claude.imported.at(0).session.id, "sess-1");
  EXPECT_EQ(claude.imported.at(0).messages.size(), 5u);

  // An unknown target is reported only after the whole file was read, so the file's
  // own errors come first.
  auto unknown = run("zz", "s.vintu");
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error(), Error("Target provider not available: zz"));
  write_file("bad.vintu", std::string(read_file("s.vintu")) + "oops\n");
  auto bad = run("zz", "bad.vintu");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message(), "Failed to parse JSON at line 7 in bad.vintu");
  EXPECT_EQ(run("zz", "missing.json").error(), Error::from_os(ENOENT));
}

TEST_F(ImportTest, AnythingElseIsASessionIdOfTheTargetProvider) {
  // The last field is the source path, under which the fake finds the stored session. The id ends
  // in upper case, so the ".vintu" test does not match it.
  codex.summaries = {{1, "S.VINTU", "from summary", std::nullopt, "/rollout"}};
  TrovaneSession stored = testing::sample_session();
  // With no title of its own, the loaded session can only get "from summary" from the summary row.
  stored.session.title.reset();
  codex.sessions["/rollout"] = stored;
  // A real file of that name exists, so taking the argument for a path would succeed and show up
  // as a missing "list" call.
  fs::copy_file("s.vintu", "S.VINTU");

  auto result = run("codex", "S.VINTU");
  ASSERT_TRUE(result.has_value()) << result.error().render();
  EXPECT_EQ(codex.calls.front(), "list");
  EXPECT_EQ(codex.imported.at(0).session.title, "from summary");
  EXPECT_EQ(codex.imported.at(0).meta, stored.meta);

  EXPECT_EQ(run("codex", "x.Json").error(), Error("Session not found: x.Json"));
  // By id, the provider is first needed in load_session, hence its wording and not "Target
  // provider not available", which follows a file that was read.
  EXPECT_EQ(run("zz", "some-id").error(), Error("Unknown provider: zz"));
}

TEST_F(ImportTest, JsonFileErrors) {
  write_file("syntax.json", "{\n  \"meta\": ,\n}");
  auto syntax = run("codex", "syntax.json");
  ASSERT_FALSE(syntax.has_value());
  // Column 11 is the comma: two spaces, six characters of "meta" with its quotes, the colon and
  // one space come before it. A chain of one entry shows that no context is added.
  EXPECT_EQ(syntax.error().chain(), (std::vector<std::string>{"expected value at line 2 column 11"}));

  write_file("record.json", R"({"meta":{},"session":{"id":"x"},"messages":[]})");
  auto record = run("codex", "record.json");
  ASSERT_FALSE(record.has_value());
  // Column 10 is the brace that closes the empty meta object, the point where the absence of
  // version is known.
  EXPECT_EQ(record.error().message(), "missing field `version` at line 1 column 10");

  write_file("utf8.json", "{\"x\":\"\xff\"}");
  EXPECT_EQ(run("codex", "utf8.json").error(), Error("stream did not contain valid UTF-8"));
  EXPECT_TRUE(codex.calls.empty());
}

// A .json file of several mebibytes is let go of behind the reading: the session read
// is the one the whole text gives, and a fault near its end still names its place.
TEST_F(ImportTest, ALongJsonFileReadsAsItsWholeText) {
  TrovaneSession session = stamped_sample();
  // A copy is needed, because push_back on session.messages may reallocate the vector that the
  // loop draws from.
  const std::vector<TrovaneMessage> sample = session.messages;
  for (int i = 0; session.messages.size() < 6000; ++i) {
    TrovaneMessage m = sample[i % sample.size()];
    m.id = "m" + std::to_string(i);
    // Length and letter vary with i, so a lost or shifted stretch changes the session: i = 27 adds
    // 827 times 'b'. Together these blocks hold about 5.39 million characters, enough for the 5
    // MiB (5,242,880) asserted below.
    m.content.push_back(ContentBlock::Text{std::string(800 + i % 200, static_cast<char>('a' + i % 26))});
    session.messages.push_back(std::move(m));
  }
  std::string text;
  json::Writer writer(text, "  ");
  ASSERT_TRUE(session.serialize_pretty(writer));
  ASSERT_GT(text.size(), std::size_t{5} << 20);
  write_file("long.json", text);
  ASSERT_TRUE(run("codex", "long.json").has_value());
  ASSERT_EQ(codex.imported.size(), 1u);
  EXPECT_TRUE(codex.imported[0] == session);

  for (std::size_t from_end : {std::size_t{3}, std::size_t{5000}, std::size_t{2} << 20}) {
    std::string broken = text;
    // The search runs backwards from the given distance to the end, so 3 finds the last "id" key
    // and the larger distances find earlier ones.
    const std::size_t at = broken.rfind("\"id\"", broken.size() - from_end);
    ASSERT_NE(at, std::string::npos);
    // The 5 stands where the colon must follow the key, which makes the text a syntax error at
    // that place.
    broken.replace(at, 4, "\"id\" 5");
    write_file("broken.json", broken);
    auto failed = run("codex", "broken.json");
    ASSERT_FALSE(failed.has_value());
    // Parsing the same text in one piece gives the reference error, so no line or column has to be
    // written here.
    auto whole = TrovaneSession::deserialize_text(broken);
    ASSERT_FALSE(whole.has_value());
    EXPECT_EQ(failed.error(), whole.error().to_error()) << from_end;
  }
  EXPECT_EQ(codex.imported.size(), 1u);
}

TEST_F(ImportTest, ImportErrorPassesThrough) {
  codex.import_error = Error("locked").context("Failed to open Codex database");
  EXPECT_EQ(run("codex", "s.vintu").error(), *codex.import_error);
}

// Export from one fake and import into another through each file.
TEST_F(ImportTest, RoundTrips) {
  claude.summaries = {{1, "sess-1", std::nullopt, std::nullopt, "/src"}};
  claude.sessions["/src"] = testing::sample_session();
  ASSERT_TRUE(export_session(fakes.registry(), "claude", "sess-1", "rt", "both").has_value());

  ASSERT_TRUE(run("codex", "rt.json").has_value());
  EXPECT_EQ(codex.imported.at(0), stamped_sample());

  ASSERT_TRUE(run("codex", "rt.vintu").has_value());
  TrovaneSession expected = stamped_sample();
  for (auto& message : expected.messages) {
    // A message without metadata comes back from the ".vintu" file with a default one, while the
    // ".json" file above kept it absent.
    if (!message.metadata) message.metadata = MessageMetadata{};
  }
  EXPECT_EQ(codex.imported.at(1), expected);

  // A second trip writes the default metadata as an empty object, in both files.
  codex.summaries = {{1, "again", std::nullopt, std::nullopt, "/again"}};
  codex.sessions["/again"] = codex.imported.at(1);
  ASSERT_TRUE(export_session(fakes.registry(), "codex", "again", "rt2", "both").has_value());
  const std::string vintu = read_file("rt2.vintu");
  EXPECT_EQ(vintu.find("\"metadata\":null"), std::string::npos);
  EXPECT_NE(vintu.find(R"("id":"m1","metadata":{},"parent_id":null)"), std::string::npos);
  EXPECT_NE(read_file("rt2.json").find("\"timestamp\": \"2024-05-06T07:00:00.120Z\",\n      \"metadata\": {}\n"),
            std::string::npos);
  // Read back, the empty object is metadata whose extra is an empty object.
  for (auto& message : expected.messages) {
    // A default extra is null and does not equal an empty object. The dereference relies on the
    // loop above having given metadata to the messages that lacked it.
    if (message.metadata->extra.is_null()) message.metadata->extra = json::Value::object();
  }
  ASSERT_TRUE(run("codex", "rt2.vintu").has_value());
  ASSERT_TRUE(run("codex", "rt2.json").has_value());
  // Only messages are compared, since the second export names codex and "again" in the meta.
  EXPECT_TRUE(codex.imported.at(2).messages == expected.messages);
  EXPECT_TRUE(codex.imported.at(3).messages == expected.messages);
}

}  // namespace
}  // namespace trovane
