// The parts of a long session need not come in the messages' time order (many messages
// of one time are ordered by id, their parts by when they were written), so each run of
// parts is looked up by its message id. A hash map's look-up cost a twentieth of the
// reading, most of it in cache misses on its nodes and on the ids they point to; a flat
// table that holds the ids' bytes answers with one slot read, and the slots of many ids
// are fetched together.
#include "providers/opencode/part_join.hpp"

#include <bit>
#include <cstring>

namespace trovane::opencode {

namespace {

std::uint64_t mix(std::uint64_t h) {
  h ^= h >> 31;
  h *= 0x94d049bb133111ebULL;
  h ^= h >> 29;
  return h;
}

std::uint64_t id_hash(std::string_view id) {
  std::uint64_t h = 0x9e3779b97f4a7c15ULL * (id.size() + 1);
  std::size_t i = 0;
  for (; i + 8 <= id.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, id.data() + i, 8);
    h = mix(h ^ word) * 0xbf58476d1ce4e5b9ULL;
  }
  if (i < id.size()) {
    std::uint64_t word = 0;
    std::memcpy(&word, id.data() + i, id.size() - i);
    h = mix(h ^ word) * 0xbf58476d1ce4e5b9ULL;
  }
  return mix(h);
}

}  // namespace

PartJoin::PartJoin(std::vector<TrovaneMessage>& messages)
    : messages_(messages), group_of_(messages.size()), shared_(messages.size(), false) {
  // At most two thirds full, so that a probe seldom goes far.
  slots_.resize(std::bit_ceil(messages.size() + messages.size() / 2 + 1));
  // Each slot is fetched a few ids ahead of its turn, as in groups().
  constexpr std::size_t kAhead = 16;
  const std::size_t mask = slots_.size() - 1;
  std::vector<std::uint64_t> hashes(messages.size());
  for (std::size_t i = 0; i < messages.size(); ++i) hashes[i] = id_hash(messages[i].id);
  for (std::size_t i = 0; i < messages.size(); ++i) {
    if (i + kAhead < messages.size()) __builtin_prefetch(&slots_[hashes[i + kAhead] & mask]);
    const std::string_view id = messages[i].id;
    const std::uint64_t hash = hashes[i];
    Slot& slot = slots_[probe(id, hash)];
    if (slot.first == kFree) {
      slot.hash = hash;
      slot.first = static_cast<std::uint32_t>(i);
      slot.size = static_cast<std::uint32_t>(id.size());
      std::memcpy(slot.head, id.data(), std::min(id.size(), kHeld));
    } else {
      shared_[slot.first] = true;
    }
    group_of_[i] = slot.first;
  }
}

bool PartJoin::holds(const Slot& slot, std::string_view id) const {
  return slot.size == id.size() && std::memcmp(slot.head, id.data(), std::min(id.size(), kHeld)) == 0 &&
         (id.size() <= kHeld || messages_[slot.first].id == id);
}

std::size_t PartJoin::probe(std::string_view id, std::uint64_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const Slot& slot = slots_[at];
    if (slot.first == kFree || (slot.hash == hash && holds(slot, id))) return at;
  }
}

std::size_t PartJoin::group(std::string_view message_id) const {
  const Slot& slot = slots_[probe(message_id, id_hash(message_id))];
  return slot.first == kFree ? kNone : slot.first;
}

void PartJoin::groups(std::span<const std::string_view> message_ids, std::span<std::size_t> groups) const {
  // The hashes stand in `groups` until their slots are read.
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = 0; i < message_ids.size(); ++i) {
    groups[i] = id_hash(message_ids[i]);
    __builtin_prefetch(&slots_[groups[i] & mask]);
  }
  for (std::size_t i = 0; i < message_ids.size(); ++i) {
    const Slot& slot = slots_[probe(message_ids[i], groups[i])];
    groups[i] = slot.first == kFree ? kNone : slot.first;
  }
}

void PartJoin::add(std::size_t group, std::span<PartBlocks> run) {
  if (shared_[group]) {
    std::vector<PartBlocks>& to = shared_blocks_[group];
    to.insert(to.end(), std::make_move_iterator(run.begin()), std::make_move_iterator(run.end()));
  } else {
    add_part_blocks(messages_[group], run);
  }
}

void PartJoin::finish() {
  if (!shared_blocks_.empty()) {
    // Each message of a shared id takes a copy of its group's blocks; the last one to
    // ask takes them.
    std::unordered_map<std::size_t, std::size_t> askers;
    for (std::size_t i = 0; i < messages_.size(); ++i) {
      if (shared_[group_of_[i]]) ++askers[group_of_[i]];
    }
    for (std::size_t i = 0; i < messages_.size(); ++i) {
      const auto it = shared_blocks_.find(group_of_[i]);
      if (it == shared_blocks_.end()) continue;
      if (--askers[group_of_[i]] == 0) {
        add_part_blocks(messages_[i], it->second);
      } else {
        std::vector<PartBlocks> copy = it->second;
        add_part_blocks(messages_[i], copy);
      }
    }
  }
  std::erase_if(messages_, [](const TrovaneMessage& message) { return message.content.empty(); });
}

}  // namespace trovane::opencode
