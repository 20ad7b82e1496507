// A whole file that must hold UTF-8 text, mapped rather than read into memory, for a
// large file parsed in one piece: the pages the reading has passed can be let go.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.hpp"
#include "platform/file_lines.hpp"
#include "platform/mapping_guard.hpp"

namespace trovane::platform {

class MappedText {
 public:
  // The file's bytes, checked as read_text_file checks them and failing with the same
  // errors. A file that cannot be mapped (or tells no size) is read instead. A file
  // another program cuts short meanwhile fails as intact() does.
  static Result<MappedText> open(const std::filesystem::path& path);
  MappedText(MappedText&& other) noexcept;
  MappedText& operator=(MappedText&&) = delete;
  MappedText(const MappedText&) = delete;
  ~MappedText();

  std::string_view text() const { return map_ != nullptr ? std::string_view(map_, size_) : owned_; }
  // Lets go of the whole pages before `offset`, so that they no longer count as this
  // process's memory; read again, they come back from the file as they were.
  void release_before(std::size_t offset);

  // Nothing while every byte text() gave is the file's; once another program cut the
  // file short under the mapping (the bytes past its new end read as zeros), it is "the
  // file was cut short while it was being read". A reader checks it before it uses what
  // it made of the text, whatever that was.
  Result<void> intact() const;

 private:
  MappedText() = default;

  const char* map_ = nullptr;
  std::size_t size_ = 0;
  std::size_t released_ = 0;
  std::optional<MappingGuard> guard_;  // while mapped
  std::optional<OpenFile> file_;       // while mapped: its size tells a cut within the last page
  std::string owned_;                  // the text of a file that was read rather than mapped
};

}  // namespace trovane::platform
