// The byte scans find the same first byte as a plain loop, in both their forms, for
// every byte value at every offset within and across the blocks they test at once.
#include "platform/byte_scan.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

namespace trovane::platform {
namespace {

using Scan = std::size_t (*)(const char*, std::size_t, std::size_t);

struct Kind {
  const char* name;
  Scan fast;
  Scan portable;
  std::function<bool(unsigned char)> stops;
};

const Kind kKinds[] = {
    {"find_json_special", find_json_special, portable::find_json_special,
     [](unsigned char c) { return c == '"' || c == '\\' || c < 0x20; }},
    {"find_json_special_or_high", find_json_special_or_high, portable::find_json_special_or_high,
     [](unsigned char c) { return c == '"' || c == '\\' || c < 0x20 || c >= 0x80; }},
    {"find_non_ascii", find_non_ascii, portable::find_non_ascii, [](unsigned char c) { return c >= 0x80; }},
};

std::size_t naive(const Kind& k, const std::string& s, std::size_t i, std::size_t n) {
  while (i < n && !k.stops(static_cast<unsigned char>(s[i]))) ++i;
  return i;
}

TEST(ByteScan, EveryByteValueAtEveryOffset) {
  for (const auto& k : kKinds) {
    for (int b = 0; b < 256; ++b) {
      for (std::size_t at = 0; at < 40; ++at) {
        std::string s(40, 'a');
        s[at] = static_cast<char>(b);
        const std::size_t want = k.stops(static_cast<unsigned char>(b)) ? at : s.size();
        for (std::size_t start : {std::size_t{0}, at}) {
          const std::size_t expect = start <= at ? want : s.size();
          ASSERT_EQ(k.fast(s.data(), start, s.size()), expect) << k.name << " byte " << b << " at " << at;
          ASSERT_EQ(k.portable(s.data(), start, s.size()), expect) << k.name << " byte " << b << " at " << at;
        }
        // The end bounds the scan even when the byte lies just beyond it.
        ASSERT_EQ(k.fast(s.data(), 0, at), at) << k.name;
        ASSERT_EQ(k.portable(s.data(), 0, at), at) << k.name;
      }
    }
  }
}

TEST(ByteScan, BothFormsAgreeOnMixedText) {
  std::mt19937 rng(7);
  // Mostly plain letters with the bytes that stop a scan strewn in, and runs of
  // neighbouring values (0x1F/0x20, 0x7F/0x80) where a word test could slip.
  const std::string alphabet = std::string("abcdefghij klmnop ") + '"' + '\\' + '\x1F' + '\x20' + '\x7F' + '\x80' +
                               '\xC3' + '\xFF' + '\0' + '\x21' + '\x5B' + '\x5D';
  for (int round = 0; round < 300; ++round) {
    std::string s(1 + rng() % 100, 'x');
    const unsigned density = 1 + rng() % 40;
    for (auto& c : s) c = rng() % density == 0 ? alphabet[rng() % alphabet.size()] : 'a' + static_cast<char>(rng() % 26);
    for (const auto& k : kKinds) {
      for (std::size_t i = 0; i <= s.size(); ++i) {
        const std::size_t expect = naive(k, s, i, s.size());
        ASSERT_EQ(k.fast(s.data(), i, s.size()), expect) << k.name << " round " << round << " from " << i;
        ASSERT_EQ(k.portable(s.data(), i, s.size()), expect) << k.name << " round " << round << " from " << i;
      }
    }
  }
}

std::size_t naive_string_end(const std::string& s, std::size_t i, bool& escaped) {
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '\\') {
      escaped = true;
      i += 2;
    } else if (c == '"' || c < 0x20) {
      return i;
    } else {
      ++i;
    }
  }
  return s.size();
}

// Runs of backslashes at every place in and across a block: an escaped quote must
// never be taken for the end, an escaped backslash must not hide the quote after it.
TEST(ByteScan, StringEndStepsOverEscapes) {
  std::mt19937 rng(11);
  const std::string alphabet = std::string("ab\\\\\\\"\"") + '\x01' + '\x1F' + '\xC3' + '\x80';
  for (int round = 0; round < 2000; ++round) {
    std::string s(1 + rng() % 70, 'x');
    const unsigned density = 1 + rng() % 12;
    for (auto& c : s) c = rng() % density == 0 ? alphabet[rng() % alphabet.size()] : 'm';
    for (std::size_t i = 0; i <= s.size(); ++i) {
      bool want_escaped = false, fast_escaped = false, portable_escaped = false;
      const std::size_t want = naive_string_end(s, i, want_escaped);
      ASSERT_EQ(find_string_end(s.data(), i, s.size(), fast_escaped), want) << "round " << round << " from " << i;
      ASSERT_EQ(portable::find_string_end(s.data(), i, s.size(), portable_escaped), want) << "round " << round;
      ASSERT_EQ(fast_escaped, want_escaped) << "round " << round << " from " << i;
      ASSERT_EQ(portable_escaped, want_escaped) << "round " << round << " from " << i;
    }
  }
}

}  // namespace
}  // namespace trovane::platform
