// Files and folders a provider creates inside an agent's store, private to the user:
// folders 0700, a new file written under a temporary name at 0600 and renamed into place.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <string_view>

#include "platform/error.hpp"

namespace trovane::platform {

// Creates `dir` and each missing folder above it with mode 0700; folders that exist
// already are kept as they are. The end must be a folder.
Result<void> create_private_dirs(const std::filesystem::path& dir);

// A file that does not exist yet, built under a hidden temporary name beside it with
// mode 0600 and renamed to `target` by commit() once complete. Without commit() the
// temporary file is removed, so a failure never leaves half a file at `target`; SIGINT
// and SIGTERM remove it too.
class NewPrivateFile {
 public:
  static Result<NewPrivateFile> create(const std::filesystem::path& target);
  NewPrivateFile(NewPrivateFile&& other) noexcept;
  NewPrivateFile& operator=(NewPrivateFile&&) = delete;
  NewPrivateFile(const NewPrivateFile&) = delete;
  ~NewPrivateFile();

  Result<void> append(std::string_view bytes);
  // Flushes, syncs and closes the temporary file, so that commit() only renames; the
  // slow part can then run before a lock is taken.
  Result<void> finish();
  // finish() when not done yet, then renames into place.
  Result<void> commit();

 private:
  NewPrivateFile(std::filesystem::path target, std::filesystem::path temp, std::FILE* file, int token)
      : target_(std::move(target)), temp_(std::move(temp)), file_(file), cleanup_token_(token) {}
  void discard();
  std::filesystem::path target_;
  std::filesystem::path temp_;
  std::FILE* file_ = nullptr;
  bool finished_ = false;  // closed, the temporary complete and still to be renamed
  int cleanup_token_ = -1;
};

// One line appended to a JSON Lines file (`line` holds its own final "\n"), the file
// created with mode 0600 when missing. When the file is not empty and its last byte is
// not "\n", a "\n" goes first, so a cut-off last line cannot swallow the new one. The
// bytes go out in one write; a failed write is cut off again. Until the object goes,
// undo() takes the line back: the file is cut back to its old length, or removed when
// the append created it.
class AppendedLine {
 public:
  static Result<AppendedLine> append(const std::filesystem::path& path, std::string_view line);
  AppendedLine(AppendedLine&& other) noexcept;
  AppendedLine& operator=(AppendedLine&&) = delete;
  AppendedLine(const AppendedLine&) = delete;
  ~AppendedLine();

  void undo();

 private:
  AppendedLine(std::filesystem::path path, int fd, off_t old_size, bool created)
      : path_(std::move(path)), fd_(fd), old_size_(old_size), created_(created) {}
  std::filesystem::path path_;
  int fd_ = -1;
  off_t old_size_ = 0;
  bool created_ = false;
};

}  // namespace trovane::platform
