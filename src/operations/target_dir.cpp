// The target directory rule shared by import and switch.
#include "operations/target_dir.hpp"

#include <system_error>

#include "platform/system.hpp"

namespace trovane {

Result<std::filesystem::path> target_directory(const std::filesystem::path& cwd,
                                               const std::optional<std::string>& to_dir) {
  if (!to_dir) return cwd;
  const std::filesystem::path named(*to_dir);
  std::error_code ec;
  const auto status = std::filesystem::status(named, ec);
  // Only whether the entry can be queried matters: a plain file passes too.
  if (ec || !std::filesystem::exists(status)) {
    return fail("Target directory does not exist: " + *to_dir);
  }
  return platform::canonicalize(named);
}

}  // namespace trovane
