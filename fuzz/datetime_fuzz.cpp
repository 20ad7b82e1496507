// Fuzz target for the date-time readers: any bytes give an instant or one of the four
// error texts, and every instant read is written and read back unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/datetime.hpp"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

bool known_error(const std::string& e) {
  return e == "premature end of input" || e == "input contains invalid characters" ||
         e == "input is out of range" || e == "trailing input";
}

void check_round_trip(const trovane::DateTime& t) {
  using namespace trovane;
  require(t.seconds >= DateTime::kMinSeconds && t.seconds <= DateTime::kMaxSeconds);
  require(t.nanos < 2'000'000'000);
  for (const Zone zone : {Zone::Z, Zone::PlusZero}) {
    const std::string text = format_datetime(t, zone);
    require(parse_datetime(text) == t);
    // The strict form has room for four-digit years only.
    if (text[0] >= '0' && text[0] <= '9') require(parse_datetime_strict(text) == t);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto relaxed = trovane::parse_datetime(text);
  if (relaxed) {
    check_round_trip(*relaxed);
  } else {
    require(known_error(relaxed.error()));
  }
  const auto strict = trovane::parse_datetime_strict(text);
  if (strict) {
    check_round_trip(*strict);
    // Whatever the strict form takes, the relaxed one takes as the same instant.
    require(relaxed == strict);
  } else {
    require(known_error(strict.error()));
  }
  return 0;
}
