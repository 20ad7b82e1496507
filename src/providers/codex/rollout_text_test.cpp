// The rollout text written straight from the records against the lines built as values
// and written compact: random sessions of every message and block kind with odd texts,
// at any block size of the sink, and a failing write.
#include "providers/codex/rollout_text.hpp"

#include <gtest/gtest.h>

#include <random>

#include "providers/codex/rollout_value_reference.hpp"

namespace trovane::codex {
namespace {

// Texts a message may hold: empty, control bytes, quotes and backslashes, the line
// separators JSON keeps as they are, text beyond ASCII, and texts long enough that
// their escapes fall across the escaper's blocks and slices.
std::vector<std::string> odd_texts() {
  // The loop appends chars one by one, so the NUL at c = 0 stays in the text, which ends up 32
  // bytes long.
  std::string controls;
  for (int c = 0; c < 0x20; ++c) controls += static_cast<char>(c);
  // 3000 pieces of two bytes give 6000 bytes in which no run without an escape is longer than one
  // byte, the "a" before a quote.
  std::string dense;
  for (int k = 0; k < 3000; ++k) dense += k % 3 ? "a\"" : "\\\n";
  // Escapes are rare here: only the 14 pieces whose index divides by 50 hold a tab and a 0x01,
  // with 49 plain pieces of 17 UTF-8 bytes between one and the next.
  std::string sparse;
  for (int k = 0; k < 700; ++k) sparse += k % 50 ? "word größe ✓ " : "tab\t\x01";
  // The text that starts with NUL needs its explicit length of 3, as a string built from the bare
  // literal would end at once and be empty.
  return {"",
          "plain",
          controls,
          std::string("\0z\x7F", 3),
          "\"quoted\" C:\\dir / slash",
          "\xE2\x80\xA8 and \xE2\x80\xA9",
          "\xC3\xA9\xF0\x9F\x98\x80",
          dense,
          sparse};
}

// Tool inputs that are easy to write differently: the largest unsigned 64-bit number, a zero with
// a sign to lose, and an object whose keys come out of byte order, with an empty key and one that
// is a single NUL.
std::vector<json::Value> odd_inputs() {
  return {json::Value(nullptr),
          json::Value(std::uint64_t{18446744073709551615u}),
          json::Value(-0.0),
          json::Value(0.1),
          json::Value("s\x01\"\\"),
          json::Value::array(),
          json::Value::object(),
          json::Value::parse(R"({"z":[1,{"b":2.5,"a":null}],"":{"\u0000":"x"},"A":"\u2028"})")};
}

// All draws share one generator, so what a call returns depends on the seed and on every draw
// before it; adding or moving a draw changes all the sessions that follow.
class Sessions {
 public:
  explicit Sessions(std::uint64_t seed) : rng_(seed) {}

  // Gives 0 to 11 messages of 0 to 4 blocks, so empty sessions and empty messages occur. Blocks
  // are drawn without regard to the role, which is how tool results land inside assistant messages
  // and the splitting gets exercised.
  std::vector<TrovaneMessage> messages() {
    std::vector<TrovaneMessage> out(pick(12));
    for (TrovaneMessage& m : out) {
      m.id = "ignored";
      // Relies on the five roles being numbered 0 to 4.
      m.role = static_cast<Role>(pick(5));
      m.timestamp = time();
      for (std::size_t n = pick(5); n > 0; --n) m.content.push_back(block());
    }
    return out;
  }

  std::string text() { return texts_[pick(texts_.size())]; }

 private:
  // Uniform from 0 to n - 1. `n` must be at least 1, since 0 - 1 wraps to the largest size_t.
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

  // The seconds fall from 100000 before the base to 99999 after it, over a day either way, and are
  // drawn per message, so a later message may carry an earlier time. The last nanosecond entry is
  // a whole second, more than a fraction can hold, and both writers have to treat it alike.
  DateTime time() {
    static const std::uint32_t kNanos[] = {0, 120'000'000, 999'000'000, 5'000, 1, 1'000'000'000};
    return DateTime{1773478800 + static_cast<std::int64_t>(pick(200000)) - 100000,
                    kNanos[pick(std::size(kNanos))]};
  }

  // Two of the seven draws give text, and the default is reached only by 6. The braces matter for
  // repeatable draws: a braced list is evaluated left to right, while the order of function
  // arguments is not fixed.
  ContentBlock block() {
    switch (pick(7)) {
      case 0:
      case 1:
        return ContentBlock::Text{text()};
      case 2:
        return ContentBlock::Thinking{text(), pick(2) ? std::optional<std::string>(text()) : std::nullopt};
      case 3: {
        std::optional<json::Value> input;
        // One draw in three leaves the input absent, which is a different case from an input that
        // is JSON null.
        if (pick(3)) input = inputs_[pick(inputs_.size())];
        return ContentBlock::ToolUse{text(), text(), std::move(input)};
      }
      case 4:
        return ContentBlock::ToolResult{text(), text(),
                                        pick(2) ? std::optional<bool>(pick(2) == 0) : std::nullopt};
      case 5:
        return ContentBlock::Image{"image/png", text()};
      default:
        return ContentBlock::File{text(), pick(2) ? std::optional<std::string>(text()) : std::nullopt};
    }
  }

