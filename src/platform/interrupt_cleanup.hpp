// Temporary files of writes in progress, removed when Ctrl-C or SIGTERM ends the
// process, so that an interrupted write leaves no hidden copy of a conversation behind.
#pragma once

namespace trovane::platform {

// Notes `path` (copied) as a temporary file to remove if SIGINT or SIGTERM arrives;
// the first call installs the handlers (a signal that is ignored stays ignored).
// Returns the token to forget it with; -1 when the path is too long or every slot is
// taken, in which case the file simply is not cleaned up. Safe from any thread.
int remember_temp_file(const char* path);

// Forgets the path of `token` (-1 is ignored): the file was renamed or removed.
void forget_temp_file(int token);

}  // namespace trovane::platform
