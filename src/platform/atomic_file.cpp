// Whole-file replacement through a temporary file beside the target: written, flushed,
// synced to disk, then renamed over the target, so readers see the old or the new file.
#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/folder_lock.hpp"
#include "platform/interrupt_cleanup.hpp"

namespace trovane::platform {

namespace fs = std::filesystem;

namespace {

Error last_os_error() {
  return Error::from_os(errno != 0 ? errno : EIO);
}

std::string random_suffix() {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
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

// The file a chain of symbolic links ends at, dangling or not; the path itself when
// it is no link. A loop is left for the later stat to report.
fs::path follow_links(const fs::path& target) {
  fs::path at = target;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    std::error_code ec;
    fs::path to = fs::read_symlink(at, ec);
    if (ec) return at;
    at = to.is_absolute() ? to : at.parent_path() / to;
  }
  return at;
}

// The umask without changing it (umask() itself can only be read by setting it,
// which would race with other threads creating files).
mode_t current_umask() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Umask:", 0) == 0)
      return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
  }
  return 022;
}

}  // namespace

Result<AtomicFile> AtomicFile::create(const fs::path& target) {
  return create(target, std::nullopt);
}

Result<AtomicFile> AtomicFile::create(const fs::path& target, std::optional<mode_t> new_file_mode) {
  AtomicFile out;
  out.target_ = target;
  out.final_ = follow_links(target);

  struct stat existing {};
  bool replacing = false;
  if (::stat(out.final_.c_str(), &existing) == 0) {
    replacing = true;
  } else if (errno != ENOENT) {
    return fail(last_os_error());  // a name the system refuses, a loop of links...
  }

  if (replacing && S_ISDIR(existing.st_mode)) return fail(Error::from_os(EISDIR));
  if (replacing && !S_ISREG(existing.st_mode)) {
    // A device or FIFO: the write goes to it, and the entry stays what it is.
    const int fd = ::open(out.final_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return fail(last_os_error());
    out.file_ = ::fdopen(fd, "wb");
    if (out.file_ == nullptr) {
      const Error error = last_os_error();
      ::close(fd);
      return fail(error);
    }
    out.in_place_ = true;
    return out;
  }
  // The rename needs only the folder's permission; a file the user made read-only
  // must not be replaced all the same.
  if (replacing && ::faccessat(AT_FDCWD, out.final_.c_str(), W_OK, AT_EACCESS) != 0) {
    return fail(last_os_error());
  }

  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    out.temp_ = temp_name(out.final_);
    // Noted before it exists, so that an interrupt right after the file appears still
    // removes it; a name taken by another file is forgotten again at once.
    out.cleanup_token_ = remember_temp_file(out.temp_.c_str());
    fd = ::open(out.temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) break;
    const int error = errno;
    forget_temp_file(out.cleanup_token_);
    out.cleanup_token_ = -1;
    errno = error;
    if (error != EEXIST) break;
  }
  if (fd < 0) return fail(last_os_error());

  if (replacing) {
    out.final_mode_ = existing.st_mode & 07777;
    // Keep owner and group (a rename run as root must leave a file the agent can still
    // append to); where the process may not give the file away, at least the group.
    if (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) {
      if (::fchown(fd, existing.st_uid, existing.st_gid) != 0) {
        (void)::fchown(fd, static_cast<uid_t>(-1), existing.st_gid);
      }
    }
  } else {
    out.final_mode_ = new_file_mode ? *new_file_mode : (0666 & ~current_umask());
  }
  out.file_ = ::fdopen(fd, "wb");
  if (out.file_ == nullptr) {
    const Error error = last_os_error();
    ::close(fd);
    ::unlink(out.temp_.c_str());
    forget_temp_file(out.cleanup_token_);
    return fail(error);
  }
  return out;
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : target_(std::move(other.target_)),
      final_(std::move(other.final_)),
      temp_(std::move(other.temp_)),
      file_(other.file_),
      in_place_(other.in_place_),
      final_mode_(other.final_mode_),
      cleanup_token_(other.cleanup_token_) {
  other.file_ = nullptr;
  other.cleanup_token_ = -1;
}

AtomicFile::~AtomicFile() {
  discard();
}

Result<void> AtomicFile::append(std::string_view bytes) {
  if (file_ == nullptr) return fail(Error::from_os(EBADF));
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
    return fail(last_os_error());
  }
  return {};
}

Result<int> AtomicFile::descriptor() {
  if (file_ == nullptr) return fail(Error::from_os(EBADF));
  errno = 0;
  if (std::fflush(file_) != 0) return fail(last_os_error());
  return ::fileno(file_);
}

