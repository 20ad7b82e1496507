// An exclusive lock on a folder for the writers of the files inside it, so that two
// processes never read, change and write the same file at once.
#pragma once

#include <filesystem>

#include "platform/error.hpp"

namespace trovane::platform {

// Holds flock(LOCK_EX) on the folder itself, opened read-only, so taking the lock adds
// nothing to the folder. Every process that changes those files takes the same lock;
// it is released when the object goes, or by the system when the process ends.
class FolderLock {
 public:
  // Waits until no other holder is left. The OS's error when the folder cannot be
  // opened or locked, with "Failed to lock {}" (the folder) as context.
  static Result<FolderLock> acquire(const std::filesystem::path& folder);
  FolderLock(FolderLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FolderLock& operator=(FolderLock&&) = delete;
  FolderLock(const FolderLock&) = delete;
  ~FolderLock();

 private:
  explicit FolderLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// The same lock on one open file, held until `fd` is closed: writers that replace the
// file take it on the file they read, so two of them never replace it at once.
Result<void> lock_open_file(int fd);

}  // namespace trovane::platform
