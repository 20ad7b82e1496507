// Fuzzes the straight .vintu line reader against the reading of a whole parsed value:
// every line of the input is refused by both or by neither, and gives the same
// meta, session info or message either way.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "format/testing/vintu_value_reference.hpp"
#include "format/vintu_line.hpp"
#include "json/writer.hpp"

namespace {

using namespace trovane;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

template <class T>
void check_same(const std::optional<json::Expected<T>>& a, const std::optional<json::Expected<T>>& b) {
  check(a.has_value() == b.has_value());
  if (!a) return;
  check(a->has_value() == b->has_value());
  if (*a)
    check(**a == **b);
  else
    check(a->error() == b->error());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  format::VintuLine direct, reference;
  for (std::size_t start = 0; start <= bytes.size();) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    const std::string_view line = bytes.substr(start, end - start);
    start = end + 1;
    const bool direct_read = format::read_vintu_line(line, direct);
    check(direct_read == format::reference::read_vintu_line(line, reference));
    if (!direct_read) continue;
    check(direct.kind == reference.kind);
    check_same(direct.meta, reference.meta);
    check_same(direct.info, reference.info);
    if (direct.kind == format::VintuLine::Kind::Message) {
      check(direct.timestamp == reference.timestamp);
      check(direct.message == reference.message);
    }
  }
  return 0;
}