// Flushes, gives the file its final mode, syncs and closes it; the temporary file is
// removed on failure.
Result<void> AtomicFile::finish_temp() {
  if (file_ == nullptr) return fail(Error::from_os(EBADF));
  errno = 0;
  if (std::fflush(file_) != 0 || ::fchmod(::fileno(file_), final_mode_) != 0 || ::fsync(::fileno(file_)) != 0) {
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
    forget_temp_file(cleanup_token_);
    cleanup_token_ = -1;
    return fail(error);
  }
  return {};
}

Result<void> AtomicFile::commit() {
  if (in_place_) {
    if (file_ == nullptr) return fail(Error::from_os(EBADF));
    std::FILE* file = file_;
    file_ = nullptr;
    errno = 0;
    const bool flushed = std::fflush(file) == 0;
    const Error error = last_os_error();
    const bool closed = std::fclose(file) == 0;
    if (!flushed) return fail(error);
    if (!closed) return fail(last_os_error());
    return {};
  }
  if (auto done = finish_temp(); !done) return done;
  return rename_into_place();
}

Result<void> AtomicFile::rename_into_place() {
  const int renamed = ::rename(temp_.c_str(), final_.c_str());
  const Error error = last_os_error();
  if (renamed != 0) ::unlink(temp_.c_str());
  forget_temp_file(cleanup_token_);
  cleanup_token_ = -1;
  if (renamed != 0) return fail(error);
  sync_folder(final_);
  return {};
}

Result<bool> AtomicFile::commit_carrying(AppendCarry& carry, const CarryHooks& hooks) {
  if (in_place_) return fail(Error::from_os(EINVAL));
  if (file_ == nullptr) return fail(Error::from_os(EBADF));
  const auto failed = [&](Error error) -> Result<bool> {
    discard();
    return fail(std::move(error));
  };
  errno = 0;
  if (std::fflush(file_) != 0) return failed(last_os_error());
  // A second descriptor of the new file that outlives the stream: the carry after the
  // rename writes through it at the end of the file, beside the writer's own appends.
  const int out = ::fcntl(::fileno(file_), F_DUPFD_CLOEXEC, 0);
  if (out < 0) return failed(last_os_error());
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{out};
  if (::fcntl(out, F_SETFL, O_APPEND) != 0) return failed(last_os_error());
  if (auto locked = lock_open_file(out); !locked) return failed(std::move(locked.error()));
  // What came while the new content was made goes in now, so that only the last
  // moment's lines can come later. A writer that never pauses is not waited for.
  for (int round = 0; round < 8; ++round) {
    Result<bool> copied = carry.copy_lines(out);
    if (!copied) return failed(std::move(copied.error()));
    if (!*copied) break;
  }
  if (auto done = finish_temp(); !done) return fail(std::move(done.error()));
  const auto drop_temp = [&] {
    ::unlink(temp_.c_str());
    forget_temp_file(cleanup_token_);
    cleanup_token_ = -1;
  };
  struct stat made {};
  if (::fstat(out, &made) != 0) {
    const Error error = last_os_error();
    drop_temp();
    return fail(error);
  }
  struct stat now {};
  struct stat source {};
  const bool same = ::stat(final_.c_str(), &now) == 0 && ::fstat(carry.source(), &source) == 0 &&
                    now.st_dev == source.st_dev && now.st_ino == source.st_ino;
  if (!same) {
    drop_temp();
    return false;
  }
  // The rename and the carry after it are one step: an interrupt in between would lose
  // the lines still to be carried, so it waits until they are.
  const InterruptsDeferred deferred;
  if (hooks.before_rename) hooks.before_rename();
  if (auto renamed = rename_into_place(); !renamed) return fail(renamed.error());
  carry.note_rename(made.st_size);
  if (hooks.after_rename) hooks.after_rename();
  if (auto carried = carry.copy_to_the_end(out); !carried) return fail(std::move(carried.error()));
  if (::fsync(out) != 0) return fail(last_os_error());
  return true;
}

void AtomicFile::discard() {
  if (file_ == nullptr) return;
  std::fclose(file_);
  file_ = nullptr;
  if (in_place_) return;
  ::unlink(temp_.c_str());
  forget_temp_file(cleanup_token_);
  cleanup_token_ = -1;
}

Result<void> write_file_atomic(const fs::path& target, std::string_view content) {
  Result<AtomicFile> file = AtomicFile::create(target);
  if (!file) return fail(std::move(file.error()));
  if (auto ok = file->append(content); !ok) return ok;
  return file->commit();
}

}  // namespace trovane::platform
