// Carrying an appending writer's late lines from a replaced file into its successor:
// whole lines only while the writer may still be writing, and the writer's presence
// told by a read lease, which the system grants only while nobody has the file open
// for writing.
#include "platform/carried_appends.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <thread>

namespace trovane::platform {

namespace {

Error os_error() {
  return Error::from_os(errno != 0 ? errno : EIO);
}

// Reads [from, to) of the file; fewer bytes when it is shorter by now.
Result<std::string> read_range(int fd, off_t from, off_t to) {
  std::string data(static_cast<std::size_t>(to - from), '\0');
  std::size_t got = 0;
  while (got < data.size()) {
    const ssize_t r = ::pread(fd, data.data() + got, data.size() - got, from + static_cast<off_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return fail(os_error());
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  data.resize(got);
  return data;
}

// One write at the end of `out` (opened to append), so that it never interleaves with
// another writer's line; the range it took is where the offset is afterwards.
Result<std::pair<off_t, off_t>> append_at_end(int out, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t w = ::write(out, bytes.data(), bytes.size());
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return fail(os_error());
    if (w == 0) return fail(Error::from_os(EIO));
    bytes.remove_prefix(static_cast<std::size_t>(w));
    if (bytes.empty()) {
      const off_t end = ::lseek(out, 0, SEEK_CUR);
      if (end < 0) return fail(os_error());
      return std::pair<off_t, off_t>(end - w, end);
    }
  }
  return std::pair<off_t, off_t>(0, 0);
}

}  // namespace

std::optional<bool> open_for_writing_elsewhere(int fd) {
  // The lease is released at once: it is only asked for to learn whether it is granted.
  if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
    (void)::fcntl(fd, F_SETLEASE, F_UNLCK);
    return false;
  }
  if (errno == EAGAIN) return true;
  return std::nullopt;
}

Result<bool> AppendCarry::copy(int out, bool whole_lines_only) {
  struct stat st {};
  if (::fstat(source_, &st) != 0) return fail(os_error());
  if (st.st_size <= next_) return false;
  Result<std::string> data = read_range(source_, next_, st.st_size);
  if (!data) return fail(std::move(data.error()));
  std::string_view part(*data);
  if (whole_lines_only) {
    const std::size_t last = part.rfind('\n');
    if (last == std::string_view::npos) return false;
    part = part.substr(0, last + 1);
  }
  if (part.empty()) return false;
  const off_t taken = static_cast<off_t>(part.size());
  if (skip_line_end_) {
    if (part.front() == '\n') part.remove_prefix(1);
    skip_line_end_ = false;
  }
  std::string kept;
  if (!leave_out_.empty()) {
    const off_t first = next_ + taken - static_cast<off_t>(part.size());
    for (off_t at = first; at < next_ + taken;) {
      off_t until = next_ + taken;
      bool left_out = false;
      for (const auto& [start, end] : leave_out_) {
        if (start <= at && at < end) {
          left_out = true;
          until = std::min(until, end);
        } else if (at < start) {
          until = std::min(until, start);
        }
      }
      if (!left_out)
        kept.append(part.substr(static_cast<std::size_t>(at - first), static_cast<std::size_t>(until - at)));
      at = until;
    }
    part = kept;
  }
  if (!part.empty()) {
    Result<std::pair<off_t, off_t>> range = append_at_end(out, part);
    if (!range) return fail(std::move(range.error()));
    written_.push_back(*range);
  }
  next_ += taken;
  return true;
}

Result<bool> AppendCarry::copy_lines(int out) {
  return copy(out, true);
}

Result<void> AppendCarry::copy_to_the_end(int out, std::chrono::milliseconds quiet,
                                          std::chrono::milliseconds patience) {
  using clock = std::chrono::steady_clock;
  const clock::time_point start = clock::now();
  clock::time_point still_since = start;
  off_t last_size = -1;
  std::chrono::microseconds pause(100);
  while (true) {
    if (auto copied = copy_lines(out); !copied) return fail(std::move(copied.error()));
    const std::optional<bool> writer = open_for_writing_elsewhere(source_);
    // No writer left: everything it wrote is in the file, and nobody can add more.
    if (writer && !*writer) break;
    const clock::time_point now = clock::now();
    if (!writer) {
      struct stat st {};
      if (::fstat(source_, &st) != 0) return fail(os_error());
      if (st.st_size != last_size) {
        last_size = st.st_size;
        still_since = now;
      } else if (now - still_since >= quiet) {
        break;
      }
    }
    if (now - start >= patience) break;
    std::this_thread::sleep_for(pause);
    pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(5));
  }
  if (auto copied = copy(out, false); !copied) return fail(std::move(copied.error()));
  return {};
}

Result<bool> ends_inside_a_line(int fd, off_t end) {
  if (end <= 0) return false;
  char last = '\n';
  while (true) {
    const ssize_t r = ::pread(fd, &last, 1, end - 1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return fail(os_error());
    return r == 1 && last != '\n';
  }
}

bool grew_past(int fd, off_t end) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && st.st_size > end;
}

}  // namespace trovane::platform
