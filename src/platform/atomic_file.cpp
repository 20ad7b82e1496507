// Whole-file replacement through a temporary file beside the target: written, flushed,
// synced to disk, then renamed over the target, so readers see the old or the new file.
#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace trovane::platform {

namespace fs = std::filesystem;

namespace {

Error last_os_error() { return Error::from_os(errno != 0 ? errno : EIO); }

std::string random_suffix() {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string out(6, '\0');
  for (char& c : out) c = kAlphabet[arc4random_uniform(sizeof kAlphabet - 1)];
  return out;
}

// A hidden name in the same folder, so that the final rename never crosses file systems.
fs::path temp_name(const fs::path& final_path) {
  std::string name = final_path.filename().native();
  if (name.size() > 200) name.resize(200);  // stay below the file-name limit
  return final_path.parent_path() / ("." + name + ".tmp-" + random_suffix());
}

// Best effort: makes the rename itself durable.
void sync_folder(const fs::path& file) {
  const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

Result<AtomicFile> AtomicFile::create(const fs::path& target) {
  // Replacing a linked file replaces the file it points to and keeps the link.
  fs::path final_path = target;
  std::error_code ec;
  if (fs::is_symlink(target, ec)) {
    fs::path resolved = fs::canonical(target, ec);
    if (!ec) final_path = std::move(resolved);
  }

  struct stat existing {};
  const bool replacing = ::stat(final_path.c_str(), &existing) == 0;

  fs::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = temp_name(final_path);
    // 0666 here lets the kernel apply the umask, as for any newly created file.
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return fail(last_os_error());

  if (replacing && ::fchmod(fd, existing.st_mode & 07777) != 0) {
    const Error error = last_os_error();
    ::close(fd);
    ::unlink(temp.c_str());
    return fail(error);
  }
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) {
    const Error error = last_os_error();
    ::close(fd);
    ::unlink(temp.c_str());
    return fail(error);
  }
  return AtomicFile(target, std::move(final_path), std::move(temp), file);
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : target_(std::move(other.target_)),
      final_(std::move(other.final_)),
      temp_(std::move(other.temp_)),
      file_(other.file_) {
  other.file_ = nullptr;
}

AtomicFile::~AtomicFile() { discard(); }

Result<void> AtomicFile::append(std::string_view bytes) {
  if (file_ == nullptr) return fail(Error::from_os(EBADF));
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
    return fail(last_os_error());
  }
  return {};
}

Result<void> AtomicFile::commit() {
  if (file_ == nullptr) return fail(Error::from_os(EBADF));
  errno = 0;
  if (std::fflush(file_) != 0 || ::fsync(::fileno(file_)) != 0) {
    const Error error = last_os_error();
    discard();
    return fail(error);
  }
  std::FILE* file = file_;
  file_ = nullptr;
  errno = 0;
  if (std::fclose(file) != 0) {
    const Error error = last_os_error();
    ::unlink(temp_.c_str());
    return fail(error);
  }
  if (::rename(temp_.c_str(), final_.c_str()) != 0) {
    const Error error = last_os_error();
    ::unlink(temp_.c_str());
    return fail(error);
  }
  sync_folder(final_);
  return {};
}

void AtomicFile::discard() {
  if (file_ == nullptr) return;
  std::fclose(file_);
  file_ = nullptr;
  ::unlink(temp_.c_str());
}

Result<void> write_file_atomic(const fs::path& target, std::string_view content) {
  Result<AtomicFile> file = AtomicFile::create(target);
  if (!file) return fail(std::move(file.error()));
  if (auto ok = file->append(content); !ok) return ok;
  return file->commit();
}

}  // namespace trovane::platform
