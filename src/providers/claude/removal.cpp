// Removes a session file, then its side folder. Links are removed as links, so that
// nothing outside the store is ever deleted through them.
#include "providers/claude/removal.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/system.hpp"
#include "providers/claude/claude_provider.hpp"
#include "providers/claude/session_lookup.hpp"
#include "providers/claude/store.hpp"

namespace trovane::claude {

namespace fs = std::filesystem;

Result<void> remove_session(const std::string& session_id) {
  Result<fs::path> file = find_session_file(session_id);
  if (!file) return fail(file.error());

  // unlink() takes files and links but refuses a directory, which a folder named
  // like a session file must not lose.
  if (::unlink(file->c_str()) != 0) {
    return fail(Error::from_os(errno).context(
        fmt::format("Failed to remove session file: {}", platform::path_text(*file))));
  }

  // Only a session file inside a project folder has a side folder. Beside a file lying
  // directly in the projects folder, "<id>" would be a whole project folder of the
  // same name, with every session in it.
  if (file->parent_path() == projects_dir()) return {};
  const fs::path side = file->parent_path() / session_id;
  auto side_failed = [&](const Error& cause) {
    return fail(cause.context(fmt::format("Failed to remove sidecar directory: {}", platform::path_text(side))));
  };
  struct stat info {};
  if (::lstat(side.c_str(), &info) != 0) return {};  // no side folder
  if (S_ISLNK(info.st_mode)) {
    if (::unlink(side.c_str()) != 0) return side_failed(Error::from_os(errno));
    return {};
  }
  // Only a folder is a side folder; a plain file of that name is not this session's.
  if (!S_ISDIR(info.st_mode)) return {};
  // remove_all does not follow links inside the folder either.
  std::error_code ec;
  fs::remove_all(side, ec);
  if (ec) return side_failed(Error::from_os(ec));
  return {};
}

}  // namespace trovane::claude
