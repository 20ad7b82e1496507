// Joining a session's part rows to its messages: each part's blocks go, in row order, to
// every message that carries the part's message id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/session.hpp"
#include "providers/opencode/record_facts.hpp"

namespace trovane::opencode {

// Over the session's messages in their final order, without blocks yet (the empty id for
// a message that had none). The messages must not move or change their ids until
// finish().
class PartJoin {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  explicit PartJoin(std::vector<TrovaneMessage>& messages);

  // The group of the messages that carry the id (the index of the first of them), or
  // kNone when no message does.
  std::size_t group(std::string_view message_id) const;
  // The same for many ids, into `groups`: their slots are fetched together.
  void groups(std::span<const std::string_view> message_ids, std::span<std::size_t> groups) const;
  // The next parts' blocks of the group, moved out of `run`, after those it has.
  void add(std::size_t group, std::span<PartBlocks> run);
  // Gives each message of a shared id its copy of the group's blocks and leaves out
  // every message that is still without blocks.
  void finish();

 private:
  // An id's slot: its hash, the first message that carries it, and the id's first bytes,
  // so that most look-ups touch nothing else (ids of the agent's form fit whole).
  static constexpr std::size_t kHeld = 32;
  static constexpr std::uint32_t kFree = UINT32_MAX;
  struct Slot {
    std::uint64_t hash = 0;
    std::uint32_t first = kFree;
    std::uint32_t size = 0;
    char head[kHeld];
  };
  bool holds(const Slot& slot, std::string_view id) const;
  // The slot of the id, or the free one where it would go.
  std::size_t probe(std::string_view id, std::uint64_t hash) const;

  std::vector<TrovaneMessage>& messages_;
  std::vector<Slot> slots_;
  std::vector<std::uint32_t> group_of_;
  std::vector<bool> shared_;
  std::unordered_map<std::size_t, std::vector<PartBlocks>> shared_blocks_;
};

}  // namespace trovane::opencode
