// Lower-casing through a table generated from the Unicode data files; ASCII takes a
// fast path, everything else a binary search.
#include "platform/lower_case.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/text.hpp"

namespace trovane::text {
namespace {

// The searches below need the tables that use these types in ascending order: the mappings by
// `from`, the ranges by `lo` and without overlap.
struct LowerPair {
  char32_t from, to;
};
struct LowerMulti {
  char32_t from;
  char32_t to[3];
  int count;
};
struct CodeRange {
  char32_t lo, hi;
};

#include "platform/lower_case_table.inc"

template <std::size_t N>
bool in_ranges(const CodeRange (&ranges)[N], char32_t c) {
  // Finds the first range that starts after `c`; only the one before it can hold `c`. With ranges
  // 10-20 and 30-40, 25 lands on the second, and the check against 20 then rejects it.
  const auto it = std::upper_bound(std::begin(ranges), std::end(ranges), c,
                                   [](char32_t v, const CodeRange& r) { return v < r.lo; });
  return it != std::begin(ranges) && c <= std::prev(it)->hi;
}

bool is_cased(char32_t c) {
  return in_ranges(kCased, c);
}
bool is_case_ignorable(char32_t c) {
  return in_ranges(kCaseIgnorable, c);
}

// Decodes valid UTF-8 into code points.
std::vector<char32_t> decode(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The lead byte alone gives the length, and the bytes after it are read without a bounds
    // check, hence the need for valid input. E2 82 AC has n = 3 and gives 2, then 0x82, then
    // 0x20AC.
    int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(c);
    i += n;
  }
  return out;
}

// Skipping case-ignorable code points, is the next one cased? Walks from `i` by `step`.
bool cased_after_ignorables(const std::vector<char32_t>& cps, std::ptrdiff_t i, std::ptrdiff_t step) {
  // The index is signed so that a backward walk can step to -1 and end; a start already outside
  // the text gives false.
  for (; i >= 0 && i < static_cast<std::ptrdiff_t>(cps.size()); i += step) {
    // Ignorable is tested first, so a code point that is both ignorable and cased is skipped.
    if (!is_case_ignorable(cps[i])) return is_cased(cps[i]);
  }
  return false;
}

}  // namespace

std::string to_lower(std::string_view input) {
  const bool ascii =
      std::all_of(input.begin(), input.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    std::string out(input);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  // `decode` relies on well-formed sequences, so other input is repaired first.
  const std::string valid = is_valid_utf8(input) ? std::string(input) : lossy_utf8(input);
  const std::vector<char32_t> cps = decode(valid);
  std::string out;
  out.reserve(valid.size());
  for (std::size_t i = 0; i < cps.size(); ++i) {
    const char32_t c = cps[i];
    if (c == U'\u03A3') {
      // Final sigma: preceded by a cased letter and not followed by one, each
      // across case-ignorable code points.
      const auto at = static_cast<std::ptrdiff_t>(i);
      // Looks at the undecorated input in `cps`, not at `out`. In "ΟΣ" the sigma becomes ς; alone,
      // or in "ΣΟ", nothing cased precedes it and it becomes σ.
      const bool final = cased_after_ignorables(cps, at - 1, -1) && !cased_after_ignorables(cps, at + 1, 1);
      append_utf8(out, final ? U'\u03C2' : U'\u03C3');
      continue;
    }
    const auto multi = std::lower_bound(std::begin(kLowerMulti), std::end(kLowerMulti), c,
                                        [](const LowerMulti& m, char32_t v) { return m.from < v; });
    // The search gives the first entry not below `c`, which may be the end or a different code
    // point. A match here takes precedence over the single mappings.
    if (multi != std::end(kLowerMulti) && multi->from == c) {
      for (int k = 0; k < multi->count; ++k) append_utf8(out, multi->to[k]);
      continue;
    }
    const auto single = std::lower_bound(std::begin(kLowerSingle), std::end(kLowerSingle), c,
                                         [](const LowerPair& p, char32_t v) { return p.from < v; });
    // A code point without a mapping is kept as it is.
    append_utf8(out, single != std::end(kLowerSingle) && single->from == c ? single->to : c);
  }
  return out;
}

}  // namespace trovane::text
