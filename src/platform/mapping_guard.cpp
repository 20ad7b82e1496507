// The SIGBUS handler behind MappingGuard and its table of guarded ranges, read by the
// handler without locks: every field is a lock-free atomic and each slot a sequence lock.
#include "platform/mapping_guard.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <utility>

namespace trovane::platform {

namespace {

// A slot's tag counts its uses: even while free, odd while it guards a range. The range
// is written while the slot is held by no one, so a handler that reads the same odd tag
// before and after the range saw one whole range, never half of another's.
struct Slot {
  std::atomic<std::uint64_t> tag{0};
  std::atomic<std::uintptr_t> begin{0};
  std::atomic<std::size_t> length{0};
  std::atomic<bool> cut{false};
};

static_assert(std::atomic<std::uint64_t>::is_always_lock_free &&
                  std::atomic<std::uintptr_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the signal handler may only touch lock-free atomics");

// Mappings live at once: one per input file being read, a handful at most.
constexpr std::size_t kSlots = 64;
std::array<Slot, kSlots> slots;
std::mutex claiming;  // one claimer at a time; the handler never takes it

struct sigaction previous_action;
std::uintptr_t page_size = 4096;

bool is_live(std::uint64_t tag) {
  return (tag & 1) != 0;
}

// The SIGBUS as if this handler had not been there: the earlier handler, or the default
// action (ending the process) raised to be delivered as soon as this handler returns.
void pass_on(int signal, siginfo_t* info, void* context) {
  const struct sigaction& before = previous_action;
  if ((before.sa_flags & SA_SIGINFO) != 0 && before.sa_sigaction != nullptr) {
    before.sa_sigaction(signal, info, context);
    return;
  }
  if (before.sa_handler == SIG_IGN && info->si_code <= 0) return;  // sent, and ignored before
  if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
    before.sa_handler(signal);
    return;
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  ::raise(signal);
}

// Zero pages over a guarded mapping from the faulting page on, when the fault lies in
// one; false when it lies in none of them (or the pages could not be had).
bool cover_with_zeros(std::uintptr_t address) {
  for (Slot& slot : slots) {
    const std::uint64_t tag = slot.tag.load(std::memory_order_acquire);
    if (!is_live(tag)) continue;
    const std::uintptr_t begin = slot.begin.load(std::memory_order_relaxed);
    const std::size_t length = slot.length.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (slot.tag.load(std::memory_order_relaxed) != tag) continue;
    // The mapping's last page is all ours: a reader of whole blocks may look past the
    // file's last byte within it.
    const std::uintptr_t end = (begin + length + page_size - 1) / page_size * page_size;
    if (address < begin || address >= end) continue;
    const std::uintptr_t from = address / page_size * page_size;
    void* zeros = ::mmap(reinterpret_cast<void*>(from), end - from, PROT_READ,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (zeros == MAP_FAILED) return false;
    slot.cut.store(true, std::memory_order_release);
    return true;
  }
  return false;
}

void on_bus_fault(int signal, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  // Only a fault the kernel raised for a page is ours to mend; a SIGBUS sent by a
  // process (si_code at or below zero) names no page.
  const bool mended =
      info != nullptr && info->si_code > 0 && cover_with_zeros(reinterpret_cast<std::uintptr_t>(info->si_addr));
  errno = saved_errno;
  if (!mended) pass_on(signal, info, context);
}

void install_handler() {
  page_size = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  struct sigaction action {};
  action.sa_sigaction = on_bus_fault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, &action, &previous_action);
}

}  // namespace

std::optional<MappingGuard> MappingGuard::guard(const void* begin, std::size_t length) {
  static std::once_flag installed;
  std::call_once(installed, install_handler);
  std::lock_guard lock(claiming);
  for (std::size_t i = 0; i < kSlots; ++i) {
    Slot& slot = slots[i];
    const std::uint64_t tag = slot.tag.load(std::memory_order_relaxed);
    if (is_live(tag)) continue;
    slot.begin.store(reinterpret_cast<std::uintptr_t>(begin), std::memory_order_relaxed);
    slot.length.store(length, std::memory_order_relaxed);
    slot.cut.store(false, std::memory_order_relaxed);
    slot.tag.store(tag + 1, std::memory_order_release);
    return MappingGuard(static_cast<int>(i));
  }
  return std::nullopt;
}

MappingGuard::MappingGuard(MappingGuard&& other) noexcept : slot_(std::exchange(other.slot_, -1)) {}

MappingGuard& MappingGuard::operator=(MappingGuard&& other) noexcept {
  std::swap(slot_, other.slot_);  // what this guarded goes with `other`
  return *this;
}

MappingGuard::~MappingGuard() {
  if (slot_ < 0) return;
  std::lock_guard lock(claiming);
  Slot& slot = slots[static_cast<std::size_t>(slot_)];
  slot.tag.store(slot.tag.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

bool MappingGuard::cut_short() const {
  return slot_ >= 0 && slots[static_cast<std::size_t>(slot_)].cut.load(std::memory_order_acquire);
}

}  // namespace trovane::platform
