// UTF-8 checks over byte runs: ASCII passed over in blocks by the scans beside, each
// multi-byte sequence checked against the table of well-formed sequences.
#include "platform/byte_scan.hpp"

namespace trovane::platform {

namespace {

inline bool continuation(const char* p, std::size_t k, std::size_t n) {
  return k < n && (static_cast<unsigned char>(p[k]) & 0xC0) == 0x80;
}

// The length of the well-formed sequence starting with the non-ASCII byte at `i`, or 0.
inline std::size_t sequence(const char* p, std::size_t i, std::size_t n) {
  const auto c = static_cast<unsigned char>(p[i]);
  if (c < 0xC2) return 0;
  if (c < 0xE0) return continuation(p, i + 1, n) ? 2 : 0;
  if (i + 1 >= n) return 0;
  const auto c1 = static_cast<unsigned char>(p[i + 1]);
  if (c < 0xF0) {
    if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 > 0x9F)) return 0;
    return continuation(p, i + 1, n) && continuation(p, i + 2, n) ? 3 : 0;
  }
  if (c < 0xF5) {
    if ((c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 > 0x8F)) return 0;
    return continuation(p, i + 1, n) && continuation(p, i + 2, n) && continuation(p, i + 3, n) ? 4 : 0;
  }
  return 0;
}

template <std::size_t (*skip_ascii)(const char*, std::size_t, std::size_t)>
bool check(const char* p, std::size_t n) {
  std::size_t i = 0;
  while (true) {
    i = skip_ascii(p, i, n);
    if (i >= n) return true;
    // Letters beyond ASCII tend to come in runs (CJK text): check them back to back.
    do {
      const std::size_t len = sequence(p, i, n);
      if (len == 0) return false;
      i += len;
    } while (i < n && static_cast<unsigned char>(p[i]) >= 0x80);
  }
}

}  // namespace

bool valid_utf8(const char* p, std::size_t n) { return check<find_non_ascii>(p, n); }

bool portable::valid_utf8(const char* p, std::size_t n) { return check<portable::find_non_ascii>(p, n); }

}  // namespace trovane::platform
