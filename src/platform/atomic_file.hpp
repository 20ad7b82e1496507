// Whole-file writes that never leave half a file: content goes to a temporary file
// in the same folder, which replaces the target by a rename only once complete.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/carried_appends.hpp"
#include "platform/error.hpp"

namespace trovane::platform {

// Writes `content` as the whole of `target` (created or replaced), checked and
// replaced the way AtomicFile::create describes.
Result<void> write_file_atomic(const std::filesystem::path& target, std::string_view content);

// Seams for tests around the rename of AtomicFile::commit_carrying.
struct CarryHooks {
  std::function<void()> before_rename;  // after every check, right before the rename
  std::function<void()> after_rename;   // right after it, before the late lines are carried
};

// Streams a new version of `target`: append() as often as needed, then commit(), which
// flushes, syncs and renames into place. Without commit() the temporary file is
// removed and `target` stays as it was; SIGINT and SIGTERM remove it too. The
// temporary file is private (0600) while it is written.
//
// create() checks the target before anything is written: a folder, an existing file
// this process may not write, or a name the system refuses fails at once with the
// OS's error. A symbolic link (live or dangling) is followed, so the file it names is
// written and the link stays. A target that is (or links to) a device or a FIFO is
// opened and written in place, never replaced by a regular file.
//
// A replaced file keeps its mode, and its owner and group where the process may set
// them. A new file gets `new_file_mode` as given, or without it 0666 less the umask.
class AtomicFile {
 public:
  static Result<AtomicFile> create(const std::filesystem::path& target);
  static Result<AtomicFile> create(const std::filesystem::path& target, std::optional<mode_t> new_file_mode);
  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&&) = delete;
  AtomicFile(const AtomicFile&) = delete;
  ~AtomicFile();

  Result<void> append(std::string_view bytes);
  // The descriptor of the file being written, with what append() gave so far flushed
  // to it, for a writer that writes on it itself; append() goes on where it left off.
  Result<int> descriptor();
  Result<void> commit();
  // Replaces a file that a writer appends to line by line meanwhile, `carry` reading the
  // file the new content was made from. Every line it gained since is added after the
  // new content, in its order: before the rename as far as it came by then, and after
  // it what came in the last moment or was still being written, until no writer has
  // the old file open. A line the writer starts after the rename goes to the new file
  // itself, so the one case out of order is a line that reached the old file in the
  // moment of the rename: it follows lines the writer appended right after. The new
  // file is locked (flock) until the carry is done, so that another trovane replacing
  // it waits. False when the target is no longer the file `carry` reads (replaced or
  // gone): the temporary file is removed and the target left as it is. A failure up
  // to the rename leaves the target as it was.
  Result<bool> commit_carrying(AppendCarry& carry, const CarryHooks& hooks = {});
  // Removes the temporary file now; `target` is untouched.
  void discard();

  const std::filesystem::path& target() const { return target_; }
  // The file the rename replaces: the target, or the file a link at the target names.
  const std::filesystem::path& final_path() const { return final_; }

 private:
  AtomicFile() = default;
  Result<void> finish_temp();
  Result<void> rename_into_place();
  std::filesystem::path target_;
  // Where the rename goes: the target, or the file a symbolic link target points to, so
  // that replacing a linked file keeps the link.
  std::filesystem::path final_;
  std::filesystem::path temp_;
  std::FILE* file_ = nullptr;
  bool in_place_ = false;     // a device or FIFO, written directly
  mode_t final_mode_ = 0600;  // given to the file just before it takes the target's place
  int cleanup_token_ = -1;
};

}  // namespace trovane::platform
