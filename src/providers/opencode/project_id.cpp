// The agent's project id for a directory, found through git as the agent finds it.
#include "providers/opencode/project_id.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <vector>

#include <fmt/format.h>
#include <boost/uuid/detail/sha1.hpp>

#include "platform/read_text_file.hpp"
#include "platform/system.hpp"
#include "platform/text.hpp"
#include "providers/opencode/store.hpp"

namespace trovane::opencode {

namespace {

namespace fs = std::filesystem;

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// git's standard output as it printed it, without the line break that ends it, when it
// ran and ended with status 0. Paths keep their bytes, UTF-8 or not.
std::optional<std::string> git_output(const std::string& dir, std::vector<std::string> args) {
  args.insert(args.begin(), {"-C", dir});
  Result<platform::ProcessOutput> run = platform::run_process("git", args);
  if (!run || !run->success()) return std::nullopt;
  std::string out = std::move(run->out);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// The same output as trimmed text.
std::optional<std::string> git(const std::string& dir, std::vector<std::string> args) {
  const auto out = git_output(dir, std::move(args));
  if (!out) return std::nullopt;
  return std::string(text::trim(text::lossy_utf8(*out)));
}

std::optional<std::string> cached_id(const std::string& dir) {
  const auto common = git(dir, {"rev-parse", "--git-common-dir"});
  if (!common || common->empty()) return std::nullopt;
  fs::path folder(*common);
  if (folder.is_relative()) folder = fs::path(dir) / folder;
  Result<std::string> content = platform::read_text_file(folder / "opencode");
  if (!content) return std::nullopt;
  const std::string_view id = text::trim(*content);
  // The id also names a storage folder, so it must be one plain file name.
  if (!is_safe_id(id)) return std::nullopt;
  return std::string(id);
}

std::optional<std::string> root_commit(const std::string& dir) {
  const auto out = git(dir, {"rev-list", "--max-parents=0", "HEAD"});
  if (!out) return std::nullopt;
  std::vector<std::string> commits;
  std::string_view rest = *out;
  while (!rest.empty()) {
    const auto nl = rest.find('\n');
    const std::string_view line = text::trim(rest.substr(0, nl));
    if (!line.empty()) commits.emplace_back(line);
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  if (commits.empty()) return std::nullopt;
  return *std::min_element(commits.begin(), commits.end());
}

std::string_view strip_path(std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  while (path.ends_with('/')) path.remove_suffix(1);
  if (path.ends_with(".git")) path.remove_suffix(4);
  while (path.ends_with('/')) path.remove_suffix(1);
  return path;
}

// The host of an authority: no user, no port, no IPv6 brackets.
std::string_view authority_host(std::string_view authority) {
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    return close == std::string_view::npos ? std::string_view{} : authority.substr(1, close - 1);
  }
  if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
    authority = authority.substr(0, colon);
  }
  return authority;
}

}  // namespace

std::optional<std::string> remote_key(std::string_view url) {
  std::string_view host;
  std::string_view path;
  if (const auto scheme_end = url.find("://"); scheme_end != std::string_view::npos) {
    if (lower(url.substr(0, scheme_end)) == "file") return std::nullopt;
    const std::string_view rest = url.substr(scheme_end + 3);
    const auto slash = rest.find('/');
    host = authority_host(rest.substr(0, slash));
    path = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
  } else {
    if (lower(url.substr(0, 5)) == "file:") return std::nullopt;
    // scp-like: [user@]host:path, where nothing before the ':' is a '/'.
    const auto colon = url.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    if (url.substr(0, colon).find('/') != std::string_view::npos) return std::nullopt;
    host = authority_host(url.substr(0, colon));
    path = url.substr(colon + 1);
  }
  path = strip_path(path);
  if (host.empty() || path.empty()) return std::nullopt;
  return "git-remote:" + lower(host) + "/" + std::string(path);
}

std::string sha1_hex(std::string_view bytes) {
  boost::uuids::detail::sha1 hash;
  hash.process_bytes(bytes.data(), bytes.size());
  boost::uuids::detail::sha1::digest_type digest;
  hash.get_digest(digest);
  std::string out;
  for (const unsigned word : digest) out += fmt::format("{:08x}", word);
  return out;
}

AgentProject agent_project(const std::string& dir) {
  const auto top = git_output(dir, {"rev-parse", "--show-toplevel"});
  if (!top || top->empty()) return {"global", "/", false};

  std::optional<std::string> id;
  if (const auto origin = git(dir, {"remote", "get-url", "origin"})) {
    if (const auto key = remote_key(*origin)) id = sha1_hex(*key);
  }
  if (!id) id = cached_id(dir);
  if (!id) id = root_commit(dir);
  if (!id) return {"global", "/", true};
  return {std::move(*id), *top, true};
}

}  // namespace trovane::opencode
