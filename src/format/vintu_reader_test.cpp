// The lenient ".vintu" reader: which lines it passes over, how a message line falls
// back field by field, the last meta line winning, and every error with its line.
#include <gtest/gtest.h>
#include <unistd.h>

#include "format/testing/files.hpp"
#include "format/testing/sample_session.hpp"
#include "format/vintu_file.hpp"
#include "platform/file_lines.hpp"
#include "platform/system.hpp"
#include "platform/testing/temp_dir.hpp"

namespace trovane {
namespace {

using testing::write_file;

// The pieces join into one line without a line feed, so the tests add the feed themselves. The
// session id "first" tells this meta line from the one below, whose id is "second".
constexpr const char* kMeta = R"({"type":"meta","_trovane":{"version":"1.0","converted_from":"codex",)"
                              R"("converted_at":"2024-01-01T00:00:00Z","trovane_version":"0.1.4",)"
                              R"("source_session_id":"s","source_provider":"codex"},"session":{"id":"first"}})";
// Differs from kMeta in version, providers, source session, time, id and title, so whichever of
// the two a session was built from can be told from several fields.
constexpr const char* kMeta2 =
    R"({"type":"meta","_trovane":{"version":"2.0","converted_from":"claude",)"
    R"("converted_at":"2024-02-02T00:00:00Z","trovane_version":"0.1.4",)"
    R"("source_session_id":"t","source_provider":"claude"},"session":{"id":"second","title":"T"}})";

// `extra` goes in as it is before the closing brace, so it has to begin with a comma and be whole
// members, such as `,"turn_index":7`. The fixed timestamp is in the strict form, which keeps these
// messages free of the clock.
std::string message_line(const std::string& id, const std::string& extra = "") {
  return R"({"type":"message","id":")" + id + R"(","role":"assistant","timestamp":"2024-01-01T00:00:00Z")" +
         extra + "}";
}

struct VintuReaderTest : ::testing::Test {
  testing::WorkingDir cwd;

