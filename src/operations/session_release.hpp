// What becomes of a session an operation has finished with: freed at once, or, in a
// process that ends right after its one operation, left for the system to take back.
#pragma once

#include <cstddef>
#include <utility>

#include "model/session.hpp"

namespace trovane {

// Called by an entry point that ends the process after the one operation it runs
// (every subcommand but `serve`), before that operation starts. One-way: a process
// that serves many operations must never call it.
void keep_finished_sessions_until_exit();

// Frees the session now; after the call above, keeps it, still reachable, until the
// process ends.
void release_session(TrovaneSession&& session);

// Releases the session it is given, on whichever path the scope is left.
class ReleasedAtScopeEnd {
 public:
  explicit ReleasedAtScopeEnd(TrovaneSession& session) : session_(session) {}
  ReleasedAtScopeEnd(const ReleasedAtScopeEnd&) = delete;
  ReleasedAtScopeEnd& operator=(const ReleasedAtScopeEnd&) = delete;
  ~ReleasedAtScopeEnd() { release_session(std::move(session_)); }

 private:
  TrovaneSession& session_;
};

// How many sessions are being kept until the process ends.
std::size_t sessions_kept_until_exit();

}  // namespace trovane
