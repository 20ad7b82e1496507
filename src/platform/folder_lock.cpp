// The folder lock: an open descriptor of the folder and flock on it. flock belongs to
// the open file, so two locks in one process exclude each other as well.
#include "platform/folder_lock.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/system.hpp"

namespace trovane::platform {

Result<FolderLock> FolderLock::acquire(const std::filesystem::path& folder) {
  const auto failed = [&](int error) {
    return fail(Error::from_os(error).context(fmt::format("Failed to lock {}", path_text(folder))));
  };
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return failed(errno);
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int error = errno;
    ::close(fd);
    return failed(error);
  }
  return FolderLock(fd);
}

Result<void> lock_open_file(int fd) {
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return fail(Error::from_os(errno));
  }
  return {};
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace trovane::platform
