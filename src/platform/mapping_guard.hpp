// A guard for a read-only file mapping: a page touched past the file's end, once another
// program cut the file short, reads as zeros and marks the mapping instead of a SIGBUS.
#pragma once

#include <cstddef>
#include <optional>

namespace trovane::platform {

// While the guard lives, a bus fault inside [begin, begin + length) maps zero pages over
// the mapping from the faulting page to its end and marks it cut short; the read that
// faulted then goes on. Any other SIGBUS goes to the handler that was there before (or
// ends the process as it would have). The process-wide handler is installed on first use
// and stays. Several threads may read and fault in guarded mappings at once.
class MappingGuard {
 public:
  // Nothing when the table of guarded mappings is full.
  static std::optional<MappingGuard> guard(const void* begin, std::size_t length);
  MappingGuard(MappingGuard&& other) noexcept;
  MappingGuard& operator=(MappingGuard&& other) noexcept;
  MappingGuard(const MappingGuard&) = delete;
  // Stops guarding; to be done before the range is unmapped, once no thread reads it.
  ~MappingGuard();

  // True once a page past the file's end was touched: from there on the mapping holds
  // zeros where the file's bytes were, so what was read from it cannot be trusted.
  bool cut_short() const;

 private:
  explicit MappingGuard(int slot) : slot_(slot) {}
  int slot_ = -1;
};

}  // namespace trovane::platform
