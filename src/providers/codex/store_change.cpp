// The order every change to Codex's store follows: lock, table transaction, file steps
// with their undo, commit last. Undo steps are renames and cuts, which need no room on
// the disk, so they hold when the disk is what failed.
#include "providers/codex/store_change.hpp"

#include <memory>

#include "providers/codex/session_index.hpp"
#include "providers/codex/store.hpp"

namespace trovane::codex {

namespace fs = std::filesystem;

Result<StoreChange> StoreChange::begin(const ChangeHooks& hooks, const std::string& open_context,
                                       const std::string& begin_context) {
  auto lock = platform::FolderLock::acquire(codex_home());
  if (!lock) return fail(std::move(lock.error()));
  // From here the change owns the lock, and each early return below destroys it unsettled; with no
  // steps recorded yet, that only lets the lock go.
  StoreChange change(std::move(*lock), hooks);
  auto table = ThreadTransaction::begin(database_path(), open_context, begin_context);
  if (!table) return fail(std::move(table.error()));
  // Without a database `table_` stays empty, and commit() then settles the file steps alone.
  if (*table) change.table_.emplace(std::move(**table));
  change.deferred_ = std::make_unique<platform::InterruptsDeferred>();
  return change;
}

StoreChange::~StoreChange() {
  if (!settled_) take_back();
}

Result<void> StoreChange::step(std::string_view name) const {
  if (hooks_->before_step) return hooks_->before_step(name);
  return {};
}

// `settled_` is set first so that the destructor does not run the undo steps again. The lock is
// still held here, as it goes only with the object.
void StoreChange::take_back() {
  settled_ = true;
  for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) (*it)();
  undo_.clear();
  keep_.clear();
  table_.reset();  // rolled back as it goes
}

// The table's COMMIT is the last thing that can fail. The keep steps run only after it, since they
// give up the means to undo, and their callbacks return no error.
Result<void> StoreChange::commit() {
  Result<void> committed = step(kStepCommit);
  if (committed && table_) committed = table_->commit();
  if (!committed) {
    take_back();
    return committed;
  }
  settled_ = true;
  for (const auto& keep : keep_) keep();
  undo_.clear();
  keep_.clear();
  return {};
}

// `rewrite` is called again with fresh lines on each new attempt, so it must bear repeated calls,
// and so must the hook of the index step.
Result<bool> rewrite_index(StoreChange& change, const IndexRewrite& rewrite) {
  const fs::path index = index_path();
  for (int attempt = 0; attempt <= kIndexRetries; ++attempt) {
    auto snapshot = read_index_snapshot(index);
    if (!snapshot) return fail(std::move(snapshot.error()));
    if (!*snapshot) return false;
    if (ended_inside_a_line_being_written(**snapshot)) continue;
    // The lines are moved out of the snapshot here, so nothing below may count on finding them in
    // it.
    auto lines = rewrite(std::move((*snapshot)->lines));
    if (!lines) return fail(std::move(lines.error()));
    if (!*lines) return false;
    if (auto ready = change.step(kStepIndex); !ready) return fail(std::move(ready.error()));
    const ChangeHooks& hooks = change.hooks();
    auto replaced = IndexReplacement::put_carrying(
        index, **lines, **snapshot,
        {hooks.before_index_replace, hooks.index_last_moment, hooks.index_after_rename});
    if (!replaced) return fail(std::move(replaced.error()));
    if (!*replaced) continue;
    // Undo and keep act on the same replacement, which must outlive this function; the shared
    // pointer also makes both callbacks copyable, as std::function demands.
    auto shared = std::make_shared<IndexReplacement>(std::move(**replaced));
    change.on_undo([shared] { shared->undo(); });
    change.on_keep([shared] { shared->keep(); });
    return true;
  }
  return fail(index_kept_changing(index));
}

}  // namespace trovane::codex
