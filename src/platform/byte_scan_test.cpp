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
    const unsigned density = 1 + static_cast<unsigned>(rng() % 40);
    for (auto& c : s)
      c = rng() % density == 0 ? alphabet[rng() % alphabet.size()] : 'a' + static_cast<char>(rng() % 26);
    for (const auto& k : kKinds) {
      for (std::size_t i = 0; i <= s.size(); ++i) {
        const std::size_t expect = naive(k, s, i, s.size());
        ASSERT_EQ(k.fast(s.data(), i, s.size()), expect) << k.name << " round " << round << " from " << i;
        ASSERT_EQ(k.portable(s.data(), i, s.size()), expect) << k.name << " round " << round << " from " << i;
      }
    }
  }
}

// The check by the table of well-formed sequences, one byte at a time.
bool naive_utf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
      ++i;
      continue;
    }
    int need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF)
      need = 1;
    else if (b0 == 0xE0)
      need = 2, lo = 0xA0;
    else if ((b0 >= 0xE1 && b0 <= 0xEC) || b0 == 0xEE || b0 == 0xEF)
      need = 2;
    else if (b0 == 0xED)
      need = 2, hi = 0x9F;
    else if (b0 == 0xF0)
      need = 3, lo = 0x90;
    else if (b0 >= 0xF1 && b0 <= 0xF3)
      need = 3;
    else if (b0 == 0xF4)
      need = 3, hi = 0x8F;
    else
      return false;
    for (int k = 1; k <= need; ++k, lo = 0x80, hi = 0xBF) {
      if (i + k >= s.size()) return false;
      const auto b = static_cast<unsigned char>(s[i + k]);
      if (b < lo || b > hi) return false;
    }
    i += need + 1;
  }
  return true;
}

// Every pair of bytes after ASCII of every length around a block, and random mixes of
// letters, whole sequences and broken ones.
TEST(ByteScan, Utf8CheckAgreesWithTheSequenceTable) {
  for (std::size_t pad = 0; pad < 20; ++pad) {
    for (int a = 0x80; a < 256; ++a) {
      for (int b = 0; b < 256; b += 1) {
        std::string s(pad, 'a');
        s += static_cast<char>(a);
        s += static_cast<char>(b);
        s += "\x80\x80";
        for (std::size_t cut : {s.size() - 3, s.size() - 2, s.size()}) {
          const std::string t = s.substr(0, cut);
          const bool want = naive_utf8(t);
          ASSERT_EQ(valid_utf8(t.data(), t.size()), want) << pad << " " << a << " " << b;
          ASSERT_EQ(portable::valid_utf8(t.data(), t.size()), want) << pad << " " << a << " " << b;
        }
      }
    }
  }
  std::mt19937 rng(5);
  const char* pieces[] = {"a",
                          "plain text ",
                          "\xC3\xA9",
                          "\xE2\x9C\x93",
                          "\xF0\x9F\x98\x80",
                          "\xE4\xB8\xAD",
                          "\xC3",
                          "\xED\xA0\x80",
                          "\xF4\x90\x80\x80",
                          "\xC0\xAF",
                          "\x80",
                          "\xFF"};
  for (int round = 0; round < 5000; ++round) {
    std::string s;
    const std::size_t broken_from = round % 2 ? 6 : std::size(pieces);
    for (std::size_t k = 0, n = rng() % 30; k < n; ++k) {
      const std::size_t pick = rng() % std::size(pieces);
      s += pieces[pick < broken_from || rng() % 8 == 0 ? pick : 1];
    }
    const bool want = naive_utf8(s);
    ASSERT_EQ(valid_utf8(s.data(), s.size()), want) << round;
    ASSERT_EQ(portable::valid_utf8(s.data(), s.size()), want) << round;
  }
}

