// Whole-file reading of UTF-8 text with the system's error texts.
#include "platform/read_text_file.hpp"

#include <unistd.h>

#include <cerrno>

#include "platform/file_lines.hpp"
#include "platform/text.hpp"

namespace trovane::platform {

Result<std::string> read_text_file(const std::filesystem::path& path) {
  // Opened without blocking and refused unless regular: a FIFO given the name of a
  // session or interchange file would otherwise hang the read forever.
  Result<OpenFile> file = OpenFile::open(path);
  if (!file) return fail(std::move(file.error()));
  if (auto regular = file->require_regular(); !regular) return fail(std::move(regular.error()));
  std::string text;
  if (file->size() > 0) text.reserve(static_cast<std::size_t>(file->size()));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(file->fd(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(Error::from_os(errno));
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  if (!text::is_valid_utf8(text)) return fail("stream did not contain valid UTF-8");
  return text;
}

}  // namespace trovane::platform
