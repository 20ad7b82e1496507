// The one loop over a JSON object's members (keys, colons, the closing brace, the nesting
// level and the repeated-field rule) that every object reader is built on.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "json/reader.hpp"

namespace trovane::json {

// A member action returns bool when a fault only refuses the text (the fast readers, whose
// faults are found again by a full reading), or Expected<void> when its words and position
// are reported; a walk returns what its actions return.
template <class R>
concept MemberResult = std::is_same_v<R, bool> || std::is_same_v<R, Expected<void>>;

namespace walk_detail {

template <MemberResult R>
R fault(ReadError&& e) {
  if constexpr (std::is_same_v<R, bool>) {
    (void)e;
    return false;
  } else {
    return std::unexpected(std::move(e));
  }
}

template <MemberResult R>
R done() {
  if constexpr (std::is_same_v<R, bool>) {
    return true;
  } else {
    return {};
  }
}

template <class Action>
using ResultOf = std::invoke_result_t<Action&, std::string_view>;

}  // namespace walk_detail

// An action for the point before the colon that has nothing to check.
template <MemberResult R>
struct NoKeyCheck {
  R operator()(std::string_view) const { return walk_detail::done<R>(); }
};

// The members from just after the object's '{' up to its '}', which is left for the caller
// (end_object, or eat when the walk succeeded). Each key is decoded into `key`; `on_key`
// sees it with the cursor just after the key's closing quote, the colon is eaten, and
// `on_value` reads the value. `first` is false when the caller read the first member by
// hand. The key, colon and separator faults are those of next_key and colon; the first
// fault of any kind ends the walk.
template <class OnKey, class OnValue>
walk_detail::ResultOf<OnValue> walk_members(Reader& r, std::string& key, OnKey&& on_key, OnValue&& on_value,
                                            bool first = true) {
  using R = walk_detail::ResultOf<OnValue>;
  static_assert(MemberResult<R> && std::is_same_v<walk_detail::ResultOf<OnKey>, R>);
  while (true) {
    auto more = r.next_key(first, key);
    if (!more) return walk_detail::fault<R>(std::move(more.error()));
    if (!*more) return walk_detail::done<R>();
    if (R checked = on_key(std::string_view(key)); !checked) return checked;
    if (auto colon = r.colon(); !colon) return walk_detail::fault<R>(std::move(colon.error()));
    if (R read = on_value(std::string_view(key)); !read) return read;
  }
}

// Cursor on the object's '{': takes a nesting level, hands each member's key to `member`
// with the cursor just after its colon, then eats the closing '}' and gives the level back.
// `member` looks at the key before it reads the value, which may reuse the key's buffer.
template <class Member>
walk_detail::ResultOf<Member> read_object(Reader& r, std::string& key, Member&& member) {
  using R = walk_detail::ResultOf<Member>;
  if (auto level = r.enter(); !level) return walk_detail::fault<R>(std::move(level.error()));
  r.eat();
  if (R walked = walk_members(r, key, NoKeyCheck<R>{}, member); !walked) return walked;
  r.eat();  // the '}' the walk stopped at
  r.leave();
  return walk_detail::done<R>();
}

// Where a member that repeats a field is refused: just after its key, or after its colon.
// Readers have always differed here and their error positions are kept.
enum class RepeatAt { Key, Colon };

// The members of an object whose fields are known by index, walked as walk_members does:
// `field_of(key)` gives the index of the field a key names, or seen.size() for a key of no
// field, whose value `other(key)` reads; `read(index)` reads a field's value. A field that
// comes a second time fails duplicate_field at the point `repeat_at` names. `seen` (one
// flag per field, e.g. a std::array<bool, N>) marks the fields met, for the caller's check
// of the required ones.
template <class Seen, class FieldOf, class Read, class Other>
Expected<void> read_fields(Reader& r, std::string& key, Seen& seen, RepeatAt repeat_at, FieldOf&& field_of,
                           Read&& read, Other&& other, bool first = true) {
  std::size_t index = 0;
  const auto repeated = [&](RepeatAt at) -> Expected<void> {
    if (index < seen.size() && seen[index] && repeat_at == at) return std::unexpected(duplicate_field(key));
    return {};
  };
  return walk_members(
      r, key,
      [&](std::string_view name) -> Expected<void> {
        index = field_of(name);
        return repeated(RepeatAt::Key);
      },
      [&](std::string_view name) -> Expected<void> {
        if (index == seen.size()) return other(name);
        if (auto again = repeated(RepeatAt::Colon); !again) return again;
        seen[index] = true;
        return read(index);
      },
      first);
}

}  // namespace trovane::json
