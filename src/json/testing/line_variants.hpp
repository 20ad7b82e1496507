// Damaged and rearranged copies of a JSON Lines record, for the tests that hold a
// direct record reader to the reading of whole values: cuts, flipped and dropped bytes,
// members set, repeated and escaped, and lines that are not one object.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/reader.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"

namespace trovane::json::testing {

// What the member variants are made of: the keys the reader looks at (at any depth),
// values of every kind and of the kinds those keys want, and the keys repeated at
// either end of the record as it was written.
struct VariantKeys {
  std::span<const char* const> keys;
  std::span<const char* const> alternatives;
  std::span<const char* const> top_keys;
};

// Offsets to cut or damage a line at: every one of a short line; of a long one the
// structural bytes and others spread over it, as many as `budget`.
inline std::vector<std::size_t> offsets(std::string_view line, std::size_t budget, std::mt19937_64& rng) {
  std::vector<std::size_t> out;
  if (line.size() <= budget) {
    for (std::size_t i = 0; i < line.size(); ++i) out.push_back(i);
    return out;
  }
  std::vector<std::size_t> structural;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (std::string_view("{}[]\":,\\").find(line[i]) != std::string_view::npos) structural.push_back(i);
  }
  std::shuffle(structural.begin(), structural.end(), rng);
  structural.resize(std::min(structural.size(), budget / 2));
  out = structural;
  for (std::size_t i = 0; out.size() < budget; ++i) out.push_back(i * line.size() / budget);
  out.push_back(line.size() - 1);
  return out;
}

inline std::size_t budget_for(std::string_view line) {
  return std::clamp<std::size_t>(1'000'000 / std::max<std::size_t>(line.size(), 1), 24, 300);
}

// Cuts, byte flips and dropped bytes.
inline std::vector<std::string> byte_variants(std::string_view line, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  const std::size_t budget = budget_for(line);
  std::vector<std::string> out;
  for (std::size_t at : offsets(line, budget, rng)) out.emplace_back(line.substr(0, at));
  static const char kBytes[] = {'"', '{', '}', '[', ']',    ',',    ':',    '\\',   ' ',    'x',
                                '0', '-', 'n', 't', '\x00', '\x1f', '\x7f', '\x80', '\xc3', '\xff'};
  for (std::size_t at : offsets(line, budget / 8, rng)) {
    for (char b : kBytes) {
      if (line[at] == b) continue;
      std::string flipped(line);
      flipped[at] = b;
      out.push_back(std::move(flipped));
    }
    std::string dropped(line);
    dropped.erase(at, 1);
    out.push_back(std::move(dropped));
  }
  return out;
}

// `key` with its last letter written as an escape.
inline std::string escaped_key(std::string_view key) {
  return fmt::format("{}\\u{:04x}", key.substr(0, key.size() - 1), static_cast<unsigned>(key.back()));
}

inline void object_paths(const json::Value& v, const json::Value::json_pointer& at,
                         std::vector<json::Value::json_pointer>& out) {
  if (v.is_object()) {
    out.push_back(at);
    for (const auto& [k, member] : v.items()) object_paths(member, at / k, out);
  } else if (v.is_array()) {
    for (std::size_t i = 0; i < v.size(); ++i) object_paths(v[i], at / i, out);
  }
}

inline void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Members set, repeated before or after the one there, under escaped names, and put
// into objects deeper down where they only look alike; the record is written again
// (keys in byte order), a repeated key standing in through a marker name.
inline std::vector<std::string> member_variants(std::string_view line, std::size_t count, std::uint64_t seed,
                                                const VariantKeys& keys) {
  std::vector<std::string> out;
  auto parsed = json::parse(line);
  if (!parsed || !parsed->is_object()) return out;
  std::vector<json::Value::json_pointer> paths;
  object_paths(*parsed, json::Value::json_pointer(), paths);
  std::mt19937_64 rng(seed);
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  const std::string first_marker = "\x01repeated";     // sorts before every key
  const std::string last_marker = "\x7f\x7frepeated";  // and after every key
  for (std::size_t i = 0; i < count; ++i) {
    json::Value v = *parsed;
    json::Value& node = v[paths[pick(paths.size())]];
    const std::string key = keys.keys[pick(keys.keys.size())];
    const json::Value alternative = json::Value::parse(keys.alternatives[pick(keys.alternatives.size())]);
    switch (pick(4)) {
      case 0:
        node[key] = alternative;
        out.push_back(json::to_compact(v));
        break;
      case 1:
      case 2:
      case 3: {
        const std::string& marker = pick(2) ? first_marker : last_marker;
        node[marker] = alternative;
        std::string text = json::to_compact(v);
        const std::string name = pick(3) == 0 ? escaped_key(key) : key;
        replace_all(text, json::to_compact(json::Value(marker)), "\"" + name + "\"");
        out.push_back(std::move(text));
        break;
      }
    }
  }
  // The record as it was written, with its own key order: repeated members at either
  // end and every key written escaped once.
  const std::string_view body = line.substr(1);
  for (const char* key : keys.top_keys) {
    for (const char* alternative : keys.alternatives) {
      out.push_back(fmt::format("{{\"{}\":{},{}", key, alternative, body));
      std::string last(line);
      const std::size_t close = last.rfind('}');
      if (close != std::string::npos) last.insert(close, fmt::format(",\"{}\":{}", key, alternative));
      out.push_back(std::move(last));
    }
  }
  for (const char* key : keys.keys) {
    const std::string plain = fmt::format("\"{}\":", key);
    for (std::size_t at = line.find(plain); at != std::string_view::npos; at = line.find(plain, at + 1)) {
      std::string text(line);
      text.replace(at, plain.size(), fmt::format("\"{}\":", escaped_key(key)));
      out.push_back(std::move(text));
    }
  }
  return out;
}

// Lines that are not one object, or hold the record deeper down.
inline std::vector<std::string> shape_variants(std::string_view line) {
  const std::string l(line);
  return {"[" + l + "]",
          l + " " + l,
          l + ",",
          "\xEF\xBB\xBF" + l,
          " \t" + l + " \r",
          "{\"wrapped\":" + l + "}",
          "{\"message\":" + l + "}",
          "\"" + l + "\"",
          l + "}",
          "{" + l};
}

inline std::vector<std::string> all_variants(std::string_view line, std::uint64_t seed, const VariantKeys& keys) {
  std::vector<std::string> out{std::string(line)};
  for (auto&& v : byte_variants(line, seed)) out.push_back(std::move(v));
  for (auto&& v : member_variants(line, budget_for(line), seed + 1, keys)) out.push_back(std::move(v));
  for (auto&& v : shape_variants(line)) out.push_back(std::move(v));
  return out;
}

// Each of `lines` followed by its variants, the seed counting up line by line.
inline std::vector<std::string> with_variants(const std::vector<std::string>& lines, std::uint64_t seed,
                                              const VariantKeys& keys) {
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    for (auto&& v : all_variants(line, seed++, keys)) out.push_back(std::move(v));
  }
  return out;
}

}  // namespace trovane::json::testing
