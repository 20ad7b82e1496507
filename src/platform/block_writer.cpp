// The writing thread of BlockWriter: one block in hand, one waiting, so memory holds
// two blocks beside the one being built; a large file's bytes written past the page cache.
#include "platform/block_writer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace trovane::platform {

namespace {

// What writes past the page cache ask of the memory, the offset and the length; 4 KiB
// covers the blocks of the disks and file systems in use.
constexpr std::size_t kAlign = 4096;
// The bytes gathered for each such write: whole blocks, few calls.
constexpr std::size_t kStage = std::size_t{1} << 20;

Result<void> write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(Error::from_os(errno));
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

bool set_direct(int fd, bool on) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  return ::fcntl(fd, F_SETFL, on ? (flags | O_DIRECT) : (flags & ~O_DIRECT)) == 0;
}

}  // namespace

struct BlockWriter::Aligned {
  char* bytes = static_cast<char*>(std::aligned_alloc(kAlign, kStage));
  ~Aligned() { std::free(bytes); }
};

BlockWriter::BlockWriter(AtomicFile& file) : file_(file) {}

BlockWriter::~BlockWriter() {
  if (thread_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  // Leaves the descriptor as AtomicFile gave it; the staged bytes go with the file.
  if (stage_) set_direct(fd_, false);
}

Result<void> BlockWriter::hand_over(std::string& block) {
  if (!started_) {
    started_ = true;
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      // Then every block is written right here.
    }
  }
  if (!thread_.joinable()) {
    if (failure_) return fail(*failure_);
    auto written = put(block);
    block.clear();
    if (!written) failure_ = written.error();
    return written;
  }
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !pending_full_; });
  if (failure_) return fail(*failure_);
  pending_.swap(block);
  block.clear();
  pending_full_ = true;
  changed_.notify_all();
  return {};
}

Result<void> BlockWriter::finish(std::string_view last) {
  if (thread_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  if (failure_) return fail(*failure_);
  if (!started_) return last.empty() ? Result<void>{} : file_.append(last);
  Result<void> written = put(last);
  if (written) written = end_direct();
  if (!written) failure_ = written.error();
  return written;
}

void BlockWriter::run() {
  std::string writing;
  while (true) {
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return pending_full_ || closing_; });
      if (!pending_full_) return;
      writing.swap(pending_);
      pending_full_ = false;
    }
    changed_.notify_all();
    if (!failed_) {
      auto written = put(writing);
      if (!written) {
        std::lock_guard lock(mutex_);
        failure_ = written.error();
        failed_ = true;
      }
    }
    writing.clear();
  }
}

void BlockWriter::open_out() {
  out_open_ = true;
  Result<int> fd = file_.descriptor();
  if (!fd) return;  // append() then says why
  fd_ = *fd;
  struct stat st {};
  const off_t at = ::lseek(fd_, 0, SEEK_CUR);
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || at < 0 || at % kAlign != 0) return;
  auto stage = std::make_unique<Aligned>();
  if (stage->bytes == nullptr || !set_direct(fd_, true)) return;
  stage_ = std::move(stage);
}

Result<void> BlockWriter::put(std::string_view bytes) {
  if (!out_open_) open_out();
  if (bytes.empty()) return {};
  if (fd_ < 0) return file_.append(bytes);
  if (!stage_) return write_all(fd_, bytes.data(), bytes.size());
  while (!bytes.empty()) {
    const std::size_t n = std::min(kStage - staged_, bytes.size());
    std::memcpy(stage_->bytes + staged_, bytes.data(), n);
    staged_ += n;
    bytes.remove_prefix(n);
    if (staged_ == kStage) {
      if (auto written = write_staged(); !written) return written;
    }
  }
  return {};
}

// The whole stage at once; a system that refuses the write (some file systems take
// the flag and refuse the writes) gets it, and the rest, through the page cache.
Result<void> BlockWriter::write_staged() {
  std::size_t done = 0;
  while (done < staged_) {
    const ssize_t n = ::write(fd_, stage_->bytes + done, staged_ - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EINVAL) return fail(Error::from_os(errno));
    if (n < 0 || static_cast<std::size_t>(n) % kAlign != 0) {
      if (n > 0) done += static_cast<std::size_t>(n);
      // What is left goes through the page cache from here on.
      if (!set_direct(fd_, false)) return fail(Error::from_os(errno));
      auto written = write_all(fd_, stage_->bytes + done, staged_ - done);
      stage_.reset();
      staged_ = 0;
      return written;
    }
    done += static_cast<std::size_t>(n);
  }
  staged_ = 0;
  return {};
}

// The staged end of the file, which need not fill a block, through the page cache.
Result<void> BlockWriter::end_direct() {
  if (!stage_) return {};
  if (!set_direct(fd_, false)) return fail(Error::from_os(errno));
  auto written = write_all(fd_, stage_->bytes, staged_);
  stage_.reset();
  staged_ = 0;
  return written;
}

}  // namespace trovane::platform
