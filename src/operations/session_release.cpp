// A session read whole is millions of small blocks, and freeing them one by one took a
// tenth of a switch, after its work was done. A command-line run ends right after its
// operation, and the system takes the whole address space back at once, so there the
// blocks are not freed one by one. They stay reachable from here, so that a leak checker
// still tells them from lost memory.
#include "operations/session_release.hpp"

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace trovane {

namespace {

std::atomic<bool> keep_until_exit{false};

struct Kept {
  std::mutex lock;
  std::vector<TrovaneSession> sessions;
};

// Never destroyed: destroying it at exit would free the blocks after all.
Kept& kept() {
  static Kept* const kept = new Kept;
  return *kept;
}

}  // namespace

void keep_finished_sessions_until_exit() {
  keep_until_exit.store(true, std::memory_order_relaxed);
}

void release_session(TrovaneSession&& session) {
  if (!keep_until_exit.load(std::memory_order_relaxed)) {
    TrovaneSession freed = std::move(session);
    return;
  }
  Kept& k = kept();
  std::lock_guard guard(k.lock);
  k.sessions.push_back(std::move(session));
}

std::size_t sessions_kept_until_exit() {
  Kept& k = kept();
  std::lock_guard guard(k.lock);
  return k.sessions.size();
}

}  // namespace trovane
