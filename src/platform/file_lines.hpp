// Lines of a file read from its start or from its end, block by block, so that a scan
// of a few lines at either end never reads the whole file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace trovane::platform {

// The longest line a line reader holds. A longer one (a crash can leave a file of
// gigabytes without a line feed) is reported as overlong instead of being gathered.
inline constexpr std::size_t kMaxLineBytes = std::size_t{64} << 20;

// "Line {number} of {path} is longer than 64 MiB": how a reader that must not pass over
// a line reports one it could not hold.
Error overlong_line_error(std::size_t number, std::string_view path);

// A file opened for reading; closed when the object goes.
class OpenFile {
 public:
  // Opens without blocking (a FIFO never waits for a writer) and notes what the entry is.
  static Result<OpenFile> open(const std::filesystem::path& path);
  // Opens for reading from start to end: a FIFO waits for its writer and is then read
  // as it comes.
  static Result<OpenFile> open_stream(const std::filesystem::path& path);
  OpenFile(OpenFile&& other) noexcept;
  OpenFile& operator=(OpenFile&&) = delete;
  OpenFile(const OpenFile&) = delete;
  ~OpenFile();

  int fd() const { return fd_; }
  bool is_regular() const { return regular_; }
  bool is_directory() const { return directory_; }
  std::int64_t size() const { return size_; }
  // Nothing for a regular file; else the error a whole-file read reports for it
  // ("Is a directory" or "not a regular file"), rather than blocking on a FIFO.
  Result<void> require_regular() const;

 private:
  static Result<OpenFile> open_with(const std::filesystem::path& path, int flags);
  OpenFile(int fd, bool regular, bool directory, std::int64_t size)
      : fd_(fd), regular_(regular), directory_(directory), size_(size) {}
  int fd_ = -1;
  bool regular_ = false;
  bool directory_ = false;
  std::int64_t size_ = 0;
};

// A sequence of lines. A line ends at a line feed, and a carriage return right before
// it is dropped; the text after the last line feed is a line only when not empty (and
// keeps a carriage return it ends in).
class LineSource {
 public:
  virtual ~LineSource() = default;
  // The next line, valid until the next call; nullopt at the end or on a read failure.
  virtual std::optional<std::string_view> next() = 0;
  // The OS error that ended the lines early, 0 when none.
  virtual int error() const { return 0; }
  // True when the line next() just gave was longer than the reader's limit: its text
  // was not kept and the view is empty. The next call goes on after that line.
  virtual bool overlong() const { return false; }
};

// Lines from the start of the file to its current end. A file that cannot be read at
// an offset (a pipe) is read sequentially instead.
class ForwardLines final : public LineSource {
 public:
  explicit ForwardLines(int fd, std::size_t block = 1 << 20, std::size_t max_line = kMaxLineBytes)
      : fd_(fd), block_(block), max_line_(max_line) {}
  std::optional<std::string_view> next() override;
  int error() const override { return error_; }
  bool overlong() const override { return overlong_; }
  // How many bytes were read from the file: once next() gave nullopt, where the file
  // ended when it was read, every byte before it handed out in lines.
  std::int64_t offset() const { return offset_; }

 private:
  bool read_more();
  int fd_;
  std::size_t block_;
  std::size_t max_line_;
  bool sequential_ = false;  // pread is refused: plain reads from where the file is
  bool overlong_ = false;
  bool skipping_ = false;  // passing over the rest of an overlong line
  std::string buf_;
  std::size_t begin_ = 0;  // start of the line not yet handed out
  std::size_t scan_ = 0;   // bytes before this hold no line feed after begin_
  std::int64_t offset_ = 0;
  bool eof_ = false;
  int error_ = 0;
};

// Lines from the end of the file (its size when constructed) backwards to the start.
// A long line is gathered with growing reads, so its cost stays linear.
class BackwardLines final : public LineSource {
 public:
  BackwardLines(int fd, std::int64_t size, std::size_t block = 64 << 10, std::size_t max_line = kMaxLineBytes)
      : fd_(fd), block_(block), max_line_(max_line), buf_start_(size) {}
  std::optional<std::string_view> next() override;
  int error() const override { return error_; }
  bool overlong() const override { return overlong_; }

 private:
  bool prepend();
  // Passes over the rest of an overlong line, back to the line feed before it.
  bool skip_back();
  int fd_;
  std::size_t block_;
  std::size_t max_line_;
  bool overlong_ = false;
  bool skipping_ = false;
  std::int64_t buf_start_;  // file offset of buf_[0]
  std::string buf_;         // buf_[0, end_) is not handed out yet; it ends where the next line ends
  std::size_t end_ = 0;
  std::size_t unsearched_ = 0;  // buf_[0, unsearched_) not yet searched for a line feed
  bool started_ = false;
  bool terminated_ = false;  // the text at the end of buf_ was followed by a line feed
  bool done_ = false;
  int error_ = 0;
};

}  // namespace trovane::platform
