// Forward and backward line readers over a file descriptor, with positioned reads so
// that both can work on one open file.
#include "platform/file_lines.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace trovane::platform {

Error overlong_line_error(std::size_t number, std::string_view path) {
  return Error(fmt::format("Line {} of {} is longer than {} MiB", number, path, kMaxLineBytes >> 20));
}

namespace {

// Reads up to `n` bytes at `offset`; the count read, 0 at the end, -1 with errno set.
// Reads up to `n` bytes from where the file is (a pipe); like read_at otherwise.
ssize_t read_on(int fd, char* out, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::read(fd, out + got, n - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      if (got > 0) break;  // hand over what came; the error shows on the next read
      return -1;
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
    break;  // a pipe gives what it has; do not wait for a whole block
  }
  return static_cast<ssize_t>(got);
}

ssize_t read_at(int fd, char* out, std::size_t n, std::int64_t offset) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd, out + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return static_cast<ssize_t>(got);
}

// Makes `buf` `n` bytes long; bytes past its old end are left for a read to fill, not
// zeroed first (a block is written over at once, and most of it by the read).
void grow_for_read(std::string& buf, std::size_t n) {
  buf.resize_and_overwrite(n, [](char*, std::size_t size) { return size; });
}

}  // namespace

Result<OpenFile> OpenFile::open_with(const std::filesystem::path& path, int flags) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | flags);
  if (fd < 0) return fail(Error::from_os(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    return fail(Error::from_os(e));
  }
  return OpenFile(fd, S_ISREG(st.st_mode), S_ISDIR(st.st_mode), st.st_size);
}

Result<OpenFile> OpenFile::open(const std::filesystem::path& path) {
  return open_with(path, O_NONBLOCK);
}

Result<OpenFile> OpenFile::open_stream(const std::filesystem::path& path) {
  return open_with(path, 0);
}

Result<void> OpenFile::require_regular() const {
  if (regular_) return {};
  if (directory_) return fail(Error::from_os(EISDIR));
  return fail("not a regular file");
}

OpenFile::OpenFile(OpenFile&& other) noexcept
    : fd_(other.fd_), regular_(other.regular_), directory_(other.directory_), size_(other.size_) {
  other.fd_ = -1;
}

OpenFile::~OpenFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool ForwardLines::read_more() {
  if (begin_ > 0) {
    // Keep only the unfinished line, once per line, so a long line is not moved per block.
    buf_.erase(0, begin_);
    scan_ -= begin_;
    begin_ = 0;
  }
  // buf_ holds only the unfinished line now. One longer than a block is read with
  // growing reads, so that a small block costs a long line few calls; the buffer still
  // stays within the limit and a block (next() gives up on a line beyond the limit).
  const std::size_t old = buf_.size();
  const std::size_t n = std::clamp(old, block_, max_line_ + block_ - std::min(old, max_line_));
  grow_for_read(buf_, old + n);
  ssize_t r = sequential_ ? read_on(fd_, buf_.data() + old, n) : read_at(fd_, buf_.data() + old, n, offset_);
  if (r < 0 && errno == ESPIPE && !sequential_) {
    sequential_ = true;
    r = read_on(fd_, buf_.data() + old, n);
  }
  if (r < 0) {
    error_ = errno;
    buf_.resize(old);
    return false;
  }
  buf_.resize(old + static_cast<std::size_t>(r));
  offset_ += r;
  if (r == 0) eof_ = true;
  return true;
}

