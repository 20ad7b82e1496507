// One branch per subcommand: call the operation, then format what it returned. Nothing
// is printed here, so a failed subcommand never leaves half of its output behind.
#include "cli/dispatch.hpp"

#include "cli/console.hpp"
#include "cli/serve_runtime.hpp"
#include "operations/interchange.hpp"
#include "operations/session_ops.hpp"
#include "platform/system.hpp"

namespace trovane::cli {
namespace {

Result<std::string> run(const Registry& registry, const List& c) {
  // Needed with --all too, so a working folder that cannot be read fails the subcommand in either
  // case.
  auto cwd = platform::current_dir();
  if (!cwd) return fail(cwd.error());
  std::string workspace = platform::path_text(*cwd);
  // The same workspace text goes to the operation and to the "nothing found" message, so the
  // message names the folder that was asked for.
  auto groups = list_grouped_sessions(registry, ListOptions{list_providers(c), workspace, c.all});
  if (!groups) return fail(groups.error());
  return list_output(*groups, c.all, workspace);
}

Result<std::string> run(const Registry& registry, const Find& c) {
  // An option given with an empty text counts as a filter, because only its presence is tested.
  if (!c.dir && !c.session && c.provider.empty()) return fail(kNoFilterMessage);
  auto groups = find_sessions(registry, FindOptions{c.provider, c.dir, c.session});
  if (!groups) return fail(groups.error());
  return find_output(*groups);
}

Result<std::string> run(const Registry& registry, const Export& c) {
  auto result = export_session(registry, c.provider, c.session_id, c.output, c.format);
  if (!result) return fail(result.error());
  // Names the prefix, to which export_output adds the endings: session s1 without --output prints
  // s1.vintu for that format.
  return export_output(c.format, c.output.value_or(c.session_id));
}

Result<std::string> run(const Registry& registry, const Import& c) {
  auto result = import_into_provider(registry, c.provider, c.file_or_id, c.to_dir);
  if (!result) return fail(result.error());
  return import_output(*result);
}

Result<std::string> run(const Registry& registry, const Remove& c) {
  // The name is looked up first, so an unknown provider removes nothing.
  auto name = provider_display_name(registry, c.provider);
  if (!name) return fail(name.error());
  // The operation takes the provider id; the display name serves only the result line.
  if (auto done = delete_session(registry, c.provider, c.session_id); !done) return fail(done.error());
  return remove_output(*name, c.session_id);
}

Result<std::string> run(const Registry& registry, const Rename& c) {
  // As in remove, an unknown provider ends here, before the session is touched.
  auto name = provider_display_name(registry, c.provider);
  if (!name) return fail(name.error());
  if (auto done = retitle_session(registry, c.provider, c.session_id, c.new_title); !done)
    return fail(done.error());
  return rename_output(*name, c.session_id, c.new_title);
}

Result<std::string> run(const Registry& registry, const Switch& c) {
  // No direction flag is an error found before any provider is asked.
  auto direction = switch_direction(c);
  if (!direction) return fail(kNoDirectionMessage);
  // An absent session id or target folder is passed on as absent; the operation picks what to use
  // instead.
  auto result = switch_session(registry, SwitchBody{direction->from, direction->to, c.session_id, c.to_dir});
  if (!result) return fail(result.error());
  return switch_output(*result);
}

// The server prints its own lines; `serve` comes back only when the server failed.
Result<std::string> run(const Registry& registry, const Serve& c) {
  if (auto served = serve_on_runtime(registry, c.port, c.no_open); !served) return fail(served.error());
  // Empty text makes main print nothing more.
  return std::string();
}

}  // namespace

Result<std::string> run_command(const Registry& registry, const CliCommand& command) {
  // Overload resolution picks the `run` for the command's type, so a new alternative in CliCommand
  // does not compile until it has one.
  return std::visit([&](const auto& c) { return run(registry, c); }, command);
}

}  // namespace trovane::cli