// The block masks, in both forms, mark exactly the bytes of their class: every byte
// value at every place of a block, among plain letters and among continuation bytes,
// with the byte after it (which the pair test of `bad` reads) at its range limits.
TEST(ByteScan, BlockMasksMarkEveryByteOfTheirClass) {
  const unsigned char nexts[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
  const auto naive_bad = [](unsigned c, unsigned next) {
    if (c == 0xC0 || c == 0xC1 || c >= 0xF5) return true;
    if (c == 0xE0) return next < 0xA0;
    if (c == 0xED) return next >= 0xA0;
    if (c == 0xF0) return next < 0x90;
    if (c == 0xF4) return next >= 0x90;
    return false;
  };
  for (const char fill : {'a', '\x85'}) {
    const auto f = static_cast<unsigned char>(fill);
    for (int b = 0; b < 256; ++b) {
      for (std::size_t at = 0; at < 17; ++at) {
        for (const unsigned char next : nexts) {
          std::string s(40, fill);
          s[at] = static_cast<char>(b);
          if (at + 1 < s.size()) s[at + 1] = static_cast<char>(next);
          unsigned want_high = 0, want_cont = 0, want_e0 = 0, want_f0 = 0, want_bad = 0, want_stops = 0,
                   want_rare = 0;
          for (std::size_t k = 0; k < 16; ++k) {
            const auto c = static_cast<unsigned char>(s[k]);
            const auto after = static_cast<unsigned char>(s[k + 1]);
            const unsigned bit = 1u << k;
            if (c >= 0x80) want_high |= bit;
            if (c >= 0x80 && c <= 0xBF) want_cont |= bit;
            if (c >= 0xE0) want_e0 |= bit;
            if (c >= 0xF0) want_f0 |= bit;
            if (naive_bad(c, after)) want_bad |= bit;
            if (c == '"' || c == '\\' || c < 0x20) want_stops |= bit;
            if (c == 0xC0 || c == 0xC1 || c == 0xE0 || c == 0xED || c >= 0xF0) want_rare |= bit;
          }
          ASSERT_EQ(json_special_bits16(s.data()), want_stops) << "byte " << b << " at " << at;
          ASSERT_EQ(portable::json_special_bits16(s.data()), want_stops) << "byte " << b << " at " << at;
          ASSERT_EQ(utf8_rare_bits16(s.data()), want_rare) << "byte " << b << " at " << at;
          ASSERT_EQ(portable::utf8_rare_bits16(s.data()), want_rare) << "byte " << b << " at " << at;
          // The common classes are whole for any block; the two they leave out are zero.
          const portable::Utf8Block common = utf8_block_common(s.data());
          ASSERT_EQ(common.high, want_high) << "byte " << b << " at " << at;
          ASSERT_EQ(common.cont, want_cont) << "byte " << b << " at " << at;
          ASSERT_EQ(common.from_e0, want_e0) << "byte " << b << " at " << at;
          ASSERT_EQ(common.from_f0 | common.bad, 0u) << "byte " << b << " at " << at;
          for (const auto& block : {utf8_block(s.data()), portable::utf8_block(s.data())}) {
            ASSERT_EQ(block.high, want_high) << "byte " << b << " at " << at << " fill " << unsigned{f};
            ASSERT_EQ(block.cont, want_cont) << "byte " << b << " at " << at << " fill " << unsigned{f};
            ASSERT_EQ(block.from_e0, want_e0) << "byte " << b << " at " << at << " fill " << unsigned{f};
            ASSERT_EQ(block.from_f0, want_f0) << "byte " << b << " at " << at << " fill " << unsigned{f};
            ASSERT_EQ(block.bad, want_bad) << "byte " << b << " at " << at << " next " << unsigned{next};
          }
          ASSERT_EQ(high_bits16(s.data()), want_high) << "byte " << b << " at " << at;
          ASSERT_EQ(portable::high_bits16(s.data()), want_high) << "byte " << b << " at " << at;
          using Copy = unsigned (*)(const char*, char*);
          for (Copy copy : {static_cast<Copy>(copy_block_stops), static_cast<Copy>(portable::copy_block_stops)}) {
            std::string dst(24, '#');
            ASSERT_EQ(copy(s.data(), dst.data()), want_stops) << "byte " << b << " at " << at;
            ASSERT_EQ(dst.substr(0, 16), s.substr(0, 16)) << "byte " << b << " at " << at;
            ASSERT_EQ(dst.substr(16), std::string(8, '#')) << "wrote past the block, byte " << b;
          }
        }
      }
    }
  }
}

// The block-wise check placed against the table at every offset of texts of every
// length up to past four blocks: one sequence, whole or broken, set among plain letters
// or among two-byte letters (so that no block is passed over as ASCII), so that it
// falls inside a block, across two, at the first or last byte, and in the padded end.
TEST(ByteScan, Utf8CheckAtEveryPlaceOfTheBlocks) {
  const std::string pieces[] = {"\xC3\xA9",
                                "\xE2\x9C\x93",
                                "\xF0\x9F\x98\x80",
                                "\xF4\x8F\xBF\xBF",
                                "\xE0\xA0\x80",
                                "\xED\x9F\xBF",
                                "\xEF\xBF\xBF",
                                "\xC3",
                                "\xE2\x9C",
                                "\xF0\x9F\x98",
                                "\x80",
                                "\xBF\xBF",
                                "\xC0\x80",
                                "\xC1\xBF",
                                "\xE0\x9F\xBF",
                                "\xED\xA0\x80",
                                "\xF0\x8F\xBF\xBF",
                                "\xF4\x90\x80\x80",
                                "\xF5\x80\x80\x80",
                                "\xFF",
                                "\xC3\xA9\xA9",
                                "\xE2\x9C\x93\x93"};
  int valid = 0, invalid = 0;
  for (const std::string fill : {"a", "\xC3\xA9"}) {
    for (std::size_t len = 0; len < 140; len += fill.size()) {
      std::string base;
      while (base.size() < len) base += fill;
      for (const auto& piece : pieces) {
        for (std::size_t at = 0; at <= base.size(); at += fill.size()) {
          std::string s = base;
          s.insert(at, piece);
          const bool want = naive_utf8(s);
          (want ? valid : invalid) += 1;
          ASSERT_EQ(valid_utf8(s.data(), s.size()), want) << "len " << len << " at " << at;
          ASSERT_EQ(portable::valid_utf8(s.data(), s.size()), want) << "len " << len << " at " << at;
        }
      }
    }
  }
  EXPECT_GT(valid, 1000);
  EXPECT_GT(invalid, 1000);
}

}  // namespace
}  // namespace trovane::platform
