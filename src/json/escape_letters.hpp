// The one-letter escapes of JSON strings: the character each stands for, by its letter,
// for the readers that undo or check them, a byte at a time and a 64-byte step at a time.
#pragma once

#include <array>

namespace trovane::json {

// The character a one-letter escape stands for, by its letter; 0 for other bytes ('u'
// among them, whose escape is no one-letter one).
inline constexpr std::array<char, 256> kUnescape = [] {
  std::array<char, 256> t{};
  t['"'] = '"';
  t['\\'] = '\\';
  t['/'] = '/';
  t['b'] = '\b';
  t['f'] = '\f';
  t['n'] = '\n';
  t['r'] = '\r';
  t['t'] = '\t';
  return t;
}();

}  // namespace trovane::json