  Result<TrovaneSession> read(const std::string& content) {
    write_file("f.vintu", content);
    return format::read_vintu_file("f.vintu");
  }
  // Reads `line` as the second line of a file, behind a good meta line, since a file without one
  // fails and would hide what the message line gave.
  TrovaneMessage one_message(const std::string& line) {
    auto session = read(std::string(kMeta) + "\n" + line + "\n");
    // EXPECT is used as the ASSERT macros only work in functions that return nothing. The text
    // behind `<<` is evaluated on failure only, so error() is not asked of a session that was
    // read.
    EXPECT_TRUE(session.has_value()) << session.error().render();
    EXPECT_EQ(session->messages.size(), 1u);
    // `at` throws when the list is empty, where `[]` would be undefined, since the checks above do
    // not stop the function.
    return session->messages.at(0);
  }
};

TEST_F(VintuReaderTest, GoldenFileReadsBackAsTheSession) {
  auto read = format::read_vintu_file(testing::fixture("sample.vintu").string());
  ASSERT_TRUE(read.has_value()) << read.error().render();
  TrovaneSession expected = testing::sample_session();
  // The golden file names its source session and provider, so these two are set to its values
  // before the sessions are compared whole.
  expected.meta.source_session_id = "sess-1";
  expected.meta.source_provider = "claude";
  // Metadata written as null comes back as the default metadata, not as none.
  for (auto& message : expected.messages) {
    if (!message.metadata) message.metadata = MessageMetadata{};
  }
  EXPECT_EQ(*read, expected);
}

TEST_F(VintuReaderTest, LinesPassedOver) {
  // What stands before the meta line is well-formed or blank, and gives neither a meta nor a
  // message. "Meta" and "MESSAGE" are among it because the type is compared by exact case. The
  // leading std::string makes the pieces join with `+`.
  auto session = read(std::string("\n   \t\n") +               // blank lines
                      "[1,2]\n\"text\"\n42\nnull\n" +          // not objects
                      "{}\n{\"type\":1}\n{\"type\":null}\n" +  // no string type
                      "{\"type\":\"other\"}\n{\"type\":\"Meta\"}\n{\"type\":\"MESSAGE\"}\n" + kMeta +
                      "\r\n" +                                // a carriage return is dropped
                      "  " + message_line("m1") + "  \r\n" +  // white space is trimmed
                      "\n" + message_line("m2"));             // no final line feed
  ASSERT_TRUE(session.has_value()) << session.error().render();
  EXPECT_EQ(session->session.id, "first");
  // Exactly two: neither the lines passed over nor the blank line between the messages leaves an
  // empty message behind.
  ASSERT_EQ(session->messages.size(), 2u);
  EXPECT_EQ(session->messages[0].id, "m1");
  EXPECT_EQ(session->messages[1].id, "m2");
}

TEST_F(VintuReaderTest, LastMetaLineWinsAndEveryMessageIsKept) {
  // The first message comes before any meta line. The reader gathers messages and meta apart and
  // asks for the meta only at the end of the file, so the position of a meta line does not decide
  // which messages are kept.
  auto session = read(message_line("before") + "\n" + kMeta + "\n" + message_line("between") + "\n" + kMeta2 +
                      "\n" + message_line("after") + "\n");
  ASSERT_TRUE(session.has_value()) << session.error().render();
  EXPECT_EQ(session->meta.version, "2.0");
  EXPECT_EQ(session->meta.source_session_id, "t");
  EXPECT_EQ(session->session.id, "second");
  EXPECT_EQ(session->session.title, "T");
  ASSERT_EQ(session->messages.size(), 3u);
  EXPECT_EQ(session->messages[0].id, "before");
  EXPECT_EQ(session->messages[1].id, "between");
  EXPECT_EQ(session->messages[2].id, "after");
}

TEST_F(VintuReaderTest, ContentKeepsGoodBlocksOnlyAndOnlyTheBlocksShape) {
  // Of the five entries the first and last are good. An unknown type, a bare number and a text
  // block without its text are dropped one by one and do not spoil their neighbours. In the last
  // one `type` comes after `text`, so a block can not be judged by its first member.
  auto mixed =
      one_message(message_line("m", R"(,"content":{"blocks":[{"type":"text","text":"a"},{"type":"nope"},5,)"
                                    R"({"type":"text"},{"text":"b","type":"text"}]})"));
  EXPECT_EQ(mixed.content, (std::vector<ContentBlock>{ContentBlock::Text{"a"}, ContentBlock::Text{"b"}}));

  // A bare list, an object without `blocks`, `blocks` that is no list, a string and no content at
  // all: each leaves the content empty, and the message itself is still there.
  for (const char* content : {R"(,"content":[{"type":"text","text":"a"}])", R"(,"content":{})",
                              R"(,"content":{"blocks":{"type":"text","text":"a"}})", R"(,"content":"a")", ""}) {
    EXPECT_TRUE(one_message(message_line("m", content)).content.empty()) << content;
  }
}

TEST_F(VintuReaderTest, RoleFallsBackToUser) {
  // The roles are pieces of JSON, quotes included, so that a number and null can stand in the same
  // table. "Assistant" falls back to User because the names are matched by exact case.
  const std::vector<std::pair<std::string, Role>> cases = {
      {R"("assistant")", Role::Assistant}, {R"("tool")", Role::Tool}, {R"("system")", Role::System},
      {R"("developer")", Role::Developer}, {R"("user")", Role::User}, {R"("Assistant")", Role::User},
      {R"("robot")", Role::User},          {"5", Role::User},         {"null", Role::User}};
  for (const auto& [role, expected] : cases) {
    auto message = one_message(R"({"type":"message","id":"m","role":)" + role + "}");
    EXPECT_EQ(message.role, expected) << role;
  }
  EXPECT_EQ(one_message(R"({"type":"message"})").role, Role::User);
}

TEST_F(VintuReaderTest, TimestampStrictOrNow) {
  // Half past one at an offset of +01:30 is midnight UTC, and the half second is kept. The
  // lower-case `t` is accepted, as are the space and the lower-case `z` of the next check.
  auto converted = one_message(R"({"type":"message","timestamp":"2024-01-01t01:30:00.5+01:30"})");
  EXPECT_EQ(converted.timestamp, testing::at("2024-01-01T00:00:00.5Z"));
  EXPECT_EQ(one_message(R"({"type":"message","timestamp":"2024-01-01 00:00:00z"})").timestamp,
            testing::at("2024-01-01T00:00:00Z"));

  // Near misses of the strict form: a zone by name, an offset without its colon, a space before
  // the Z, a day February does not have, a space in front, an offset of 24 hours, and values that
  // are no strings.
  for (const char* bad : {R"("2024-01-01T00:00:00UTC")", R"("2024-01-01T00:00:00+0100")",
                          R"("2024-01-01T00:00:00 Z")", R"("2024-02-30T00:00:00Z")", R"(" 2024-01-01T00:00:00Z")",
                          R"("2024-01-01T00:00:00+24:00")", "1704067200", "null"}) {
    // The fallback is the time at which the line is read, which the test can not know exactly. It
    // reads the clock before and after instead and asks for a time in between, both ends included
    // as the clock may not have moved.
    const DateTime before = platform::now_utc();
    auto message = one_message(std::string(R"({"type":"message","timestamp":)") + bad + "}");
    const DateTime after = platform::now_utc();
    EXPECT_LE(before, message.timestamp) << bad;
    EXPECT_LE(message.timestamp, after) << bad;
  }
}

TEST_F(VintuReaderTest, MetadataMissingIsNoneAnythingUnreadableIsTheDefault) {
  EXPECT_EQ(one_message(message_line("m")).metadata, std::nullopt);
  // One bad field costs the whole metadata, not just itself: with `input_tokens` at -1 the result
  // is the plain default. That is still metadata, unlike the none of a line without the key.
  for (const char* bad : {"null", "[]", "5", R"({"source":5})", R"({"usage":{"input_tokens":-1}})"}) {
    auto message = one_message(message_line("m", std::string(R"(,"metadata":)") + bad));
    ASSERT_TRUE(message.metadata.has_value()) << bad;
    EXPECT_EQ(*message.metadata, MessageMetadata{}) << bad;
    // The unreadable value is not kept in `extra` either, which stays null and does not become an
    // empty object.
    EXPECT_TRUE(message.metadata->extra.is_null()) << bad;
  }
  auto good = one_message(message_line("m", R"(,"metadata":{"model":"x","k":[1]})"));
  ASSERT_TRUE(good.metadata.has_value());
  EXPECT_EQ(good.metadata->model, "x");
  // Only the key the model does not know lands in `extra`; `model` has a field of its own and is
  // not repeated there.
  EXPECT_EQ(good.metadata->extra, json::Value::parse(R"({"k":[1]})"));
}

TEST_F(VintuReaderTest, IdParentAndTurnIndex) {
  // Whole numbers are cut to their low 32 bits: 4294967295 is the largest that stays as it is, and
  // 4294967297, which is 2^32 + 1, becomes 1. A negative number, a string or one written with a
  // fraction gives none, even 2.0.
  const std::vector<std::pair<std::string, std::optional<std::uint32_t>>> turns = {{"0", 0u},
                                                                                   {"7", 7u},
                                                                                   {"4294967295", 4294967295u},
                                                                                   {"4294967297", 1u},
                                                                                   {"-1", std::nullopt},
                                                                                   {"1.5", std::nullopt},
                                                                                   {"2.0", std::nullopt},
                                                                                   {R"("3")", std::nullopt},
                                                                                   {"null", std::nullopt}};
  for (const auto& [turn, expected] : turns) {
    auto message = one_message(message_line("m", R"(,"turn_index":)" + turn));
    EXPECT_EQ(message.turn_index, expected) << turn;
  }
  // An id of the wrong kind becomes the empty string, while a parent id of the wrong kind becomes
  // none, as the parent is optional and the id is not.
  auto odd = one_message(R"({"type":"message","id":5,"parent_id":7})");
  EXPECT_EQ(odd.id, "");
  EXPECT_EQ(odd.parent_id, std::nullopt);
  EXPECT_EQ(one_message(message_line("m", R"(,"parent_id":"p")")).parent_id, "p");
}

TEST_F(VintuReaderTest, ErrorsWithTheirLineNumbers) {
  // Neither byte can occur in UTF-8. The byte order mark below is valid UTF-8, so it is reported
  // as a JSON fault at column 1 and not as a fault of the encoding.
  const std::string bad_utf8 = "\xff\xfe";
  const std::string bom = "\xEF\xBB\xBF";
  // `chain` lists the outermost text first and its cause after it. It is compared whole, so a
  // context too many fails as well as a wrong one.
  struct Case {
    std::string content;
    std::vector<std::string> chain;
  };
  const std::vector<Case> cases = {
      {"\n[1]\n{\"type\":\"other\"}\n{}\n\n   x  \n" + std::string(kMeta) + "\n",
       {"Failed to parse JSON at line 6 in f.vintu", "expected value at line 1 column 1"}},
      {std::string(kMeta) + "\n{\"type\":\"message\",}\n",
       {"Failed to parse JSON at line 2 in f.vintu", "trailing comma at line 1 column 19"}},
      {bom + kMeta + "\n", {"Failed to parse JSON at line 1 in f.vintu", "expected value at line 1 column 1"}},
      {std::string(kMeta) + "\n{\"id\":\"" + bad_utf8 + "\"}\n",
       {"Failed to read line 2 from f.vintu", "stream did not contain valid UTF-8"}},
      {message_line("m1") + "\n" + message_line("m2") + "\n", {"Missing meta line in vintu file"}},
      {"", {"Missing meta line in vintu file"}},
      {R"({"type":"meta","session":{"id":"x"}})", {"invalid type: null, expected struct TrovaneMeta"}},
      {R"({"type":"meta","_trovane":5,"session":{"id":"x"}})",
       {"invalid type: integer `5`, expected struct TrovaneMeta"}},
      {std::string(kMeta).substr(0, std::string(kMeta).find(",\"session\"")) + "}",
       {"invalid type: null, expected struct SessionInfo"}},
  };
  for (const auto& c : cases) {
    auto session = read(c.content);
    ASSERT_FALSE(session.has_value()) << c.content;
    EXPECT_EQ(session.error().chain(), c.chain) << c.content;
  }
}

TEST_F(VintuReaderTest, FileThatCannotBeOpenedOrRead) {
  auto missing = format::read_vintu_file("missing.vintu");
  ASSERT_FALSE(missing.has_value());
  // The system's own text is asked for rather than spelled out, so the test does not depend on its
  // wording.
  EXPECT_EQ(missing.error().chain(), (std::vector<std::string>{"Failed to open vintu file: missing.vintu",
                                                               Error::from_os(ENOENT).message()}));
  std::filesystem::create_directory("folder.vintu");
  auto folder = format::read_vintu_file("folder.vintu");
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().chain(), (std::vector<std::string>{"Failed to read line 1 from folder.vintu",
                                                              Error::from_os(EISDIR).message()}));
}

TEST_F(VintuReaderTest, LongLinesAcrossTheReadBuffer) {
  // The short message behind the long one shows that reading goes on at the right place, and the
  // carriage return has to be taken off the end of the long line too.
  const std::string text(300000, 'x');
  auto session = read(std::string(kMeta) + "\n" +
                      message_line("m", R"(,"content":{"blocks":[{"type":"text","text":")" + text + "\"}]}") +
                      "\r\n" + message_line("n") + "\n");
  ASSERT_TRUE(session.has_value()) << session.error().render();
  ASSERT_EQ(session->messages.size(), 2u);
  EXPECT_EQ(session->messages[0].content.at(0).as<ContentBlock::Text>()->text, text);
  EXPECT_EQ(session->messages[1].id, "n");
}

