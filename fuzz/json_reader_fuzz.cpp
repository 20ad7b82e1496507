// Fuzzes the JSON text reader: parsing arbitrary bytes either fails with a positioned
// error or gives a value that the writer turns back into text reading back the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "json/reader.hpp"
#include "json/writer.hpp"

namespace {

using trovane::json::Reader;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

// Faults that only the reading path checks: a skipped value is not decoded, converted
// or held to the nesting budget.
bool only_when_read(const std::string& message) {
  return message == "invalid unicode code point" || message == "lone leading surrogate in hex escape" ||
         message == "unexpected end of hex escape" || message == "number out of range" ||
         message == "recursion limit exceeded";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  auto parsed = trovane::json::parse(text);
  if (parsed) {
    std::string compact = trovane::json::to_compact(*parsed);
    auto again = trovane::json::parse(compact);
    check(again.has_value());
    check(*again == *parsed);
    check(trovane::json::to_compact(*again) == compact);
    auto pretty = trovane::json::parse(trovane::json::to_pretty(*parsed));
    check(pretty.has_value() && trovane::json::to_compact(*pretty) == compact);
    (void)trovane::json::describe(*parsed);
  } else {
    const auto& e = parsed.error();
    check(e.positioned && e.line >= 1 && e.column <= size);
  }

  Reader skipper(text);
  auto skipped = skipper.skip_value();
  bool skip_ok = skipped && skipper.finish();
  if (parsed) check(skip_ok);
  if (!parsed && skip_ok) check(only_when_read(parsed.error().message));

  // The wrong-kind report consumes scalars and must not fail on any input.
  Reader wrong(text);
  (void)wrong.invalid_type_here("struct Fuzz").text();
  return 0;
}