std::optional<std::string_view> ForwardLines::next() {
  overlong_ = false;
  while (true) {
    if (error_) return std::nullopt;
    if (skipping_) {
      const void* end =
          scan_ < buf_.size() ? std::memchr(buf_.data() + scan_, '\n', buf_.size() - scan_) : nullptr;
      if (end) {
        begin_ = scan_ = static_cast<const char*>(end) - buf_.data() + 1;
        skipping_ = false;
        continue;
      }
      buf_.clear();
      begin_ = scan_ = 0;
      if (eof_ || !read_more()) return std::nullopt;
      continue;
    }
    const void* hit = scan_ < buf_.size() ? std::memchr(buf_.data() + scan_, '\n', buf_.size() - scan_) : nullptr;
    if (hit) {
      const std::size_t end = static_cast<const char*>(hit) - buf_.data();
      std::string_view line(buf_.data() + begin_, end - begin_);
      overlong_ = line.size() > max_line_;
      if (overlong_) line = std::string_view();
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      begin_ = scan_ = end + 1;
      return line;
    }
    scan_ = buf_.size();
    if (buf_.size() - begin_ > max_line_) {
      // Too long to hold: give it as an empty overlong line and pass over the rest.
      buf_.clear();
      begin_ = scan_ = 0;
      skipping_ = true;
      overlong_ = true;
      return std::string_view();
    }
    if (eof_) {
      if (begin_ == buf_.size()) return std::nullopt;
      std::string_view line(buf_.data() + begin_, buf_.size() - begin_);
      begin_ = scan_ = buf_.size();
      return line;
    }
    if (!read_more()) return std::nullopt;
  }
}

bool BackwardLines::prepend() {
  // Growing reads keep a long line linear; capped so a line is never held at much
  // more than the limit.
  const std::size_t want = std::max(block_, std::min(end_, max_line_));
  const std::size_t n =
      static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(want), buf_start_));
  // The bytes not yet handed out move up behind the new ones, within the buffer when
  // it has room (the lines handed out before them were at its end).
  if (buf_.size() < n + end_) grow_for_read(buf_, n + end_);
  std::memmove(buf_.data() + n, buf_.data(), end_);
  const ssize_t r = read_at(fd_, buf_.data(), n, buf_start_ - static_cast<std::int64_t>(n));
  if (r < 0 || static_cast<std::size_t>(r) != n) {
    // A file that shrank under us cannot be read backwards consistently.
    error_ = r < 0 ? errno : EIO;
    return false;
  }
  end_ += n;
  buf_start_ -= static_cast<std::int64_t>(n);
  unsearched_ = n;
  return true;
}

bool BackwardLines::skip_back() {
  while (true) {
    const void* found = unsearched_ > 0 ? ::memrchr(buf_.data(), '\n', unsearched_) : nullptr;
    if (found) {
      // The bytes before this line feed end the line before the overlong one.
      end_ = unsearched_ = static_cast<std::size_t>(static_cast<const char*>(found) - buf_.data());
      terminated_ = true;
      skipping_ = false;
      return true;
    }
    end_ = unsearched_ = 0;
    if (buf_start_ == 0) {
      done_ = true;
      return false;
    }
    if (!prepend()) return false;
  }
}

std::optional<std::string_view> BackwardLines::next() {
  overlong_ = false;
  if (skipping_ && !skip_back()) return std::nullopt;
  if (!started_) {
    started_ = true;
    if (buf_start_ > 0 && !prepend()) return std::nullopt;
    terminated_ = end_ > 0 && buf_[end_ - 1] == '\n';
    if (terminated_) --end_;
    unsearched_ = end_;
  }
  while (true) {
    if (done_ || error_) return std::nullopt;
    const void* found = unsearched_ > 0 ? ::memrchr(buf_.data(), '\n', unsearched_) : nullptr;
    const bool terminated = terminated_;
    std::string_view line;
    if (found) {
      const std::size_t hit = static_cast<std::size_t>(static_cast<const char*>(found) - buf_.data());
      overlong_ = end_ - hit - 1 > max_line_;
      // The view stays good until the next call: only a later prepend moves these bytes.
      if (!overlong_) line = std::string_view(buf_.data() + hit + 1, end_ - hit - 1);
      end_ = unsearched_ = hit;
      terminated_ = true;
      if (overlong_) return std::string_view();
    } else if (end_ > max_line_) {
      // Too long to hold: give it as an empty overlong line and pass over the rest.
      end_ = unsearched_ = 0;
      skipping_ = true;
      overlong_ = true;
      return std::string_view();
    } else if (buf_start_ > 0) {
      if (!prepend()) return std::nullopt;
      continue;
    } else {
      line = std::string_view(buf_.data(), end_);
      end_ = unsearched_ = 0;
      done_ = true;
      // An empty file has no lines; an empty text before a first line feed is one.
      if (!terminated && line.empty()) return std::nullopt;
    }
    if (terminated && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  }
}

}  // namespace trovane::platform
