// Files and folders a provider creates inside an agent's store, private to the user:
// folders 0700, a new file written under a temporary name at 0600 and renamed into place.
#pragma once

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
// temporary file is removed, so a failure never leaves half a file at `target`.
class NewPrivateFile {
 public:
  static Result<NewPrivateFile> create(const std::filesystem::path& target);
  NewPrivateFile(NewPrivateFile&& other) noexcept;
  NewPrivateFile& operator=(NewPrivateFile&&) = delete;
  NewPrivateFile(const NewPrivateFile&) = delete;
  ~NewPrivateFile();

  Result<void> append(std::string_view bytes);
  // Flushes, syncs and renames into place.
  Result<void> commit();

 private:
  NewPrivateFile(std::filesystem::path target, std::filesystem::path temp, std::FILE* file)
      : target_(std::move(target)), temp_(std::move(temp)), file_(file) {}
  void discard();
  std::filesystem::path target_;
  std::filesystem::path temp_;
  std::FILE* file_ = nullptr;
};

// Appends one line (`line` holds its own final "\n") to a JSON Lines file, creating
// the file with mode 0600 when missing. When the file is not empty and its last byte
// is not "\n", a "\n" goes first, so a cut-off last line cannot swallow the new one.
// The bytes go out in one write.
Result<void> append_line_private(const std::filesystem::path& path, std::string_view line);

}  // namespace trovane::platform
