// Private folders and files in the agents' stores: 0700 folders, 0600 files, new files
// complete or absent, appended lines never glued to a cut-off last line.
#include "platform/private_file.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "platform/interrupt_cleanup.hpp"

namespace trovane::platform {

namespace fs = std::filesystem;

namespace {

// Falls back to EIO when errno is 0, since a stdio call can fail without setting it. append() and
// finish() clear errno before such calls, so an old value is not reported as the cause.
Error last_os_error() {
  return Error::from_os(errno != 0 ? errno : EIO);
}

// For "f.jsonl" this gives something like ".f.jsonl.tmp-Ab3xY9" in the target's own folder, so
// that commit() can rename within one file system.
fs::path temp_name(const fs::path& target) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix(6, '\0');
  for (char& c : suffix) c = kAlphabet[arc4random_uniform(sizeof kAlphabet - 1)];
  std::string name = target.filename().native();
  // The cut keeps the whole name to 1 + 200 + 5 + 6 = 212 bytes at most, below the usual limit of
  // 255.
  if (name.size() > 200) name.resize(200);
  return target.parent_path() / ("." + name + ".tmp-" + suffix);
}

// A write may take only some of the bytes, so the rest is sent again until none is left; EINTR
// just repeats the call.
Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error());
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

Result<void> create_private_dirs(const fs::path& dir) {
  std::vector<fs::path> missing;
  // Climbs until something exists. With only "a" present, "a/b/c" collects "a/b/c" and then "a/b",
  // which the second loop makes in reverse, parents first.
  for (fs::path p = dir; !p.empty(); p = p.parent_path()) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) == 0) break;
    missing.push_back(p);
    // The root is its own parent, so without this the walk would not end.
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // mkdir applies the umask on top; 0700 has nothing left for it to take.
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return fail(last_os_error());
  }
  // Settles what the steps above let through: a plain file at `dir`, or one behind an EEXIST, ends
  // here as ENOTDIR. stat follows links, so a link to a folder passes.
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return fail(last_os_error());
  if (!S_ISDIR(st.st_mode)) return fail(Error::from_os(ENOTDIR));
  return {};
}

Result<NewPrivateFile> NewPrivateFile::create(const fs::path& target) {
  fs::path temp;
  int fd = -1;
  int token = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = temp_name(target);
    // Noted before it exists, so that an interrupt right after it appears removes it.
    token = remember_temp_file(temp.c_str());
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) break;
    // Kept aside because forget_temp_file() may change errno, which last_os_error() reads after
    // the loop. Only EEXIST, a name already taken, earns another attempt.
    const int error = errno;
    forget_temp_file(token);
    token = -1;
    errno = error;
    if (error != EEXIST) break;
  }
  if (fd < 0) return fail(last_os_error());
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) {
    const Error error = last_os_error();
    ::close(fd);
    ::unlink(temp.c_str());
    forget_temp_file(token);
    return fail(error);
  }
  return NewPrivateFile(target, std::move(temp), file, token);
}

// The source is left with no file and not finished, so its destructor does not delete the
// temporary this object now owns.
NewPrivateFile::NewPrivateFile(NewPrivateFile&& other) noexcept
    : target_(std::move(other.target_)),
      temp_(std::move(other.temp_)),
      file_(std::exchange(other.file_, nullptr)),
      finished_(std::exchange(other.finished_, false)),
      cleanup_token_(std::exchange(other.cleanup_token_, -1)) {}

NewPrivateFile::~NewPrivateFile() {
  discard();
}

void NewPrivateFile::discard() {
  // True after a commit, an earlier discard or a move, when there is no temporary left to remove.
  if (file_ == nullptr && !finished_) return;
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  finished_ = false;
  ::unlink(temp_.c_str());
  forget_temp_file(std::exchange(cleanup_token_, -1));
}

Result<void> NewPrivateFile::append(std::string_view bytes) {
  if (file_ == nullptr) return fail(Error::from_os(EBADF));
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) return fail(last_os_error());
  return {};
}

Result<void> NewPrivateFile::finish() {
  if (finished_) return {};
  if (file_ == nullptr) return fail(Error::from_os(EBADF));
  errno = 0;
  // fflush hands stdio's buffer to the kernel and only then can fsync bring it to the disk; a full
  // disk may first show here rather than in append().
  if (std::fflush(file_) != 0 || ::fsync(::fileno(file_)) != 0) {
    const Error error = last_os_error();
    discard();
    return fail(error);
  }
  // fclose ends the stream even when it fails, so file_ is cleared first. Setting finished_ lets
  // discard() still remove the temporary.
  std::FILE* file = std::exchange(file_, nullptr);
  finished_ = true;
  errno = 0;
  if (std::fclose(file) != 0) {
    const Error error = last_os_error();
    discard();
    return fail(error);
  }
  return {};
}

Result<void> NewPrivateFile::commit() {
  if (auto finished = finish(); !finished) return finished;
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    const Error error = last_os_error();
    discard();
    return fail(error);
  }
  // The temporary name is gone after the rename; clearing this keeps the destructor from unlinking
  // that path.
  finished_ = false;
  forget_temp_file(std::exchange(cleanup_token_, -1));
  return {};
}

Result<AppendedLine> AppendedLine::append(const fs::path& path, std::string_view line) {
  bool created = true;
  // O_EXCL tells whether this call made the file, which decides if undo() removes it or cuts it
  // back.
  int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0 && errno == EEXIST) {
    created = false;
    fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC | O_NOCTTY);
  }
  if (fd < 0) return fail(last_os_error());
  AppendedLine out(path, fd, 0, created);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const Error error = last_os_error();
    out.undo();
    return fail(error);
  }
  out.old_size_ = st.st_size;
  std::string bytes;
  if (st.st_size > 0) {
    char last = '\n';
    if (::pread(fd, &last, 1, st.st_size - 1) != 1) return fail(last_os_error());
    // A file ending in "cut" that gets "c\n" is sent "\nc\n" in one piece.
    if (last != '\n') bytes.push_back('\n');
  }
  bytes.append(line);
  Result<void> written = write_all(fd, bytes);
  if (written && ::fsync(fd) != 0) written = fail(last_os_error());
  if (!written) {
    out.undo();
    return fail(std::move(written.error()));
  }
  return out;
}

AppendedLine::AppendedLine(AppendedLine&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      old_size_(other.old_size_),
      created_(other.created_) {}

AppendedLine::~AppendedLine() {
  if (fd_ >= 0) ::close(fd_);
}

// Closing sets fd_ to -1, so a second undo(), or one on a moved-from object, does nothing.
void AppendedLine::undo() {
  if (fd_ < 0) return;
  // Cutting a file shorter needs no room on the disk, so the undo holds when the disk
  // is what failed.
  if (created_) {
    (void)::unlink(path_.c_str());
  } else {
    (void)::ftruncate(fd_, old_size_);
    (void)::fsync(fd_);
  }
  ::close(std::exchange(fd_, -1));
}

}  // namespace trovane::platform
