// What a file gains at its end while it is being replaced: an appending writer's lines,
// carried to the end of the file that takes its place, so that none is lost or doubled.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "platform/error.hpp"

namespace trovane::platform {

// The file a replacement was made from, held open from the moment it was read. Its
// writer (an agent that opens, appends a line and closes) goes on appending while the
// new content is made and, until the rename, to this file; afterwards to the new one.
//
// `read_end` is where the read stopped. `closed_last_line` says the read ended inside a
// line (no "\n" at the end) that the new content ended with a "\n" of its own: a "\n"
// the file gains right there is that line's end, already written, and is not copied.
class AppendCarry {
 public:
  // Bytes of the source within `leave_out` (ranges [start, end) of whole lines) are
  // never copied: an undo carrying lines back leaves out those it carried there.
  AppendCarry(int source_fd, off_t read_end, bool closed_last_line,
              std::vector<std::pair<off_t, off_t>> leave_out = {})
      : source_(source_fd), next_(read_end), skip_line_end_(closed_last_line), leave_out_(std::move(leave_out)) {}

  // Appends to `out` every whole line the source gained past what was read or copied
  // so far, as it stands in the source. A line still being written (no "\n" yet) waits
  // for the next call.
  // True when anything was copied.
  Result<bool> copy_lines(int out);

  // After the rename: nobody can open the old file by its name any more, but a writer
  // that opened it before may still write. Copies the lines it gains until no writer
  // has it open, then whatever is left (a last line without "\n" too). When the system
  // cannot say whether a writer is left, the end is the size holding still for
  // `quiet`. A writer that keeps the file open past `patience` is not waited for.
  Result<void> copy_to_the_end(int out, std::chrono::milliseconds quiet = std::chrono::milliseconds(20),
                               std::chrono::milliseconds patience = std::chrono::seconds(5));

  // The byte ranges [start, end) of `out` the copies wrote, so that an undo can tell
  // them from what others appended to `out`.
  const std::vector<std::pair<off_t, off_t>>& written() const { return written_; }
  int source() const { return source_; }
  // The size of `out` when it took the source's place (noted by the commit), so that an
  // undo knows where the lines others appended to it begin.
  void note_rename(off_t out_size) { out_size_at_rename_ = out_size; }
  off_t out_size_at_rename() const { return out_size_at_rename_; }

 private:
  Result<bool> copy(int out, bool whole_lines_only);
  int source_;
  off_t next_;  // the first byte of the source not yet copied
  bool skip_line_end_;
  std::vector<std::pair<off_t, off_t>> leave_out_;
  std::vector<std::pair<off_t, off_t>> written_;
  off_t out_size_at_rename_ = 0;
};

// True when the first `end` bytes of the file do not end with "\n": the read ended
// inside a last line.
Result<bool> ends_inside_a_line(int fd, off_t end);
// True when the file holds more than `end` bytes by now.
bool grew_past(int fd, off_t end);

// True when some process has the file open for writing, false when none has; nothing
// when the system cannot tell (no leases on this file system, or a file of another
// user). `fd` must be open read-only.
std::optional<bool> open_for_writing_elsewhere(int fd);

}  // namespace trovane::platform
