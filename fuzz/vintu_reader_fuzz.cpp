// Fuzzes the .vintu reader over whole files: whatever it accepts, written out and read
// back, settles on a session that writes the same bytes and reads back as itself. Two
// rounds may change the form only: metadata given as null or not at all reads as none
// or as the default metadata, which is then written as null and as an empty object.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "format/vintu_file.hpp"
#include "memory_file.hpp"

namespace {

using namespace trovane;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

std::string vintu_text(const TrovaneSession& session) {
  std::string out;
  format::append_meta_line(out, session);
  out.push_back('\n');
  for (const TrovaneMessage& message : session.messages) {
    check(format::append_message_line(out, message).has_value());
    out.push_back('\n');
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::MemoryFile file;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Result<TrovaneSession> session = format::read_vintu_file(file.hold(bytes));
  if (!session) return 0;
  for (int round = 0; round < 2; ++round) {
    session = format::read_vintu_file(file.hold(vintu_text(*session)));
    check(session.has_value());
  }
  const std::string settled = vintu_text(*session);
  const Result<TrovaneSession> again = format::read_vintu_file(file.hold(settled));
  check(again.has_value() && *again == *session);
  check(vintu_text(*again) == settled);
  return 0;
}