  std::mt19937_64 rng_;
  std::vector<std::string> texts_ = odd_texts();
  std::vector<json::Value> inputs_ = odd_inputs();
};

// Turn ids drawn in order, the same for both writers.
std::function<std::string()> counting_ids() {
  // The count lives in the returned function, so every call of counting_ids() starts again at
  // 00000001. A writer that asked for an id too often or too seldom would show up as different
  // turn ids.
  return [n = 0]() mutable { return fmt::format("{:08x}-0000-4000-8000-000000000000", ++n); };
}

RolloutHeader header_of(Sessions& draw, const std::vector<TrovaneMessage>& messages) {
  // Five of the fields are odd texts, so the header line is tested for escaping as well; they are
  // drawn in field order.
  return RolloutHeader{"00000000-0000-4000-8000-000000000000",
                       DateTime{1773480413, 120'000'000},
                       draw.text(),
                       base_instructions(messages),
                       draw.text(),
                       draw.text(),
                       draw.text(),
                       draw.text()};
}

reference::Header reference_header(const RolloutHeader& h) {
  // Filled by position: the last four fields are all strings, so a changed order in either struct
  // would still compile and put values under the wrong keys.
  return {h.id,     h.moment,      h.dir_text,    h.base_instructions,
          h.branch, h.commit_hash, h.cli_version, h.model_provider};
}

// The text write_rollout gives with the sink's block size `block`, and the sizes of
// the writes it made.
std::string written(const RolloutHeader& header, const std::vector<TrovaneMessage>& messages, std::size_t block,
                    std::vector<std::size_t>* writes = nullptr) {
  std::string out;
  RolloutSink sink(
      [&](std::string_view text) {
        out += text;
        if (writes) writes->push_back(text.size());
        return Result<void>{};
      },
      block);
  // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot stand in a
  // function that returns a string.
  EXPECT_TRUE(write_rollout(header, messages, counting_ids(), sink).has_value());
  // Needed after write_rollout, which leaves the text of the last unfilled block in the sink.
  EXPECT_TRUE(sink.finish().has_value());
  return out;
}

TEST(CodexRolloutText, RandomSessionsGiveTheBytesOfTheValueForm) {
  Sessions draw(7);
  for (int round = 0; round < 600; ++round) {
    const std::vector<TrovaneMessage> messages = draw.messages();
    const RolloutHeader header = header_of(draw, messages);
    const std::string want = reference::rollout_text(reference_header(header), messages, counting_ids());
    ASSERT_EQ(written(header, messages, RolloutSink::kBlockBytes), want) << "round " << round;
  }
}

TEST(CodexRolloutText, EveryBlockSizeGivesTheSameTextInBlocksOfAtLeastThatSize) {
  Sessions draw(11);
  std::vector<TrovaneMessage> messages;
  // A draw adds at most 11 messages and may add none, so the loop ends with 60 to 70.
  while (messages.size() < 60) {
    auto more = draw.messages();
    messages.insert(messages.end(), more.begin(), more.end());
  }
  const RolloutHeader header = header_of(draw, messages);
  const std::string whole = written(header, messages, RolloutSink::kBlockBytes);
  // The last size is one byte more than the whole text, so no block can fill and the checks below
  // leave room for a single write, the one from finish().
  for (const std::size_t block :
       {std::size_t{1}, std::size_t{100}, std::size_t{5000}, whole.size(), whole.size() + 1}) {
    std::vector<std::size_t> writes;
    EXPECT_EQ(written(header, messages, block, &writes), whole) << block;
    ASSERT_FALSE(writes.empty());
    // Every write ends a line, and each but the one finish() made holds a block.
    std::size_t end = 0;
    for (std::size_t i = 0; i < writes.size(); ++i) {
      end += writes[i];
      EXPECT_EQ(whole[end - 1], '\n') << block;
      if (i + 1 < writes.size()) {
        EXPECT_GE(writes[i], block) << block;
      }
    }
  }
}

TEST(CodexRolloutText, AFailedWriteEndsTheWritingWithItsError) {
  Sessions draw(3);
  std::vector<TrovaneMessage> messages;
  while (messages.size() < 40) {
    auto more = draw.messages();
    messages.insert(messages.end(), more.begin(), more.end());
  }
  const RolloutHeader header = header_of(draw, messages);
  // finish() is not called here, so the error has to come out of write_rollout itself, and the
  // small block of 100 bytes makes it write often enough to reach the fifth call.
  for (const int failing : {1, 2, 5}) {
    int calls = 0;
    RolloutSink sink(
        [&](std::string_view) -> Result<void> {
          if (++calls == failing) return fail(Error::from_os(ENOSPC));
          return {};
        },
        100);
    auto r = write_rollout(header, messages, counting_ids(), sink);
    ASSERT_FALSE(r.has_value()) << failing;
    EXPECT_EQ(r.error().message(), Error::from_os(ENOSPC).message());
    // The count stops at the failing call: nothing more was sent after the error.
    EXPECT_EQ(calls, failing);
  }
}

}  // namespace
}  // namespace trovane::codex
