// A fixed table of temporary paths that the SIGINT and SIGTERM handler unlinks before
// the process ends. The handler only reads lock-free atomics, copies bytes and calls
// unlink, sigaction and raise, all of which are safe inside a signal handler.
#include "platform/interrupt_cleanup.hpp"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace trovane::platform {

namespace {

constexpr int kSlots = 256;
constexpr std::size_t kPathBytes = 4096;

// A slot is claimed by one writer at a time. `version` is odd while its path is being
// copied in, so the handler can tell a half-written path from a whole one.
struct Slot {
  std::atomic<bool> claimed{false};
  std::atomic<bool> live{false};
  std::atomic<unsigned> version{0};
  char path[kPathBytes]{};
};

Slot g_slots[kSlots];

struct sigaction g_previous_int {};
struct sigaction g_previous_term {};
std::once_flag g_installed;

// Live InterruptsDeferred objects, and a signal that came while there were some.
std::atomic<int> g_deferring{0};
std::atomic<int> g_pending{0};

void remove_temp_files() {
  char copy[kPathBytes];
  for (Slot& slot : g_slots) {
    if (!slot.live.load(std::memory_order_acquire)) continue;
    const unsigned before = slot.version.load(std::memory_order_acquire);
    if (before % 2 != 0) continue;
    std::memcpy(copy, slot.path, kPathBytes);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (slot.version.load(std::memory_order_relaxed) != before) continue;
    copy[kPathBytes - 1] = '\0';
    (void)::unlink(copy);
  }
}

void on_interrupt(int signal_number) {
  const int saved_errno = errno;
  if (g_deferring.load(std::memory_order_acquire) > 0) {
    g_pending.store(signal_number, std::memory_order_release);
    // The last guard may have gone between the two loads without seeing the signal;
    // then it is acted on here, once.
    if (g_deferring.load(std::memory_order_acquire) > 0 || g_pending.exchange(0, std::memory_order_acq_rel) == 0) {
      errno = saved_errno;
      return;
    }
  }
  remove_temp_files();
  const struct sigaction& previous = signal_number == SIGINT ? g_previous_int : g_previous_term;
  if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    // Someone else wanted this signal first; let them have it.
    previous.sa_handler(signal_number);
    errno = saved_errno;
    return;
  }
  // End the way the signal would have ended the process without us.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal_number, &fallback, nullptr);
  ::raise(signal_number);
  errno = saved_errno;
}

void install_one(int signal_number, struct sigaction& previous) {
  struct sigaction current {};
  if (::sigaction(signal_number, nullptr, &current) != 0) return;
  // A signal the user chose to ignore (nohup, a shell's background job) stays ignored.
  if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN) return;
  previous = current;
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(signal_number, &action, nullptr);
}

void install_handlers() {
  install_one(SIGINT, g_previous_int);
  install_one(SIGTERM, g_previous_term);
}

}  // namespace

int remember_temp_file(const char* path) {
  const std::size_t length = std::strlen(path);
  if (length >= kPathBytes) return -1;
  std::call_once(g_installed, install_handlers);
  for (int i = 0; i < kSlots; ++i) {
    Slot& slot = g_slots[i];
    bool expected = false;
    if (!slot.claimed.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) continue;
    slot.version.fetch_add(1, std::memory_order_acq_rel);  // odd: being written
    std::memcpy(slot.path, path, length + 1);
    slot.version.fetch_add(1, std::memory_order_release);  // even: whole
    slot.live.store(true, std::memory_order_release);
    return i;
  }
  return -1;
}

InterruptsDeferred::InterruptsDeferred() {
  std::call_once(g_installed, install_handlers);
  g_deferring.fetch_add(1, std::memory_order_acq_rel);
}

InterruptsDeferred::~InterruptsDeferred() {
  if (g_deferring.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  if (const int signal_number = g_pending.exchange(0, std::memory_order_acq_rel); signal_number != 0) {
    ::raise(signal_number);
  }
}

void forget_temp_file(int token) {
  if (token < 0 || token >= kSlots) return;
  Slot& slot = g_slots[token];
  slot.live.store(false, std::memory_order_release);
  slot.claimed.store(false, std::memory_order_release);
}

}  // namespace trovane::platform
