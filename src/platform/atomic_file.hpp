// Whole-file writes that never leave half a file: content goes to a temporary file
// in the same folder, which replaces the target by a rename only once complete.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string_view>

#include "platform/error.hpp"

namespace trovane::platform {

// Writes `content` as the whole of `target` (created or replaced).
Result<void> write_file_atomic(const std::filesystem::path& target, std::string_view content);

// Streams a new version of `target`: append() as often as needed, then commit(), which
// flushes, syncs and renames into place. Without commit() the temporary file is
// removed and `target` stays as it was. A new file gets mode 0666 less the umask; a
// replaced one keeps its mode. Errors are the OS's text.
class AtomicFile {
 public:
  static Result<AtomicFile> create(const std::filesystem::path& target);
  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&&) = delete;
  AtomicFile(const AtomicFile&) = delete;
  ~AtomicFile();

  Result<void> append(std::string_view bytes);
  Result<void> commit();
  // Removes the temporary file now; `target` is untouched.
  void discard();

  const std::filesystem::path& target() const { return target_; }

 private:
  AtomicFile(std::filesystem::path target, std::filesystem::path final_path,
             std::filesystem::path temp, std::FILE* file)
      : target_(std::move(target)),
        final_(std::move(final_path)),
        temp_(std::move(temp)),
        file_(file) {}
  std::filesystem::path target_;
  // Where the rename goes: the target, or the file a symbolic link target points to, so
  // that replacing a linked file keeps the link.
  std::filesystem::path final_;
  std::filesystem::path temp_;
  std::FILE* file_ = nullptr;
};

}  // namespace trovane::platform