TEST_F(VintuReaderTest, ALineTooLongToHoldFailsClearly) {
  // Sparse: 64 MiB and a little more of zero bytes after the meta line, on no disk.
  testing::write_file("big.vintu", std::string(kMeta) + "\n");
  // truncate sets the size of the whole file, and the meta line takes a few hundred bytes of it.
  // The 4096 extra bytes more than make up for that, so the second line alone is over the limit.
  // It has no line feed, and its length is checked before it is trimmed or parsed.
  ASSERT_EQ(::truncate("big.vintu", static_cast<off_t>(platform::kMaxLineBytes) + 4096), 0);
  auto session = format::read_vintu_file("big.vintu");
  ASSERT_FALSE(session.has_value());
  EXPECT_EQ(session.error().chain(),
            (std::vector<std::string>{"Failed to read line 2 from big.vintu", "line is longer than 64 MiB"}));
}

}  // namespace
}  // namespace trovane

namespace trovane {
namespace {

// A file of several mebibytes is read in batches on other threads: messages keep their
// file order, the last meta line wins wherever it stands, and the first fault in the
// file ends the import, though lines after it were read first.
TEST_F(VintuReaderTest, LongFilesReadInBatchesKeepTheFileOrder) {
  constexpr int kLines = 6000;  // about 3.5 MiB, so some batches stand in between
  // Builds a meta line and 6000 lines after it, so body line i is line i + 1 of the file. The two
  // texts each take the place of one message; a position of 0 matches no line and leaves that text
  // out. They need not be faults: the first checks pass meta lines.
  auto body = [](int fault_at, const std::string& fault, int second_at, const std::string& second) {
    std::string text = std::string(kMeta) + "\n";
    for (int i = 1; i <= kLines; ++i) {
      if (i == fault_at)
        text += fault;
      else if (i == second_at)
        text += second;
      else
        text += message_line("m" + std::to_string(i), R"(,"content":{"blocks":[{"type":"text","text":")" +
                                                          std::string(500 + i % 300, 'x') + "\"}]}");
      text += '\n';
    }
    return text;
  };
  {
    auto session = read(body(3000, kMeta2, 0, ""));
    ASSERT_TRUE(session.has_value()) << session.error().render();
    EXPECT_EQ(session->session.id, "second");
    // One of the 6000 messages gave way to the second meta line.
    ASSERT_EQ(session->messages.size(), kLines - 1u);
    // `i` is the number in the id and `at` the place in the list. They part at the meta line:
    // m2999 is at place 2998 and m3001 right behind it at 2999. ASSERT stops at the first message
    // out of order instead of reporting thousands.
    for (int i = 1, at = 0; i <= kLines; ++i) {
      if (i == 3000) continue;
      ASSERT_EQ(session->messages[at++].id, "m" + std::to_string(i));
    }
  }
  EXPECT_EQ(read(body(5999, kMeta, 2, kMeta2))->session.id, "first");

