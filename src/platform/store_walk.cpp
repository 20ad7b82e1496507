// The bounded store walk: one directory listing per folder, the entry types taken from
// the listing, recursion only into real folders above the depth bound.
#include "platform/store_walk.hpp"

#include <system_error>

namespace trovane::platform {

namespace fs = std::filesystem;

namespace {

EntryKind kind_of(const fs::directory_entry& entry) {
  // The directory_entry members answer from the type the listing gave and ask the file
  // system only when it gave none. The link question comes first, so that the others
  // are asked of the entry itself and not of a link's target.
  std::error_code ec;
  if (entry.is_symlink(ec)) return EntryKind::Link;
  if (ec) return EntryKind::Unknown;
  if (entry.is_directory(ec)) return EntryKind::Directory;
  if (ec) return EntryKind::Unknown;
  if (entry.is_regular_file(ec)) return EntryKind::Regular;
  if (ec) return EntryKind::Unknown;
  return EntryKind::Other;
}

// Visits the entries of `dir`, which sits at `depth`.
void walk_folder(const fs::path& dir, int depth, int max_depth, const StoreVisit& visit) {
  std::error_code ec;
  fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
  if (ec) return;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return;  // the folder stopped being readable; keep what it gave
    const EntryKind kind = kind_of(*it);
    visit(it->path(), kind);
    if (kind == EntryKind::Directory && depth + 1 < max_depth)
      walk_folder(it->path(), depth + 1, max_depth, visit);
  }
}

}  // namespace

bool walk_store(const fs::path& root, int max_depth, const StoreVisit& visit) {
  std::error_code ec;
  if (!fs::is_directory(fs::status(root, ec)) || ec) return false;
  if (max_depth > 0) walk_folder(root, 0, max_depth, visit);
  return true;
}

}  // namespace trovane::platform
