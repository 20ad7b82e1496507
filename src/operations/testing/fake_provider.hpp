// A scripted provider for tests of the operations and the interchange files: it lists
// the summaries it was given, serves sessions by source path and records every call.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "operations/provider.hpp"
#include "operations/registry.hpp"

namespace trovane::testing {

class FakeProvider : public Provider {
 public:
  FakeProvider(std::string id, std::string name) : id_(std::move(id)), name_(std::move(name)) {}

  // The script.
  std::vector<SessionSummary> summaries;
  std::map<std::string, TrovaneSession> sessions;  // by source path
  std::optional<Error> list_error;
  std::optional<Error> import_error;
  std::string new_session_id = "new-id";
  std::optional<Error> remove_error;

  // What it was asked: "list", "read <path>", "import <dir>", "remove <id>",
  // "rename <id> <title>", in call order.
  mutable std::vector<std::string> calls;
  mutable std::vector<TrovaneSession> imported;
  // When false, import_session does not keep its sessions (for large benchmarks).
  bool keep_imported = true;

  std::string_view id() const override { return id_; }
  std::string_view display_name() const override { return name_; }
  // The first word of the name, as "Claude" of "Claude Code".
  std::string_view short_label() const override { return std::string_view(name_).substr(0, name_.find(' ')); }
  // Fakes named after the real agents resume and mark subagent sessions as those do, so
  // that the tests of the operations and pages read like the real program; any other
  // fake has no resume command and no subagents.
  std::optional<std::string> resume_command(std::string_view session_id) const override {
    const std::string id(session_id);
    if (id_ == "claude") return "claude --resume " + id;
    if (id_ == "codex") return "codex resume " + id;
    if (id_ == "opencode") return "opencode --session " + id;
    return std::nullopt;
  }
  bool is_subagent_session(const std::optional<std::string>& title) const override {
    return id_ == "opencode" && title && title->find("(@") != std::string::npos &&
           title->find(" subagent)") != std::string::npos;
  }

  Result<std::vector<SessionSummary>> list_sessions() const override {
    calls.push_back("list");
    if (list_error) return fail(*list_error);
    return summaries;
  }

  Result<TrovaneSession> read_session(const std::string& source_path) const override {
    calls.push_back("read " + source_path);
    auto it = sessions.find(source_path);
    if (it == sessions.end()) return fail("fake: nothing at " + source_path);
    return it->second;
  }

  Result<std::string> import_session(const TrovaneSession& session,
                                     const std::filesystem::path& target_dir) const override {
    calls.push_back("import " + target_dir.string());
    if (import_error) return fail(*import_error);
    if (keep_imported) imported.push_back(session);
    return new_session_id;
  }

  Result<void> remove_session(const std::string& session_id) const override {
    calls.push_back("remove " + session_id);
    if (remove_error) return fail(*remove_error);
    return {};
  }

  Result<void> rename_session(const std::string& session_id, const std::string& title) const override {
    calls.push_back("rename " + session_id + " " + title);
    return {};
  }

 private:
  std::string id_;
  std::string name_;
};

// A registry over fakes, keeping typed handles so a test can script and inspect them.
struct FakeRegistry {
  std::vector<std::shared_ptr<FakeProvider>> fakes;

  FakeProvider& add(std::string id, std::string name) {
    fakes.push_back(std::make_shared<FakeProvider>(std::move(id), std::move(name)));
    return *fakes.back();
  }
  Registry registry() const {
    std::vector<std::shared_ptr<const Provider>> providers(fakes.begin(), fakes.end());
    return Registry(std::move(providers));
  }
};

}  // namespace trovane::testing
