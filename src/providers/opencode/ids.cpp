// Time-ordered ids in the agent's layout, and slugs from two UUIDs.
#include "providers/opencode/ids.hpp"

#include <atomic>
#include <chrono>
#include <random>

#include <fmt/format.h>

#include "platform/system.hpp"

namespace trovane::opencode {

namespace {

constexpr std::uint64_t kLow48 = (std::uint64_t{1} << 48) - 1;

constexpr std::string_view kAdjectives[] = {"bright", "calm", "swift", "keen",  "bold",
                                            "warm",   "cool", "sharp", "clear", "steady"};
constexpr std::string_view kNouns[] = {"river", "forest", "mountain", "ocean",  "sky",
                                       "star",  "path",   "garden",   "valley", "horizon"};

// The UUID's hexadecimal digits (hyphens skipped) as one big number, modulo 10.
unsigned uuid_mod10(std::string_view uuid) {
  unsigned r = 0;
  for (const char c : uuid) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      continue;
    }
    r = (r * 16 + digit) % 10;
  }
  return r;
}

std::int64_t system_millis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// One generator per thread, seeded once from the OS's random source: reading that
// source for every four bytes was a tenth of an import's time. The characters must not
// repeat between ids; they need not be secret.
std::mt19937_64& thread_generator() {
  thread_local std::mt19937_64 generator = [] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }();
  return generator;
}

void append_base62(std::string& out, std::size_t count) {
  static constexpr char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::mt19937_64& generator = thread_generator();
  const std::size_t end = out.size() + count;
  while (out.size() < end) {
    // Eight bytes per draw; a byte of 248 or more is dropped so that each of the 62
    // characters is equally likely (248 = 4 x 62).
    std::uint64_t word = generator();
    for (int i = 0; i < 8 && out.size() < end; ++i, word >>= 8) {
      if ((word & 0xffu) < 248) out.push_back(kAlphabet[(word & 0xffu) % 62]);
    }
  }
}

void append_hex12(std::string& out, std::uint64_t number) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (int shift = 44; shift >= 0; shift -= 4) out.push_back(kHex[(number >> shift) & 0xf]);
}

}  // namespace

std::string format_id(std::string_view prefix, std::uint64_t number, std::string_view random14) {
  if (prefix == "ses") number = ~number;
  std::string out;
  out.reserve(prefix.size() + 1 + 12 + random14.size());
  out.append(prefix).push_back('_');
  append_hex12(out, number & kLow48);
  out.append(random14);
  return out;
}

std::uint64_t next_id_number(std::int64_t now_millis) {
  // Process-wide, as the agent's own counter is: ids made one after another sort in the
  // order made even within one millisecond or when the clock steps back.
  static std::atomic<std::uint64_t> last{0};
  const std::uint64_t base = static_cast<std::uint64_t>(now_millis) * 4096;
  std::uint64_t previous = last.load();
  std::uint64_t next = 0;
  do {
    next = std::max(base + 1, previous + 1);
  } while (!last.compare_exchange_weak(previous, next));
  return next;
}

std::string random_base62(std::size_t count) {
  std::string out;
  out.reserve(count);
  append_base62(out, count);
  return out;
}

std::string new_opencode_id(std::string_view prefix) {
  // Fourteen characters stay within the short-string buffer: no allocation for them.
  return format_id(prefix, next_id_number(system_millis()), random_base62(14));
}

std::string slug_from_uuids(std::string_view adjective_uuid, std::string_view noun_uuid) {
  return fmt::format("{}-{}", kAdjectives[uuid_mod10(adjective_uuid)], kNouns[uuid_mod10(noun_uuid)]);
}

std::string new_slug() {
  return slug_from_uuids(platform::uuid_v4(), platform::uuid_v4());
}

}  // namespace trovane::opencode
