// Fuzzes the Claude Code record reader, which reads a line straight into the session
// facts and messages: it refuses exactly the lines the JSON reader refuses, changes
// nothing when it does, and takes from every line what reading the line as a whole
// value and picking its members gives.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "json/reader.hpp"
#include "providers/claude/record_reader.hpp"
#include "providers/claude/value_reading_reference.hpp"

namespace {

using namespace trovane;
using claude::SessionFacts;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

using ReadLine = bool (*)(std::string_view, SessionFacts&, std::vector<TrovaneMessage>&);

struct Outcome {
  bool read = false;
  SessionFacts facts;
  std::vector<TrovaneMessage> messages;
};

Outcome read_with(ReadLine read, std::string_view line, const SessionFacts& start) {
  Outcome out;
  out.facts = start;
  out.read = read(line, out.facts, out.messages);
  return out;
}

// A record without an id or a usable time gets one made up, different at each reading;
// such a field is set aside in all four readings when any two of one reader differ.
void set_made_up_aside(std::vector<Outcome*> readings) {
  const std::size_t n = readings.front()->messages.size();
  for (std::size_t i = 0; i < n; ++i) {
    const TrovaneMessage& a = readings[0]->messages[i];
    const TrovaneMessage& b = readings[1]->messages[i];
    const TrovaneMessage& c = readings[2]->messages[i];
    const TrovaneMessage& d = readings[3]->messages[i];
    const bool id_made_up = a.id != b.id || c.id != d.id;
    const bool time_made_up = a.timestamp != b.timestamp || c.timestamp != d.timestamp;
    for (Outcome* reading : readings) {
      if (id_made_up) reading->messages[i].id.clear();
      if (time_made_up) reading->messages[i].timestamp = DateTime{};
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const bool parses = json::parse(line).has_value();
  // Before any fact is known, and once earlier lines gave them all.
  const SessionFacts fresh{};
  const SessionFacts known{"S0", "/c0", 5, 6, "T0"};
  for (const SessionFacts* start : {&fresh, &known}) {
    Outcome direct = read_with(claude::read_record, line, *start);
    check(direct.read == parses);
    if (!direct.read) {
      check(direct.facts == *start && direct.messages.empty());
      continue;
    }
    Outcome direct_again = read_with(claude::read_record, line, *start);
    Outcome by_value = read_with(claude::reference::read_record, line, *start);
    Outcome by_value_again = read_with(claude::reference::read_record, line, *start);
    check(by_value.read && by_value_again.read && direct_again.read);
    check(direct.facts == by_value.facts);
    check(direct.messages.size() == by_value.messages.size() &&
          direct_again.messages.size() == direct.messages.size() &&
          by_value_again.messages.size() == direct.messages.size());
    set_made_up_aside({&direct, &direct_again, &by_value, &by_value_again});
    check(direct.messages == by_value.messages);
  }
  return 0;
}
