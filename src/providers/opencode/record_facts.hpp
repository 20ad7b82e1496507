// What the reading takes from one message or part object, whether the object was parsed
// as a value (the storage files) or read straight from its text (the database rows), and
// the one conversion of those facts into the model's messages and blocks.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "json/value.hpp"
#include "model/session.hpp"

namespace trovane::opencode {

// A key that holds the wrong kind of value counts as absent throughout.
struct MessageFacts {
  std::optional<std::string> id, role, parent, finish, agent, mode;
  std::optional<std::int64_t> created;  // "time"."created", an integer in the signed 64-bit range
  // "providerID" and "modelID" when the key is there at all, else the same key of "model".
  std::optional<std::string> provider, model;
  bool has_tokens = false;  // "tokens" is there, of any kind
  std::optional<std::uint64_t> input_tokens, output_tokens, total_tokens;
  std::optional<double> cost;  // any number, held as a floating-point one

  friend bool operator==(const MessageFacts&, const MessageFacts&) = default;
};

struct PartFacts {
  std::optional<std::string> type, text, hash, call_id, tool, mime, filename, url;
  std::string files;  // the text elements of "files", joined with ", "
  // Of "state", when it is an object.
  std::optional<std::string> output, error, status;
  std::optional<json::Value> input;

  friend bool operator==(const PartFacts&, const PartFacts&) = default;
};

// The blocks one part gives: the call that stands before a tool part's result on an
// assistant message (a tool part that names its call id and a tool other than "unknown":
// the agent keeps a call and its output in one part, and an agent the session moves to
// needs the call to pair the output with), and the part's own block.
struct PartBlocks {
  std::optional<ContentBlock> call;
  std::optional<ContentBlock> block;
};

MessageFacts message_facts(const json::Value& message);
PartFacts part_facts(const json::Value& part);

PartBlocks part_blocks(PartFacts part);

// One message with its parts' blocks as a model message; nothing when it is left out (a
// role other than user or assistant, or no block at all).
std::optional<TrovaneMessage> facts_to_message(MessageFacts facts, std::vector<PartBlocks> parts, DateTime now);
// The same in two steps, for a reading that has the messages before their parts: the
// message with no blocks yet (nothing for a role that leaves it out), then its parts'
// blocks; a message that is still without blocks is left out all the same.
std::optional<TrovaneMessage> message_without_blocks(MessageFacts facts, DateTime now);
// The blocks are moved out of `parts`, after those the message has.
void add_part_blocks(TrovaneMessage& message, std::span<PartBlocks> parts);

// The session value's id, title, folder and times, and the conversion facts.
TrovaneSession session_shell(const json::Value& session, const std::string& requested_id, DateTime now);

}  // namespace trovane::opencode
