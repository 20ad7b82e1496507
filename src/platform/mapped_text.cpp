// Mapping a whole text file read-only and privately, guarded against the file being cut
// short; its pages are dropped from the mapping behind the reader, a mebibyte or more at a time.
#include "platform/mapped_text.hpp"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "platform/file_lines.hpp"
#include "platform/read_text_file.hpp"
#include "platform/text.hpp"

namespace trovane::platform {

namespace {

constexpr std::size_t kReleaseStep = std::size_t{1} << 20;
constexpr std::size_t kCheckChunk = std::size_t{4} << 20;

bool is_continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

Result<MappedText> MappedText::open(const std::filesystem::path& path) {
  MappedText out;
  Result<OpenFile> file = OpenFile::open(path);
  if (!file) return fail(std::move(file.error()));
  if (auto regular = file->require_regular(); !regular) return fail(std::move(regular.error()));
  const auto size = static_cast<std::size_t>(file->size() > 0 ? file->size() : 0);
  void* map = size > 0 ? ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file->fd(), 0) : MAP_FAILED;
  if (map != MAP_FAILED) {
    // Guarded before any page is touched: the file can be cut short from the moment its
    // size was taken.
    out.guard_ = MappingGuard::guard(map, size);
    if (!out.guard_) {
      ::munmap(map, size);
      map = MAP_FAILED;
    }
  }
  if (map == MAP_FAILED) {
    // No size to map by (a file of the kernel's, say), no mapping to be had, or too
    // many mappings guarded at once.
    auto text = read_text_file(path);
    if (!text) return fail(std::move(text.error()));
    out.owned_ = std::move(*text);
    return out;
  }
  out.map_ = static_cast<const char*>(map);
  out.size_ = size;
  out.file_.emplace(std::move(*file));
  ::madvise(map, size, MADV_SEQUENTIAL);
  // Checked a few mebibytes at a time, each piece let go once checked. A piece ends
  // before a byte that starts a character (or, in a run of more continuation bytes
  // than a character has, anywhere), so the pieces are UTF-8 exactly when the whole is.
  for (std::size_t start = 0; start < size;) {
    std::size_t end = std::min(size, start + kCheckChunk);
    for (int back = 0; back < 3 && end < size && end > start + 1 && is_continuation(out.map_[end]); ++back) --end;
    if (!text::is_valid_utf8(std::string_view(out.map_ + start, end - start))) {
      return fail("stream did not contain valid UTF-8");
    }
    out.release_before(end);
    start = end;
  }
  if (auto intact = out.intact(); !intact) return fail(std::move(intact.error()));
  // The reading that follows maps the pages in again from the start.
  out.released_ = 0;
  return out;
}

MappedText::MappedText(MappedText&& other) noexcept
    : map_(std::exchange(other.map_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      released_(std::exchange(other.released_, 0)),
      guard_(std::move(other.guard_)),
      file_(std::move(other.file_)),
      owned_(std::move(other.owned_)) {}

MappedText::~MappedText() {
  if (map_ == nullptr) return;
  guard_.reset();  // no fault may be mended in the range once it is unmapped
  ::munmap(const_cast<char*>(map_), size_);
}

Result<void> MappedText::intact() const {
  if (map_ == nullptr) return {};
  // A fault marks a cut before the last page; one within that page reads as zeros
  // without a fault, and only the file's size tells it.
  struct stat now {};
  const bool shorter = ::fstat(file_->fd(), &now) == 0 && static_cast<std::size_t>(now.st_size) < size_;
  if (shorter || guard_->cut_short()) return fail("the file was cut short while it was being read");
  return {};
}

void MappedText::release_before(std::size_t offset) {
  if (map_ == nullptr) return;
  static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t end = std::min(offset, size_) / page * page;
  // A mebibyte or more at once, and whatever is left once the end was reached.
  if (end <= released_ || (end < released_ + kReleaseStep && end != size_ / page * page)) return;
  ::madvise(const_cast<char*>(map_) + released_, end - released_, MADV_DONTNEED);
  released_ = end;
}

}  // namespace trovane::platform
