// Fuzzes the straight reader of OpenCode's data texts against the facts taken from the
// parsed value: the first byte picks a message (even) or a part (odd), the rest is
// the text, and both readings must give the same facts, a text that is no object or no
// JSON giving those of null.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "json/reader.hpp"
#include "providers/opencode/data_reader.hpp"
#include "providers/opencode/record_facts.hpp"

namespace {

using namespace trovane;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool message = data[0] % 2 == 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  auto parsed = json::parse(text);
  const json::Value value = parsed ? std::move(*parsed) : json::Value();
  if (message) {
    bool is_object = false;
    const opencode::MessageFacts direct = opencode::read_message_data(text, is_object);
    check(is_object == value.is_object());
    check(direct == opencode::message_facts(value));
  } else {
    check(opencode::read_part_data(text) == opencode::part_facts(value));
  }
  return 0;
}
