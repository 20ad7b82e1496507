// Claude Code's folder naming: one "-" per UTF-16 unit outside [A-Za-z0-9], with a
// hash suffix on long names so that different long directories stay apart.
#include "providers/claude/project_folder.hpp"

#include <cstdint>
#include <vector>

#include "platform/text.hpp"

namespace trovane::claude {

namespace {

constexpr std::size_t kMaxUnits = 200;

// Decodes UTF-8 into UTF-16 code units; the text is valid UTF-8 (path text is made
// so), and any stray byte counts as U+FFFD like the lossy conversion would give.
std::vector<std::uint16_t> utf16_units(std::string_view text) {
  std::vector<std::uint16_t> units;
  units.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > text.size() || !text::is_valid_utf8(text.substr(i, len))) {
      units.push_back(0xFFFD);
      ++i;
      continue;
    }
    char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      units.push_back(static_cast<std::uint16_t>(0xD800 + (cp >> 10)));
      units.push_back(static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      units.push_back(static_cast<std::uint16_t>(cp));
    }
    i += len;
  }
  return units;
}

bool is_ascii_alnum(std::uint16_t unit) {
  return (unit >= 'a' && unit <= 'z') || (unit >= 'A' && unit <= 'Z') || (unit >= '0' && unit <= '9');
}

std::string base36(std::uint64_t n) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  if (n == 0) return "0";
  std::string out;
  while (n > 0) {
    out.insert(out.begin(), kDigits[n % 36]);
    n /= 36;
  }
  return out;
}

}  // namespace

std::string project_folder_name(std::string_view dir_text) {
  const std::vector<std::uint16_t> units = utf16_units(dir_text);
  std::string name;
  name.reserve(units.size());
  for (std::uint16_t unit : units) {
    name.push_back(is_ascii_alnum(unit) ? static_cast<char>(unit) : '-');
  }
  if (name.size() <= kMaxUnits) return name;

  // The hash wraps like a signed 32-bit integer; its magnitude is taken in 64 bits so
  // that the smallest value has one.
  std::uint32_t h = 0;
  for (std::uint16_t unit : units) h = h * 31u + unit;
  const auto signed_h = static_cast<std::int32_t>(h);
  const std::uint64_t magnitude = signed_h < 0 ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(signed_h))
                                               : static_cast<std::uint64_t>(signed_h);
  name.resize(kMaxUnits);
  return name + "-" + base36(magnitude);
}

}  // namespace trovane::claude