  const std::string bad_utf8 = "{\"id\":\"\xff\"}";
  // Asks the loop below for a line over the limit. The word itself does not get into the file, and
  // the table need not hold a text of that size.
  const std::string overlong_marker = "<overlong>";
  struct Case {
    int fault_at;
    std::string fault;
    int second_at;
    std::string second;
    std::vector<std::string> chain;
  };
  const std::vector<Case> cases = {
      {100,
       "{,}",
       5000,
       bad_utf8,
       {"Failed to parse JSON at line 101 in f.vintu", "key must be a string at line 1 column 2"}},
      {4000, bad_utf8, 5990, "[", {"Failed to read line 4001 from f.vintu", "stream did not contain valid UTF-8"}},
      {5999,
       "{\"type\":\"meta\",\"_trovane\":1}",
       6000,
       "x",
       {"invalid type: integer `1`, expected struct TrovaneMeta"}},
      {6000,
       "tru",
       0,
       "",
       {"Failed to parse JSON at line 6001 in f.vintu", "EOF while parsing a value at line 1 column 3"}},
      {2500,
       bad_utf8,
       6000,
       overlong_marker,
       {"Failed to read line 2501 from f.vintu", "stream did not contain valid UTF-8"}},
      {0, "", 6000, overlong_marker, {"Failed to read line 6002 from f.vintu", "line is longer than 64 MiB"}},
  };
  for (const Case& c : cases) {
    // In place of the marker goes `{}`, an object without a type, which is passed over. The body
    // is then free of faults at that position.
    std::string text = body(c.fault_at, c.fault, c.second_at, c.second == overlong_marker ? "{}" : c.second);
    if (c.second == overlong_marker) {
      // The line after the last one holds more than the longest line there may be.
      text.resize(text.size() + platform::kMaxLineBytes + 10, ' ');
    }
    auto session = read(text);
    ASSERT_FALSE(session.has_value()) << c.fault_at;
    EXPECT_EQ(session.error().chain(), c.chain) << c.fault_at;
  }
}

}  // namespace
}  // namespace trovane
