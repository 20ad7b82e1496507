// The bounded walk over an agent's store folder that every provider's listing and
// lookups share: depth first in directory order, to a set depth, never through a link.
#pragma once

#include <filesystem>
#include <functional>

namespace trovane::platform {

// What an entry is in itself: a link is a link, whatever it points to. Unknown when
// its type could not be read.
enum class EntryKind { Regular, Directory, Link, Other, Unknown };

using StoreVisit = std::function<void(const std::filesystem::path& entry, EntryKind kind)>;

// Visits every entry below `root` down to `max_depth` (the root's own entries are at
// depth 1), depth first in directory order: a folder's entries follow it before its
// next sibling. The root is followed when it is a link; links below it are visited but
// never entered. Folders that cannot be read are passed over, and one that stops being
// readable keeps what it gave. The entry's type comes from the folder listing, so the
// walk asks the file system nothing per entry where the listing says what it is.
// Returns false, visiting nothing, when the root is not a folder.
bool walk_store(const std::filesystem::path& root, int max_depth, const StoreVisit& visit);

}  // namespace trovane::platform
