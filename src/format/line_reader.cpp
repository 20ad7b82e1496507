// Buffered line reading with the system's errors as values.
#include "format/line_reader.hpp"

#include <cerrno>
#include <cstring>

namespace trovane::format {
namespace {

// Hands out a file's lines from a buffer refilled with fread. begin_ and end_ bound the bytes not
// yet handed out, and line_ collects a line that runs past the end of a buffer. Both the buffer
// and line_ are reused, which is why a returned view is good only until the next call.
constexpr std::size_t kBufferSize = 1 << 16;

std::string_view without_line_end(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

Result<LineReader> LineReader::open(const std::filesystem::path& path) {
  // Cleared so that an old errno is not reported; EIO stands in when the call sets none.
  errno = 0;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return fail(Error::from_os(errno != 0 ? errno : EIO));
  return LineReader(file);
}

LineReader::LineReader(std::FILE* file) : file_(file), buffer_(kBufferSize) {}

LineReader::LineReader(LineReader&& other) noexcept
    : file_(other.file_),
      buffer_(std::move(other.buffer_)),
      begin_(other.begin_),
      end_(other.end_),
      at_end_(other.at_end_),
      line_(std::move(other.line_)) {
  // The moved-from reader must not close the file that now belongs to this one.
  other.file_ = nullptr;
}

LineReader::~LineReader() {
  if (file_) std::fclose(file_);
}

Result<std::optional<std::string_view>> LineReader::next() {
  line_.clear();
  bool any = false;
  for (;;) {
    if (begin_ == end_) {
      if (at_end_) break;
      errno = 0;
      const std::size_t n = std::fread(buffer_.data(), 1, buffer_.size(), file_);
      if (n == 0) {
        if (std::ferror(file_)) return fail(Error::from_os(errno != 0 ? errno : EIO));
        at_end_ = true;
        break;
      }
      begin_ = 0;
      end_ = n;
    }
    any = true;
    const char* start = buffer_.data() + begin_;
    const std::size_t available = end_ - begin_;
    const void* feed = std::memchr(start, '\n', available);
    if (!feed) {
      line_.append(start, available);
      begin_ = end_;
      continue;
    }
    const std::size_t length = static_cast<const char*>(feed) - start;
    begin_ += length + 1;
    // A line lying wholly in the buffer is returned without a copy.
    if (line_.empty()) return without_line_end(std::string_view(start, length));
    line_.append(start, length);
    // Trimming the joined line also catches a carriage return that ended one buffer when its line
    // feed began the next.
    return without_line_end(line_);
  }
  if (!any) return std::nullopt;
  // The last line had no line feed; its carriage return, if any, stays.
  return std::string_view(line_);
}

}  // namespace trovane::format
