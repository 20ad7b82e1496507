// Reading and skipping JSON strings: escapes, surrogate pairs and UTF-8 checking, in
// one pass over the text in blocks, each block's stops taken from its mask.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

#include "json/escape_letters.hpp"
#include "json/reader.hpp"
#include "json/reader_string_wide.hpp"
#include "platform/byte_scan.hpp"

namespace trovane::json {

namespace {

constexpr const char* kControl = "control character (\\u0000-\\u001F) found while parsing a string";

inline int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The UTF-8 bytes of a code point into `b`; their count.
std::size_t encode_code_point(char* b, std::uint32_t cp) {
  if (cp < 0x80) {
    b[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    b[0] = static_cast<char>(0xC0 | (cp >> 6));
    b[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    b[0] = static_cast<char>(0xE0 | (cp >> 12));
    b[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    b[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  b[0] = static_cast<char>(0xF0 | (cp >> 18));
  b[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  b[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  b[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

void append_code_point(std::string& out, std::uint32_t cp) {
  char b[4];
  out.append(b, encode_code_point(b, cp));
}

}  // namespace

// Four hex digits after "\u": all four are consumed before they are judged.
bool Reader::hex4(unsigned& value) {
  if (text_.size() - pos_ < 4) {
    pos_ = text_.size();
    return fail_at("EOF while parsing a string");
  }
  const char* p = text_.data() + pos_;
  pos_ += 4;
  int a = hex_value(p[0]), b = hex_value(p[1]), c = hex_value(p[2]), d = hex_value(p[3]);
  if ((a | b | c | d) < 0) return fail_at("invalid escape");
  value = static_cast<unsigned>((a << 12) | (b << 8) | (c << 4) | d);
  return true;
}

// After "\u": one code unit, or a surrogate pair written as two escapes.
bool Reader::unicode_escape(std::uint32_t& cp) {
  unsigned first = 0;
  if (!hex4(first)) return false;
  if (first >= 0xDC00 && first <= 0xDFFF) return fail_at("lone leading surrogate in hex escape");
  if (first < 0xD800 || first > 0xDBFF) {
    cp = first;
    return true;
  }
  for (char expected : {'\\', 'u'}) {
    if (pos_ >= text_.size()) return fail_at("EOF while parsing a string");
    if (text_[pos_++] != expected) return fail_at("unexpected end of hex escape");
  }
  unsigned second = 0;
  if (!hex4(second)) return false;
  if (second < 0xDC00 || second > 0xDFFF) return fail_at("lone leading surrogate in hex escape");
  cp = 0x10000 + (((first - 0xD800) << 10) | (second - 0xDC00));
  return true;
}

// After a backslash: the escaped character.
bool Reader::escape(std::string& out) {
  if (pos_ >= text_.size()) return fail_at("EOF while parsing a string");
  const auto c = static_cast<unsigned char>(text_[pos_++]);
  if (const char e = kUnescape[c]) {
    out += e;
    return true;
  }
  if (c != 'u') return fail_at("invalid escape");
  std::uint32_t cp = 0;
  if (!unicode_escape(cp)) return false;
  append_code_point(out, cp);
  return true;
}

namespace {

// The buffer strings are decoded into before they are copied out at their final size,
// one per thread and kept between texts, so that a string costs one allocation of its
// own (none when it is short) whatever its length.
struct DecodeBuffer {
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0;

  // Room for `used` bytes already written and `more` to come; returns the buffer.
  char* grow(std::size_t used, std::size_t more) {
    const std::size_t want = std::max({used + more, 2 * size, std::size_t{4096}});
    auto bigger = std::make_unique_for_overwrite<char[]>(want);
    if (used) std::memcpy(bigger.get(), bytes.get(), used);
    bytes = std::move(bigger);
    size = want;
    return bytes.get();
  }

  // A buffer grown past this for a long string is let go after it, so that a thread
  // keeps no more than this between strings.
  static constexpr std::size_t kKept = std::size_t{1} << 20;
  void settle() {
    if (size > kKept) {
      bytes.reset();
      size = 0;
    }
  }
};

thread_local DecodeBuffer decode_buffer;

// The text a window of the string reading looks at: its 64 bytes and the 64 after them,
// which the copy of a run starting within it reads (and writes) past its end.
constexpr std::size_t kWindow = 64;
constexpr std::size_t kWindowReach = 2 * kWindow;
// What one step may write beyond the cursor of the output: a window's runs, or four
// blocks and one escape after them.
constexpr std::size_t kBlockRoom = kWindowReach + 16;

// A run of a window, which is never longer than the window: always as many bytes as the
// window holds, so that how long the run is takes no branch.
inline void copy_run(char* dst, const char* src) {
  for (std::size_t j = 0; j < kWindow; j += 16) std::memcpy(dst + j, src + j, 16);
}

}  // namespace

// Cursor on the opening quote. One pass copies the text in blocks into the decode
// buffer and takes each stop from the blocks' mask: a one-letter escape is
// written in place, a \u escape is decoded, the quote ends the copy. Where the
// processor has 512-bit vectors, the wide steps take the body first, as long as its
// escapes are one-letter ones and the text lasts, and hand the rest over. Anything else (a
// control byte, the end of the text, a broken escape) is left to the step-by-step
// reading from the opening quote, which places the fault. The UTF-8 check runs once
// over the raw body: escapes are ASCII and \u escapes decode to whole code points, so
// the raw body is valid exactly when the decoded text is.
bool Reader::string_body(std::string& out) {
  const char* p = text_.data();
  const std::size_t n = text_.size();
  const std::size_t start = pos_ + 1;
  if (n - start >= 16) {
    // Most strings are keys and short words: ASCII with the quote in the first block
    // and nothing before it, copied out at once with nothing to decode or check.
    const unsigned stops = platform::json_special_bits16(p + start);
    const auto k = static_cast<unsigned>(std::countr_zero(stops));
    if (stops && p[start + k] == '"' && !(platform::high_bits16(p + start) & ((1u << k) - 1))) {
      // Room for the 15 characters a string holds in place, filled by one copy of a
      // fixed length (one of the string's length would be a call), then cut to it.
      out.resize_and_overwrite(15, [&](char* d, std::size_t) {
        std::memcpy(d, p + start, 15);
        return std::size_t{k};
      });
      pos_ = start + k + 1;
      return true;
    }
  }
  DecodeBuffer& buffer = decode_buffer;
  char* base = buffer.bytes.get();
  char* limit = base + (buffer.size >= kBlockRoom ? buffer.size - kBlockRoom : 0);
  if (!base) {
    base = buffer.grow(0, kBlockRoom);
    limit = base + buffer.size - kBlockRoom;
  }
  // The closing quote at `quote`, the decoded text up to `end`.
  const auto finish = [&](std::size_t quote, const char* end, wide::Utf8 utf8 = wide::Utf8::Unchecked) {
    out.assign(base, static_cast<std::size_t>(end - base));
    buffer.settle();
    pos_ = quote + 1;
    if (utf8 == wide::Utf8::Unchecked ? !platform::valid_utf8(p + start, quote - start)
                                      : utf8 == wide::Utf8::Invalid)
      return fail_at("invalid unicode code point");
    return true;
  };
  const bool wide_steps = wide::usable();
  char* d = base;
  std::size_t i = start;
  // The \u escape whose backslash is at `i`, decoded; false where it does not read.
  const auto unicode_at = [&] {
    pos_ = i + 2;
    std::uint32_t cp = 0;
    if (!unicode_escape(cp)) return false;
    d += encode_code_point(d, cp);
    i = pos_;
    return true;
  };
  while (true) {
    if (d > limit) {
      const auto used = static_cast<std::size_t>(d - base);
      base = buffer.grow(used, kBlockRoom);
      limit = base + buffer.size - kBlockRoom;
      d = base + used;
    }
    if (wide_steps && n - i >= 64) {
      wide::Utf8 utf8;
      if (wide::decode(p, n, start, i, d, limit, utf8) == wide::Stop::Quote) return finish(i, d, utf8);
      if (d > limit) continue;
      // What the wide steps hand over is read below: the next window, or the text's end.
    }
    if (n - i >= kWindowReach) {
      // A window of 64 bytes: one mask gives all its stops. Each run up to a stop is
      // copied to where the output stands, one byte further back for each escape
      // before it, and each one-letter escape writes its character. Text with an escape
      // every twenty bytes or so has a few in every window, and each costs a copy of
      // fixed length instead of a new mask.
      const char* w = p + i;
      std::uint64_t stops = platform::json_special_bits64(w);
      if (!stops) {
        std::memcpy(d, w, kWindow);
        i += kWindow;
        d += kWindow;
        continue;
      }
      std::size_t done = 0;  // the bytes of the window written out
      char* out_at = d;      // where the next run of the window goes
      bool left = false;     // the window was left at a stop it does not finish
      while (stops) {
        const auto k = static_cast<std::size_t>(std::countr_zero(stops));
        copy_run(out_at, w + done);
        out_at += k - done;
        done = k;
        const char c = w[k];
        if (c == '"') return finish(i + k, out_at);
        const char e = c == '\\' && k + 1 < kWindow ? kUnescape[static_cast<unsigned char>(w[k + 1])] : 0;
        if (!e) {
          // A \u escape, an escape whose letter is beyond the window, or a fault: taken
          // from here with the window left behind.
          left = true;
          break;
        }
        *out_at++ = e;
        done = k + 2;
        stops &= ~(std::uint64_t{3} << k);
      }
      if (!left) {
        copy_run(out_at, w + done);
        d = out_at + (kWindow - done);
        i += kWindow;
        continue;
      }
      i += done;
      d = out_at;
      // Only a backslash with its letter in the text reads on from here.
      if (p[i] != '\\' || i + 1 >= n) break;
      // The letter of a one-letter escape beyond the window: the next one starts at it.
      if (kUnescape[static_cast<unsigned char>(p[i + 1])]) continue;
      if (p[i + 1] != 'u' || !unicode_at()) break;
      continue;
    }
    // Four blocks at a time near the end of the text: with an escape every twenty bytes
    // or so, whether one block has a stop goes either way, and the branch on it is taken
    // wrongly about as often as right; whether four have one, hardly ever.
    std::uint64_t stops;
    std::size_t width = 64;
    if (n - i >= 64) {
      stops = std::uint64_t{platform::copy_block_stops(p + i, d)} |
              std::uint64_t{platform::copy_block_stops(p + i + 16, d + 16)} << 16 |
              std::uint64_t{platform::copy_block_stops(p + i + 32, d + 32)} << 32 |
              std::uint64_t{platform::copy_block_stops(p + i + 48, d + 48)} << 48;
    } else if (width = 16; n - i >= 16) {
      stops = platform::copy_block_stops(p + i, d);
    } else {
      // The last bytes of the text, padded with zero bytes: a stop on the padding is
      // the end of the text.
      char block[16] = {};
      std::memcpy(block, p + i, n - i);
      stops = platform::copy_block_stops(block, d);
    }
    if (!stops) {
      i += width;
      d += width;
      continue;
    }
    const auto k = static_cast<std::size_t>(std::countr_zero(stops));
    i += k;
    d += k;
    if (i >= n) break;
    const char c = p[i];
    if (c == '"') return finish(i, d);
    if (c != '\\' || i + 1 >= n) break;
    if (const char e = kUnescape[static_cast<unsigned char>(p[i + 1])]) {
      *d++ = e;
      i += 2;
      continue;
    }
    if (p[i + 1] != 'u' || !unicode_at()) break;
  }
  buffer.settle();
  pos_ = start - 1;
  return string_body_stepwise(out);
}

// Cursor on the opening quote; the reading of a string that has a fault other than
// invalid UTF-8. Invalid UTF-8 is remembered and reported only once the closing quote
// was reached, so that a syntax fault later in the string wins.
bool Reader::string_body_stepwise(std::string& out) {
  out.clear();
  const char* p = text_.data();
  const std::size_t n = text_.size();
  const std::size_t body = pos_ + 1;
  std::size_t i = body;
  std::size_t start = i;
  while (true) {
    i = platform::find_json_special(p, i, n);
    if (i >= n) {
      pos_ = n;
      return fail_at("EOF while parsing a string");
    }
    auto c = static_cast<unsigned char>(p[i]);
    if (c == '"') {
      out.append(p + start, i - start);
      pos_ = i + 1;
      // Escapes are ASCII, so the raw bytes of the body are what must be UTF-8.
      if (!platform::valid_utf8(p + body, i - body)) return fail_at("invalid unicode code point");
      return true;
    }
    if (c == '\\') {
      out.append(p + start, i - start);
      pos_ = i + 1;
      if (!escape(out)) return false;
      i = start = pos_;
      continue;
    }
    pos_ = i + 1;
    return fail_at(kControl);
  }
}

// Cursor after the opening quote. Escapes are checked for their form only. While a
// whole block lies ahead, each stop of the blocks is taken from one mask: a one-letter
// escape clears its two bits and the next stop follows without another load.
bool Reader::skip_string_body() {
  const char* p = text_.data();
  const std::size_t n = text_.size();
  std::size_t i = pos_;
  while (n - i >= 16) {
    // Four blocks at once while the text lasts, for the reason string_body gives.
    std::uint64_t stops;
    std::size_t width = 64;
    if (n - i >= 64) {
      stops = platform::json_special_bits64(p + i);
    } else {
      stops = platform::json_special_bits16(p + i);
      width = 16;
    }
    std::size_t next = i + width;
    while (stops) {
      const auto k = static_cast<std::size_t>(std::countr_zero(stops));
      const std::size_t at = i + k;
      if (p[at] == '"') {
        pos_ = at + 1;
        return true;
      }
      if (p[at] != '\\') {
        pos_ = at;
        return fail_at(kControl);
      }
      if (at + 1 >= n) {
        // The escape's letter is beyond the text: read on step by step.
        next = at;
        break;
      }
      if (!kUnescape[static_cast<unsigned char>(p[at + 1])]) {
        pos_ = at + 2;
        if (p[at + 1] != 'u') return fail_at("invalid escape");
        unsigned unit = 0;
        if (!hex4(unit)) return false;
        next = pos_;
        break;
      }
      if (k + 2 >= width) {
        // The letter is the blocks' last byte or lies beyond them.
        next = at + 2;
        break;
      }
      stops &= ~(std::uint64_t{3} << k);
    }
    i = next;
  }
  pos_ = i;
  while (true) {
    pos_ = platform::find_json_special(p, pos_, n);
    if (pos_ >= n) return fail_at("EOF while parsing a string");
    char c = p[pos_];
    if (c == '"') {
      ++pos_;
      return true;
    }
    if (c != '\\') return fail_at(kControl);
    ++pos_;
    if (pos_ >= n) return fail_at("EOF while parsing a string");
    const char letter = p[pos_++];
    if (kUnescape[static_cast<unsigned char>(letter)]) continue;
    if (letter != 'u') return fail_at("invalid escape");
    unsigned unit = 0;
    if (!hex4(unit)) return false;
  }
}

}  // namespace trovane::json
