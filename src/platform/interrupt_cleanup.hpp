// Temporary files of writes in progress, removed when Ctrl-C or SIGTERM ends the
// process, so that an interrupted write leaves no hidden copy of a conversation behind;
// and stretches of steps that an interrupt waits for.
#pragma once

namespace trovane::platform {

// Notes `path` (copied) as a temporary file to remove if SIGINT or SIGTERM arrives;
// the first call installs the handlers (a signal that is ignored stays ignored).
// Returns the token to forget it with; -1 when the path is too long or every slot is
// taken, in which case the file simply is not cleaned up. Safe from any thread.
int remember_temp_file(const char* path);

// Forgets the path of `token` (-1 is ignored): the file was renamed or removed.
void forget_temp_file(int token);

// While one of these is alive (in any thread), SIGINT and SIGTERM wait: steps that only
// make sense together (files moved aside, put in place, a commit) are never cut in two.
// A signal that came meanwhile is raised again when the last one goes, and then acted
// on as usual. Hold one only over steps that end soon.
class InterruptsDeferred {
 public:
  InterruptsDeferred();
  ~InterruptsDeferred();
  InterruptsDeferred(const InterruptsDeferred&) = delete;
  InterruptsDeferred& operator=(const InterruptsDeferred&) = delete;
};

}  // namespace trovane::platform
