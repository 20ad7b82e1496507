// UTF-8 checks over byte runs, 16 bytes at a time: ASCII blocks are passed over, any
// other block is judged whole from the classes of its bytes, without a branch per letter.
#include "platform/byte_scan.hpp"

#include <cstdint>

namespace trovane::platform {

namespace {

// A block is well-formed when its continuation bytes are exactly those its own leads
// and the leads of the block before want (the lead of n bytes wants the n - 1 bytes
// after it), and no byte is bad. Where two leads want the same byte, one of them stands
// where a continuation is wanted, so the sets differ there too; the wants that reach
// past the block are carried into the next one, and none may be left at the end.
template <portable::Utf8Block (*classes)(const char*), portable::Utf8Block (*common_classes)(const char*),
          unsigned (*rare_bits)(const char*), unsigned (*high_bits)(const char*)>
bool check(const char* p, std::size_t n) {
  std::uint32_t carry = 0;
  const auto judge = [&carry](const portable::Utf8Block& c) {
    const std::uint32_t leads = c.high & ~c.cont;
    const std::uint32_t want = carry | leads << 1 | std::uint32_t{c.from_e0} << 2 | std::uint32_t{c.from_f0} << 3;
    carry = want >> 16;
    return (want & 0xFFFF) == c.cont && !c.bad;
  };
  const auto block_ok = [&judge](const char* b) { return judge(classes(b)); };
  std::size_t i = 0;
  // Text where letters beyond ASCII are common would take a branch the wrong way at
  // nearly every block: four blocks are passed over together when all are ASCII, and
  // otherwise all four are judged without a branch between them. utf8_block reads one
  // byte past its block.
  for (; n - i >= 65; i += 64) {
    const char* b = p + i;
    if (!carry && !(high_bits(b) | high_bits(b + 16) | high_bits(b + 32) | high_bits(b + 48))) continue;
    // In order: each block takes the carry of the one before.
    bool ok;
    if (rare_bits(b) | rare_bits(b + 16) | rare_bits(b + 32) | rare_bits(b + 48)) {
      ok = block_ok(b);
      ok &= block_ok(b + 16);
      ok &= block_ok(b + 32);
      ok &= block_ok(b + 48);
    } else {
      ok = judge(common_classes(b));
      ok &= judge(common_classes(b + 16));
      ok &= judge(common_classes(b + 32));
      ok &= judge(common_classes(b + 48));
    }
    if (!ok) return false;
  }
  for (; n - i >= 17; i += 16) {
    if (!carry && !high_bits(p + i)) continue;
    if (!block_ok(p + i)) return false;
  }
  const std::size_t rest = n - i;
  if (!carry && portable::find_non_ascii(p + i, 0, rest) == rest) return true;
  // The last bytes padded with zero bytes: ASCII, so a sequence cut by the end of the
  // text is missing its continuations there.
  char last[32] = {};
  std::memcpy(last, p + i, rest);
  return block_ok(last) && carry == 0;
}

}  // namespace

bool valid_utf8(const char* p, std::size_t n) {
  return check<utf8_block, utf8_block_common, utf8_rare_bits16, high_bits16>(p, n);
}

bool portable::valid_utf8(const char* p, std::size_t n) {
  return check<portable::utf8_block, portable::utf8_block, portable::utf8_rare_bits16, portable::high_bits16>(p,
                                                                                                              n);
}

}  // namespace trovane::platform
